// The camera platform under the webcam device: lists capture devices, opens
// one, streams its frames as 'BGRA' pixel buffers on a thread of its own,
// and reports hot-plug and stream failures as events on the window thread.
// The built-in platform is V4L2 with a udev monitor; a test may put its own
// in front of it.
#ifndef ZORVIK_CAPTURE_WEBCAM_PLATFORM_H_
#define ZORVIK_CAPTURE_WEBCAM_PLATFORM_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vxrtc/api/pixel_buffer.h"

namespace zorvik {

// Durations in 100-ns units; minDuration belongs to maxRate. A discrete
// interval has equal ends.
struct WebcamRateRange {
  double minRate = 0;
  double maxRate = 0;
  int64_t minDuration = 0;
  int64_t maxDuration = 0;
};

struct WebcamFormat {
  uint32_t fourcc = 0;  // the platform's pixel format
  int width = 0;
  int height = 0;
  std::vector<WebcamRateRange> ranges;
};

struct WebcamDeviceInfo {
  std::string name;      // the card's name
  std::string uniqueId;  // bus info and node path
  std::string path;
};

class IWebcamFrameSink {
 public:
  // On the device's streaming thread; the frame is lent for the call.
  virtual void OnWebcamFrame(vxrtc::PlatformPixelBuffer* frame) = 0;
  // The stream stopped on errno err (ENODEV: the device went away).
  virtual void OnWebcamStreamError(int err) = 0;

 protected:
  ~IWebcamFrameSink() = default;
};

// One open device.
class IWebcamDevice {
 public:
  virtual ~IWebcamDevice() = default;
  virtual const WebcamDeviceInfo& Info() const = 0;
  // In the device's order; one entry per (pixel format, size).
  virtual std::vector<WebcamFormat> Formats() = 0;
  virtual bool SetActiveFormat(const WebcamFormat& format) = 0;
  virtual bool SetFrameDurations(int64_t minDuration, int64_t maxDuration) = 0;
  virtual void GetActiveSize(int* width, int* height) = 0;
  virtual bool Start(IWebcamFrameSink* sink) = 0;
  // Returns with no frame in flight.
  virtual void Stop() = 0;
};

class IWebcamPlatform {
 public:
  virtual ~IWebcamPlatform() = default;
  virtual std::vector<WebcamDeviceInfo> ListDevices() = 0;
  virtual std::unique_ptr<IWebcamDevice> Open(const WebcamDeviceInfo& device) = 0;
  // The hot-plug source, running while any listener is registered.
  virtual void StartMonitor() {}
  virtual void StopMonitor() {}
};

struct WebcamEvent {
  enum Kind { kArrived, kLost, kRuntimeError };
  Kind kind = kArrived;
  std::string uniqueId;
  bool video = true;  // a video capture device (other nodes are ignored)
};

class IWebcamEventListener {
 public:
  // On the window thread.
  virtual void OnWebcamEvent(const WebcamEvent& event) = 0;

 protected:
  ~IWebcamEventListener() = default;
};

IWebcamPlatform* GetWebcamPlatform();
// Null restores the built-in platform. Not exported; for tests.
void SetWebcamPlatformOverride(IWebcamPlatform* platform);

void AddWebcamEventListener(IWebcamEventListener* listener);
// Returns with no event running on the listener (except when called from
// inside its own event).
void RemoveWebcamEventListener(IWebcamEventListener* listener);
// From any thread; listeners get it on the window thread. A loss already
// reported for a device is not reported again until it arrives again.
void PostWebcamEvent(const WebcamEvent& event);

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_WEBCAM_PLATFORM_H_
