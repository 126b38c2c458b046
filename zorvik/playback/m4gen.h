// MP4 generator interfaces and factories. File mode muxes a list of
// recording sets into one MP4 file on a worker thread; live mode takes fed
// H.264 access units and ADTS AAC frames and writes one segment per group
// of pictures. Objects go through ReleaseM4Gen or ReleaseM4GenLive.
#ifndef ZORVIK_PLAYBACK_M4GEN_H_
#define ZORVIK_PLAYBACK_M4GEN_H_

#include <cstdint>

#include "zorvik/foundation/export.h"

namespace zorvik {

enum EM4GenEvent {
  M4GEN_EVENT_COMPLETED = 1,
  M4GEN_EVENT_COMPLETED_WITH_SKIPS = 2,
  M4GEN_EVENT_COMPLETED_WITH_ERROR = 3,
  M4GEN_EVENT_CANCELLED = 4,
  M4GEN_EVENT_ERROR = 5,
  M4GEN_EVENT_PROGRESS = 6,
  M4GEN_EVENT_DISK_FULL = 7,
  M4GEN_EVENT_WRITE_META_FAILED = 8,
};

// 0 keeps a refused sample for the next pass and lets key frames and long
// audio runs trigger passes; any other value drops refused samples (each
// drop sends M4GEN_EVENT_COMPLETED_WITH_SKIPS with the track, 0 video or
// 1 audio) and leaves passes to MuxPendingData.
enum EMUXING_MODE {
  EMUXING_MODE_KEEP = 0,
  EMUXING_MODE_DROP = 1,
};

// The result is ignored.
typedef bool (*M4GenCallback)(void* context, EM4GenEvent event, uint32_t value);

class IM4Gen {
 public:
  virtual bool SetInputFilenames(char* list) = 0;
  virtual bool SetInputFilenames(wchar_t* list) = 0;
  virtual bool SetOutputFilename(wchar_t* path) = 0;
  virtual bool SetMetaData(wchar_t* path) = 0;
  virtual void SetCallbackFunc(void* context, M4GenCallback callback) = 0;
  virtual bool StartMuxing() = 0;
  virtual void CancelMuxing() = 0;
  virtual unsigned GetProgress() = 0;
  virtual void ReleaseM4Gen() = 0;

 protected:
  ~IM4Gen() = default;
};

class IM4GenLive {
 public:
  virtual void SetCallbackFunc(void* context, M4GenCallback callback) = 0;
  virtual bool SetMetaDataLive(wchar_t* path) = 0;
  virtual void SetMuxingMode(EMUXING_MODE mode) = 0;
  virtual bool FeedVideo(uint8_t* data, uint32_t size, int64_t pts) = 0;
  virtual bool FeedAudio(uint8_t* data, uint32_t size, int64_t pts) = 0;
  virtual int64_t MuxPendingData() = 0;
  virtual void ReleaseM4GenLive() = 0;
  // An access unit whose presentation time differs from its decode time
  // (pictures in decode order with B-frames): placed by dts, shown at pts.
  virtual bool FeedVideoWithDts(uint8_t* data, uint32_t size, int64_t dts, int64_t pts) = 0;
  // On (the default): audio 0.5 s or more past the muxed video is refused
  // (kept for a later pass in mode 0, dropped otherwise), which interleaves
  // a live feed. Off: audio is taken wherever the video is, for a feeder
  // whose stream may lack pictures for a while.
  virtual void SetAudioLeadLimit(bool limited) = 0;

 protected:
  ~IM4GenLive() = default;
};

}  // namespace zorvik

ZORVIK_EXPORT zorvik::IM4Gen* CreateM4Gen();
ZORVIK_EXPORT zorvik::IM4GenLive* CreateM4GenLive(uint32_t width, uint32_t height, uint32_t fps, uint32_t videoKbps,
                                                  uint32_t sampleRate, uint32_t channels, uint32_t bitsPerSample,
                                                  uint32_t audioKbps, wchar_t* path);

#endif  // ZORVIK_PLAYBACK_M4GEN_H_
