// The webinar viewer's frame source: keeps the player's latest picture,
// reports the first picture and changes of size or pixel aspect ratio to its
// delegate and to Python, and hands the picture to the renderer's presenter
// as a three-plane YV12 copy.
#ifndef MODULES_PYVXWVIEWER_VIDEO_SOURCE_H_
#define MODULES_PYVXWVIEWER_VIDEO_SOURCE_H_

#include <atomic>
#include <cstdint>
#include <initializer_list>

#include "modules/gfxsupport/kcritsec.h"
#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/playback/video_source.h"

namespace wviewer {

// What the source needs of its viewer: the Python events and the playback
// time.
class VideoSourceOwner {
 public:
  // Seconds of playback, 0 without a player.
  virtual float PlaybackTime() = 0;
  virtual void SendEvent(const char* name) = 0;
  virtual void SendAspectRatio(float ratio) = 0;

 protected:
  ~VideoSourceOwner() = default;
};

class VideoSource final : public zorvik::IVideoSource {
 public:
  // Delegate states.
  enum : int { kFirstPicture = 0, kPlaying = 1, kPaused = 2, kStopped = 3, kMediaTypeChanged = 4 };
  static constexpr float kFrameRate = 24.0f;

  explicit VideoSource(VideoSourceOwner* owner);

  int retain() override;
  int release() override;
  bool setDelegate(zorvik::IVideoSourceDelegate* delegate) override;
  bool getMediaType(zorvik::_VIDEO_MEDIATYPE* type) override;
  bool hasNewSample(double t) override;
  bool getSample(zorvik::_VIDEO_FRAME* frame) override;
  bool delSample(zorvik::_VIDEO_FRAME* frame) override;
  double getTime() override;

  void setOwner(VideoSourceOwner* owner);
  void reset();
  void onResume();
  void onPause();
  void onStop();
  // A new load: after a stop reported by onStop, pictures report their
  // states again.
  void reopen();
  // Gives back the picture it holds, whose release runs code of the kernel
  // that made it: before the kernel is unloaded.
  void dropPicture();
  // On the player's video thread; the source keeps its own reference.
  void updatePixelBuffer(vxrtc::PlatformPixelBuffer* pixelbuffer);

 private:
  ~VideoSource() override;

  // |fromPicture|: states a picture brings, which a stop reported since
  // silences (a picture in flight must not report playing after it).
  void NotifyDelegate(std::initializer_list<int> states, bool fromPicture = false);
  void SetStopped(bool stopped);
  // Copies the picture's planes into frame->data; false for a picture of
  // two planes (or more than three).
  static bool CopyPicture(vxrtc::PlatformPixelBuffer* picture, zorvik::_VIDEO_FRAME* frame);

  VideoSourceOwner* m_pOwner;
  std::atomic<int64_t> m_refCount{1};
  KCritSec m_lock;
  // Held while the delegate is called; setDelegate waits for it.
  KCritSec m_delegateCall;
  zorvik::IVideoSourceDelegate* m_pDelegate = nullptr;
  bool m_bStopReported = false;  // under m_delegateCall
  const uint32_t m_frameLayout = zorvik::kVideoLayoutYV12;
  zorvik::_VIDEO_MEDIATYPE m_mediaType{0, 0, 0.0f, 0};
  double m_sampleTime = 0.0;
  vxrtc::PlatformPixelBuffer* m_pixelbuffer = nullptr;
  int64_t m_consumed = 0;
  int64_t m_updated = 0;
  float m_lastAspectRatio = 1.0f;
};

}  // namespace wviewer

#endif  // MODULES_PYVXWVIEWER_VIDEO_SOURCE_H_
