/*
 * Emulates one camera node inside the test process by defining libv4l2's entry points itself.
 * v4l2_open gives out an eventfd for the installed path and records it, and the other calls use
 * that record to tell the emulated node from descriptors they forward to the next library. All
 * state sits in one Device, guarded by its lock. A client sets the format, requests, maps and
 * queues buffers, starts streaming, then alternates dequeue and queue. Dequeues are paced in
 * v4l2_ioctl, while Handle answers the requests themselves.
 */
#include "testing/v4l2_blur/v4l2_standin.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace v4l2_standin {
namespace {

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;
constexpr int kMaxBuffers = 4;
constexpr auto kPeriod = std::chrono::milliseconds(33);

struct Device {
  std::mutex lock;
  std::string path;
  long failAfter = -1;
  long served = 0;
  // Descriptors given out by v4l2_open and not yet closed; membership here is what makes a call
  // ours.
  std::set<int> fds;
  uint32_t pixelFormat = V4L2_PIX_FMT_YUYV;
  std::vector<std::vector<uint8_t>> buffers;
  std::vector<bool> queued;
  // Mappings handed out minus those undone; AllReleased expects it to return to 0.
  int mapped = 0;
  bool streaming = false;
  // Deadline of the latest dequeue. It advances by whole periods rather than from the current
  // time, so a slow client gets overdue frames without a wait.
  std::chrono::steady_clock::time_point next;
};

// Built on first use, so the entry points work even when called during static initialisation.
Device& TheDevice() {
  static Device device;
  return device;
}

// RTLD_NEXT looks past this definition to the next one loaded; a plain lookup by name could find
// our own function and recurse. The result is null when no other library defines the name.
template <typename F>
F Real(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// YU12 takes 460800 bytes and the packed formats 614400. Both stay below the 0x100000 step between
// buffer offsets.
uint32_t SizeImage(uint32_t format) { return format == V4L2_PIX_FMT_YUV420 ? kWidth * kHeight * 3 / 2 : kWidth * kHeight * 2; }

void FillFormat(Device& d, v4l2_format* f) {
  f->fmt.pix.width = kWidth;
  f->fmt.pix.height = kHeight;
  f->fmt.pix.pixelformat = d.pixelFormat;
  f->fmt.pix.field = V4L2_FIELD_NONE;
  f->fmt.pix.bytesperline = d.pixelFormat == V4L2_PIX_FMT_YUV420 ? kWidth : kWidth * 2;
  f->fmt.pix.sizeimage = SizeImage(d.pixelFormat);
}

void Paint(Device& d, std::vector<uint8_t>& b, long index) {
  if (d.pixelFormat == V4L2_PIX_FMT_YUV420) {
    std::memset(b.data(), 120, kWidth * kHeight);
    std::memset(b.data() + kWidth * kHeight, 128, kWidth * kHeight / 2);
    // The frame number wraps at a byte: frame 300 is stored as 44.
    b[1] = static_cast<uint8_t>(index);
    return;
  }
  // Packed: the luma bytes sit at 1 and 3 (UYVY) or 0 and 2 (YUYV).
  const int luma = d.pixelFormat == V4L2_PIX_FMT_UYVY ? 1 : 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    b[i + luma] = 120;
    b[i + 1 - luma] = 128;
  }
  // Pixel 1's luma is byte 2 in YUYV and byte 3 in UYVY.
  b[2 + luma] = static_cast<uint8_t>(index);
}

// Needs d.lock held by the caller. A case that breaks out of the switch ends in EINVAL, as an
// unknown request does.
int Handle(Device& d, unsigned long request, void* arg) {
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      std::memset(cap, 0, sizeof(*cap));
      std::strncpy(reinterpret_cast<char*>(cap->driver), "standin", sizeof(cap->driver) - 1);
      std::strncpy(reinterpret_cast<char*>(cap->card), kCard, sizeof(cap->card) - 1);
      std::strncpy(reinterpret_cast<char*>(cap->bus_info), kBusInfo, sizeof(cap->bus_info) - 1);
      cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_G_FMT:
      FillFormat(d, static_cast<v4l2_format*>(arg));
      return 0;
    case VIDIOC_S_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      const uint32_t wanted = f->fmt.pix.pixelformat;
      // An unsupported format is not an error: the current one stays, and FillFormat writes back
      // what the client really gets, including the fixed size.
      if (wanted == V4L2_PIX_FMT_YUV420 || wanted == V4L2_PIX_FMT_UYVY || wanted == V4L2_PIX_FMT_YUYV) {
        d.pixelFormat = wanted;
      }
      FillFormat(d, f);
      return 0;
    }
    case VIDIOC_S_PARM:
      return 0;
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      r->count = std::min<uint32_t>(r->count, kMaxBuffers);
      // Buffers are sized for the format in force now, so the format has to be set first. Mapped
      // pointers lead into these vectors, so old mappings must be finished with before a new
      // request.
      d.buffers.assign(r->count, std::vector<uint8_t>(SizeImage(d.pixelFormat)));
      d.queued.assign(r->count, false);
      return 0;
    }
    case VIDIOC_QUERYBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= d.buffers.size()) break;
      b->length = static_cast<uint32_t>(d.buffers[b->index].size());
      // The offset encodes the index for v4l2_mmap: buffer 2 gets 0x200000, which divides back to
      // 2.
      b->m.offset = b->index * 0x100000u;
      return 0;
    }
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->index >= d.buffers.size()) break;
      d.queued[b->index] = true;
      return 0;
    }
    case VIDIOC_STREAMON:
      d.streaming = true;
      d.next = std::chrono::steady_clock::now();
      return 0;
    case VIDIOC_STREAMOFF:
      d.streaming = false;
      return 0;
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (!d.streaming) break;
      // With failAfter 3, frames 0 to 2 are delivered and the fourth dequeue fails. Failures don't
      // raise served, so later ones fail too.
      if (d.failAfter >= 0 && d.served >= d.failAfter) {
        errno = EIO;
        return -1;
      }
      // The lowest queued index goes first, whatever order the client queued them in.
      for (size_t i = 0; i < d.buffers.size(); ++i) {
        if (!d.queued[i]) continue;
        d.queued[i] = false;
        Paint(d, d.buffers[i], d.served++);
        b->index = static_cast<uint32_t>(i);
        b->bytesused = static_cast<uint32_t>(d.buffers[i].size());
        return 0;
      }
      errno = EAGAIN;
      return -1;
    }
    default:
      break;
  }
  errno = EINVAL;
  return -1;
}

bool Ours(Device& d, int fd) { return d.fds.count(fd) != 0; }

}  // namespace

// Open descriptors, buffers and mappings are left alone, so AllReleased still counts those from
// before.
void Install(const char* path, long failAfter) {
  Device& d = TheDevice();
  std::lock_guard<std::mutex> lock(d.lock);
  d.path = path ? path : "";
  d.failAfter = failAfter;
  d.served = 0;
  d.pixelFormat = V4L2_PIX_FMT_YUYV;
}

long FramesServed() {
  Device& d = TheDevice();
  std::lock_guard<std::mutex> lock(d.lock);
  return d.served;
}

bool AllReleased() {
  Device& d = TheDevice();
  std::lock_guard<std::mutex> lock(d.lock);
  return d.fds.empty() && d.mapped == 0;
}

}  // namespace v4l2_standin

using v4l2_standin::TheDevice;

extern "C" {

int v4l2_open(const char* file, int oflag, ...) {
  auto& d = TheDevice();
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (!d.path.empty() && file && d.path == file) {
      // Always readable, so poll reports a frame; the dequeue paces.
      const int fd = eventfd(1, EFD_CLOEXEC);
      if (fd >= 0) d.fds.insert(fd);
      return fd;
    }
  }
  auto real = v4l2_standin::Real<int (*)(const char*, int, ...)>("v4l2_open");
  if (!real) {
    errno = ENOENT;
    return -1;
  }
  return real(file, oflag);
}

int v4l2_close(int fd) {
  auto& d = TheDevice();
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (v4l2_standin::Ours(d, fd)) {
      // Forgotten before the close and under the lock, since the system may reuse the number at
      // once for an unrelated file.
      d.fds.erase(fd);
      return close(fd);
    }
  }
  auto real = v4l2_standin::Real<int (*)(int)>("v4l2_close");
  return real ? real(fd) : close(fd);
}

int v4l2_ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  auto& d = TheDevice();
  std::chrono::steady_clock::time_point wake;
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (!v4l2_standin::Ours(d, fd)) {
      auto real = v4l2_standin::Real<int (*)(int, unsigned long, ...)>("v4l2_ioctl");
      if (!real) {
        errno = ENOTTY;
        return -1;
      }
      return real(fd, request, arg);
    }
    if (request != VIDIOC_DQBUF) return v4l2_standin::Handle(d, request, arg);
    // Each dequeue reserves its own time slot while locked; the first after STREAMON is due 33 ms
    // later.
    d.next += v4l2_standin::kPeriod;
    wake = d.next;
  }
  // About 30 frames/s, slept outside the lock.
  std::this_thread::sleep_until(wake);
  // The state may have changed during the sleep; after a STREAMOFF, for instance, Handle refuses
  // the dequeue.
  std::lock_guard<std::mutex> lock(d.lock);
  return v4l2_standin::Handle(d, request, arg);
}

void* v4l2_mmap(void* start, size_t length, int prot, int flags, int fd, int64_t offset) {
  auto& d = TheDevice();
  {
    std::lock_guard<std::mutex> lock(d.lock);
    if (v4l2_standin::Ours(d, fd)) {
      const size_t index = static_cast<size_t>(offset) / 0x100000u;
      if (index >= d.buffers.size() || length > d.buffers[index].size()) {
        errno = EINVAL;
        return reinterpret_cast<void*>(-1);
      }
      ++d.mapped;
      // No real mapping is made: the client reads the vector's own memory, which Paint fills at
      // dequeue.
      return d.buffers[index].data();
    }
  }
  auto real = v4l2_standin::Real<void* (*)(void*, size_t, int, int, int, int64_t)>("v4l2_mmap");
  if (!real) {
    errno = ENODEV;
    return reinterpret_cast<void*>(-1);
  }
  return real(start, length, prot, flags, fd, offset);
}

int v4l2_munmap(void* start, size_t length) {
  auto& d = TheDevice();
  {
    std::lock_guard<std::mutex> lock(d.lock);
    // A mapping is recognised by its start address alone; the length plays no part for our
    // buffers.
    for (auto& b : d.buffers) {
      if (b.data() == start) {
        --d.mapped;
        return 0;
      }
    }
  }
  auto real = v4l2_standin::Real<int (*)(void*, size_t)>("v4l2_munmap");
  return real ? real(start, length) : -1;
}

}  // extern "C"
