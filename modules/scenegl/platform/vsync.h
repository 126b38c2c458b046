// Waits for the display's refresh: a display link (a thread ticking at the
// display's refresh rate) signals a condition that the render thread waits
// on, each wait ending at the next tick or after 0.1 s.
#ifndef MODULES_SCENEGL_PLATFORM_VSYNC_H_
#define MODULES_SCENEGL_PLATFORM_VSYNC_H_

#include <memory>

namespace scenegl {

class vSync {
 public:
  vSync();
  ~vSync();
  vSync(const vSync&) = delete;
  vSync& operator=(const vSync&) = delete;

  // Starts the link at the refresh rate of the window's display and creates
  // the condition; does nothing when the link could not be made.
  void link(void* window);
  // One refresh: wakes one waiter. Called by the link's thread.
  void sync();
  // Blocks for up to count + 1 refreshes (0.1 s each at most); returns at
  // once before the first link.
  void waitForVsync(int count);
  // Monotonic seconds of the latest refresh; 0 before the first.
  double getTime();
  // Stops the link's thread; waits then end after 0.1 s each.
  void stop();
  // Refreshes per second the link ticks at (0 before it runs).
  double refreshRate() const;

 private:
  class DisplayLink;
  struct Condition;

  std::unique_ptr<DisplayLink> m_link;
  std::unique_ptr<Condition> m_condition;
};

// The refresh rate of the first active output on the default X display, or
// 60 without one.
double DisplayRefreshRate();

}  // namespace scenegl

#endif  // MODULES_SCENEGL_PLATFORM_VSYNC_H_
