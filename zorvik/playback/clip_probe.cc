/*
 * Works out a recording set's picture size and audio format from the first bytes of its stream
 * files, and adds up clip lengths from index files. QueryClipFormat reads a fixed-size block per
 * stream: the audio block has to begin with an ADTS header, while the video block is searched for
 * an SPS, whose bits are then walked up to the cropping values. That walk depends on order, since
 * a field skipped or read twice shifts all later ones. Nothing is kept between calls.
 */
#include "zorvik/playback/clip_probe.h"

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "modules/gfxsupport/mac_util.h"
#include "zorvik/foundation/bit_reader.h"
#include "zorvik/foundation/index_file.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {

constexpr uint32_t kAudioProbeBytes = 100;
constexpr uint32_t kVideoProbeBytes = 1024;
// Start codes are looked for only in front of this tail. With 1024 bytes the last candidate begins
// at 921, so 99 bytes still follow its NAL header for the SPS fields.
constexpr uint32_t kProbeTail = 100;
constexpr uint32_t kAdtsRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                     16000, 12000, 11025, 8000,  7350,  0,     0,     0};
// Indexed by the 3-bit channel configuration, which equals the channel count except that 7 means 8
// channels and 0 gives no count.
constexpr uint32_t kAdtsChannels[8] = {0, 1, 2, 3, 4, 5, 6, 8};
// Larger pictures than this are not H.264 levels this kernel meets; the
// bound keeps the arithmetic in range.
constexpr unsigned kMaxMacroblocks = 1024;
// Bounds the loop over the offsets, so that a damaged count cannot keep it running for billions of
// rounds.
constexpr unsigned kMaxRefFramesInCycle = 255;

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

File OpenWithSuffix(const wchar_t* base, const wchar_t* suffix) {
  const std::wstring path = std::wstring(base) + suffix;
  MacUtil::Utf8 name(path.c_str());
  // A failed conversion yields null, which must not reach fopen.
  if (!static_cast<char*>(name)) return nullptr;
  return File(fopen(name, "rb"));
}

// For these profiles the SPS carries chroma format, bit depths and optional scaling lists ahead of
// the frame number fields. A wrong answer here would misalign everything read afterwards.
bool HighProfile(unsigned profile) {
  switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128:
      return true;
    default:
      return false;
  }
}

// The first n bytes of base + suffix; false (logged) when the file cannot
// be opened or is shorter.
bool ReadProbeBlock(const wchar_t* baseName, const wchar_t* suffix, uint8_t* block, size_t n) {
  File file = OpenWithSuffix(baseName, suffix);
  if (!file) {
    dprintf("[CvPlayer] QueryFormat cannot open audio file\n");
    return false;
  }
  const size_t read = fread(block, 1, n, file.get());
  if (read < n) {
    dprintf("[CvPlayer] QueryFormat cannot read enough audio block (%d)\n", static_cast<int>(read));
    return false;
  }
  return true;
}

// True means only that the block could be read. When no SPS is found or parsed, the result is
// still true and the size stays 0 x 0.
bool ProbeVideo(const wchar_t* baseName, SVideoDescriptor* video) {
  *video = {};
  uint8_t block[kVideoProbeBytes];
  if (!ReadProbeBlock(baseName, L".264", block, sizeof(block))) return false;
  unsigned width = 0, height = 0;
  if (ProbeSpsPictureSize(block, sizeof(block), &width, &height)) {
    video->uWidth = width;
    video->uHeight = height;
    dprintf("[CvPlayer] QueryFormat got video format: %d x %d\n", width, height);
  }
  return true;
}

bool ProbeAudio(const wchar_t* baseName, SAudioDescriptor* audio) {
  *audio = {};
  uint8_t block[kAudioProbeBytes];
  if (!ReadProbeBlock(baseName, L".aac", block, sizeof(block))) return false;
  uint32_t rate, channels;
  if (!ProbeAdtsHeader(block, sizeof(block), &rate, &channels)) {
    dprintf("[CvPlayer] QueryFormat don't know the audio header\n");
    return false;
  }
  audio->uSampleRate = rate;
  audio->uChannels = channels;
  audio->uBitsPerSample = 16;
  dprintf("[CvPlayer] QueryFormat got audio format: %dhz, %d channels, 16 bits per sample\n", rate, channels);
  return true;
}

}  // namespace

// Only moves the reader past one list; the values are dropped. Once nextScale becomes 0 no further
// delta is read, because the stream holds none: from 8, a delta of -8 ends the reading, while -10
// wraps to 254 and goes on.
void scaling_list(CBitReader& reader, int size) {
  int lastScale = 8;
  int nextScale = 8;
  for (int j = 0; j < size; ++j) {
    // A damaged delta may be far outside -128..127: wrap in 64 bits.
    if (nextScale != 0) nextScale = static_cast<int>(((lastScale + static_cast<int64_t>(reader.se_v())) % 256 + 256) % 256);
    lastScale = nextScale == 0 ? lastScale : nextScale;
  }
}

bool avc_seq_parameter_set_rbsp(CBitReader& reader, unsigned* width, unsigned* height) {
  const unsigned profile = reader.u_n(8);
  reader.u_n(6);  // constraint flags
  reader.u_n(2);
  reader.u_n(8);  // level
  const unsigned id = reader.ue_v();
  // Only logged, as the id is not used to index anything here.
  if (id > 31) dprintf("sps id is larger than predefined array size!\n");
  unsigned chromaFormat = 1;
  bool separatePlanes = false;
  if (HighProfile(profile)) {
    chromaFormat = reader.ue_v();
    if (chromaFormat > 3) return false;
    if (chromaFormat == 3) separatePlanes = reader.u_1() != 0;
    reader.ue_v();  // bit_depth_luma_minus8
    reader.ue_v();  // bit_depth_chroma_minus8
    reader.u_1();   // qpprime_y_zero_transform_bypass_flag
    if (reader.u_1()) {
      const int lists = chromaFormat == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        // The first six lists are 4x4 with 16 entries, the rest 8x8 with 64.
        if (reader.u_1()) scaling_list(reader, i < 6 ? 16 : 64);
      }
    }
  }
  reader.ue_v();  // log2_max_frame_num_minus4
  const unsigned pocType = reader.ue_v();
  if (pocType == 0) {
    reader.ue_v();
  } else if (pocType == 1) {
    reader.u_1();
    reader.se_v();
    reader.se_v();
    const unsigned cycle = reader.ue_v();
    if (cycle > kMaxRefFramesInCycle) return false;
    for (unsigned i = 0; i < cycle; ++i) reader.se_v();
  } else if (pocType != 2) {
    return false;
  }
  reader.ue_v();  // max_num_ref_frames
  reader.u_1();   // gaps_in_frame_num_value_allowed_flag
  const unsigned widthMbs = reader.ue_v();
  const unsigned heightMapUnits = reader.ue_v();
  if (widthMbs >= kMaxMacroblocks || heightMapUnits >= kMaxMacroblocks) return false;
  const unsigned frameMbsOnly = reader.u_1();
  if (!frameMbsOnly) reader.u_1();  // mb_adaptive_frame_field_flag
  reader.u_1();                     // direct_8x8_inference_flag
  // Sizes are coded in macroblocks less one, and map units cover two rows when field coding is
  // allowed. 1920x1080 progressive has 119 and 67, giving 1920 x 1088; with fields it has 33, and
  // 34 * 16 * 2 is 1088 again.
  unsigned w = (widthMbs + 1) * 16;
  unsigned h = (heightMapUnits + 1) * 16 * (2 - frameMbsOnly);
  if (reader.u_1()) {
    const unsigned left = reader.ue_v(), right = reader.ue_v();
    const unsigned top = reader.ue_v(), bottom = reader.ue_v();
    // Separately coded planes are cropped like monochrome, in single luma samples.
    const unsigned chromaArrayType = separatePlanes ? 0 : chromaFormat;
    const unsigned cropX = chromaArrayType == 1 || chromaArrayType == 2 ? 2 : 1;
    // For 4:2:0 progressive the unit is 2 rows, so a bottom offset of 4 cuts 8 and turns 1088 into
    // 1080.
    const unsigned cropY = (chromaArrayType == 1 ? 2 : 1) * (2 - frameMbsOnly);
    // Summed in 64 bits, since two large offsets could wrap in 32 and pass the check below.
    const uint64_t cutX = (static_cast<uint64_t>(left) + right) * cropX;
    const uint64_t cutY = (static_cast<uint64_t>(top) + bottom) * cropY;
    // Also keeps the unsigned subtractions from going below zero.
    if (cutX >= w || cutY >= h) return false;
    w -= static_cast<unsigned>(cutX);
    h -= static_cast<unsigned>(cutY);
  }
  *width = w;
  *height = h;
  return true;
}

bool ProbeSpsPictureSize(const uint8_t* data, uint32_t length, unsigned* width, unsigned* height) {
  if (!data || length <= kProbeTail) return false;
  const uint32_t limit = length - kProbeTail;
  for (uint32_t i = 0; i + 2 < limit; ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1) continue;
    // The NAL header sits behind the 01, inside the bytes read.
    if ((data[i + 3] & 0x1F) != 7) continue;
    const uint32_t start = i + 4;
    CBitReader reader(const_cast<uint8_t*>(data + start), length - start);
    // The 03 bytes stuffed in after two zeros are not SPS data and would shift the fields, so they
    // go before parsing.
    reader.RemovePreventionCode(static_cast<int>(length - start));
    return avc_seq_parameter_set_rbsp(reader, width, height);
  }
  return false;
}

// The outputs are written only once the sync bits match. Third and fourth bytes 50 80 give rate
// index 4, which is 44100, and channel configuration 2.
bool ProbeAdtsHeader(const uint8_t* data, uint32_t length, uint32_t* sampleRate, uint32_t* channels) {
  if (!data || length < 4 || data[0] != 0xFF || data[1] < 0xF0) return false;
  *sampleRate = kAdtsRates[(data[2] >> 2) & 15];
  *channels = kAdtsChannels[((data[2] & 1) << 2) | (data[3] >> 6)];
  return true;
}

// Stricter than ProbeAdtsHeader: it wants all 7 header bytes and refuses a rate or channel count
// of 0. The format is written only on success.
bool ReadAdtsFormat(const uint8_t* data, uint32_t length, AdtsFormat* format) {
  uint32_t rate = 0;
  uint32_t channels = 0;
  if (!data || length < 7 || (data[1] & 0xF0) != 0xF0 || !ProbeAdtsHeader(data, length, &rate, &channels) ||
      !rate || !channels)
    return false;
  *format = AdtsFormat{(data[2] >> 6) + 1u, rate, channels};
  return true;
}

bool QueryClipFormat(const wchar_t* baseName, SVideoDescriptor* video, SAudioDescriptor* audio) {
  if (!baseName) return false;
  dprintf(L"[CvPlayer] QueryFormat %s\n", baseName);
  // An audio failure is held back until the video has been probed, so the video descriptor is
  // filled even when the result is false.
  const bool audioOk = audio ? ProbeAudio(baseName, audio) : true;
  if (video && !ProbeVideo(baseName, video)) return false;
  return audioOk;
}

long long QueryClipDuration(const wchar_t* list) {
  if (!list) return -1;
  long long total = 0;
  unsigned lastCount = 0;
  bool any = false;
  for (const wchar_t* path = list; *path; path += wcslen(path) + 1) {
    any = true;
    SIndexEntry* entries = nullptr;
    long long duration = 0;
    // The entry array is not needed, only the count and duration, but it has to be freed for each
    // path.
    lastCount = ReadIndexFile(const_cast<wchar_t*>(path), &entries, &duration, nullptr, nullptr, nullptr);
    if (lastCount) total += duration;
    delete[] entries;
  }
  // Only the last path decides on failure: counts of 5, 0 and 7 give the sum of the first and
  // third durations, while 5 and 0 give -1.
  return any && lastCount ? total : -1;
}

}  // namespace zorvik
