#ifndef VX_UTILITY_LOG_SINK_IMP_H_
#define VX_UTILITY_LOG_SINK_IMP_H_

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vx_utility/Clock.h"
#include "vx_utility/logging.h"
#include "vx_utility/mpmc_bounded_queue.h"
#include "vx_utility/thread.h"

namespace vx_utility {

// One queued line of LogSinkImp.
struct AsyncMsg {
  LoggingSeverity severity = LS_NONE;
  double time = 0.0;
  uint32_t thread_id = 0;
  std::string text;
  uint32_t sequence = 0;
};

// A sink that queues lines without locks and writes them to a file on its
// own thread, one record per line:
// sequence, seconds since Initialize, thread id, the line with its line
// feeds turned into blanks.
class LogSinkImp : public LogSink, public Runnable {
 public:
  static constexpr size_t kQueueCapacity = 65536;

  LogSinkImp();
  ~LogSinkImp() override;

  LogSinkImp(const LogSinkImp&) = delete;
  LogSinkImp& operator=(const LogSinkImp&) = delete;

  // Truncates the file and starts accepting lines of at least minimum.
  bool Initialize(const char* path, LoggingSeverity minimum);
  // Writes every accepted line, then closes the file.
  bool Finalize();
  // Returns once the queue is empty.
  void FlushQueue();

  void OnLogMessage(const char* text, LoggingSeverity severity) override;
  void SetDumpScopeLog(bool enable) override;
  void Run(Thread* thread) override;
  void Stop() override;

 private:
  bool ProcessNextMsg();

  std::atomic<bool> m_accepting{false};
  std::atomic<bool> m_stop{false};
  std::atomic<uint32_t> m_sequence{1};
  Thread m_thread;
  mpmc_bounded_queue<AsyncMsg> m_queue;
  FILE* m_file = nullptr;
  std::atomic<int32_t> m_min_severity{LS_INFO};
  StopWatch m_stopwatch;
  std::vector<char> m_line_buffer;
  // Producers read the time base from here: the stopwatch itself is
  // restarted by Initialize while they may be running.
  std::atomic<int64_t> m_start_us{0};
  // Producers between their accepting check and their enqueue; Finalize
  // waits for them so no accepted line misses the file.
  std::atomic<int32_t> m_producers{0};
};

}  // namespace vx_utility

#endif  // VX_UTILITY_LOG_SINK_IMP_H_
