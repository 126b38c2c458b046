#ifndef VXRTC_MEDIA_LOCAL_TRACK_EVENT_OBSERVER_H_
#define VXRTC_MEDIA_LOCAL_TRACK_EVENT_OBSERVER_H_

#include <cstdint>

#include "vxrtc/api/audio_device.h"

namespace vxrtc {

// What the local tracks raise towards the engine's caller-facing observer;
// the conductor's observer implements it. Data are valid only during a call.
class LocalTrackEventObserver {
 public:
  enum EventId : int32_t {
    kVoiceDump = 1,             // data1: dump bytes, data2: uint32_t* count
    kEncoderConfigChanged = 19,  // data1: bool* is_desktop, data2: bool* configured
  };

  virtual ~LocalTrackEventObserver() {}
  virtual bool OnEvent(int32_t id, void* data1, void* data2) = 0;
  virtual void OnVideoCaptureNotify(int32_t condition, const char* text, void* data) = 0;
  virtual void OnAudioCapturerEvent(AudioCapturerEventId id, void* data1, void* data2) = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_LOCAL_TRACK_EVENT_OBSERVER_H_
