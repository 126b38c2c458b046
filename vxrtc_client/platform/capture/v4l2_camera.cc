/*
 * Captures from V4L2 devices through libv4l2. ListV4L2Cameras probes the device nodes, and
 * CreateV4L2Camera makes a source for one of them. Start has Open agree on a format, map the
 * driver's buffers, queue them and start streaming; then a CaptureThread runs Step, which dequeues
 * a filled buffer, has Deliver copy it into a picture for the delegate and queues it again. Close
 * undoes whatever part of Open was reached. The descriptor, the maps and the agreed format are set
 * before the thread starts and are read by it without a lock.
 */
#include "vxrtc_client/platform/capture/v4l2_camera.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/mman.h>

#include <cerrno>
#include <cstring>

#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/platform/capture/capture_thread.h"

namespace vxrtc_client {
namespace {

constexpr int kMaxNodes = 64;
constexpr int kBufferCount = 4;
constexpr int kPollMs = 200;

// Repeats a call that a signal interrupted. Other failures come back as a negative result with
// errno set, which Fail and Step go on to read.
int Ioctl(int fd, unsigned long request, void* arg) {
  int r;
  do {
    r = v4l2_ioctl(fd, request, arg);
  } while (r < 0 && errno == EINTR);
  return r;
}

// The driver's text fields have a fixed size, so the length is bounded by the field in case no
// terminator is found.
std::string Text(const uint8_t* bytes, size_t size) {
  return std::string(reinterpret_cast<const char*>(bytes), strnlen(reinterpret_cast<const char*>(bytes), size));
}

uint32_t ToPixelFormat(uint32_t v4l2) {
  switch (v4l2) {
    case V4L2_PIX_FMT_YUV420:
      return vxrtc::kPixelFormatI420;
    case V4L2_PIX_FMT_UYVY:
      return vxrtc::kPixelFormat2vuy;
    case V4L2_PIX_FMT_YUYV:
      return vxrtc::kPixelFormatYuvs;
    case V4L2_PIX_FMT_NV12:
      return vxrtc::PixelFormatCode('4', '2', '0', 'v');
    default:
      // Other devices' codes read in the same character order.
      return vxrtc::PixelFormatCode(static_cast<char>(v4l2), static_cast<char>(v4l2 >> 8),
                                    static_cast<char>(v4l2 >> 16), static_cast<char>(v4l2 >> 24));
  }
}

class V4L2Camera : public CaptureSource {
 public:
  explicit V4L2Camera(const V4L2CameraNode& node) : m_node(node) {}
  ~V4L2Camera() override { Stop(); }

  uint32_t ActiveFormat() const override {
    // Uses a descriptor of its own, so it works before Start and leaves m_fd alone. 0 means that
    // the device could not be opened or asked.
    const int fd = v4l2_open(m_node.path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return 0;
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const uint32_t active = Ioctl(fd, VIDIOC_G_FMT, &format) == 0 ? ToPixelFormat(format.fmt.pix.pixelformat) : 0;
    v4l2_close(fd);
    return active;
  }

  bool Start(const CaptureOutputSettings& settings, CaptureSourceDelegate* delegate) override {
    Stop();
    if (!Open(settings)) {
      // Open can fail half way, with the device open and some buffers mapped; Close releases what
      // it got.
      Close();
      return false;
    }
    m_delegate = delegate;
    m_thread.Start([this] { return Step(); });
    return true;
  }

  void Stop() override {
    m_thread.Stop();
    if (!m_thread.IsCurrent()) Close();
  }

 private:
  // Reads errno, so it must directly follow the failing call. It returns false to let Open log and
  // leave in one statement.
  bool Fail(const char* what) {
    dprintError("%s, %s: %s failed: %s\n", "V4L2Camera::Open", m_node.path.c_str(), what, strerror(errno));
    return false;
  }

  bool Open(const CaptureOutputSettings& settings) {
    m_fd = v4l2_open(m_node.path.c_str(), O_RDWR | O_NONBLOCK);
    if (m_fd < 0) return Fail("open");
    // A request for anything but I420 asks the device for UYVY.
    const uint32_t wanted = settings.pixelFormat == vxrtc::kPixelFormatI420 ? V4L2_PIX_FMT_YUV420 : V4L2_PIX_FMT_UYVY;
    v4l2_format format{};
    // libv4l2 converts a device's own formats to planar 4:2:0 when the
    // device cannot give the packed format asked for.
    for (uint32_t pixelFormat : {wanted, static_cast<uint32_t>(V4L2_PIX_FMT_YUV420)}) {
      // Filled in afresh for each try, because VIDIOC_S_FMT overwrites the structure with the
      // driver's answer.
      format = v4l2_format{};
      format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      format.fmt.pix.width = static_cast<uint32_t>(settings.width);
      format.fmt.pix.height = static_cast<uint32_t>(settings.height);
      format.fmt.pix.pixelformat = pixelFormat;
      format.fmt.pix.field = V4L2_FIELD_NONE;
      if (Ioctl(m_fd, VIDIOC_S_FMT, &format) < 0) return Fail("VIDIOC_S_FMT");
      // The driver may succeed and still choose another format than the one asked for, so its
      // answer decides. If that is none of the three usable formats, the loop goes on to planar
      // 4:2:0. A failing call ends Open without the second try.
      m_format = ToPixelFormat(format.fmt.pix.pixelformat);
      if (m_format == vxrtc::kPixelFormatI420 || m_format == vxrtc::kPixelFormat2vuy ||
          m_format == vxrtc::kPixelFormatYuvs) {
        break;
      }
    }
    if (m_format != vxrtc::kPixelFormatI420 && m_format != vxrtc::kPixelFormat2vuy &&
        m_format != vxrtc::kPixelFormatYuvs) {
      // No system call failed here, so errno is set by hand to give Fail a fitting message.
      errno = EINVAL;
      return Fail("a planar 4:2:0 or packed 4:2:2 format");
    }
    // Size and row length are also the driver's answer and may differ from the settings.
    m_width = static_cast<int>(format.fmt.pix.width);
    m_height = static_cast<int>(format.fmt.pix.height);
    m_bytesPerLine = static_cast<int>(format.fmt.pix.bytesperline);
    // Some drivers leave the row length to the reader.
    const int rowMinimum = m_format == vxrtc::kPixelFormatI420 ? m_width : m_width * 2;
    // A 640 pixel wide UYVY picture reported with 0 bytes per line gets 1280. A larger value
    // stays, as it means padded rows, which Deliver steps over.
    if (m_bytesPerLine < rowMinimum) m_bytesPerLine = rowMinimum;
    if (settings.minFrameDurationNs > 0) {
      v4l2_streamparm parm{};
      parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      // Given in microseconds: 33333333 ns becomes 33333 / 1000000 of a second.
      parm.parm.capture.timeperframe.numerator = static_cast<uint32_t>(settings.minFrameDurationNs / 1000);
      parm.parm.capture.timeperframe.denominator = 1000000;
      // Not every device sets its rate; the capture limits it anyway.
      Ioctl(m_fd, VIDIOC_S_PARM, &parm);
    }
    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return Fail("VIDIOC_REQBUFS");
    // The driver may grant another number of buffers than asked for, so the loop follows its
    // count. Buffer i lands at m_maps[i], which lets Step look up a dequeued buffer by its index.
    for (uint32_t i = 0; i < request.count; ++i) {
      v4l2_buffer buffer{};
      buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      buffer.memory = V4L2_MEMORY_MMAP;
      buffer.index = i;
      if (Ioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0) return Fail("VIDIOC_QUERYBUF");
      void* data = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
      if (data == MAP_FAILED) return Fail("mmap");
      // Recorded before the buffer is queued, so Close unmaps it even if queueing fails.
      m_maps.push_back({data, buffer.length});
      if (Ioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) return Fail("VIDIOC_QBUF");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) return Fail("VIDIOC_STREAMON");
    m_streaming = true;
    return true;
  }

  // Does nothing without an open device, so it may be called again or after a failed Open.
  // Streaming stops before the buffers are unmapped, and the descriptor, which the stop request
  // needs, is closed last.
  void Close() {
    if (m_fd < 0) return;
    if (m_streaming) {
      v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
      m_streaming = false;
    }
    for (const auto& map : m_maps) v4l2_munmap(map.first, map.second);
    m_maps.clear();
    v4l2_close(m_fd);
    m_fd = -1;
  }

  // A failing dequeue is the device's runtime error.
  bool Step() {
    pollfd p{m_fd, POLLIN, 0};
    // Stopping the thread does not wake this poll. The short timeout brings the loop back to its
    // stop check, so with no frames arriving Stop can take about 200 ms.
    const int ready = ::poll(&p, 1, kPollMs);
    if (ready == 0 || (ready < 0 && errno == EINTR)) return true;
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (ready < 0 || Ioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
      // Nothing to dequeue after all, which is no error on a non-blocking descriptor; the next
      // round polls again.
      if (ready > 0 && errno == EAGAIN) return true;
      dprintError("%s, %s: dequeue failed: %s\n", "V4L2Camera::Step", m_node.path.c_str(), strerror(errno));
      m_delegate->OnRuntimeError();
      return false;
    }
    if (buffer.index < m_maps.size()) Deliver(static_cast<const uint8_t*>(m_maps[buffer.index].first), buffer.bytesused);
    // Queued again even when Deliver dropped the frame; otherwise the driver would have one buffer
    // fewer to fill.
    if (Ioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) {
      dprintError("%s, %s: requeue failed: %s\n", "V4L2Camera::Step", m_node.path.c_str(), strerror(errno));
      m_delegate->OnRuntimeError();
      return false;
    }
    return true;
  }

  // Copied out, so the driver's buffer goes back at once.
  void Deliver(const uint8_t* data, size_t size) {
    vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(m_format, m_width, m_height);
    if (!picture) return;
    const bool planar = m_format == vxrtc::kPixelFormatI420;
    size_t at = 0;
    bool whole = true;
    for (int p = 0; p < picture->PlaneCount() && whole; ++p) {
      // Chroma rows of planar 4:2:0 take half the luma row length: 640 and 320 bytes at width 640.
      const int rowBytes = planar ? (p == 0 ? m_bytesPerLine : m_bytesPerLine / 2) : m_bytesPerLine;
      // Source and destination rows may be padded differently; the shorter length keeps the copy
      // within both.
      const int copy = std::min(rowBytes, picture->PlaneStride(p));
      for (int r = 0; r < picture->PlaneRows(p); ++r, at += rowBytes) {
        // UYVY at 640 x 480 needs 614400 bytes. With 614000 the last row would run from 613120 to
        // 614400, so the whole picture is dropped and logged, and capture goes on.
        if (at + copy > size) {
          whole = false;
          break;
        }
        std::memcpy(picture->PlaneData(p) + static_cast<size_t>(r) * picture->PlaneStride(p), data + at, copy);
      }
    }
    if (whole) {
      m_delegate->OnPixelBuffer(picture);
    } else {
      dprintError("%s, %s: short frame of %zu bytes\n", "V4L2Camera::Deliver", m_node.path.c_str(), size);
    }
    picture->Release();
  }

  const V4L2CameraNode m_node;
  int m_fd = -1;
  bool m_streaming = false;
  uint32_t m_format = 0;
  int m_width = 0;
  int m_height = 0;
  int m_bytesPerLine = 0;
  std::vector<std::pair<void*, size_t>> m_maps;
  CaptureSourceDelegate* m_delegate = nullptr;
  CaptureThread m_thread;
};

}  // namespace

std::vector<V4L2CameraNode> ListV4L2Cameras() {
  std::vector<V4L2CameraNode> nodes;
  for (int i = 0; i < kMaxNodes; ++i) {
    const std::string path = "/dev/video" + std::to_string(i);
    const int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
    // Numbers can have gaps and some nodes cannot be opened, so the search goes on to the last
    // number.
    if (fd < 0) continue;
    v4l2_capability cap{};
    if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) == 0) {
      // For a device with several nodes, capabilities covers the whole device and device_caps only
      // this node. Using the latter where it is present keeps out nodes that carry no video, such
      // as metadata nodes.
      const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
      // Streaming is required because Open works only with mapped, queued buffers.
      if ((caps & V4L2_CAP_VIDEO_CAPTURE) && (caps & V4L2_CAP_STREAMING)) {
        nodes.push_back({path, {Text(cap.card, sizeof(cap.card)), Text(cap.bus_info, sizeof(cap.bus_info))}});
      }
    }
    v4l2_close(fd);
  }
  return nodes;
}

std::unique_ptr<CaptureSource> CreateV4L2Camera(const V4L2CameraNode& node) {
  return std::unique_ptr<CaptureSource>(new V4L2Camera(node));
}

}  // namespace vxrtc_client
