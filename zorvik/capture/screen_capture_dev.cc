#include "zorvik/capture/screen_capture_dev.h"

#include <new>

#include "vxrtc/api/pixel_buffer.h"
#include "zorvik/capture/platform/x11_screen_grabber.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/time_regulator.h"

namespace zorvik {

namespace {
constexpr long long kStartInterval = 333334;  // 30 frames per second
constexpr long long kDefaultInterval = 416666;
}  // namespace

AVVideoCapture::AVVideoCapture(int width, int height, int screenIndex, int boundaryWidth)
    : m_pRegulator(new CTimeRegulator(kStartInterval)),
      m_llInterval(kStartInterval),
      m_nWidth(width),
      m_nHeight(height),
      m_nScreenIndex(screenIndex),
      m_nBoundaryWidth(boundaryWidth) {}

AVVideoCapture::~AVVideoCapture() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Frames already handed out stay valid: the grabber's pictures outlive it.
  m_pGrabber.reset();
}

bool AVVideoCapture::InitDevice() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_pGrabber) return true;
  dprintf("[AVVideoCapture] desktop capture of screen %d (asked %dx%d, boundary %d)\n", m_nScreenIndex, m_nWidth,
          m_nHeight, m_nBoundaryWidth);
  std::unique_ptr<X11ScreenGrabber> grabber(new (std::nothrow) X11ScreenGrabber);
  if (!grabber) {
    dprintf("[AVVideoCapture] fail to create capture session\n");
    return false;
  }
  if (!grabber->Open()) {
    dprintf("[AVVideoCapture] fail to create capture input\n");
    return false;
  }
  if (!grabber->Start()) {
    dprintf("[AVVideoCapture] fail to create capture output\n");
    return false;
  }
  m_pGrabber = std::move(grabber);
  return true;
}

unsigned int AVVideoCapture::SetTargetFPS(unsigned int fps) {
  dprintf("[AVVideoCapture] Set target fps to %d\n", static_cast<int>(fps));
  long long interval = kDefaultInterval;
  unsigned int used = 24;
  if (fps >= 1 && fps <= 30) {
    interval = 10000000LL / fps;
    used = fps;
  }
  // Taken up by the capture pass between two waits: the caller may be inside
  // one (a quality notice raised there), and never waits for it.
  m_pRegulator->RequestFrameDuration(interval);
  m_llInterval = interval;
  return used;
}

void* AVVideoCapture::CopyScreen(bool* send, bool* keyFrame, void** /*second*/) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  const bool due = m_pRegulator && m_pRegulator->RegulateTime(nullptr, send, keyFrame);
  vxrtc::PlatformPixelBuffer* frame = due && m_pGrabber ? m_pGrabber->Latest() : nullptr;
  if (!frame && send) *send = false;
  return frame;
}

void AVVideoCapture::ResetCaptureClock() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_pRegulator) m_pRegulator->Reset();
}

void AVVideoCapture::CloseCaptureDevice() { delete this; }

void AVVideoCapture::SetQualityMonitor(IQuality* monitor) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  if (m_pRegulator) m_pRegulator->SetQualityMonitor(monitor);
}

long long AVVideoCapture::GetFrameInterval() { return m_llInterval; }

ICaptureDev* CreateCaptureDev(int /*type*/, int width, int height, int screenIndex, int boundaryWidth,
                              unsigned int /*spare*/) {
  auto* device = new (std::nothrow) AVVideoCapture(width, height, screenIndex, boundaryWidth);
  if (!device) return nullptr;
  if (!device->InitDevice()) {
    device->CloseCaptureDevice();
    return nullptr;
  }
  return device;
}

}  // namespace zorvik
