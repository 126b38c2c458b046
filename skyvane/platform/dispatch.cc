#include "skyvane/platform/dispatch.h"

#include <glib.h>

#include <memory>

namespace skyvane {
namespace platform {

namespace {

gboolean runTask(gpointer data) {
  std::unique_ptr<std::function<void()>> task(
      static_cast<std::function<void()>*>(data));
  (*task)();
  return G_SOURCE_REMOVE;
}

}  // namespace

void runOnMain(std::function<void()> task, double delaySeconds) {
  auto* owned = new std::function<void()>(std::move(task));
  const guint ms = delaySeconds > 0 ? static_cast<guint>(delaySeconds * 1000) : 0;
  GSource* source = ms ? g_timeout_source_new(ms) : g_idle_source_new();
  g_source_set_callback(source, runTask, owned, nullptr);
  g_source_attach(source, g_main_context_default());
  g_source_unref(source);
  g_main_context_wakeup(g_main_context_default());
}

BackgroundQueue& BackgroundQueue::shared() {
  static BackgroundQueue queue;
  return queue;
}

void BackgroundQueue::post(std::function<void()> task) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (stopping_) return;
  tasks_.push_back(std::move(task));
  if (!worker_.joinable()) worker_ = std::thread([this] { loop(); });
  wake_.notify_one();
}

void BackgroundQueue::loop() {
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

void BackgroundQueue::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    wake_.notify_one();
  }
  if (worker_.joinable()) worker_.join();
}

BackgroundQueue::~BackgroundQueue() { stop(); }

}  // namespace platform
}  // namespace skyvane
