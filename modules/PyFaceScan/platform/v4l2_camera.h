// The camera platform of the preview: V4L2 capture nodes, listed from
// /dev/video*, streamed through mmap buffers on a capture thread of the
// session's own.
#ifndef MODULES_PYFACESCAN_PLATFORM_V4L2_CAMERA_H_
#define MODULES_PYFACESCAN_PLATFORM_V4L2_CAMERA_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace facescan {

struct CameraDevice {
  std::string path;
  // The card name the driver reports.
  std::string name;
};

// The video capture nodes, in the order of their paths.
std::vector<CameraDevice> ListCameras();

class V4L2Session {
 public:
  // (fourcc, bytes, byte count, width, height, row bytes), on the capture
  // thread; the bytes are valid during the call only.
  typedef std::function<void(uint32_t, const uint8_t*, size_t, int, int, int)> FrameHandler;

  enum OpenResult { kOpened, kNoDevice, kNoFormat, kNoBuffers };

  V4L2Session() = default;
  ~V4L2Session();
  V4L2Session(const V4L2Session&) = delete;
  V4L2Session& operator=(const V4L2Session&) = delete;

  // Opens the node, picks YUYV (else MJPEG) at its largest size, asks for
  // |rate| frames per second and maps the buffers.
  OpenResult Open(const std::string& path, int rate);
  // Streams into |handler| until Stop; false when streaming cannot start.
  bool Start(FrameHandler handler);
  // Stops streaming and waits for the capture thread: no frame is delivered
  // after it returns. Start may follow.
  void Stop();
  bool running() const { return m_thread.joinable(); }

 private:
  void Run();
  void Close();

  struct Mapping {
    void* data = nullptr;
    size_t length = 0;
  };

  int m_fd = -1;
  int m_wake = -1;
  uint32_t m_fourcc = 0;
  int m_width = 0;
  int m_height = 0;
  int m_stride = 0;
  std::vector<Mapping> m_buffers;
  FrameHandler m_handler;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

}  // namespace facescan

#endif  // MODULES_PYFACESCAN_PLATFORM_V4L2_CAMERA_H_
