#ifndef SKYVANE_PLATFORM_DISPATCH_H_
#define SKYVANE_PLATFORM_DISPATCH_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace skyvane {
namespace platform {

// Runs the task on the main thread's GLib loop after delaySeconds.
void runOnMain(std::function<void()> task, double delaySeconds);

// One worker thread taking tasks in order; started at the first post and
// joined by stop(), which the program calls before it ends.
class BackgroundQueue {
 public:
  static BackgroundQueue& shared();

  void post(std::function<void()> task);
  // Runs the tasks already queued, then joins the worker.
  void stop();
  ~BackgroundQueue();

 private:
  void loop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::thread worker_;
  bool stopping_ = false;
};

}  // namespace platform
}  // namespace skyvane

#endif  // SKYVANE_PLATFORM_DISPATCH_H_
