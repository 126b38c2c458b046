// The remuxer's end notice, waited for by a tool or a benchmark.
#ifndef ZORVIK_PLAYBACK_TESTS_REMUX_END_WAIT_H_
#define ZORVIK_PLAYBACK_TESTS_REMUX_END_WAIT_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "zorvik/playback/vod_remux.h"

namespace zorvik {
namespace testing {

class RemuxEndWait {
 public:
  static int Callback(void* context, EVODRemux_NotifyID id, unsigned a, unsigned, void*) {
    RemuxEndWait* self = static_cast<RemuxEndWait*>(context);
    if (id != VODRemux_Notify_End) return 1;
    std::lock_guard<std::mutex> lock(self->m_lock);
    self->m_result = static_cast<int>(a);
    self->m_ended.notify_all();
    return 1;
  }
  // The end notice's result, -1 when none came within two minutes.
  int Wait() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_ended.wait_for(lock, std::chrono::seconds(120), [this] { return m_result >= 0; });
    return m_result;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_ended;
  int m_result = -1;
};

}  // namespace testing
}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_TESTS_REMUX_END_WAIT_H_
