#ifndef TELD_UPLOADGATE_H_
#define TELD_UPLOADGATE_H_

#include <condition_variable>
#include <mutex>

namespace teld {

// The upload gate: a counting semaphore created with count 1 (free).
class UploadGate {
 public:
  void Acquire();
  void Release();
  // Waits at most seconds for the gate to be free; when it is, leaves it
  // free and returns true.
  bool WaitFree(double seconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long count_ = 1;
};

}  // namespace teld

#endif  // TELD_UPLOADGATE_H_
