// The engine's statistics as the engine itself logs them: each statistics
// document is logged record by record as "name = value" pairs (by the
// conductor every period, and the window records of the statistics center
// about every 15 s). Lines are told apart by the thread that logs them: a
// participant owns the threads its conductor started and those that call
// its devices.
#ifndef EXAMPLES_LOOPBACK_MEETING_ENGINE_STATS_H_
#define EXAMPLES_LOOPBACK_MEETING_ENGINE_STATS_H_

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "examples/loopback_meeting/output_errors.h"
#include "examples/loopback_meeting/thread_usage.h"
#include "vx_utility/logging.h"

namespace loopback_meeting {

// Thread ids of this process now.
std::set<pid_t> ProcessThreads();

class EngineStats : public vx_utility::LogSink {
 public:
  // Every line also goes to `log` (may be null), which stays the caller's;
  // a failed write is reported to `errors` under `log_path`.
  EngineStats(FILE* log, const std::string& log_path, OutputErrors* errors, ThreadOwners* owners)
      : log_(log), log_path_(log_path), errors_(errors), owners_(owners) {}
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override;
  void SetDumpScopeLog(bool) override {}

  // The latest value of a record field: records with an "ssrc" are kept per
  // SSRC, records with an "idx" per line, others together (ssrc 0).
  using Record = std::map<std::string, double>;
  std::map<uint32_t, Record> ssrc_records(int participant);
  std::map<uint32_t, Record> line_records(int participant);
  Record plain(int participant);
  int records_seen(int participant);

 private:
  struct Store {
    std::map<uint32_t, Record> by_ssrc;
    std::map<uint32_t, Record> by_line;
    Record plain;
    int records = 0;
  };

  FILE* log_;
  const std::string log_path_;
  OutputErrors* errors_;
  bool log_failed_ = false;
  ThreadOwners* owners_;
  std::mutex mutex_;
  std::map<int, Store> stores_;
};

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_ENGINE_STATS_H_
