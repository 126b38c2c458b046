#include "zorvik/capture/platform/v4l2_webcam.h"

#include <errno.h>
#include <fcntl.h>
#include <glob.h>
#include <libudev.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <thread>

#include "zorvik/capture/platform/webcam_frames.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

int Xioctl(int fd, unsigned long request, void* arg) {
  int rc;
  do {
    rc = ioctl(fd, request, arg);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

std::string CString(const unsigned char* text, size_t size) {
  return std::string(reinterpret_cast<const char*>(text), strnlen(reinterpret_cast<const char*>(text), size));
}

// A fraction of a second in 100-ns units.
int64_t Duration(const v4l2_fract& f) {
  return f.denominator ? static_cast<int64_t>(f.numerator) * 10000000 / f.denominator : 0;
}

WebcamRateRange Range(const v4l2_fract& shortest, const v4l2_fract& longest) {
  WebcamRateRange r;
  r.minDuration = Duration(shortest);
  r.maxDuration = Duration(longest);
  r.maxRate = shortest.numerator ? static_cast<double>(shortest.denominator) / shortest.numerator : 0;
  r.minRate = longest.numerator ? static_cast<double>(longest.denominator) / longest.numerator : 0;
  return r;
}

// Node path to unique id, for losses (a vanished node cannot be asked).
std::mutex g_idsLock;
std::map<std::string, std::string> g_idsByPath;

bool QueryDevice(const std::string& path, WebcamDeviceInfo* info) {
  const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  v4l2_capability cap{};
  const bool ok = Xioctl(fd, VIDIOC_QUERYCAP, &cap) == 0;
  close(fd);
  if (!ok) return false;
  const uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
  if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return false;
  info->name = CString(cap.card, sizeof(cap.card));
  info->uniqueId = CString(cap.bus_info, sizeof(cap.bus_info)) + ":" + path;
  info->path = path;
  std::lock_guard<std::mutex> l(g_idsLock);
  g_idsByPath[path] = info->uniqueId;
  return true;
}

class V4L2Device final : public IWebcamDevice {
 public:
  V4L2Device(const WebcamDeviceInfo& info, int fd) : m_info(info), m_fd(fd) {}
  ~V4L2Device() override {
    Stop();
    close(m_fd);
  }

  const WebcamDeviceInfo& Info() const override { return m_info; }

  std::vector<WebcamFormat> Formats() override {
    std::vector<WebcamFormat> formats;
    for (uint32_t i = 0;; ++i) {
      v4l2_fmtdesc desc{};
      desc.index = i;
      desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (Xioctl(m_fd, VIDIOC_ENUM_FMT, &desc) != 0) break;
      for (uint32_t j = 0;; ++j) {
        v4l2_frmsizeenum size{};
        size.index = j;
        size.pixel_format = desc.pixelformat;
        if (Xioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) != 0) break;
        if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) {
          // Stepwise sizes: the largest stands for the range.
          WebcamFormat f;
          f.fourcc = desc.pixelformat;
          f.width = static_cast<int>(size.stepwise.max_width);
          f.height = static_cast<int>(size.stepwise.max_height);
          f.ranges = Rates(f.fourcc, size.stepwise.max_width, size.stepwise.max_height);
          formats.push_back(f);
          break;
        }
        WebcamFormat f;
        f.fourcc = desc.pixelformat;
        f.width = static_cast<int>(size.discrete.width);
        f.height = static_cast<int>(size.discrete.height);
        f.ranges = Rates(f.fourcc, size.discrete.width, size.discrete.height);
        formats.push_back(f);
      }
    }
    return formats;
  }

  bool SetActiveFormat(const WebcamFormat& format) override {
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<uint32_t>(format.width);
    fmt.fmt.pix.height = static_cast<uint32_t>(format.height);
    fmt.fmt.pix.pixelformat = format.fourcc;
    fmt.fmt.pix.field = V4L2_FIELD_NONE;
    if (Xioctl(m_fd, VIDIOC_S_FMT, &fmt) != 0) {
      dprintf("[V4L2Webcam] Error - S_FMT failed: %d\n", errno);
      return false;
    }
    m_format = fmt.fmt.pix;
    return true;
  }

  bool SetFrameDurations(int64_t minDuration, int64_t /*maxDuration*/) override {
    if (minDuration <= 0) return false;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const int64_t g = std::gcd(minDuration, static_cast<int64_t>(10000000));
    parm.parm.capture.timeperframe.numerator = static_cast<uint32_t>(minDuration / g);
    parm.parm.capture.timeperframe.denominator = static_cast<uint32_t>(10000000 / g);
    return Xioctl(m_fd, VIDIOC_S_PARM, &parm) == 0;
  }

  void GetActiveSize(int* width, int* height) override {
    if (!m_format.width) {
      v4l2_format fmt{};
      fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      if (Xioctl(m_fd, VIDIOC_G_FMT, &fmt) == 0) m_format = fmt.fmt.pix;
    }
    *width = static_cast<int>(m_format.width);
    *height = static_cast<int>(m_format.height);
  }

  bool Start(IWebcamFrameSink* sink) override {
    if (m_thread.joinable()) return true;
    if (!m_format.width) {
      int w, h;
      GetActiveSize(&w, &h);
    }
    v4l2_requestbuffers req{};
    req.count = 4;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (Xioctl(m_fd, VIDIOC_REQBUFS, &req) != 0 || req.count < 2) {
      dprintf("[V4L2Webcam] Error - REQBUFS failed: %d\n", errno);
      return false;
    }
    for (uint32_t i = 0; i < req.count; ++i) {
      v4l2_buffer b{};
      b.index = i;
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      void* data = MAP_FAILED;
      if (Xioctl(m_fd, VIDIOC_QUERYBUF, &b) == 0) {
        data = mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, b.m.offset);
      }
      if (data == MAP_FAILED || Xioctl(m_fd, VIDIOC_QBUF, &b) != 0) {
        if (data != MAP_FAILED) munmap(data, b.length);
        dprintf("[V4L2Webcam] Error - buffer %u failed: %d\n", i, errno);
        ReleaseBuffers();
        return false;
      }
      m_buffers.push_back({data, b.length});
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0 || Xioctl(m_fd, VIDIOC_STREAMON, &type) != 0) {
      dprintf("[V4L2Webcam] Error - STREAMON failed: %d\n", errno);
      ReleaseBuffers();
      return false;
    }
    m_thread = std::thread(&V4L2Device::StreamLoop, this, sink);
    return true;
  }

  void Stop() override {
    if (!m_thread.joinable()) return;
    const uint64_t one = 1;
    (void)!write(m_stopFd, &one, sizeof(one));
    m_thread.join();
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    Xioctl(m_fd, VIDIOC_STREAMOFF, &type);
    ReleaseBuffers();
  }

 private:
  struct Mapped {
    void* data;
    size_t length;
  };

  std::vector<WebcamRateRange> Rates(uint32_t fourcc, uint32_t width, uint32_t height) {
    std::vector<WebcamRateRange> ranges;
    for (uint32_t k = 0;; ++k) {
      v4l2_frmivalenum iv{};
      iv.index = k;
      iv.pixel_format = fourcc;
      iv.width = width;
      iv.height = height;
      if (Xioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &iv) != 0) break;
      if (iv.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
        ranges.push_back(Range(iv.discrete, iv.discrete));
      } else {
        ranges.push_back(Range(iv.stepwise.min, iv.stepwise.max));
        break;
      }
    }
    return ranges;
  }

  void ReleaseBuffers() {
    for (const Mapped& m : m_buffers) munmap(m.data, m.length);
    m_buffers.clear();
    v4l2_requestbuffers req{};
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    Xioctl(m_fd, VIDIOC_REQBUFS, &req);
    if (m_stopFd >= 0) close(m_stopFd);
    m_stopFd = -1;
  }

  void StreamLoop(IWebcamFrameSink* sink) {
    for (;;) {
      pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
      const int rc = poll(fds, 2, 1000);
      if (rc < 0 && errno == EINTR) continue;
      if (fds[1].revents) return;
      if (rc <= 0) continue;
      v4l2_buffer b{};
      b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      b.memory = V4L2_MEMORY_MMAP;
      if (Xioctl(m_fd, VIDIOC_DQBUF, &b) != 0) {
        if (errno == EAGAIN) continue;
        const int err = errno;
        dprintf("[V4L2Webcam] Error - DQBUF failed: %d (%s)\n", err, m_info.path.c_str());
        sink->OnWebcamStreamError(err);
        return;
      }
      if (b.index < m_buffers.size() && !(b.flags & V4L2_BUF_FLAG_ERROR)) {
        const size_t used = b.bytesused ? b.bytesused : m_buffers[b.index].length;
        vxrtc::PlatformPixelBuffer* frame =
            ConvertWebcamFrame(m_format.pixelformat, static_cast<const uint8_t*>(m_buffers[b.index].data), used,
                               static_cast<int>(m_format.width), static_cast<int>(m_format.height),
                               static_cast<int>(m_format.bytesperline));
        if (frame) {
          sink->OnWebcamFrame(frame);
          frame->Release();
        }
      }
      if (Xioctl(m_fd, VIDIOC_QBUF, &b) != 0 && errno != EAGAIN) {
        const int err = errno;
        sink->OnWebcamStreamError(err);
        return;
      }
    }
  }

  WebcamDeviceInfo m_info;
  int m_fd;
  int m_stopFd = -1;
  v4l2_pix_format m_format{};
  std::vector<Mapped> m_buffers;
  std::thread m_thread;
};

class UdevMonitor {
 public:
  ~UdevMonitor() { Stop(); }

  void Start() {
    if (m_thread.joinable()) return;
    m_udev = udev_new();
    m_monitor = m_udev ? udev_monitor_new_from_netlink(m_udev, "udev") : nullptr;
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, "video4linux", nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0) {
      dprintf("[V4L2Webcam] Warning - no udev monitor, cameras are not watched\n");
      Release();
      return;
    }
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
      Release();
      return;
    }
    m_thread = std::thread(&UdevMonitor::Run, this);
  }

  void Stop() {
    if (m_thread.joinable()) {
      const uint64_t one = 1;
      (void)!write(m_stopFd, &one, sizeof(one));
      m_thread.join();
    }
    Release();
  }

 private:
  void Release() {
    if (m_monitor) udev_monitor_unref(m_monitor);
    if (m_udev) udev_unref(m_udev);
    if (m_stopFd >= 0) close(m_stopFd);
    m_monitor = nullptr;
    m_udev = nullptr;
    m_stopFd = -1;
  }

  void Run() {
    for (;;) {
      pollfd fds[2] = {{udev_monitor_get_fd(m_monitor), POLLIN, 0}, {m_stopFd, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0 && errno != EINTR) return;
      if (fds[1].revents) return;
      if (!fds[0].revents) continue;
      udev_device* device = udev_monitor_receive_device(m_monitor);
      if (!device) continue;
      const char* action = udev_device_get_action(device);
      const char* node = udev_device_get_devnode(device);
      const char* caps = udev_device_get_property_value(device, "ID_V4L_CAPABILITIES");
      if (action && node) {
        WebcamEvent event;
        event.video = caps && strstr(caps, ":capture:");
        if (strcmp(action, "add") == 0) {
          event.kind = WebcamEvent::kArrived;
          WebcamDeviceInfo info;
          event.uniqueId = QueryDevice(node, &info) ? info.uniqueId : std::string(":") + node;
          PostWebcamEvent(event);
        } else if (strcmp(action, "remove") == 0) {
          event.kind = WebcamEvent::kLost;
          std::lock_guard<std::mutex> l(g_idsLock);
          auto it = g_idsByPath.find(node);
          event.uniqueId = it != g_idsByPath.end() ? it->second : std::string(":") + node;
          PostWebcamEvent(event);
        }
      }
      udev_device_unref(device);
    }
  }

  udev* m_udev = nullptr;
  udev_monitor* m_monitor = nullptr;
  int m_stopFd = -1;
  std::thread m_thread;
};

class V4L2Platform final : public IWebcamPlatform {
 public:
  std::vector<WebcamDeviceInfo> ListDevices() override {
    std::vector<WebcamDeviceInfo> devices;
    glob_t found{};
    if (glob("/dev/video*", 0, nullptr, &found) == 0) {
      for (size_t i = 0; i < found.gl_pathc; ++i) {
        WebcamDeviceInfo info;
        if (QueryDevice(found.gl_pathv[i], &info)) devices.push_back(info);
      }
    }
    globfree(&found);
    return devices;
  }

  std::unique_ptr<IWebcamDevice> Open(const WebcamDeviceInfo& device) override {
    const int fd = open(device.path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      dprintf("[V4L2Webcam] Error - cannot open %s: %d\n", device.path.c_str(), errno);
      return nullptr;
    }
    return std::unique_ptr<IWebcamDevice>(new V4L2Device(device, fd));
  }

  void StartMonitor() override {
    std::lock_guard<std::mutex> l(m_lock);
    m_monitor.Start();
  }
  void StopMonitor() override {
    std::lock_guard<std::mutex> l(m_lock);
    m_monitor.Stop();
  }

 private:
  std::mutex m_lock;
  UdevMonitor m_monitor;
};

}  // namespace

IWebcamPlatform* V4L2WebcamPlatform() {
  static V4L2Platform* platform = new V4L2Platform();
  return platform;
}

}  // namespace zorvik
