#include "zorvik/capture/recording_set.h"

#include <limits.h>
#include <unistd.h>

#include <cstring>

#include "modules/gfxsupport/mac_util.h"
#include "vx_utility/byte_buffer.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

const unsigned char kSilence44100[kSilenceFrameBytes] = {0xFF, 0xF9, 0x50, 0x80, 0x01, 0xBF, 0xFC,
                                                         0x21, 0x00, 0x03, 0x40, 0x68, 0x1C};
const unsigned char kSilence48000[kSilenceFrameBytes] = {0xFF, 0xF9, 0x4C, 0x80, 0x01, 0xBF, 0xFC,
                                                         0x21, 0x00, 0x03, 0x40, 0x68, 0x1C};

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "index entries are written in host order");

// Unbuffered, so every unit reaches the file as it is written and a full
// disk shows on the unit that failed.
FILE* OpenSetFile(const std::wstring& base, const wchar_t* extension) {
  const std::wstring path = base + extension;
  MacUtil::Utf8 utf8(path.c_str());
  const char* name = utf8;
  if (!name) return nullptr;
  FILE* file = fopen(name, "wb");
  if (file) setvbuf(file, nullptr, _IONBF, 0);
  return file;
}

bool WriteAll(FILE* file, const void* data, size_t size) {
  if (size && fwrite(data, 1, size, file) != size) return false;
  return !ferror(file);
}

void CloseFile(FILE*& file) {
  if (file) fclose(file);
  file = nullptr;
}

}  // namespace

const unsigned char* SilenceFrame(unsigned rate) {
  if (rate == 44100) return kSilence44100;
  if (rate == 48000) return kSilence48000;
  return nullptr;
}

bool RecordingSetNameFits(const wchar_t* name) {
  MacUtil::Utf8 utf8(name);
  const char* text = utf8;
  // Room for the longest extension and the terminator.
  if (text && strlen(text) + 5 <= PATH_MAX) return true;
  dprintf("[CAven] Error! recording set name is too long or not convertible\n");
  return false;
}

CRecordingSet::~CRecordingSet() { CloseFiles(); }

void CRecordingSet::ResetTimeLine() {
  m_llVideoBase = m_llAudioBase = -1;
  m_llHighestVideo = m_llHighestAudio = -1;
}

ESetFile CRecordingSet::Create(const wchar_t* name) {
  CloseFiles();
  ResetTimeLine();
  m_name = name ? name : L"";
  if (m_name.empty()) return kSetNoFailure;
  m_video = OpenSetFile(m_name, L".264");
  m_audio = OpenSetFile(m_name, L".aac");
  m_index = OpenSetFile(m_name, L".idx");
  if (!m_index) return kSetIndex;
  if (!m_video) return kSetVideo;
  if (!m_audio) return kSetAudioFile;
  return kSetNoFailure;
}

void CRecordingSet::CloseFiles() {
  CloseFile(m_video);
  CloseFile(m_audio);
  CloseFile(m_index);
}

void CRecordingSet::Close(unsigned rate) {
  CloseFile(m_video);
  AddSilence(rate, INT64_MAX);
  CloseFiles();
  m_name.clear();
}

bool CRecordingSet::WriteEntry(int32_t kind, uint32_t size, int64_t pts) {
  vx_utility::ByteBufferWriter entry(vx_utility::ByteBuffer::HOST_ORDER);
  entry.WriteUInt32(static_cast<uint32_t>(kind));
  entry.WriteUInt32(size);
  entry.WriteUInt64(static_cast<uint64_t>(pts));
  return WriteAll(m_index, entry.Data(), entry.Length());
}

ESetFile CRecordingSet::StoreVideo(bool low, const char* label, const unsigned char* data, uint32_t size,
                                   int64_t inPts, int64_t* outPts) {
  const long videoEnd = m_video ? ftell(m_video) : 0;
  const long indexEnd = m_index ? ftell(m_index) : 0;
  bool videoFailed = false;
  if (!low && m_video) videoFailed = !WriteAll(m_video, data, size);

  if (m_llVideoBase < 0 && m_llAudioBase < 0) {
    m_llVideoBase = inPts;
    m_llAudioBase = inPts > kVideoOutputStart ? inPts - kVideoOutputStart : 0;
    dprintf("[CAven::H264Arrive] (%s) AV base PTS update by video, A: %.3f(%lld), V: %.3f(%lld)\n", label,
            m_llAudioBase / 1e7, static_cast<long long>(m_llAudioBase), inPts / 1e7, static_cast<long long>(inPts));
  }
  const int64_t out = inPts - m_llVideoBase + kVideoOutputStart;
  if (out > m_llHighestVideo) m_llHighestVideo = out;
  *outPts = out;
  if (low) return kSetNoFailure;

  ESetFile failure = videoFailed ? kSetVideo : kSetNoFailure;
  if (!videoFailed && m_index && !WriteEntry(kSetMainVideo, size, out)) failure = kSetIndex;
  if (failure != kSetNoFailure) {
    // The index lists only bytes the data files hold.
    if (m_video && ftruncate(fileno(m_video), videoEnd) != 0) dprintf("[CAven] video file not cut back\n");
    if (m_index && ftruncate(fileno(m_index), indexEnd) != 0) dprintf("[CAven] index file not cut back\n");
    CloseFiles();
  }
  return failure;
}

ESetFile CRecordingSet::StoreAudio(ESetEntryKind kind, unsigned rate, const unsigned char* data, uint32_t size,
                                   int64_t inPts, int64_t* outPts) {
  if (m_llVideoBase < 0 && m_llAudioBase < 0) {
    m_llAudioBase = inPts;
    m_llVideoBase = inPts > kAudioOutputStart ? inPts - kAudioOutputStart : 0;
    dprintf("[CAven::AACArrive] AV base PTS update by audio, A: %.3f(%lld), V: %.3f(%lld)\n", inPts / 1e7,
            static_cast<long long>(inPts), m_llVideoBase / 1e7, static_cast<long long>(m_llVideoBase));
  }
  const int64_t out = inPts - m_llAudioBase + kAudioOutputStart;
  *outPts = out;
  if (m_llHighestAudio == -1) {
    m_llHighestAudio = kVideoOutputStart;
    // The fill stops short of this frame, so audio times keep rising.
    AddSilence(rate, out);
  }
  const long audioEnd = m_audio ? ftell(m_audio) : 0;
  const long indexEnd = m_index ? ftell(m_index) : 0;
  const bool audioFailed = m_audio && !WriteAll(m_audio, data, size);
  if (out > m_llHighestAudio) m_llHighestAudio = out;
  ESetFile failure = audioFailed ? kSetAudioFile : kSetNoFailure;
  if (!audioFailed && m_index && !WriteEntry(kind, size, out)) failure = kSetIndex;
  if (failure != kSetNoFailure) {
    if (m_audio && ftruncate(fileno(m_audio), audioEnd) != 0) dprintf("[CAven] audio file not cut back\n");
    if (m_index && ftruncate(fileno(m_index), indexEnd) != 0) dprintf("[CAven] index file not cut back\n");
    CloseFiles();
  }
  return failure;
}

void CRecordingSet::AddSilence(unsigned rate, int64_t limit) {
  // Before any audio frame the fill starts where the first frame's does.
  const int64_t from = m_llHighestAudio < 0 ? kVideoOutputStart : m_llHighestAudio;
  const int64_t d = m_llHighestVideo - from;
  if (m_llHighestVideo < 0 || d < 0 || rate == 0) return;
  const unsigned char* frame = SilenceFrame(rate);
  if (!frame) {
    dprintf("(AddSilenceASample) warning - doesn't support sampling rate:%d \n", static_cast<int>(rate));
    return;
  }
  const int64_t step = 10240000000LL / rate;
  int64_t n = d / step;
  if (n == 0) n = 1;
  for (int64_t k = 1; k <= n && m_audio && m_index; ++k) {
    const int64_t pts = from + k * step;
    if (pts >= limit) break;
    const long audioEnd = ftell(m_audio);
    const long indexEnd = ftell(m_index);
    if (!WriteAll(m_audio, frame, kSilenceFrameBytes) || !WriteEntry(kSetAudio, kSilenceFrameBytes, pts)) {
      // Errors of the fill are not reported; the set stays consistent.
      if (ftruncate(fileno(m_audio), audioEnd) != 0 || ftruncate(fileno(m_index), indexEnd) != 0) {
        dprintf("[CAven] silence not cut back\n");
      }
      clearerr(m_audio);
      clearerr(m_index);
      fseek(m_audio, audioEnd, SEEK_SET);
      fseek(m_index, indexEnd, SEEK_SET);
      break;
    }
  }
  dprintf("[CAven] Add silence audio %3.2f ms\n", static_cast<double>(n * step) / 10000.0);
}

}  // namespace zorvik
