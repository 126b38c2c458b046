// The main display as a stream of pictures: a grab thread reads the root
// window of the default screen (XShm, XGetImage where that is missing) at
// most once per minimum frame duration into a small pool of images wrapped
// as 'BGRA' pixel buffers (alpha 255), keeping only the newest. An image is
// grabbed into again only when nobody holds it, so frames leave by reference.
#ifndef ZORVIK_CAPTURE_PLATFORM_X11_SCREEN_GRABBER_H_
#define ZORVIK_CAPTURE_PLATFORM_X11_SCREEN_GRABBER_H_

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vxrtc {
class PlatformPixelBuffer;
}

namespace zorvik {

class X11ScreenGrabber {
 public:
  static constexpr int kPoolSize = 3;
  // 41,666,666 ns: at most 24 pictures a second.
  static constexpr int64_t kMinFrameDurationNs = 41666666;

  X11ScreenGrabber();
  ~X11ScreenGrabber();
  X11ScreenGrabber(const X11ScreenGrabber&) = delete;
  X11ScreenGrabber& operator=(const X11ScreenGrabber&) = delete;

  // Opens the display and the image pool; false without a display.
  // allowShm false reads through XGetImage as where XShm is missing.
  bool Open(bool allowShm = true);
  bool Start();
  // Ends the grab thread; held pictures stay valid until released.
  void Stop();

  // The newest picture with a reference for the caller, or null.
  vxrtc::PlatformPixelBuffer* Latest();
  bool UsesShm() const { return m_useShm; }
  int width() const { return m_width; }
  int height() const { return m_height; }
  // Grabs done and grabs skipped because every image was held.
  uint64_t grabs() const { return m_grabs.load(); }
  uint64_t skips() const { return m_skips.load(); }

 private:
  struct Slot;
  void Run();
  bool GrabInto(Slot* slot);
  static void OnRelease(void* context);

  void* m_display = nullptr;  // Display*
  bool m_useShm = false;
  int m_width = 0;
  int m_height = 0;
  std::vector<std::unique_ptr<Slot>> m_slots;

  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_stop = false;
  std::thread m_thread;
  vxrtc::PlatformPixelBuffer* m_latest = nullptr;
  std::atomic<uint64_t> m_grabs{0};
  std::atomic<uint64_t> m_skips{0};
};

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_X11_SCREEN_GRABBER_H_
