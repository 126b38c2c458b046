// Where the video capture gets its pictures: a camera (V4L2, or a synthetic
// camera for machines without one) or the X11 screen. Each source runs one
// capture thread of its own and hands every picture to its delegate there.
#ifndef VXRTC_CLIENT_PLATFORM_CAPTURE_CAPTURE_SOURCE_H_
#define VXRTC_CLIENT_PLATFORM_CAPTURE_CAPTURE_SOURCE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"

namespace vxrtc_client {

class CaptureSourceDelegate {
 public:
  virtual ~CaptureSourceDelegate() = default;
  // On the capture thread; the picture is valid during the call (take a
  // reference to keep it).
  virtual void OnPixelBuffer(vxrtc::PlatformPixelBuffer* picture) = 0;
  // On the capture thread: the device failed; no picture follows.
  virtual void OnRuntimeError() = 0;
};

struct CaptureOutputSettings {
  uint32_t pixelFormat = vxrtc::kPixelFormatI420;
  // Camera: the picture size asked of the device. Screen: the width the
  // screen is scaled to (height follows the screen's aspect); 0 keeps it.
  int width = 0;
  int height = 0;
  // At most one picture per this many nanoseconds.
  int64_t minFrameDurationNs = 0;
};

class CaptureSource {
 public:
  virtual ~CaptureSource() = default;
  // The device's current pixel format as a pixel-buffer code; 0 for the
  // screen.
  virtual uint32_t ActiveFormat() const = 0;
  // False, with a log line, when the device refuses the settings.
  virtual bool Start(const CaptureOutputSettings& settings, CaptureSourceDelegate* delegate) = 0;
  // Returns once the capture thread has ended (a picture in delivery has
  // left the delegate), unless called on the capture thread itself.
  virtual void Stop() = 0;
};

struct CameraDescription {
  std::string name;
  std::string uniqueId;
};

// V4L2 cameras, then the synthetic cameras of VXRTC_CLIENT_SYNTHETIC_CAMERA.
std::vector<CameraDescription> ListCameras();
// The camera whose unique id is uniqueId (the last such in the list), or
// the first listed when none matches or uniqueId is empty; null when there
// is no camera. matched tells whether uniqueId named it.
std::unique_ptr<CaptureSource> OpenCamera(const std::string& uniqueId, bool* matched);
// The X11 root window of $DISPLAY, or null without a display.
std::unique_ptr<CaptureSource> OpenScreen();

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_CAPTURE_CAPTURE_SOURCE_H_
