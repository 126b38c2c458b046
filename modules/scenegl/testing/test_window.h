// Native windows for the renderer's tests: the window glue table filled
// over an EGL context of desktop OpenGL, either headless (Mesa's
// surfaceless platform with a pbuffer) or as an X window on a display.
// Scale, states and the context can be scripted; posted messages are kept.
#ifndef MODULES_SCENEGL_TESTING_TEST_WINDOW_H_
#define MODULES_SCENEGL_TESTING_TEST_WINDOW_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/window_glue.h"

namespace scenegl_testing {

struct PostedMessage {
  int16_t message;
  uint32_t wParam;
  int64_t lParam;
};

class TestWindow;

// What the window handle points at: the glue table first.
struct TestNativeWindow {
  vesk::WindowGlue glue;
  TestWindow* owner;
};

class TestWindow {
 public:
  // Null with the reason in |error| when EGL or the display refuses.
  static std::unique_ptr<TestWindow> Headless(int width, int height, std::string* error);
  static std::unique_ptr<TestWindow> OnDisplay(const std::string& display, int width, int height,
                                               std::string* error);
  ~TestWindow();
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  void* Handle() { return &m_native; }
  vesk::GlxContextRecord* Record() { return &m_record; }
  unsigned long XWindow() const { return m_xWindow; }

  // Scripted answers of the glue.
  void SetScale(float scale) { m_scale = scale; }
  void SetHasContext(bool has) { m_hasContext = has; }
  void SetMinimised(bool minimised) { m_minimised = minimised; }
  void SetVisible(bool visible) { m_visible = visible; }
  // A table without the given trailing entries, as an older layer builds.
  void TruncateGlue(size_t size) { m_native.glue.size = static_cast<uint32_t>(size); }

  // Resizes the drawable (an X window: waits until the server has it).
  void Resize(int width, int height);
  std::vector<PostedMessage> Posts();
  // An X window's pixels (0xRRGGBB) at |points|, read through a connection
  // of its own until the first point shows |want| or 20 s have passed.
  std::vector<unsigned long> PixelsOnceShown(const std::vector<std::pair<int, int>>& points, unsigned long want);
  int Width() const { return m_width; }
  int Height() const { return m_height; }

 private:
  TestWindow(int width, int height);
  bool MakeContext(bool window, std::string* error);

  static vesk::GlxContextRecord* GlContext(void* window);
  static void PixelSize(void* window, int* width, int* height);
  static void BackingScale(void* window, float* x, float* y);
  static bool IsMinimised(void* window);
  static bool IsVisible(void* window);
  static bool Post(void* window, int16_t message, uint32_t wParam, int64_t lParam);
  static TestWindow* Of(void* window) { return static_cast<TestNativeWindow*>(window)->owner; }

  TestNativeWindow m_native;
  vesk::GlxContextRecord m_record = {};
  KCritSec m_contextLock;
  int m_width;
  int m_height;
  std::atomic<float> m_scale{1.0f};
  std::atomic<bool> m_hasContext{true};
  std::atomic<bool> m_minimised{false};
  std::atomic<bool> m_visible{true};
  std::mutex m_postLock;
  std::vector<PostedMessage> m_posts;
  void* m_xDisplay = nullptr;
  std::string m_displayName;
  unsigned long m_xWindow = 0;
};

// An X server of its own (Xvfb on a free display), stopped with the object.
class XvfbServer {
 public:
  XvfbServer() = default;
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  // Starts "Xvfb -displayfd" and waits (bounded) for its display number.
  bool Start(int width, int height, std::string* error);
  const std::string& Display() const { return m_display; }

 private:
  int m_pid = -1;
  std::string m_display;
};

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTING_TEST_WINDOW_H_
