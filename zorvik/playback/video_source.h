// The pull interface of a source of decoded pictures, its delegate and the
// records that cross it. A renderer takes pictures at its own pace: getTime,
// hasNewSample, getSample, use of the picture, delSample.
#ifndef ZORVIK_PLAYBACK_VIDEO_SOURCE_H_
#define ZORVIK_PLAYBACK_VIDEO_SOURCE_H_

#include <cstddef>
#include <cstdint>

namespace zorvik {

// 0 and 4 re-synchronise the presenter, 1 starts it, 2 and 3 stop it.
typedef int _PLAYBACK_STATE;

// Pixel layouts of _VIDEO_MEDIATYPE.
enum {
  // data is a vxrtc::PlatformPixelBuffer* holding one reference for the
  // consumer, given back by delSample.
  kVideoLayoutPixelBuffer = 0,
  kVideoLayout2vuy = 1,
  kVideoLayoutYuvs = 2,
  kVideoLayoutYV12 = 3,
  kVideoLayoutBGRA = 4,
  kVideoLayoutNV12 = 5,
  kVideoLayoutI420 = 6,
};

struct _VIDEO_MEDIATYPE {
  uint32_t width;
  uint32_t height;
  float frameRate;
  uint32_t layout;
};
static_assert(sizeof(_VIDEO_MEDIATYPE) == 16, "four 32-bit fields");
static_assert(offsetof(_VIDEO_MEDIATYPE, frameRate) == 8, "frame rate is the third field");
static_assert(offsetof(_VIDEO_MEDIATYPE, layout) == 12, "layout is the fourth field");

// Planar layouts give each plane's offset from data and its row bytes; the
// fourth entries serve layouts that need them and are 0 otherwise.
struct _VIDEO_FRAME {
  void* data;
  int32_t width;
  int32_t height;
  int64_t planeOffset[4];
  int32_t pitch[4];
  double currentTime;
  double sampleTime;
  double duration;
};
static_assert(offsetof(_VIDEO_FRAME, width) == 8, "size follows the data pointer");
static_assert(offsetof(_VIDEO_FRAME, planeOffset) == 16, "offsets follow the size");
static_assert(offsetof(_VIDEO_FRAME, pitch) == 48, "pitches follow the offsets");
static_assert(offsetof(_VIDEO_FRAME, currentTime) == 64, "times follow the pitches");
static_assert(sizeof(_VIDEO_FRAME) == 88, "three doubles end the record");

class IVideoSourceDelegate {
 public:
  virtual ~IVideoSourceDelegate() {}
  virtual void notifyPlaybackState(_PLAYBACK_STATE state) = 0;
  virtual void notifyEvent() = 0;
};

class IVideoSource {
 public:
  virtual ~IVideoSource() {}
  // Both return the new count; release destroys the source at 0.
  virtual int retain() = 0;
  virtual int release() = 0;
  // The delegate is not retained.
  virtual bool setDelegate(IVideoSourceDelegate* delegate) = 0;
  virtual bool getMediaType(_VIDEO_MEDIATYPE* type) = 0;
  // t is seconds on the source's own clock (getTime).
  virtual bool hasNewSample(double t) = 0;
  virtual bool getSample(_VIDEO_FRAME* frame) = 0;
  // Gives back what getSample handed out and clears frame->data.
  virtual bool delSample(_VIDEO_FRAME* frame) = 0;
  virtual double getTime() = 0;
};

}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_VIDEO_SOURCE_H_
