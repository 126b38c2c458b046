#include "vx_utility/log_sink_imp.h"

#include <algorithm>
#include <utility>

#include "vx_utility/library_logging.h"

namespace vx_utility {

LogSinkImp::LogSinkImp() : m_queue(kQueueCapacity) {
  m_thread.SetName("LogSinkImp");
}

LogSinkImp::~LogSinkImp() {
  // A sink destroyed while still installed would be called after its death.
  if (LogMessage::GetCurrentLogSink() == this) LogMessage::AddLogSink(nullptr);
  Finalize();
}

bool LogSinkImp::Initialize(const char* path, LoggingSeverity minimum) {
  Finalize();
  if (!path) {
    VX_UTILITY_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  m_file = fopen(path, "wb");
  if (!m_file) {
    VX_UTILITY_LOG(LS_ERROR) << "failed in fopen";
    return false;
  }
  m_start_us.store(m_stopwatch.Restart(), std::memory_order_relaxed);
  m_min_severity.store(minimum, std::memory_order_relaxed);
  if (!m_thread.Start(this)) {
    VX_UTILITY_LOG(LS_ERROR) << "failed in m_thread.Start";
    fclose(m_file);
    m_file = nullptr;
    return false;
  }
  m_accepting.store(true);
  return true;
}

bool LogSinkImp::Finalize() {
  m_accepting.store(false);
  // Sequentially consistent with the producers' increment-then-check: a
  // producer either sees accepting cleared, or is counted here.
  while (m_producers.load() != 0) Thread::Sleep(1);
  FlushQueue();
  m_thread.Stop();
  // The writer is gone: anything it left is written from here.
  while (ProcessNextMsg()) {
  }
  m_stopwatch.Stop();
  m_stop.store(false, std::memory_order_release);
  if (m_file) {
    fclose(m_file);
    m_file = nullptr;
  }
  return true;
}

void LogSinkImp::FlushQueue() {
  while (!m_queue.empty() && m_thread.IsRunning()) Thread::Sleep(1);
}

void LogSinkImp::OnLogMessage(const char* text, LoggingSeverity severity) {
  if (!text) return;
  // The first look keeps refused lines off the counter, so a closing sink
  // under heavy logging still sees it drop to zero.
  if (!m_accepting.load(std::memory_order_relaxed)) return;
  m_producers.fetch_add(1);
  if (!m_accepting.load() ||
      static_cast<int32_t>(severity) <
          m_min_severity.load(std::memory_order_relaxed)) {
    m_producers.fetch_sub(1);
    return;
  }
  AsyncMsg msg;
  msg.severity = severity;
  msg.time = static_cast<double>(MonotonicTimeInMicroseconds() -
                                 m_start_us.load(std::memory_order_relaxed)) /
             1e6;
  msg.thread_id = Thread::CurrentThreadId();
  msg.text = text;
  msg.sequence = m_sequence.fetch_add(1, std::memory_order_relaxed);
  while (!m_queue.enqueue(std::move(msg))) Thread::TryYield();
  m_producers.fetch_sub(1, std::memory_order_release);
}

void LogSinkImp::SetDumpScopeLog(bool /*enable*/) {}

void LogSinkImp::Run(Thread* /*thread*/) {
  StopWatch flush_watch;
  while (!m_stop.load(std::memory_order_acquire)) {
    if (!ProcessNextMsg()) Thread::Sleep(1);
    if (flush_watch.TimeInMilliseconds() > 1000) {
      fflush(m_file);
      flush_watch.Restart();
    }
  }
}

void LogSinkImp::Stop() { m_stop.store(true, std::memory_order_release); }

bool LogSinkImp::ProcessNextMsg() {
  AsyncMsg msg;
  if (!m_queue.dequeue(msg)) return false;
  if (!m_file) return true;
  std::replace(msg.text.begin(), msg.text.end(), '\n', ' ');
  const auto format = [&] {
    return snprintf(m_line_buffer.data(), m_line_buffer.size(),
                    "%08u\t%10.9f\t[%u] %s\t\n", msg.sequence, msg.time,
                    msg.thread_id, msg.text.c_str());
  };
  const size_t needed = msg.text.size() + 1024;
  if (m_line_buffer.size() < needed) m_line_buffer.resize(needed);
  const int written = format();
  if (written < 0) return true;
  if (static_cast<size_t>(written) >= m_line_buffer.size()) {
    // Only a time of absurd magnitude gets here; print it in full anyway.
    m_line_buffer.resize(static_cast<size_t>(written) + 1);
    format();
  }
  fwrite(m_line_buffer.data(), 1, static_cast<size_t>(written), m_file);
  return true;
}

}  // namespace vx_utility
