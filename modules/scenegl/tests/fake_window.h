// A native window for the render loop's tests and benchmarks: the glue
// table answers minimised, visible and the backing scale from flags a test
// sets, and keeps the messages posted to it. It has no context and no size
// (the backend reports the size).
#ifndef MODULES_SCENEGL_TESTS_FAKE_WINDOW_H_
#define MODULES_SCENEGL_TESTS_FAKE_WINDOW_H_

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "modules/gfxsupport/window_glue.h"

namespace scenegl_testing {

class FakeWindow {
 public:
  FakeWindow() {
    m_native.glue = vesk::WindowGlue{vesk::kWindowGlueVersion, sizeof(vesk::WindowGlue), nullptr, nullptr, &Scale,
                                     &IsMinimised, &IsVisible, &Post};
    m_native.owner = this;
  }
  void* Handle() { return &m_native; }
  std::atomic<bool> minimised{false};
  std::atomic<bool> visible{true};
  std::atomic<float> scale{1.0f};
  std::vector<std::vector<int64_t>> Posts() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_posts;
  }

 private:
  struct Native {
    vesk::WindowGlue glue;
    FakeWindow* owner;
  };
  static FakeWindow* Of(void* window) { return static_cast<Native*>(window)->owner; }
  static bool IsMinimised(void* window) { return Of(window)->minimised; }
  static bool IsVisible(void* window) { return Of(window)->visible; }
  static void Scale(void* window, float* x, float* y) {
    *x = Of(window)->scale;
    *y = *x;
  }
  static bool Post(void* window, int16_t message, uint32_t wParam, int64_t lParam) {
    FakeWindow* self = Of(window);
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_posts.push_back({message, wParam, lParam});
    return true;
  }

  Native m_native;
  std::mutex m_lock;
  std::vector<std::vector<int64_t>> m_posts;
};

}  // namespace scenegl_testing

#endif  // MODULES_SCENEGL_TESTS_FAKE_WINDOW_H_
