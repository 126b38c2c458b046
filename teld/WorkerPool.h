#ifndef TELD_WORKERPOOL_H_
#define TELD_WORKERPOOL_H_

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace teld {

// A few threads that run posted tasks concurrently; they start with the
// first task and are joined on destruction after the queue has drained.
class WorkerPool {
 public:
  explicit WorkerPool(size_t threads) : size_(threads) {}
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> task);

 private:
  void Run();

  const size_t size_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace teld

#endif  // TELD_WORKERPOOL_H_
