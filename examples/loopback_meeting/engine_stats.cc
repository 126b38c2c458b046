/*
 * Turns the engine's log lines into tables of numbers per participant. A line arrives on the
 * thread that logged it; OnLogMessage copies it to the log file, asks which participant owns that
 * thread and folds the line's pairs into that participant's store, newer values replacing older
 * ones field by field. The getters copy records out under the same mutex, so a reader never holds
 * up logging while it uses them.
 */
#include "examples/loopback_meeting/engine_stats.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace loopback_meeting {

namespace {

bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Every "name = number" of a line, in order.
std::vector<std::pair<std::string, double>> Pairs(const char* text) {
  // The name is read backwards from each " = " and the number forwards. "fps = 30 codec = opus"
  // yields only fps, as strtod finds no number in "opus".
  std::vector<std::pair<std::string, double>> out;
  for (const char* at = std::strstr(text, " = "); at != nullptr; at = std::strstr(at + 3, " = ")) {
    const char* end = at;
    const char* begin = at;
    while (begin > text && IsNameChar(begin[-1])) --begin;
    if (begin == end) continue;
    char* number_end = nullptr;
    const double value = std::strtod(at + 3, &number_end);
    if (number_end == at + 3) continue;
    out.emplace_back(std::string(begin, end), value);
  }
  return out;
}

}  // namespace

std::set<pid_t> ProcessThreads() {
  std::set<pid_t> threads;
  DIR* dir = opendir("/proc/self/task");
  if (dir == nullptr) return threads;
  while (dirent* entry = readdir(dir)) {
    if (entry->d_name[0] != '.') threads.insert(static_cast<pid_t>(std::atoi(entry->d_name)));
  }
  closedir(dir);
  return threads;
}

void EngineStats::OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) {
  if (text == nullptr) return;
  const pid_t tid = static_cast<pid_t>(syscall(SYS_gettid));
  std::lock_guard<std::mutex> lock(mutex_);
  // Verbose lines come per packet; the file keeps what a reader needs.
  if (log_ != nullptr && !log_failed_ && severity >= vx_utility::LS_INFO && std::fputs(text, log_) < 0) {
    log_failed_ = true;
    errors_->Report(log_path_, ErrnoText(errno));
  }
  if (std::strstr(text, " = ") == nullptr) return;
  // Participants are numbered from 1; 0 marks a thread that belongs to none.
  const int owner = owners_->OwnerOf(tid);
  if (owner == 0) return;
  const auto pairs = Pairs(text);
  if (pairs.size() < 3) return;
  Store& store = stores_[owner];
  Record* record = &store.plain;
  // The record is chosen before any value is stored, so fields ahead of the key land in it too:
  // "fps = 30 ssrc = 7 loss = 0" goes whole into by_ssrc[7]. If both keys occur, the later one
  // decides.
  for (const auto& pair : pairs) {
    if (pair.first == "ssrc") record = &store.by_ssrc[static_cast<uint32_t>(pair.second)];
    if (pair.first == "idx") record = &store.by_line[static_cast<uint32_t>(pair.second)];
  }
  for (const auto& pair : pairs) (*record)[pair.first] = pair.second;
  ++store.records;
}

std::map<uint32_t, EngineStats::Record> EngineStats::ssrc_records(int participant) {
  std::lock_guard<std::mutex> lock(mutex_);
  return stores_[participant].by_ssrc;
}

std::map<uint32_t, EngineStats::Record> EngineStats::line_records(int participant) {
  std::lock_guard<std::mutex> lock(mutex_);
  return stores_[participant].by_line;
}

EngineStats::Record EngineStats::plain(int participant) {
  std::lock_guard<std::mutex> lock(mutex_);
  return stores_[participant].plain;
}

int EngineStats::records_seen(int participant) {
  std::lock_guard<std::mutex> lock(mutex_);
  return stores_[participant].records;
}

}  // namespace loopback_meeting
