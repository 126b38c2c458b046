// Writer of one MP4 file with at most one H.264 and one AAC track. Sample
// data streams into a 64-bit mdat as it comes, one chunk per segment; the
// moov box follows it when the file is finished. Video comes as Annex-B
// access units and is stored length-prefixed, audio as ADTS frames stored
// without their headers. Times are 100-ns units, the file's 90 kHz.
#ifndef ZORVIK_PLAYBACK_M4_MGR_H_
#define ZORVIK_PLAYBACK_M4_MGR_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "zorvik/playback/clip_probe.h"

namespace zorvik {

struct M4TrackTables;

struct M4MgrVideoInfo {
  uint32_t uCodecType;  // 1 H.264; anything else: no video track
  uint32_t uWidth;
  uint32_t uHeight;
};

struct M4MgrAudioInfo {
  uint32_t uCodecType;  // 1 AAC; anything else: no audio track
  uint32_t uSampleRate;
  uint32_t uChannels;
  uint32_t uBitsPerSample;
};

// Every stream error is recorded as this code (the disk-full code).
constexpr uint32_t kM4WriteError = 112;
// Finish's metadata result.
constexpr unsigned M4MGREC_WriteMetaFail = 1;

constexpr int kM4TrackVideo = 0;
constexpr int kM4TrackAudio = 1;

// Why the last sample was refused.
enum class EM4Refusal { kNone, kNoSegment, kAudioAhead, kTimeBackwards, kTimeGap, kEmpty, kNoMemory };

// A table of plain values that grows without throwing.
template <typename T>
class M4Table {
 public:
  bool Reserve(uint32_t capacity);
  T* Data() const { return m_pData.get(); }
  uint32_t Capacity() const { return m_uCapacity; }
  T& operator[](uint32_t i) const { return m_pData[i]; }

 private:
  std::unique_ptr<T[]> m_pData;
  uint32_t m_uCapacity = 0;
};

class CM4Mgr {
 public:
  CM4Mgr();
  ~CM4Mgr();
  CM4Mgr(const CM4Mgr&) = delete;
  CM4Mgr& operator=(const CM4Mgr&) = delete;

  // Back to a new file's state; the last write error stays.
  void Reset();
  bool SetSegmentCount(uint32_t capacity);
  // The stream is the caller's: opened for binary writing, closed by it.
  void SetFileHandle(FILE* stream);
  void SetVideoFormat(const M4MgrVideoInfo* info);
  void SetAudioFormat(const M4MgrAudioInfo* info);
  // Keeps the SPS and PPS of an Annex-B buffer; acts once, for H.264 only.
  void SetParaSets(const uint8_t* data, uint32_t length);
  bool SetTotalSampleCount(uint32_t videoTotal, uint32_t audioTotal);
  bool SetMetaData(const wchar_t* path);
  bool InitHeader();
  bool BeginInsertFrame(int track, bool newTimeline);
  // `offset`: the presentation time minus `pts` (the decode time) of a video
  // sample; written as the track's composition offsets.
  bool InsertFrame(int track, const uint8_t* data, uint32_t size, int64_t pts, int64_t offset = 0);
  // -1 aligns the two track durations.
  bool EndInsertFrame(int track);
  bool InsertSilenceAudioFrame();
  bool Finish(unsigned* metaResult = nullptr);
  uint32_t GetLastWriteError();
  int64_t GetCurrentEndPTS() const;
  bool HasVideo() const { return m_videoInfo.uCodecType == 1; }
  bool HasAudio() const { return m_audioInfo.uCodecType == 1; }
  bool SeekFileHandle(int64_t offset, int origin);
  bool WriteFile(FILE* stream, const void* data, uint32_t length, uint32_t* written, void* overlapped);

  // On (the default): audio that lies 0.5 s or more past the video's end
  // is refused. Off: audio is taken wherever the video is.
  void SetAudioLeadLimit(bool limited) { m_bAudioLeadLimit = limited; }
  EM4Refusal GetLastRefusal() const { return m_eRefusal; }
  const uint8_t* GetSps(uint32_t* length) const;

 private:
  struct Track {
    M4Table<uint32_t> segSamples;
    M4Table<uint64_t> segOffsets;
    uint32_t uSegCount = 0;
    uint32_t uSampleCount = 0;
    int64_t llDuration = 0;
    M4Table<int64_t> times;
    M4Table<uint32_t> sizes;
    // Composition offsets, kept from the first one that is not 0 on.
    M4Table<int64_t> offsets;
    bool bOffsets = false;
    int64_t llTimeBase = -1;  // -1: computed anew at the next sample
    // Earliest and latest presentation time (a sample's time plus its offset).
    int64_t llFirstShown = 0;
    int64_t llLastShown = 0;
    // A later segment started a time line of its own: the tracks' times no
    // longer share one line, so their starts cannot be told apart.
    bool bRebased = false;
  };

  bool HasStream() const;
  Track& TrackOf(int track) { return track == kM4TrackVideo ? m_video : m_audio; }
  int64_t FirstTime(const Track& track) const { return track.uSampleCount ? track.times[0] : 0; }
  bool Refuse(EM4Refusal reason);
  // Refuses (with a log line) a time before the track's last sample or one
  // whose step from it does not fit a 32-bit stts duration.
  bool CheckStep(const Track& track, int64_t time, const char* kind);
  // Room for one more sample (and sync entry); false when growing failed.
  bool EnsureSampleRoom(Track& track, const char* line);
  bool EnsureSyncRoom();
  void RecordSample(Track& track, int64_t time, uint32_t size, int64_t shown);
  // One AAC frame at the track's sample rate.
  int64_t AudioFrameTime() const;
  // The step between the track's last two samples, or the fixed frame time.
  int64_t LastFrameTime(const Track& track, int64_t fallback) const;
  // The latest presentation end over both tracks, each track's last frame
  // lasting as long as the one before it.
  int64_t ShownEnd() const;
  // Edit lists that place each track's first shown time where it lies
  // against the other's (and pictures shown after their decode times), and
  // the movie's duration. False when none is needed or possible.
  bool PlaceTracks(M4TrackTables* tracks, int count, int64_t* movieDuration) const;
  bool InsertVideo(const uint8_t* data, uint32_t size, int64_t pts, int64_t offset);
  bool InsertAudio(const uint8_t* data, uint32_t size, int64_t pts);
  // The track is described by its first ADTS header, whatever the caller
  // configured; a later change of format is logged, not followed.
  void ReadAudioFormat(const uint8_t* data, uint32_t size);
  bool WriteBytes(const void* data, uint32_t length);
  bool CorrectBoxesSize();
  unsigned PutMetadata();

  FILE* m_pStream;
  uint32_t m_uLastWriteError = 0;
  uint64_t m_ullMoovEnd = 0;
  uint64_t m_ullBytes = 0;
  uint32_t m_uSegmentCapacity = 0;
  bool m_bParaSets = false;
  M4MgrVideoInfo m_videoInfo{};
  uint8_t m_sps[256] = {};
  uint8_t m_uSpsLen = 0;
  uint8_t m_pps[256] = {};
  uint8_t m_uPpsLen = 0;
  M4MgrAudioInfo m_audioInfo{};
  uint32_t m_uAudioObjectType = 0;  // 0 until an ADTS header was read
  AdtsFormat m_lastAdts{};
  Track m_video;
  Track m_audio;
  M4Table<uint32_t> m_syncTable;  // 1-based numbers of key samples
  uint32_t m_uSyncCount = 0;
  int m_nOpenSegment = -1;
  uint32_t m_uFtypSize = 0;
  std::unique_ptr<uint8_t[]> m_pConvBuf;
  uint32_t m_uConvCapacity = 0;
  std::unique_ptr<wchar_t[]> m_pwMetadataPath;
  EM4Refusal m_eRefusal = EM4Refusal::kNone;
  bool m_bAudioLeadLimit = true;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_M4_MGR_H_
