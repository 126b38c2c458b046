#include "zorvik/capture/platform/x11_screen_grabber.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdlib>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {
constexpr int kFree = 0;
constexpr int kHeld = 1;
// Held while the grabber went away: the last release frees the slot.
constexpr int kOrphaned = 2;
}  // namespace

struct X11ScreenGrabber::Slot {
  ~Slot() {
    if (shm) {
      if (data) shmdt(data);
    } else {
      free(data);
    }
  }
  XImage* image = nullptr;
  XShmSegmentInfo info{};
  uint8_t* data = nullptr;
  bool shm = false;
  int stride = 0;
  std::atomic<int> state{kFree};
};

X11ScreenGrabber::X11ScreenGrabber() = default;

X11ScreenGrabber::~X11ScreenGrabber() {
  Stop();
  vxrtc::PlatformPixelBuffer* latest = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_lock);
    latest = m_latest;
    m_latest = nullptr;
  }
  if (latest) latest->Release();
  Display* display = static_cast<Display*>(m_display);
  for (std::unique_ptr<Slot>& slot : m_slots) {
    if (slot->image) {
      if (slot->shm) XShmDetach(display, &slot->info);
      slot->image->data = nullptr;  // the slot owns the pixels
      XDestroyImage(slot->image);
      slot->image = nullptr;
    }
    for (;;) {
      int expected = kFree;
      if (slot->state.compare_exchange_strong(expected, kOrphaned)) break;  // deleted below
      expected = kHeld;
      if (slot->state.compare_exchange_strong(expected, kOrphaned)) {
        slot.release();  // the holder's release frees it
        break;
      }
    }
  }
  m_slots.clear();
  if (display) XCloseDisplay(display);
}

bool X11ScreenGrabber::Open(bool allowShm) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    dprintf("[X11ScreenGrabber] cannot open the display\n");
    return false;
  }
  m_display = display;
  const int screen = DefaultScreen(display);
  m_width = DisplayWidth(display, screen);
  m_height = DisplayHeight(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  m_useShm = allowShm && XShmQueryExtension(display);
  for (int i = 0; i < kPoolSize; ++i) {
    auto slot = std::make_unique<Slot>();
    if (m_useShm) {
      slot->shm = true;
      slot->image = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr, &slot->info,
                                    static_cast<unsigned>(m_width), static_cast<unsigned>(m_height));
      if (slot->image) {
        slot->info.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(slot->image->bytes_per_line) * m_height,
                                  IPC_CREAT | 0600);
        void* address = slot->info.shmid >= 0 ? shmat(slot->info.shmid, nullptr, 0) : reinterpret_cast<void*>(-1);
        if (slot->info.shmid >= 0) shmctl(slot->info.shmid, IPC_RMID, nullptr);
        if (address != reinterpret_cast<void*>(-1)) {
          slot->data = static_cast<uint8_t*>(address);
          slot->info.shmaddr = slot->image->data = static_cast<char*>(address);
          slot->info.readOnly = False;
          if (!XShmAttach(display, &slot->info)) {
            slot->image->data = nullptr;
            XDestroyImage(slot->image);
            slot->image = nullptr;
          }
        } else {
          slot->image->data = nullptr;
          XDestroyImage(slot->image);
          slot->image = nullptr;
        }
      }
    } else {
      const int stride = m_width * 4;
      slot->data = static_cast<uint8_t*>(calloc(static_cast<size_t>(stride), static_cast<size_t>(m_height)));
      if (slot->data) {
        slot->image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                                   reinterpret_cast<char*>(slot->data), static_cast<unsigned>(m_width),
                                   static_cast<unsigned>(m_height), 32, stride);
      }
    }
    if (!slot->image || slot->image->bits_per_pixel != 32) {
      dprintf("[X11ScreenGrabber] cannot make a 32-bit screen image\n");
      if (slot->image) {
        if (slot->shm) XShmDetach(display, &slot->info);
        slot->image->data = nullptr;
        XDestroyImage(slot->image);
      }
      return false;
    }
    slot->stride = slot->image->bytes_per_line;
    m_slots.push_back(std::move(slot));
  }
  XSync(display, False);
  return true;
}

bool X11ScreenGrabber::Start() {
  if (m_slots.empty() || m_thread.joinable()) return !m_slots.empty();
  m_stop = false;
  m_thread = std::thread([this] { Run(); });
  return true;
}

void X11ScreenGrabber::Stop() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

vxrtc::PlatformPixelBuffer* X11ScreenGrabber::Latest() {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_latest ? m_latest->Retain() : nullptr;
}

void X11ScreenGrabber::OnRelease(void* context) {
  Slot* slot = static_cast<Slot*>(context);
  int expected = kHeld;
  if (!slot->state.compare_exchange_strong(expected, kFree)) delete slot;  // orphaned
}

bool X11ScreenGrabber::GrabInto(Slot* slot) {
  Display* display = static_cast<Display*>(m_display);
  bool ok;
  if (slot->shm) {
    ok = XShmGetImage(display, DefaultRootWindow(display), slot->image, 0, 0, AllPlanes);
  } else {
    ok = XGetSubImage(display, DefaultRootWindow(display), 0, 0, static_cast<unsigned>(m_width),
                      static_cast<unsigned>(m_height), AllPlanes, ZPixmap, slot->image, 0, 0) != nullptr;
  }
  if (!ok) return false;
  // The root is depth 24: the fourth byte is padding, made opaque here.
  for (int y = 0; y < m_height; ++y) {
    uint8_t* p = slot->data + static_cast<size_t>(y) * slot->stride + 3;
    for (int x = 0; x < m_width; ++x, p += 4) *p = 255;
  }
  return true;
}

void X11ScreenGrabber::Run() {
  const auto period = std::chrono::nanoseconds(kMinFrameDurationNs);
  auto next = std::chrono::steady_clock::now();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_lock);
      if (m_wake.wait_until(lock, next, [this] { return m_stop; })) return;
    }
    next += period;
    const auto now = std::chrono::steady_clock::now();
    if (now > next) next = now;  // fell behind: no burst to catch up
    Slot* slot = nullptr;
    for (std::unique_ptr<Slot>& candidate : m_slots) {
      int expected = kFree;
      if (candidate->state.compare_exchange_strong(expected, kHeld)) {
        slot = candidate.get();
        break;
      }
    }
    if (!slot) {
      m_skips.fetch_add(1);
      continue;
    }
    if (!GrabInto(slot)) {
      slot->state.store(kFree);
      continue;
    }
    uint8_t* planes[1] = {slot->data};
    const int strides[1] = {slot->stride};
    vxrtc::PlatformPixelBuffer* buffer = vxrtc::PlatformPixelBuffer::Wrap(
        vxrtc::kPixelFormatBGRA, m_width, m_height, planes, strides, &X11ScreenGrabber::OnRelease, slot);
    if (!buffer) {
      slot->state.store(kFree);
      continue;
    }
    m_grabs.fetch_add(1);
    vxrtc::PlatformPixelBuffer* old = nullptr;
    {
      std::lock_guard<std::mutex> lock(m_lock);
      old = m_latest;
      m_latest = buffer;
    }
    if (old) old->Release();
  }
}

}  // namespace zorvik
