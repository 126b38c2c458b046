#include "modules/PyFaceScan/platform/v4l2_camera.h"

#include <fcntl.h>
#include <glob.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "modules/PyFaceScan/platform/camera_frames.h"

namespace facescan {

namespace {

constexpr uint32_t kBufferCount = 4;

int Ioctl(int fd, unsigned long request, void* arg) {
  int rc;
  do {
    rc = ioctl(fd, request, arg);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

bool IsCaptureNode(int fd, std::string* name) {
  v4l2_capability cap;
  std::memset(&cap, 0, sizeof(cap));
  if (Ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) return false;
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  const char* card = reinterpret_cast<const char*>(cap.card);
  *name = std::string(card, strnlen(card, sizeof(cap.card)));
  return true;
}

// The largest discrete size the node offers for |fourcc|; false when the
// format is not offered.
bool LargestSize(int fd, uint32_t fourcc, int* width, int* height) {
  bool offered = false;
  for (uint32_t i = 0; i < 64; ++i) {
    v4l2_fmtdesc desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.index = i;
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(fd, VIDIOC_ENUM_FMT, &desc) < 0) break;
    if (desc.pixelformat == fourcc) offered = true;
  }
  if (!offered) return false;
  *width = *height = 0;
  for (uint32_t i = 0; i < 64; ++i) {
    v4l2_frmsizeenum size;
    std::memset(&size, 0, sizeof(size));
    size.index = i;
    size.pixel_format = fourcc;
    if (Ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
    if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
      *width = static_cast<int>(size.stepwise.max_width);
      *height = static_cast<int>(size.stepwise.max_height);
      break;
    }
    const int w = static_cast<int>(size.discrete.width);
    const int h = static_cast<int>(size.discrete.height);
    if (static_cast<long>(w) * h > static_cast<long>(*width) * *height) {
      *width = w;
      *height = h;
    }
  }
  return true;
}

}  // namespace

std::vector<CameraDevice> ListCameras() {
  std::vector<CameraDevice> devices;
  glob_t found;
  std::memset(&found, 0, sizeof(found));
  if (glob("/dev/video*", 0, nullptr, &found) == 0) {
    for (size_t i = 0; i < found.gl_pathc; ++i) {
      const char* path = found.gl_pathv[i];
      int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
      if (fd < 0) continue;
      std::string name;
      if (IsCaptureNode(fd, &name)) devices.push_back(CameraDevice{path, name});
      close(fd);
    }
  }
  globfree(&found);
  std::sort(devices.begin(), devices.end(),
            [](const CameraDevice& a, const CameraDevice& b) { return a.path < b.path; });
  return devices;
}

V4L2Session::~V4L2Session() {
  Stop();
  Close();
}

V4L2Session::OpenResult V4L2Session::Open(const std::string& path, int rate) {
  Close();
  m_fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  std::string name;
  if (m_fd < 0 || !IsCaptureNode(m_fd, &name)) return kNoDevice;
  int width = 0, height = 0;
  uint32_t fourcc = kFourccYUYV;
  if (!LargestSize(m_fd, fourcc, &width, &height)) {
    fourcc = kFourccMJPG;
    if (!LargestSize(m_fd, fourcc, &width, &height)) return kNoFormat;
  }
  v4l2_format format;
  std::memset(&format, 0, sizeof(format));
  format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  format.fmt.pix.pixelformat = fourcc;
  format.fmt.pix.width = static_cast<uint32_t>(width);
  format.fmt.pix.height = static_cast<uint32_t>(height);
  format.fmt.pix.field = V4L2_FIELD_NONE;
  if (Ioctl(m_fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != fourcc) return kNoFormat;
  m_fourcc = fourcc;
  m_width = static_cast<int>(format.fmt.pix.width);
  m_height = static_cast<int>(format.fmt.pix.height);
  m_stride = static_cast<int>(format.fmt.pix.bytesperline);
  if (m_stride == 0) m_stride = (m_width + 1) / 2 * 4;

  v4l2_streamparm parm;
  std::memset(&parm, 0, sizeof(parm));
  parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  parm.parm.capture.timeperframe.numerator = 1;
  parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(rate);
  Ioctl(m_fd, VIDIOC_S_PARM, &parm);  // a node with a fixed rate keeps it

  v4l2_requestbuffers request;
  std::memset(&request, 0, sizeof(request));
  request.count = kBufferCount;
  request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  request.memory = V4L2_MEMORY_MMAP;
  if (Ioctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return kNoBuffers;
  for (uint32_t i = 0; i < request.count; ++i) {
    v4l2_buffer buffer;
    std::memset(&buffer, 0, sizeof(buffer));
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (Ioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0) return kNoBuffers;
    void* data = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
    if (data == MAP_FAILED) return kNoBuffers;
    m_buffers.push_back(Mapping{data, buffer.length});
  }
  m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return m_wake < 0 ? kNoBuffers : kOpened;
}

void V4L2Session::Close() {
  for (const Mapping& m : m_buffers) munmap(m.data, m.length);
  m_buffers.clear();
  if (m_fd >= 0) close(m_fd);
  if (m_wake >= 0) close(m_wake);
  m_fd = m_wake = -1;
}

bool V4L2Session::Start(FrameHandler handler) {
  if (m_fd < 0 || m_buffers.empty() || m_thread.joinable()) return false;
  for (uint32_t i = 0; i < m_buffers.size(); ++i) {
    v4l2_buffer buffer;
    std::memset(&buffer, 0, sizeof(buffer));
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    buffer.index = i;
    if (Ioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) return false;
  }
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  if (Ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) return false;
  m_handler = std::move(handler);
  m_stop = false;
  uint64_t drained;
  while (read(m_wake, &drained, sizeof(drained)) > 0) {
  }
  m_thread = std::thread([this] { Run(); });
  return true;
}

void V4L2Session::Stop() {
  if (!m_thread.joinable()) return;
  m_stop = true;
  const uint64_t one = 1;
  if (write(m_wake, &one, sizeof(one)) < 0) {
    // The flag alone ends the thread within one poll period.
  }
  m_thread.join();
  int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
  Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
  m_handler = nullptr;
}

void V4L2Session::Run() {
  while (!m_stop) {
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_wake, POLLIN, 0}};
    const int rc = poll(fds, 2, 200);
    if (rc < 0 && errno != EINTR) break;
    if (m_stop) break;
    if (rc <= 0 || !(fds[0].revents & (POLLIN | POLLERR))) continue;
    v4l2_buffer buffer;
    std::memset(&buffer, 0, sizeof(buffer));
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
      if (errno == EAGAIN) continue;
      break;  // the device went away
    }
    if (buffer.index < m_buffers.size()) {
      const Mapping& m = m_buffers[buffer.index];
      const size_t used = std::min<size_t>(buffer.bytesused, m.length);
      m_handler(m_fourcc, static_cast<const uint8_t*>(m.data), used, m_width, m_height, m_stride);
    }
    Ioctl(m_fd, VIDIOC_QBUF, &buffer);
  }
}

}  // namespace facescan
