// The capture-session kind of level meter over the device layer's record
// path: a capture device found by its unique id (its source name), a
// device input recording it, and an audio data output that hands every
// sample buffer, with its connection's channel levels, to a delegate on a
// serial queue.
#ifndef MODULES_VXMSHELL_PLATFORM_CAPTURE_SESSION_H_
#define MODULES_VXMSHELL_PLATFORM_CAPTURE_SESSION_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "modules/VXMShell/platform/audio_types.h"
#include "vxrtc_client/base/serial_queue.h"

namespace vxrtc_client {
class PulseRecordStream;
}

// The platform objects Python sees only as pointers.
class NSObject {
 public:
  virtual ~NSObject() = default;
};

struct dispatch_queue_s {
  explicit dispatch_queue_s(const char* label) : queue(label) {}
  vxrtc_client::SerialQueue queue;
};

// One buffer of the device layer's PCM (S16LE, 48 kHz, stereo).
struct OpaqueCMSampleBuffer {
  const uint8_t* data;
  size_t size;
};

namespace vxm {

class SampleBufferDelegate : public NSObject {
 public:
  // On the output's queue.
  virtual void CaptureOutput(CMSampleBufferRef buffer, AVCaptureConnection* connection) = 0;
};

class CaptureSession {
 public:
  // 25 ms of the device layer's PCM.
  static constexpr size_t kBufferBytes = 4800;

  // Whether a capture device of the device layer has |uid|; false also when
  // the sound server does not answer.
  static bool HasDevice(const std::string& uid);

  CaptureSession();
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // The device input: a record stream on the device; false with error
  // filled when it cannot be opened.
  bool AddInput(const std::string& uid, std::string* error);
  // The audio data output: buffers reach |delegate| on |queue|, neither owned.
  void AddOutput(SampleBufferDelegate* delegate, dispatch_queue_t queue);
  void StartRunning();
  // Nothing more is posted to the queue once it returns; what was posted
  // before still runs there.
  void StopRunning();

 private:
  // On the record stream's thread.
  void Deliver(const uint8_t* data, size_t size);

  std::mutex m_lock;  // the output and the running flag
  SampleBufferDelegate* m_delegate = nullptr;
  dispatch_queue_t m_queue = nullptr;
  bool m_running = false;
  std::unique_ptr<vxrtc_client::PulseRecordStream> m_input;
};

}  // namespace vxm

#endif  // MODULES_VXMSHELL_PLATFORM_CAPTURE_SESSION_H_
