#include "zorvik/playback/m4_mgr.h"

#include <sys/types.h>

#include <cstring>
#include <cwchar>
#include <new>

#include "modules/gfxsupport/mac_util.h"
#include "vx_utility/byte_buffer.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/playback/annexb_scan.h"
#include "zorvik/playback/mp4_boxes.h"

namespace zorvik {

namespace {

FILE* const kNoStream = reinterpret_cast<FILE*>(~static_cast<uintptr_t>(0));
constexpr uint32_t kInitialSamples = 256;
constexpr uint32_t kTableStep = 256;
constexpr uint32_t kConvBufferSize = 2097152;
constexpr uint32_t kAdtsHeader = 7;
constexpr int64_t kVideoFrameTime = 333333;
constexpr int64_t kAudioFrameTime = 213333;  // at 48 kHz
// A step between the last two samples above this is a gap, not a frame.
constexpr int64_t kMaxFrameTime = 10000000;
constexpr int64_t kAudioLeadLimit = 5000000;
constexpr int64_t kPaddingSlack = 106666;
// Silence padding of one segment is bounded to a day, so absurd video times
// cannot make the writer spin.
constexpr int64_t kMaxPaddingFrames = 24LL * 3600 * 10000000 / kAudioFrameTime;
constexpr int64_t kAacFrameSamples = 1024;
constexpr uint8_t kSilentAacFrame[6] = {0x21, 0x00, 0x03, 0x40, 0x68, 0x1C};
constexpr uint32_t kMetaSizeToCstm = 45;

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

// Half again as many entries: a fixed step copies every table anew every
// few seconds of a long remux.
uint32_t GrownCapacity(uint32_t count) {
  const uint64_t step = count / 2 > kTableStep ? count / 2 : kTableStep;
  const uint64_t grown = count + step;
  return grown > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(grown);
}

}  // namespace

template <typename T>
bool M4Table<T>::Reserve(uint32_t capacity) {
  if (capacity <= m_uCapacity) return true;
  std::unique_ptr<T[]> data(new (std::nothrow) T[capacity]);
  if (!data) return false;
  if (m_pData) memcpy(data.get(), m_pData.get(), sizeof(T) * m_uCapacity);
  memset(data.get() + m_uCapacity, 0, sizeof(T) * (capacity - m_uCapacity));
  m_pData = std::move(data);
  m_uCapacity = capacity;
  return true;
}

CM4Mgr::CM4Mgr() : m_pStream(kNoStream) {
  Reset();
  m_pConvBuf.reset(new (std::nothrow) uint8_t[kConvBufferSize]);
  m_uConvCapacity = m_pConvBuf ? kConvBufferSize : 0;
}

CM4Mgr::~CM4Mgr() = default;

void CM4Mgr::Reset() {
  m_pStream = kNoStream;
  m_ullBytes = 0;
  m_ullMoovEnd = 0;
  m_uSegmentCapacity = 0;
  m_bParaSets = false;
  m_videoInfo = {};
  m_audioInfo = {};
  m_uAudioObjectType = 0;
  m_lastAdts = {};
  m_uSpsLen = 0;
  m_uPpsLen = 0;
  for (Track* track : {&m_video, &m_audio}) {
    *track = Track();
    track->times.Reserve(kInitialSamples);
    track->sizes.Reserve(kInitialSamples);
  }
  m_syncTable = M4Table<uint32_t>();
  m_syncTable.Reserve(kInitialSamples);
  m_uSyncCount = 0;
  m_nOpenSegment = -1;
  m_uFtypSize = 0;
}

bool CM4Mgr::HasStream() const { return m_pStream && m_pStream != kNoStream; }

bool CM4Mgr::SetSegmentCount(uint32_t capacity) {
  if (capacity <= m_uSegmentCapacity) return true;
  for (Track* track : {&m_video, &m_audio}) {
    if (!track->segSamples.Reserve(capacity) || !track->segOffsets.Reserve(capacity)) return false;
  }
  m_uSegmentCapacity = capacity;
  return true;
}

void CM4Mgr::SetFileHandle(FILE* stream) { m_pStream = stream; }

void CM4Mgr::SetVideoFormat(const M4MgrVideoInfo* info) {
  if (!info) return;
  m_videoInfo = {};
  m_uSpsLen = 0;
  m_uPpsLen = 0;
  m_videoInfo.uCodecType = info->uCodecType;
  m_videoInfo.uWidth = info->uWidth;
  m_videoInfo.uHeight = info->uHeight;
}

void CM4Mgr::SetAudioFormat(const M4MgrAudioInfo* info) {
  if (info) m_audioInfo = *info;
}

void CM4Mgr::SetParaSets(const uint8_t* data, uint32_t length) {
  if (m_bParaSets || !data || !HasVideo()) return;
  m_bParaSets = true;
  AnnexBScanner scanner(data, length);
  const uint8_t* unit;
  uint32_t unitLength;
  // Only units that a further start code closes are taken.
  while (scanner.Next(&unit, &unitLength) && scanner.HasMore()) {
    const uint8_t type = NalType(unit);
    if (type != kNalSps && type != kNalPps) continue;
    const bool sps = type == kNalSps;
    if (unitLength > 255) {
      dprintf(sps ? "[CM4Mgr][SetParaSets] error - sps size too big %u\n"
                  : "[CM4Mgr][SetParaSets] error - pps size too big %u\n",
              unitLength);
      continue;
    }
    memcpy(sps ? m_sps : m_pps, unit, unitLength);
    (sps ? m_uSpsLen : m_uPpsLen) = static_cast<uint8_t>(unitLength);
  }
  dprintf("[CM4Mgr][SetParaSets] size(sps:%u pps:%u)\n", m_uSpsLen, m_uPpsLen);
}

const uint8_t* CM4Mgr::GetSps(uint32_t* length) const {
  *length = m_uSpsLen;
  return m_sps;
}

bool CM4Mgr::SetTotalSampleCount(uint32_t videoTotal, uint32_t audioTotal) {
  dprintf("[CM4Mgr] SetTotalSampleCount in, (ATotal,VToal):(%u,%u)\n", audioTotal, videoTotal);
  // Queued samples are kept: sizing late must not lose what was recorded.
  bool ok = true;
  if (videoTotal < 0xFFFFFFFFu) {
    ok &= m_video.times.Reserve(videoTotal + 1) && m_video.sizes.Reserve(videoTotal + 1);
    ok &= m_syncTable.Reserve(videoTotal + 1);
  }
  if (audioTotal < 0xFFFFFFFFu) ok &= m_audio.times.Reserve(audioTotal + 1) && m_audio.sizes.Reserve(audioTotal + 1);
  return ok;
}

bool CM4Mgr::SetMetaData(const wchar_t* path) {
  m_pwMetadataPath.reset();
  if (!path) return true;
  const size_t length = wcslen(path);
  m_pwMetadataPath.reset(new (std::nothrow) wchar_t[length + 10]);
  if (!m_pwMetadataPath) {
    dprintf("[CM4Mgr::SetMetaData] Error - create m_pwMetadataPath failed, length:%d\n", static_cast<int>(length));
    return false;
  }
  wmemcpy(m_pwMetadataPath.get(), path, length + 1);
  return true;
}

bool CM4Mgr::WriteBytes(const void* data, uint32_t length) {
  uint32_t written = 0;
  return WriteFile(m_pStream, data, length, &written, nullptr) && written == length;
}

bool CM4Mgr::WriteFile(FILE* stream, const void* data, uint32_t length, uint32_t* written, void*) {
  if (written) *written = 0;
  if (!stream || stream == kNoStream || m_uLastWriteError) return false;
  const size_t count = length ? fwrite(data, 1, length, stream) : 0;
  if (written) *written = static_cast<uint32_t>(count);
  if (ferror(stream)) {
    m_uLastWriteError = kM4WriteError;
    return false;
  }
  return true;
}

bool CM4Mgr::SeekFileHandle(int64_t offset, int origin) {
  if (!HasStream()) return false;
  const int whence = origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : SEEK_SET;
  if (fseeko(m_pStream, static_cast<off_t>(offset), whence) != 0 || ferror(m_pStream)) {
    m_uLastWriteError = kM4WriteError;
    return false;
  }
  return true;
}

uint32_t CM4Mgr::GetLastWriteError() {
  if (HasStream() && ferror(m_pStream)) m_uLastWriteError = kM4WriteError;
  return m_uLastWriteError;
}

bool CM4Mgr::InitHeader() {
  vx_utility::ByteBufferWriter header;
  WriteFileHeader(&header);
  if (!WriteBytes(header.bytes, header.length)) return false;
  m_uFtypSize = kFtypBoxSize;
  return true;
}

bool CM4Mgr::BeginInsertFrame(int track, bool newTimeline) {
  if (m_nOpenSegment != -1) return false;
  if (track != kM4TrackVideo && track != kM4TrackAudio) {
    m_nOpenSegment = track;
    return true;
  }
  Track& t = TrackOf(track);
  if (m_uSegmentCapacity && t.uSegCount == m_uSegmentCapacity - 1) {
    const uint32_t doubled = m_uSegmentCapacity > 0x7FFFFFFFu ? 0xFFFFFFFFu : m_uSegmentCapacity * 2;
    SetSegmentCount(doubled);
  }
  if (t.uSegCount >= m_uSegmentCapacity || !t.segSamples.Data() || !t.segOffsets.Data()) return false;
  // Samples go behind everything written so far; mdat starts after ftyp and
  // its own 16-byte header.
  t.segSamples[t.uSegCount] = 0;
  t.segOffsets[t.uSegCount] = kFtypBoxSize + kMdatHeaderSize + m_ullBytes;
  ++t.uSegCount;
  if (newTimeline) {
    if (t.uSampleCount) t.bRebased = true;
    t.llTimeBase = -1;
  }
  m_nOpenSegment = track;
  return true;
}

bool CM4Mgr::Refuse(EM4Refusal reason) {
  m_eRefusal = reason;
  return false;
}

bool CM4Mgr::EnsureSampleRoom(Track& track, const char* line) {
  if (track.uSampleCount < track.times.Capacity() && track.uSampleCount < track.sizes.Capacity()) return true;
  dprintf(line, track.times.Capacity(), track.uSampleCount);
  const uint32_t grown = GrownCapacity(track.uSampleCount);
  return grown > track.uSampleCount && track.times.Reserve(grown) && track.sizes.Reserve(grown);
}

bool CM4Mgr::EnsureSyncRoom() {
  if (m_uSyncCount < m_syncTable.Capacity()) return true;
  dprintf("[CM4Mgr]  (InsertFrame)Need to enlarge video sync tables, (totalsync,cursync):(%u,%u)\n",
          m_syncTable.Capacity(), m_uSyncCount);
  const uint32_t grown = GrownCapacity(m_uSyncCount);
  if (grown > m_uSyncCount && m_syncTable.Reserve(grown)) return true;
  dprintf("[CM4Mgr] (InsertFrame) warning - can't enlarge mpnVideoSyncTable, need new size:%d\n",
          static_cast<int>(grown));
  return false;
}

void CM4Mgr::RecordSample(Track& track, int64_t time, uint32_t size, int64_t shown) {
  if (!track.uSampleCount || shown < track.llFirstShown) track.llFirstShown = shown;
  if (!track.uSampleCount || shown > track.llLastShown) track.llLastShown = shown;
  track.times[track.uSampleCount] = time;
  track.sizes[track.uSampleCount] = size;
  ++track.uSampleCount;
  ++track.segSamples[track.uSegCount - 1];
}

bool CM4Mgr::InsertFrame(int track, const uint8_t* data, uint32_t size, int64_t pts, int64_t offset) {
  m_eRefusal = EM4Refusal::kNone;
  const bool known = track == kM4TrackVideo || track == kM4TrackAudio;
  if (!HasStream() || (known && (!TrackOf(track).times.Data() || !TrackOf(track).segSamples.Data())) ||
      track != m_nOpenSegment) {
    dprintf("[CM4Mgr] (InsertFrame) Error - can't insert frame, pointe is NULL?\n");
    return Refuse(EM4Refusal::kNoSegment);
  }
  if (track == kM4TrackVideo) return InsertVideo(data, size, pts, offset);
  if (track == kM4TrackAudio) return InsertAudio(data, size, pts);
  return true;
}

namespace {

// The sample's time on the track's time line; false when it overflows.
bool TrackTime(int64_t pts, int64_t base, int64_t* time) { return !__builtin_add_overflow(pts, base, time); }

}  // namespace

bool CM4Mgr::CheckStep(const Track& track, int64_t time, const char* kind) {
  if (!track.uSampleCount) return true;
  const int64_t first = track.times[0];
  const int64_t last = track.times[track.uSampleCount - 1];
  if (time < last) {
    dprintf("[CM4Mgr] (InsertFrame) Error - %s time %lld goes back\n", kind, static_cast<long long>(time));
    return Refuse(EM4Refusal::kTimeBackwards);
  }
  if (GridTicks(time, first) - GridTicks(last, first) > kMaxSampleDelta) {
    dprintf("[CM4Mgr] (InsertFrame) Error - %s time %lld is more than 2^32 ticks after the last sample\n", kind,
            static_cast<long long>(time));
    return Refuse(EM4Refusal::kTimeGap);
  }
  return true;
}

bool CM4Mgr::InsertVideo(const uint8_t* data, uint32_t size, int64_t pts, int64_t offset) {
  Track& t = m_video;
  const uint32_t needed = LengthPrefixedBound(size);
  if (needed < size) return Refuse(EM4Refusal::kNoMemory);
  if (m_uConvCapacity < needed) {
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[needed]);
    if (!grown) return Refuse(EM4Refusal::kNoMemory);
    m_pConvBuf = std::move(grown);
    m_uConvCapacity = needed;
  }
  uint32_t converted = 0;
  NALUStartCode2Len(data, size, m_pConvBuf.get(), m_uConvCapacity, &converted);
  if (converted == 0) {
    dprintf("[CM4Mgr] (InsertFrame) Error - no start code in video sample of %u bytes\n", size);
    return Refuse(EM4Refusal::kEmpty);
  }
  if (t.llTimeBase == -1) t.llTimeBase = t.uSampleCount ? FirstTime(t) + t.llDuration : 0;
  int64_t time;
  if (!TrackTime(pts, t.llTimeBase, &time)) {
    dprintf("[CM4Mgr] (InsertFrame) Error - video time %lld goes back\n", static_cast<long long>(pts));
    return Refuse(EM4Refusal::kTimeBackwards);
  }
  if (!CheckStep(t, time, "video")) return false;
  const bool key = HasSyncUnit(data, size);
  if (offset < 0) {
    // Shown before it is decoded: the file can only show it at once.
    dprintf("[CM4Mgr] (InsertFrame) Warning - video shown %lld before its decode time\n",
            static_cast<long long>(-offset));
    offset = 0;
  }
  if (!EnsureSampleRoom(t, "[CM4Mgr] (InsertFrame) Need to enlarge video tables, (total,cur):(%u,%u)\n") ||
      (key && !EnsureSyncRoom()) || ((offset || t.bOffsets) && !t.offsets.Reserve(t.times.Capacity())))
    return Refuse(EM4Refusal::kNoMemory);
  if (offset || t.bOffsets) {
    t.bOffsets = true;
    t.offsets[t.uSampleCount] = offset;
  }
  WriteBytes(m_pConvBuf.get(), converted);
  m_ullBytes += converted;
  int64_t shown;
  if (__builtin_add_overflow(time, offset, &shown)) shown = time;
  RecordSample(t, time, converted, shown);
  if (key) m_syncTable[m_uSyncCount++] = t.uSampleCount;
  return true;
}

bool CM4Mgr::InsertAudio(const uint8_t* data, uint32_t size, int64_t pts) {
  Track& t = m_audio;
  if (!data || size <= kAdtsHeader) return Refuse(EM4Refusal::kEmpty);
  if (t.llTimeBase == -1) t.llTimeBase = t.uSampleCount ? FirstTime(t) + t.llDuration : 0;
  int64_t time;
  if (!TrackTime(pts, t.llTimeBase, &time)) return Refuse(EM4Refusal::kTimeBackwards);
  if (m_bAudioLeadLimit && HasVideo() && static_cast<__int128>(time) >=
                        static_cast<__int128>(FirstTime(m_video)) + m_video.llDuration + kAudioLeadLimit)
    return Refuse(EM4Refusal::kAudioAhead);
  if (!CheckStep(t, time, "audio")) return false;
  if (!EnsureSampleRoom(t, "[CM4Mgr] (InsertFrame)Need to enlarge audio tables, (total,cur):(%u,%u)\n"))
    return Refuse(EM4Refusal::kNoMemory);
  ReadAudioFormat(data, size);
  const uint32_t payload = size - kAdtsHeader;
  WriteBytes(data + kAdtsHeader, payload);
  m_ullBytes += payload;
  RecordSample(t, time, payload, time);
  return true;
}

void CM4Mgr::ReadAudioFormat(const uint8_t* data, uint32_t size) {
  AdtsFormat format;
  if (!ReadAdtsFormat(data, size, &format) || format == m_lastAdts) return;
  m_lastAdts = format;
  if (!m_uAudioObjectType) {
    if (format.uSampleRate != m_audioInfo.uSampleRate || format.uChannels != m_audioInfo.uChannels) {
      dprintf("[CM4Mgr] audio track takes its stream's format: %u Hz, %u channel(s) (not %u Hz, %u)\n",
              format.uSampleRate, format.uChannels, m_audioInfo.uSampleRate, m_audioInfo.uChannels);
    }
    m_uAudioObjectType = format.uObjectType;
    m_audioInfo.uSampleRate = format.uSampleRate;
    m_audioInfo.uChannels = format.uChannels;
    return;
  }
  // One sample entry describes the whole track.
  dprintf("[CM4Mgr] Warning - audio format changes to %u Hz, %u channel(s), object type %u at sample %u; the track "
          "keeps %u Hz, %u channel(s), object type %u\n",
          format.uSampleRate, format.uChannels, format.uObjectType, m_audio.uSampleCount, m_audioInfo.uSampleRate,
          m_audioInfo.uChannels, m_uAudioObjectType);
}

bool CM4Mgr::InsertSilenceAudioFrame() {
  Track& t = m_audio;
  if (m_nOpenSegment != kM4TrackAudio || !t.times.Data() || !t.segSamples.Data() || !HasStream()) return false;
  if (!EnsureSampleRoom(t, "[CM4Mgr] Need to enlarge audio tables, (total,cur):(%u,%u)\n")) return false;
  const int64_t time = FirstTime(t) + t.llDuration;
  WriteBytes(kSilentAacFrame, sizeof(kSilentAacFrame));
  m_ullBytes += sizeof(kSilentAacFrame);
  RecordSample(t, time, sizeof(kSilentAacFrame), time);
  t.llDuration += AudioFrameTime();
  return true;
}

bool CM4Mgr::EndInsertFrame(int track) {
  if (track == -1) {
    const int64_t longer = m_video.llDuration > m_audio.llDuration ? m_video.llDuration : m_audio.llDuration;
    m_video.llDuration = longer;
    m_audio.llDuration = longer;
    return true;
  }
  if (track != m_nOpenSegment) return false;
  if (track == kM4TrackVideo) {
    Track& t = m_video;
    t.llDuration = t.uSampleCount ? t.times[t.uSampleCount - 1] - t.times[0] + kVideoFrameTime : 0;
  } else if (track == kM4TrackAudio) {
    Track& t = m_audio;
    const int64_t frameTime = AudioFrameTime();
    t.llDuration = t.uSampleCount ? t.times[t.uSampleCount - 1] - t.times[0] + frameTime : 0;
    const __int128 shortfall = static_cast<__int128>(FirstTime(m_video)) + kPaddingSlack + m_video.llDuration -
                               FirstTime(t) - t.llDuration;
    __int128 frames = shortfall / frameTime;
    if (frames > kMaxPaddingFrames) {
      dprintf("[CM4Mgr][EndInsertFrame] warning - silence padding cut to %lld frames\n",
              static_cast<long long>(kMaxPaddingFrames));
      frames = kMaxPaddingFrames;
    }
    if (frames > 0) {
      dprintf("[CM4Mgr][EndInsertFrame] %d silence audio frame(s) need(s) to be padded\n", static_cast<int>(frames));
      for (__int128 i = 0; i < frames; ++i) {
        if (!InsertSilenceAudioFrame()) break;
      }
    }
  }
  m_nOpenSegment = -1;
  return true;
}

int64_t CM4Mgr::AudioFrameTime() const {
  const uint32_t rate = m_audioInfo.uSampleRate;
  return rate ? kAacFrameSamples * 10000000 / rate : kAudioFrameTime;
}

int64_t CM4Mgr::LastFrameTime(const Track& track, int64_t fallback) const {
  if (track.uSampleCount < 2) return fallback;
  const int64_t step = track.times[track.uSampleCount - 1] - track.times[track.uSampleCount - 2];
  return step > 0 && step <= kMaxFrameTime ? step : fallback;
}

int64_t CM4Mgr::ShownEnd() const {
  // The last picture decoded need not be the last one shown.
  const int64_t audio = m_audio.uSampleCount ? m_audio.llLastShown + LastFrameTime(m_audio, AudioFrameTime()) : 0;
  const int64_t video = m_video.uSampleCount ? m_video.llLastShown + LastFrameTime(m_video, kVideoFrameTime) : 0;
  return audio > video ? audio : video;
}

int64_t CM4Mgr::GetCurrentEndPTS() const { return ShownEnd(); }

bool CM4Mgr::PlaceTracks(M4TrackTables* tracks, int count, int64_t* movieDuration) const {
  __int128 start = 0;
  __int128 end = 0;
  bool apart = false;
  for (int i = 0; i < count; ++i) {
    const Track& t = tracks[i].bVideo ? m_video : m_audio;
    if (!t.uSampleCount || t.bRebased) return false;
    const int64_t frame = tracks[i].bVideo ? LastFrameTime(t, kVideoFrameTime) : LastFrameTime(t, AudioFrameTime());
    // Where the track's last sample ends (silence padding included); the
    // durations aligned across the tracks count from each track's own first
    // time, which an edit moves, so they do not.
    const __int128 trackEnd = static_cast<__int128>(t.llLastShown) + frame;
    if (i == 0 || t.llFirstShown < start) start = t.llFirstShown;
    if (i == 0 || trackEnd > end) end = trackEnd;
    // A picture shown absurdly long after its decode time is not placed.
    if (static_cast<__int128>(t.llFirstShown) - FirstTime(t) > INT64_MAX) return false;
    if (t.llFirstShown != FirstTime(t)) apart = true;
  }
  for (int i = 0; i < count; ++i) {
    if ((tracks[i].bVideo ? m_video : m_audio).llFirstShown != start) apart = true;
  }
  if (!apart || end - start > INT64_MAX) return false;
  for (int i = 0; i < count; ++i) {
    const Track& t = tracks[i].bVideo ? m_video : m_audio;
    tracks[i].bEdits = true;
    tracks[i].llEmptyEdit = static_cast<int64_t>(t.llFirstShown - start);
    tracks[i].llMediaStart = t.llFirstShown - FirstTime(t);
    tracks[i].llEditDuration = static_cast<int64_t>(end - t.llFirstShown);
  }
  *movieDuration = static_cast<int64_t>(end - start);
  return true;
}

bool CM4Mgr::Finish(unsigned* metaResult) {
  if (!HasStream() || m_video.llDuration == 0 || m_audio.llDuration == 0) return false;
  const uint64_t moovStart = kFtypBoxSize + kMdatHeaderSize + m_ullBytes;
  SeekFileHandle(static_cast<int64_t>(moovStart), 0);
  M4TrackTables tracks[2];
  int count = 0;
  auto describe = [&](const Track& t, bool video) {
    M4TrackTables& d = tracks[count++];
    d = M4TrackTables{};
    d.bVideo = video;
    d.uTrackId = static_cast<uint32_t>(count);
    d.llDuration = t.llDuration;
    d.pTimes = t.times.Data();
    d.pOffsets = t.bOffsets ? t.offsets.Data() : nullptr;
    d.pSizes = t.sizes.Data();
    d.uSampleCount = t.uSampleCount;
    d.pSegSamples = t.segSamples.Data();
    d.pSegOffsets = t.segOffsets.Data();
    d.uSegCount = t.uSegCount;
  };
  if (HasVideo()) {
    describe(m_video, true);
    M4TrackTables& d = tracks[count - 1];
    d.pSync = m_syncTable.Data();
    d.uSyncCount = m_uSyncCount;
    d.uWidth = m_videoInfo.uWidth;
    d.uHeight = m_videoInfo.uHeight;
    d.pSps = m_sps;
    d.uSpsLen = m_uSpsLen;
    d.pPps = m_pps;
    d.uPpsLen = m_uPpsLen;
  }
  if (HasAudio()) {
    describe(m_audio, false);
    M4TrackTables& d = tracks[count - 1];
    d.uSampleRate = m_audioInfo.uSampleRate;
    d.uChannels = m_audioInfo.uChannels;
    d.uBits = m_audioInfo.uBitsPerSample;
    d.uObjectType = m_uAudioObjectType;
  }
  int64_t movieDuration = m_video.llDuration;
  PlaceTracks(tracks, count, &movieDuration);
  vx_utility::ByteBufferWriter moov;
  WriteMoov(&moov, movieDuration, tracks, count);
  WriteBytes(moov.bytes, moov.length);
  m_ullMoovEnd = moovStart + moov.length;
  const bool corrected = CorrectBoxesSize();
  if (corrected) {
    const unsigned meta = PutMetadata();
    if (metaResult) *metaResult = meta;
  }
  // Buffered bytes that cannot reach the disk are a write error too.
  if (fflush(m_pStream) != 0) m_uLastWriteError = kM4WriteError;
  return corrected;
}

bool CM4Mgr::CorrectBoxesSize() {
  if (!HasStream()) return false;
  if (!SeekFileHandle(m_uFtypSize + 8, 0)) return false;
  uint8_t size[8];
  Ulonglong2Bytes(m_ullBytes + kMdatHeaderSize, size);
  WriteBytes(size, sizeof(size));
  return SeekFileHandle(static_cast<int64_t>(m_ullMoovEnd), 0);
}

unsigned CM4Mgr::PutMetadata() {
  if (!m_pwMetadataPath) return 0;
  if (!HasStream() || !SeekFileHandle(0, 2)) {
    dprintf("[CM4Mgr::PutMetadata] Error - metadata SeekFileHandle failed\n");
    return M4MGREC_WriteMetaFail;
  }
  vx_utility::ByteBufferWriter meta;
  WriteMetaTemplate(&meta);
  uint32_t templateWritten = 0;
  if (m_uLastWriteError || !WriteFile(m_pStream, meta.bytes, meta.length, &templateWritten, nullptr)) {
    dprintf("[CM4Mgr::PutMetadata] Error - put meta box failed\n");
    return M4MGREC_WriteMetaFail;
  }
  MacUtil::Utf8 path(m_pwMetadataPath.get());
  std::unique_ptr<FILE, FileCloser> file(static_cast<char*>(path) ? fopen(path, "rb") : nullptr);
  if (!file) {
    dprintf("[CM4Mgr::PutMetadata] Error - open metadata file failed, path:%s\n",
            static_cast<char*>(path) ? static_cast<char*>(path) : "");
    return M4MGREC_WriteMetaFail;
  }
  fseeko(file.get(), 0, SEEK_END);
  const off_t fileSize = ftello(file.get());
  fseeko(file.get(), 0, SEEK_SET);
  // The box size field holds 32 bits.
  if (fileSize < 0 || static_cast<uint64_t>(fileSize) > 0xFFFFFFFFull - kMetaTemplateSize) {
    dprintf("[CM4Mgr::PutMetadata] Error - create buffer failed, size:%u B\n", static_cast<unsigned>(fileSize));
    return M4MGREC_WriteMetaFail;
  }
  const uint32_t length = static_cast<uint32_t>(fileSize);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[length ? length : 1]);
  if (!buffer) {
    dprintf("[CM4Mgr::PutMetadata] Error - create buffer failed, size:%u B\n", length);
    return M4MGREC_WriteMetaFail;
  }
  const size_t read = length ? fread(buffer.get(), 1, length, file.get()) : 0;
  if (read != length) {
    dprintf("[CM4Mgr::PutMetadata] Error - read metadata file incomplete, read size:%dB, file size:%dB\n",
            static_cast<int>(read), static_cast<int>(length));
    return M4MGREC_WriteMetaFail;
  }
  unsigned result = 0;
  uint32_t written = 0;
  if (!WriteFile(m_pStream, buffer.get(), length, &written, nullptr) || written != length) {
    dprintf("[CM4Mgr::PutMetadata] Error - metadata WriteFile failed, read size:%dB, written size:%uB\n",
            static_cast<int>(length), written);
    result = M4MGREC_WriteMetaFail;
  }
  uint8_t size[4];
  bool updated = SeekFileHandle(static_cast<int64_t>(m_ullMoovEnd), 0);
  Uint2Bytes(templateWritten + length, size);
  updated = updated && WriteBytes(size, 4) && SeekFileHandle(kMetaSizeToCstm - 4, 1);
  Uint2Bytes(length + 8, size);
  updated = updated && WriteBytes(size, 4) && SeekFileHandle(0, 2);
  if (!updated) {
    dprintf("[CM4Mgr::PutMetadata] Error - modify box size fail\n");
    result = M4MGREC_WriteMetaFail;
  }
  return result;
}

}  // namespace zorvik
