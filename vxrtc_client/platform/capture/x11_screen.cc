// The screen: the X11 root window read through the shared-memory extension.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>

#include "libyuv/convert.h"
#include "libyuv/scale_argb.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/platform/capture/capture_source.h"
#include "vxrtc_client/platform/capture/capture_thread.h"

namespace vxrtc_client {
namespace {

// At most 30 pictures a second.
constexpr int64_t kMinFrameDurationNs = 33333333;

// Owns the X connection and one shared-memory image the size of the screen. Start attaches the
// image and fixes the output size; on the capture thread Step has the server write the root window
// into it, scales that to the output size, converts it to I420 and hands it to the delegate.
class X11Screen : public CaptureSource {
 public:
  explicit X11Screen(Display* display) : m_display(display) {}
  ~X11Screen() override {
    // Must come before the connection closes, since Detach still sends requests over it.
    Stop();
    XCloseDisplay(m_display);
  }

  uint32_t ActiveFormat() const override { return 0; }

  bool Start(const CaptureOutputSettings& settings, CaptureSourceDelegate* delegate) override {
    Stop();
    if (!Attach()) return false;
    const int screenWidth = m_image->width;
    const int screenHeight = m_image->height;
    // A width of 0 or less means the screen's own. The height always follows the screen's shape
    // and settings.height is not used: 1920 x 1080 at width 960 gives 540, with fractions cut off.
    m_width = settings.width > 0 ? settings.width : screenWidth;
    m_height = static_cast<int>(static_cast<float>(screenHeight) *
                                (static_cast<float>(m_width) / static_cast<float>(screenWidth)));
    // A tiny width can make the height vanish: 1920 x 1080 at width 2 gives a height of 1 and is
    // refused.
    if (m_width < 2 || m_height < 2 || m_width > vxrtc::PlatformPixelBuffer::kMaxDimension) {
      dprintError("%s, cannot scale the %dx%d screen to width %d\n", "X11Screen::Start", screenWidth, screenHeight,
                  settings.width);
      Detach();
      return false;
    }
    // The settings can only slow the capture down: 0 keeps 33333333 ns, while 100000000 ns gives
    // 10 pictures a second.
    m_period = std::chrono::nanoseconds(std::max(kMinFrameDurationNs, settings.minFrameDurationNs));
    m_delegate = delegate;
    m_next = std::chrono::steady_clock::now();
    m_thread.Start([this] { return Step(); });
    return true;
  }

  void Stop() override {
    m_thread.Stop();
    if (!m_thread.IsCurrent()) Detach();
  }

 private:
  bool Attach() {
    if (!XShmQueryExtension(m_display)) {
      dprintError("%s, the X server has no shared-memory extension\n", "X11Screen::Attach");
      return false;
    }
    const int screen = DefaultScreen(m_display);
    XWindowAttributes root{};
    XGetWindowAttributes(m_display, RootWindow(m_display, screen), &root);
    // Made without pixel memory at first: the image supplies the row length, and that sizes the
    // segment. At 1920 x 1080 it is 7680 * 1080 = 8294400 bytes.
    m_image = XShmCreateImage(m_display, DefaultVisual(m_display, screen), static_cast<unsigned>(root.depth), ZPixmap,
                              nullptr, &m_shm, static_cast<unsigned>(root.width), static_cast<unsigned>(root.height));
    // Step reads the image as four bytes per pixel, so other layouts are refused.
    if (!m_image || m_image->bits_per_pixel != 32) {
      dprintError("%s, the screen is not 32 bits per pixel\n", "X11Screen::Attach");
      Detach();
      return false;
    }
    m_shm.shmid = shmget(IPC_PRIVATE, static_cast<size_t>(m_image->bytes_per_line) * m_image->height, IPC_CREAT | 0600);
    if (m_shm.shmid < 0) {
      Detach();
      return false;
    }
    m_shm.shmaddr = m_image->data = static_cast<char*>(shmat(m_shm.shmid, nullptr, 0));
    // Removed now, so the segment goes with the last detach whatever happens.
    shmctl(m_shm.shmid, IPC_RMID, nullptr);
    m_shm.readOnly = False;
    // The server attaches after the segment was marked for removal. Linux allows that while this
    // process still has it mapped.
    if (m_shm.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(m_display, &m_shm)) {
      m_shm.shmaddr = nullptr;
      Detach();
      return false;
    }
    // XShmAttach only queues a request; this waits until the server has dealt with it.
    XSync(m_display, False);
    m_attached = true;
    return true;
  }

  // Checks each piece for itself, so it can clean up after a partial Attach and can run twice. The
  // server lets go first, and XSync waits for that before the memory is unmapped here.
  void Detach() {
    if (m_attached) {
      XShmDetach(m_display, &m_shm);
      XSync(m_display, False);
      m_attached = false;
    }
    if (m_shm.shmaddr && m_shm.shmaddr != reinterpret_cast<char*>(-1)) shmdt(m_shm.shmaddr);
    m_shm.shmaddr = nullptr;
    if (m_image) {
      // The segment is already unmapped, so the image must not keep pointing at it.
      m_image->data = nullptr;
      XDestroyImage(m_image);
      m_image = nullptr;
    }
  }

  bool Step() {
    if (!m_thread.WaitUntil(m_next)) return false;
    const auto now = std::chrono::steady_clock::now();
    // Same schedule as a steady camera: from the due time, or from now if a whole period was
    // missed.
    m_next += m_period;
    if (m_next < now) m_next = now + m_period;
    if (!XShmGetImage(m_display, DefaultRootWindow(m_display), m_image, 0, 0, AllPlanes)) {
      dprintError("%s, reading the screen failed\n", "X11Screen::Step");
      m_delegate->OnRuntimeError();
      return false;
    }
    vxrtc::PlatformPixelBuffer* scaled = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatBGRA, m_width, m_height);
    vxrtc::PlatformPixelBuffer* picture = vxrtc::PlatformPixelBuffer::Create(vxrtc::kPixelFormatI420, m_width, m_height);
    // If either buffer could not be made, this picture is skipped and the loop goes on; the one
    // that was made is still released below.
    if (scaled && picture) {
      const auto* bgrx = reinterpret_cast<const uint8_t*>(m_image->data);
      // libyuv's ARGB is B, G, R, A in memory, which is how the screen's pixels are read here.
      // Scaling comes first, so the conversion handles only the output size.
      libyuv::ARGBScale(bgrx, m_image->bytes_per_line, m_image->width, m_image->height, scaled->PlaneData(0),
                        scaled->PlaneStride(0), m_width, m_height, libyuv::kFilterBilinear);
      libyuv::ARGBToI420(scaled->PlaneData(0), scaled->PlaneStride(0), picture->MutableDataY(), picture->StrideY(),
                         picture->MutableDataU(), picture->StrideU(), picture->MutableDataV(), picture->StrideV(),
                         m_width, m_height);
      m_delegate->OnPixelBuffer(picture);
    }
    if (scaled) scaled->Release();
    if (picture) picture->Release();
    return true;
  }

  Display* const m_display;
  XImage* m_image = nullptr;
  // The image keeps a pointer to this structure, so it has to live as long as m_image. A null
  // shmaddr tells Detach that nothing is mapped.
  XShmSegmentInfo m_shm{};
  bool m_attached = false;
  int m_width = 0;
  int m_height = 0;
  std::chrono::nanoseconds m_period{kMinFrameDurationNs};
  std::chrono::steady_clock::time_point m_next;
  CaptureSourceDelegate* m_delegate = nullptr;
  CaptureThread m_thread;
};

}  // namespace

// Null when no display can be opened. The source takes over the connection and closes it; the
// shared-memory extension is not checked until Start.
std::unique_ptr<CaptureSource> OpenScreen() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return nullptr;
  return std::unique_ptr<CaptureSource>(new X11Screen(display));
}

}  // namespace vxrtc_client
