// One emulated V4L2 capture node; see v4l2_standin.h.
#include "testing/v4l2/v4l2_standin.h"

#include <dlfcn.h>
#include <errno.h>
#include <fnmatch.h>
#include <fcntl.h>
#include <glob.h>
#include <linux/videodev2.h>
#include <poll.h>
#include <stdarg.h>
#include <string.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

template <typename Fn>
Fn Real(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

// The stand-in's own buffers bypass its interposers.
int RealMunmap(void* addr, size_t length) { return Real<int (*)(void*, size_t)>("munmap")(addr, length); }

struct SizeEntry {
  uint32_t fourcc = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint32_t> rates;  // discrete, frames per second
  uint32_t minRate = 0;         // continuous range when rates is empty
  uint32_t maxRate = 0;
  uint32_t FirstRate() const { return rates.empty() ? maxRate : rates[0]; }
};

struct Config {
  std::string node;
  std::string card = "Standin Camera";
  std::string bus = "usb-standin-1";
  std::string formats = "YUYV:1280x720@30";
  std::string frames;
  std::string goneFile;
  std::vector<SizeEntry> table;
};

uint32_t FourCC(const std::string& s) {
  if (s.size() != 4) return 0;
  return v4l2_fourcc(s[0], s[1], s[2], s[3]);
}

std::vector<SizeEntry> ParseTable(const std::string& text) {
  std::vector<SizeEntry> table;
  std::istringstream in(text);
  std::string item;
  while (in >> item) {
    SizeEntry e;
    const size_t colon = item.find(':');
    const size_t x = item.find('x', colon == std::string::npos ? 0 : colon);
    const size_t at = item.find('@');
    if (colon == std::string::npos || x == std::string::npos || at == std::string::npos) continue;
    e.fourcc = FourCC(item.substr(0, colon));
    e.width = static_cast<uint32_t>(strtoul(item.c_str() + colon + 1, nullptr, 10));
    e.height = static_cast<uint32_t>(strtoul(item.c_str() + x + 1, nullptr, 10));
    const std::string rates = item.substr(at + 1);
    const size_t dash = rates.find('-');
    if (dash != std::string::npos) {
      e.minRate = static_cast<uint32_t>(strtoul(rates.c_str(), nullptr, 10));
      e.maxRate = static_cast<uint32_t>(strtoul(rates.c_str() + dash + 1, nullptr, 10));
    } else {
      std::istringstream r(rates);
      std::string one;
      while (std::getline(r, one, ',')) e.rates.push_back(static_cast<uint32_t>(strtoul(one.c_str(), nullptr, 10)));
    }
    if (e.fourcc && e.width && e.height && e.FirstRate()) table.push_back(e);
  }
  return table;
}

// Bytes of one raw frame; 0 for a compressed format.
size_t RawFrameSize(uint32_t fourcc, uint32_t w, uint32_t h) {
  if (fourcc == V4L2_PIX_FMT_YUYV) return static_cast<size_t>((w + 1) / 2 * 4) * h;
  if (fourcc == V4L2_PIX_FMT_NV12) return static_cast<size_t>(w) * h + static_cast<size_t>((w + 1) / 2 * 2) * ((h + 1) / 2);
  return 0;
}

size_t MaxImageSize(uint32_t fourcc, uint32_t w, uint32_t h) {
  const size_t raw = RawFrameSize(fourcc, w, h);
  return raw ? raw : static_cast<size_t>(w) * h * 2 + 4096;
}

struct Buffer {
  uint8_t* data = nullptr;
  size_t length = 0;
  uint32_t bytesUsed = 0;
  uint32_t sequence = 0;
  bool queued = false;
  bool mapped = false;
};

struct Node {
  int fd = -1;  // an eventfd: readable while a frame is ready
  v4l2_pix_format format{};
  uint32_t rate = 0;
  std::vector<Buffer> buffers;
  std::deque<uint32_t> queued;
  std::deque<uint32_t> done;
  bool streaming = false;
  bool stop = false;
  uint32_t sequence = 0;
  size_t nextFrame = 0;
  std::thread pump;
};

// Recursive: a sanitizer report made under it opens files through open().
std::recursive_mutex g_lock;
std::condition_variable_any g_wake;
Config* g_config = nullptr;
std::map<int, std::shared_ptr<Node>> g_nodes;
std::atomic<int> g_goneForced{0};
std::atomic<unsigned long> g_served{0};
// Frames by "FOURCC:WxH": whole raw frames or single JPEG pictures.
std::map<std::string, std::vector<std::string>> g_frameCache;

const char* EnvOr(const char* name, const char* fallback) {
  const char* v = getenv(name);
  return v && *v ? v : fallback;
}

Config& Cfg() {
  if (!g_config) {
    g_config = new Config();
    g_config->node = EnvOr("VX_V4L2_NODE", "");
    g_config->card = EnvOr("VX_V4L2_CARD", g_config->card.c_str());
    g_config->bus = EnvOr("VX_V4L2_BUS", g_config->bus.c_str());
    g_config->formats = EnvOr("VX_V4L2_FORMATS", g_config->formats.c_str());
    g_config->frames = EnvOr("VX_V4L2_FRAMES", "");
    g_config->goneFile = EnvOr("VX_V4L2_GONE", "");
    g_config->table = ParseTable(g_config->formats);
  }
  return *g_config;
}

bool IsGoneLocked() {
  if (g_goneForced.load()) return true;
  const std::string& gone = Cfg().goneFile;
  return !gone.empty() && access(gone.c_str(), F_OK) == 0;
}

bool IsNodePath(const char* path) {
  if (!path) return false;
  std::lock_guard<std::recursive_mutex> l(g_lock);
  return !Cfg().node.empty() && Cfg().node == path;
}

std::shared_ptr<Node> FindNode(int fd) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  auto it = g_nodes.find(fd);
  return it == g_nodes.end() ? nullptr : it->second;
}

std::string Key(uint32_t fourcc, uint32_t w, uint32_t h) {
  char buf[64];
  snprintf(buf, sizeof(buf), "%c%c%c%c:%ux%u", fourcc & 0xff, (fourcc >> 8) & 0xff, (fourcc >> 16) & 0xff,
           (fourcc >> 24) & 0xff, w, h);
  return buf;
}

const std::vector<std::string>& FramesLocked(uint32_t fourcc, uint32_t w, uint32_t h) {
  const std::string key = Key(fourcc, w, h);
  auto it = g_frameCache.find(key);
  if (it != g_frameCache.end()) return it->second;
  std::vector<std::string>& frames = g_frameCache[key];
  std::istringstream list(Cfg().frames);
  std::string item;
  while (std::getline(list, item, ';')) {
    const size_t eq = item.find('=');
    if (eq == std::string::npos || item.substr(0, eq) != key) continue;
    std::ifstream file(item.substr(eq + 1), std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const size_t raw = RawFrameSize(fourcc, w, h);
    if (raw) {
      for (size_t at = 0; at + raw <= all.size(); at += raw) frames.push_back(all.substr(at, raw));
    } else {
      // JPEG pictures: SOI ... EOI, back to back.
      size_t at = 0;
      while (at + 4 <= all.size()) {
        const size_t end = all.find("\xff\xd9\xff\xd8", at + 2);
        const size_t stop = end == std::string::npos ? all.size() : end + 2;
        frames.push_back(all.substr(at, stop - at));
        at = stop;
      }
    }
  }
  if (frames.empty()) {
    const size_t raw = RawFrameSize(fourcc, w, h);
    if (raw) {
      std::string grey(raw, static_cast<char>(0x80));
      frames.push_back(grey);
    }
  }
  return frames;
}

// Moves one queued buffer to done, filled with the next frame.
void ServeFrameLocked(Node& node) {
  if (node.queued.empty()) return;  // the client is behind: the frame is dropped
  const std::vector<std::string>& frames = FramesLocked(node.format.pixelformat, node.format.width, node.format.height);
  const uint32_t index = node.queued.front();
  node.queued.pop_front();
  Buffer& b = node.buffers[index];
  b.bytesUsed = 0;
  if (!frames.empty()) {
    const std::string& f = frames[node.nextFrame++ % frames.size()];
    const size_t n = f.size() < b.length ? f.size() : b.length;
    memcpy(b.data, f.data(), n);
    b.bytesUsed = static_cast<uint32_t>(n);
  }
  b.sequence = node.sequence++;
  b.queued = false;
  node.done.push_back(index);
}

void Signal(Node& node) {
  const uint64_t one = 1;
  Real<ssize_t (*)(int, const void*, size_t)>("write")(node.fd, &one, sizeof(one));
}

void Pump(std::shared_ptr<Node> node) {
  std::unique_lock<std::recursive_mutex> l(g_lock);
  auto next = std::chrono::steady_clock::now();
  while (!node->stop) {
    const uint32_t rate = node->rate ? node->rate : 30;
    const auto period = std::chrono::nanoseconds(1000000000ull / rate);
    next += period;
    // A camera that was held up does not send the frames it missed.
    const auto now = std::chrono::steady_clock::now();
    if (next + period < now) next = now;
    g_wake.wait_until(l, next, [&] { return node->stop; });
    if (node->stop) break;
    if (IsGoneLocked()) {
      Signal(*node);
      continue;
    }
    ServeFrameLocked(*node);
    if (!node->done.empty()) Signal(*node);
  }
}

void StopPump(const std::shared_ptr<Node>& node, std::unique_lock<std::recursive_mutex>& l) {
  if (!node->pump.joinable()) return;
  node->stop = true;
  g_wake.notify_all();
  l.unlock();
  node->pump.join();
  l.lock();
  node->stop = false;
}

void Drain(Node& node) {
  uint64_t value;
  Real<ssize_t (*)(int, void*, size_t)>("read")(node.fd, &value, sizeof(value));
}

void FreeBuffersLocked(Node& node) {
  for (Buffer& b : node.buffers) {
    if (!b.mapped && b.data) RealMunmap(b.data, b.length);
    // A mapped buffer is freed by its munmap.
    b.data = b.mapped ? b.data : nullptr;
  }
  node.buffers.clear();
  node.queued.clear();
  node.done.clear();
}

std::vector<uint8_t*> g_orphans;  // mapped buffers of released nodes

const SizeEntry* FindSize(uint32_t fourcc, uint32_t w, uint32_t h) {
  for (const SizeEntry& e : Cfg().table) {
    if (e.fourcc == fourcc && e.width == w && e.height == h) return &e;
  }
  return nullptr;
}

void FillFormat(v4l2_pix_format* f, const SizeEntry& e) {
  memset(f, 0, sizeof(*f));
  f->width = e.width;
  f->height = e.height;
  f->pixelformat = e.fourcc;
  f->field = V4L2_FIELD_NONE;
  f->bytesperline = e.fourcc == V4L2_PIX_FMT_YUYV ? (e.width + 1) / 2 * 4 : e.fourcc == V4L2_PIX_FMT_NV12 ? e.width : 0;
  f->sizeimage = static_cast<uint32_t>(MaxImageSize(e.fourcc, e.width, e.height));
  f->colorspace = V4L2_COLORSPACE_SRGB;
}

int Fail(int err) {
  errno = err;
  return -1;
}

int NodeIoctl(const std::shared_ptr<Node>& node, unsigned long request, void* arg) {
  std::unique_lock<std::recursive_mutex> l(g_lock);
  if (IsGoneLocked()) return Fail(ENODEV);
  Config& cfg = Cfg();
  switch (request) {
    case VIDIOC_QUERYCAP: {
      auto* cap = static_cast<v4l2_capability*>(arg);
      memset(cap, 0, sizeof(*cap));
      snprintf(reinterpret_cast<char*>(cap->driver), sizeof(cap->driver), "vx_standin");
      snprintf(reinterpret_cast<char*>(cap->card), sizeof(cap->card), "%s", cfg.card.c_str());
      snprintf(reinterpret_cast<char*>(cap->bus_info), sizeof(cap->bus_info), "%s", cfg.bus.c_str());
      cap->version = 0x050a00;
      cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
      cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
      return 0;
    }
    case VIDIOC_ENUM_FMT: {
      auto* f = static_cast<v4l2_fmtdesc*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      std::vector<uint32_t> seen;
      for (const SizeEntry& e : cfg.table) {
        bool known = false;
        for (uint32_t s : seen) known = known || s == e.fourcc;
        if (!known) seen.push_back(e.fourcc);
      }
      if (f->index >= seen.size()) return Fail(EINVAL);
      const uint32_t fourcc = seen[f->index];
      const uint32_t index = f->index;
      memset(f, 0, sizeof(*f));
      f->index = index;
      f->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
      f->pixelformat = fourcc;
      f->flags = fourcc == V4L2_PIX_FMT_MJPEG ? V4L2_FMT_FLAG_COMPRESSED : 0;
      snprintf(reinterpret_cast<char*>(f->description), sizeof(f->description), "%s",
               fourcc == V4L2_PIX_FMT_MJPEG ? "Motion-JPEG" : fourcc == V4L2_PIX_FMT_YUYV ? "YUYV 4:2:2" : "Y/UV 4:2:0");
      return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
      auto* s = static_cast<v4l2_frmsizeenum*>(arg);
      uint32_t n = 0;
      for (const SizeEntry& e : cfg.table) {
        if (e.fourcc != s->pixel_format) continue;
        if (n++ == s->index) {
          s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
          s->discrete.width = e.width;
          s->discrete.height = e.height;
          return 0;
        }
      }
      return Fail(EINVAL);
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
      auto* iv = static_cast<v4l2_frmivalenum*>(arg);
      const SizeEntry* e = FindSize(iv->pixel_format, iv->width, iv->height);
      if (!e) return Fail(EINVAL);
      if (e->rates.empty()) {
        if (iv->index != 0) return Fail(EINVAL);
        iv->type = V4L2_FRMIVAL_TYPE_CONTINUOUS;
        iv->stepwise.min = {1, e->maxRate};
        iv->stepwise.max = {1, e->minRate};
        iv->stepwise.step = {1, 1};
        return 0;
      }
      if (iv->index >= e->rates.size()) return Fail(EINVAL);
      iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
      iv->discrete = {1, e->rates[iv->index]};
      return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
      auto* f = static_cast<v4l2_format*>(arg);
      if (f->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || cfg.table.empty()) return Fail(EINVAL);
      if (request == VIDIOC_G_FMT) {
        if (!node->format.width) FillFormat(&node->format, cfg.table[0]);
        f->fmt.pix = node->format;
        return 0;
      }
      if (request == VIDIOC_S_FMT && !node->buffers.empty()) return Fail(EBUSY);
      const SizeEntry* e = FindSize(f->fmt.pix.pixelformat, f->fmt.pix.width, f->fmt.pix.height);
      if (!e) e = &cfg.table[0];
      FillFormat(&f->fmt.pix, *e);
      if (request == VIDIOC_S_FMT) {
        node->format = f->fmt.pix;
        node->rate = e->FirstRate();
      }
      return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
      auto* p = static_cast<v4l2_streamparm*>(arg);
      if (p->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return Fail(EINVAL);
      if (!node->format.width) FillFormat(&node->format, cfg.table[0]);
      const SizeEntry* e = FindSize(node->format.pixelformat, node->format.width, node->format.height);
      if (!node->rate && e) node->rate = e->FirstRate();
      if (request == VIDIOC_S_PARM && e && p->parm.capture.timeperframe.numerator) {
        const double want = static_cast<double>(p->parm.capture.timeperframe.denominator) /
                            p->parm.capture.timeperframe.numerator;
        if (e->rates.empty()) {
          uint32_t r = static_cast<uint32_t>(want + 0.5);
          node->rate = r < e->minRate ? e->minRate : r > e->maxRate ? e->maxRate : r;
        } else {
          uint32_t best = e->rates[0];
          for (uint32_t r : e->rates) {
            if (std::abs(r - want) < std::abs(best - want)) best = r;
          }
          node->rate = best;
        }
      }
      memset(&p->parm, 0, sizeof(p->parm));
      p->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
      p->parm.capture.timeperframe = {1, node->rate};
      p->parm.capture.readbuffers = 0;
      return 0;
    }
    case VIDIOC_REQBUFS: {
      auto* r = static_cast<v4l2_requestbuffers*>(arg);
      if (r->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || r->memory != V4L2_MEMORY_MMAP) return Fail(EINVAL);
      if (node->streaming) return Fail(EBUSY);
      FreeBuffersLocked(*node);
      const uint32_t count = r->count > 8 ? 8 : r->count;
      if (!node->format.width) FillFormat(&node->format, cfg.table[0]);
      for (uint32_t i = 0; i < count; ++i) {
        Buffer b;
        b.length = node->format.sizeimage;
        void* p = Real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(
            nullptr, b.length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return Fail(ENOMEM);
        b.data = static_cast<uint8_t*>(p);
        node->buffers.push_back(b);
      }
      r->count = count;
      r->capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP;
      return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b->index >= node->buffers.size()) return Fail(EINVAL);
      Buffer& mine = node->buffers[b->index];
      if (request == VIDIOC_QBUF) {
        if (mine.queued) return Fail(EINVAL);
        mine.queued = true;
        node->queued.push_back(b->index);
      }
      b->memory = V4L2_MEMORY_MMAP;
      b->m.offset = b->index * 0x100000u;
      b->length = static_cast<uint32_t>(mine.length);
      b->flags = mine.queued ? V4L2_BUF_FLAG_QUEUED : 0;
      return 0;
    }
    case VIDIOC_DQBUF: {
      auto* b = static_cast<v4l2_buffer*>(arg);
      if (b->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || !node->streaming) return Fail(EINVAL);
      if (node->done.empty()) return Fail(EAGAIN);
      const uint32_t index = node->done.front();
      node->done.pop_front();
      if (node->done.empty()) Drain(*node);
      const Buffer& mine = node->buffers[index];
      b->index = index;
      b->memory = V4L2_MEMORY_MMAP;
      b->bytesused = mine.bytesUsed;
      b->sequence = mine.sequence;
      b->field = V4L2_FIELD_NONE;
      b->flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
      b->m.offset = index * 0x100000u;
      b->length = static_cast<uint32_t>(mine.length);
      const auto now = std::chrono::steady_clock::now().time_since_epoch();
      b->timestamp.tv_sec = std::chrono::duration_cast<std::chrono::seconds>(now).count();
      b->timestamp.tv_usec = std::chrono::duration_cast<std::chrono::microseconds>(now).count() % 1000000;
      g_served.fetch_add(1);
      return 0;
    }
    case VIDIOC_STREAMON: {
      if (node->buffers.empty()) return Fail(EINVAL);
      if (!node->streaming) {
        node->streaming = true;
        node->pump = std::thread(Pump, node);
      }
      return 0;
    }
    case VIDIOC_STREAMOFF: {
      node->streaming = false;
      StopPump(node, l);
      for (Buffer& b : node->buffers) b.queued = false;
      node->queued.clear();
      node->done.clear();
      Drain(*node);
      return 0;
    }
    default:
      return Fail(ENOTTY);
  }
}

int OpenNode() {
  {
    std::lock_guard<std::recursive_mutex> l(g_lock);
    if (IsGoneLocked()) return Fail(ENODEV);
  }
  const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return -1;
  auto node = std::make_shared<Node>();
  node->fd = fd;
  std::lock_guard<std::recursive_mutex> l(g_lock);
  g_nodes[fd] = node;
  return fd;
}

}  // namespace

extern "C" {

void vx_v4l2_standin_configure(const char* node, const char* card, const char* bus, const char* formats,
                               const char* frames) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  Config& cfg = Cfg();
  if (node) cfg.node = node;
  if (card) cfg.card = card;
  if (bus) cfg.bus = bus;
  if (formats) {
    cfg.formats = formats;
    cfg.table = ParseTable(formats);
  }
  if (frames) {
    cfg.frames = frames;
    g_frameCache.clear();
  }
}

void vx_v4l2_standin_set_gone(int gone) { g_goneForced.store(gone ? 1 : 0); }

unsigned long vx_v4l2_standin_frames_served(void) { return g_served.load(); }

unsigned vx_v4l2_standin_streaming_rate(void) {
  std::lock_guard<std::recursive_mutex> l(g_lock);
  for (const auto& entry : g_nodes)
    if (entry.second->streaming) return entry.second->rate ? entry.second->rate : 30;
  return 0;
}

__attribute__((visibility("default"))) int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (IsNodePath(path)) return OpenNode();
  return Real<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

__attribute__((visibility("default"))) int open64(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (IsNodePath(path)) return OpenNode();
  return Real<int (*)(const char*, int, ...)>("open64")(path, flags, mode);
}

__attribute__((visibility("default"))) int __open_2(const char* path, int flags) {
  if (IsNodePath(path)) return OpenNode();
  return Real<int (*)(const char*, int)>("__open_2")(path, flags);
}

__attribute__((visibility("default"))) int __open64_2(const char* path, int flags) {
  if (IsNodePath(path)) return OpenNode();
  return Real<int (*)(const char*, int)>("__open64_2")(path, flags);
}

__attribute__((visibility("default"))) int openat(int dirfd, const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list ap;
    va_start(ap, flags);
    mode = va_arg(ap, mode_t);
    va_end(ap);
  }
  if (IsNodePath(path)) return OpenNode();
  return Real<int (*)(int, const char*, int, ...)>("openat")(dirfd, path, flags, mode);
}

// v4l2-ctl reads the device class from sysfs by the node's numbers.
constexpr char kUeventPath[] = "/sys/dev/char/81:250/uevent";
constexpr char kUevent[] = "MAJOR=81\nMINOR=250\nDEVNAME=video250\n";

// A stream with a real descriptor: C++ streams read through it.
FILE* UeventFile() {
  const int fd = memfd_create("uevent", MFD_CLOEXEC);
  if (fd < 0) return nullptr;
  Real<ssize_t (*)(int, const void*, size_t)>("write")(fd, kUevent, sizeof(kUevent) - 1);
  lseek(fd, 0, SEEK_SET);
  return fdopen(fd, "r");
}

__attribute__((visibility("default"))) FILE* fopen(const char* path, const char* mode) {
  if (path && strcmp(path, kUeventPath) == 0) return UeventFile();
  return Real<FILE* (*)(const char*, const char*)>("fopen")(path, mode);
}

__attribute__((visibility("default"))) FILE* fopen64(const char* path, const char* mode) {
  if (path && strcmp(path, kUeventPath) == 0) return UeventFile();
  return Real<FILE* (*)(const char*, const char*)>("fopen64")(path, mode);
}

// Callers check that the node is a character device.
void FakeStat(struct stat* st) {
  memset(st, 0, sizeof(*st));
  st->st_mode = S_IFCHR | 0660;
  st->st_rdev = makedev(81, 250);
  st->st_nlink = 1;
}

int StatNode(struct stat* st) {
  {
    std::lock_guard<std::recursive_mutex> l(g_lock);
    if (IsGoneLocked()) return Fail(ENOENT);
  }
  FakeStat(st);
  return 0;
}

__attribute__((visibility("default"))) int stat(const char* path, struct stat* st) {
  if (IsNodePath(path)) return StatNode(st);
  return Real<int (*)(const char*, struct stat*)>("stat")(path, st);
}

__attribute__((visibility("default"))) int stat64(const char* path, struct stat64* st) {
  if (IsNodePath(path)) return StatNode(reinterpret_cast<struct stat*>(st));
  return Real<int (*)(const char*, struct stat64*)>("stat64")(path, st);
}

__attribute__((visibility("default"))) int lstat(const char* path, struct stat* st) {
  if (IsNodePath(path)) return StatNode(st);
  return Real<int (*)(const char*, struct stat*)>("lstat")(path, st);
}

__attribute__((visibility("default"))) int fstat(int fd, struct stat* st) {
  if (FindNode(fd)) {
    FakeStat(st);
    return 0;
  }
  return Real<int (*)(int, struct stat*)>("fstat")(fd, st);
}

__attribute__((visibility("default"))) int fstat64(int fd, struct stat64* st) {
  if (FindNode(fd)) {
    FakeStat(reinterpret_cast<struct stat*>(st));
    return 0;
  }
  return Real<int (*)(int, struct stat64*)>("fstat64")(fd, st);
}

__attribute__((visibility("default"))) int close(int fd) {
  std::shared_ptr<Node> node = FindNode(fd);
  if (node) {
    std::unique_lock<std::recursive_mutex> l(g_lock);
    node->streaming = false;
    StopPump(node, l);
    for (Buffer& b : node->buffers) {
      if (b.mapped) g_orphans.push_back(b.data);
    }
    FreeBuffersLocked(*node);
    g_nodes.erase(fd);
  }
  return Real<int (*)(int)>("close")(fd);
}

__attribute__((visibility("default"))) int ioctl(int fd, unsigned long request, ...) {
  va_list ap;
  va_start(ap, request);
  void* arg = va_arg(ap, void*);
  va_end(ap);
  std::shared_ptr<Node> node = FindNode(fd);
  if (node) return NodeIoctl(node, request, arg);
  return Real<int (*)(int, unsigned long, void*)>("ioctl")(fd, request, arg);
}

__attribute__((visibility("default"))) void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
  std::shared_ptr<Node> node = fd >= 0 ? FindNode(fd) : nullptr;
  if (node) {
    std::lock_guard<std::recursive_mutex> l(g_lock);
    const size_t index = static_cast<size_t>(offset) / 0x100000u;
    if (index >= node->buffers.size() || length > node->buffers[index].length) {
      errno = EINVAL;
      return MAP_FAILED;
    }
    node->buffers[index].mapped = true;
    return node->buffers[index].data;
  }
  return Real<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(addr, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) void* mmap64(void* addr, size_t length, int prot, int flags, int fd,
                                                      off_t offset) {
  return mmap(addr, length, prot, flags, fd, offset);
}

__attribute__((visibility("default"))) int munmap(void* addr, size_t length) {
  {
    std::lock_guard<std::recursive_mutex> l(g_lock);
    for (auto& entry : g_nodes) {
      for (Buffer& b : entry.second->buffers) {
        if (b.data == addr && b.mapped) {
          b.mapped = false;
          return 0;
        }
      }
    }
    for (size_t i = 0; i < g_orphans.size(); ++i) {
      if (g_orphans[i] == addr) g_orphans.erase(g_orphans.begin() + static_cast<long>(i));
    }
  }
  return Real<int (*)(void*, size_t)>("munmap")(addr, length);
}

__attribute__((visibility("default"))) int poll(struct pollfd* fds, nfds_t count, int timeout) {
  int rc = Real<int (*)(struct pollfd*, nfds_t, int)>("poll")(fds, count, timeout);
  if (rc < 0) return rc;
  // A vanished node reports an error, as the kernel does.
  for (nfds_t i = 0; i < count; ++i) {
    std::shared_ptr<Node> node = FindNode(fds[i].fd);
    if (!node) continue;
    std::lock_guard<std::recursive_mutex> l(g_lock);
    if (IsGoneLocked() && !(fds[i].revents & POLLERR)) {
      if (!fds[i].revents) ++rc;
      fds[i].revents |= POLLERR;
    }
  }
  return rc;
}

__attribute__((visibility("default"))) int glob(const char* pattern, int flags, int (*errfunc)(const char*, int),
                                                 glob_t* out) {
  int rc = Real<int (*)(const char*, int, int (*)(const char*, int), glob_t*)>("glob")(pattern, flags, errfunc, out);
  std::string node;
  {
    std::lock_guard<std::recursive_mutex> l(g_lock);
    if (IsGoneLocked()) return rc;
    node = Cfg().node;
  }
  if (node.empty() || (flags & (GLOB_APPEND | GLOB_DOOFFS)) || (fnmatch(pattern, node.c_str(), FNM_PATHNAME) != 0 && fnmatch(pattern, "/dev/video0", FNM_PATHNAME) != 0)) {
    return rc;
  }
  if (rc != 0 && rc != GLOB_NOMATCH) return rc;
  const size_t have = rc == 0 ? out->gl_pathc : 0;
  char** paths = static_cast<char**>(malloc((have + 2) * sizeof(char*)));
  if (!paths) return rc;
  for (size_t i = 0; i < have; ++i) paths[i] = out->gl_pathv[i];
  paths[have] = strdup(node.c_str());
  paths[have + 1] = nullptr;
  if (rc == 0) free(out->gl_pathv);
  out->gl_pathv = paths;
  out->gl_pathc = have + 1;
  out->gl_offs = 0;
  return 0;
}

}  // extern "C"
