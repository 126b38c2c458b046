// Test support of the signalling client: the fake M server, a log capture
// and a recorder of upward reports.
#ifndef DOVRA_PROTOCOLS_TESTS_HANDLER_TEST_SUPPORT_H_
#define DOVRA_PROTOCOLS_TESTS_HANDLER_TEST_SUPPORT_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "dovra/protocols/web_socket_handler.h"
#include "dovra/session/log_output.h"
#include "testing/support/child_process.h"
#include "vx_utility/logging.h"
#include "zorvik/net/tests/tls_peers.h"

namespace handler_test {

// Every line of the meeting library's log, kept for the test.
class LogCapture : public vx_utility::LogSink {
 public:
  LogCapture() { DbgSetLogSink(this); }
  // Leaves no sink instead of restoring an earlier one, so captures must not be nested: the end of
  // the inner one would also cut off the outer one.
  ~LogCapture() override { DbgSetLogSink(nullptr); }
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
    changed_.notify_all();
  }
  void SetDumpScopeLog(bool) override {}
  // Counts lines, not occurrences: a line that holds the text twice adds one.
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }
  // Lines logged before the call count as well; false means the time ran out. The counting loop is
  // repeated here because Count() would lock the mutex this wait already holds.
  bool WaitForCount(const std::string& text, int count, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      int n = 0;
      for (const std::string& line : lines_) n += line.find(text) != std::string::npos;
      return n >= count;
    });
  }
  // Joins the lines with no separator. Lines are only ever appended, so the length of one result
  // is a valid offset into a later one, for looking only at what was logged since.
  std::string All() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string all;
    for (const std::string& line : lines_) all += line;
    return all;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

struct Report {
  int type;
  // Payloads that are null or of another length are skipped without a gap: a text followed by the
  // integers 7 and 9 gives {7, 9}, so an index here is not the payload's position.
  std::vector<int> numbers;  // the 4-byte payloads read as int32
  bool operator==(const Report& other) const { return type == other.type && numbers == other.numbers; }
};

// The upward callback has no context: one recorder serves the process.
class Reports {
 public:
  static Reports& Get() {
    static Reports reports;
    return reports;
  }
  // Copies the integers out during the call, so the recorder keeps no pointer into the caller's
  // payloads. The lock is taken only to append, as reports can come from a different thread than
  // the one waiting.
  static void Callback(int type, void* p1, unsigned len1, void* p2, unsigned len2, void* p3, unsigned len3) {
    Report report{type, {}};
    const std::pair<void*, unsigned> payloads[] = {{p1, len1}, {p2, len2}, {p3, len3}};
    for (const auto& payload : payloads) {
      if (payload.first && payload.second == 4) report.numbers.push_back(*static_cast<int*>(payload.first));
    }
    Reports& self = Get();
    std::lock_guard<std::mutex> lock(self.mutex_);
    self.list_.push_back(report);
    self.changed_.notify_all();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    list_.clear();
  }
  // Returns a copy, which the caller can walk while further reports arrive.
  std::vector<Report> List() {
    std::lock_guard<std::mutex> lock(mutex_);
    return list_;
  }
  // The log line of a failure can come before its report.
  bool WaitForCount(size_t count, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return list_.size() >= count; });
  }
  // Looks at everything since the last Clear(), so a report that is already there ends the wait at
  // once; false means a timeout.
  bool WaitForType(int type, int timeout_ms = 60000) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
      for (const Report& r : list_) {
        if (r.type == type) return true;
      }
      return false;
    });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Report> list_;
};

// The port placeholder stands in both the command and the ready text. The extra options are
// appended to the command line as they are, so separate them with spaces.
inline std::unique_ptr<zorvik_net_test::Peer> StartFakeServer(const std::string& extra = "") {
  return zorvik_net_test::StartPeer(
      "/usr/bin/python3 " + vx_testing::SourceDir() + "/testing/mserver/fake_mserver.py --port @PORT@ " + extra,
      "ready @PORT@");
}

// The "msg" and "bad" lines the fake server printed so far.
inline std::vector<std::string> ServerMessages(zorvik_net_test::Peer* server) {
  std::vector<std::string> lines;
  std::istringstream all(server->Output(0));
  std::string line;
  while (std::getline(all, line)) {
    // rfind with position 0 tests the prefix only: "msg 32 ..." is kept, "counted 23 5" is not.
    // The last line may be cut short if the server is still printing it, so wait for the expected
    // output first.
    if (line.rfind("msg ", 0) == 0 || line.rfind("bad ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

// Both keys are passed on as bare pointers without a length, so they must stay at least as long as
// what the handler reads.
const std::string kIdentityKey(44, 'I');
const std::string kPreKey(44, 'P');

// Join information with every text given.
inline bool SetFullJoin(CWebSocketHandler* handler, const std::string& url) {
  // The log checks of the concurrency test search for this exact token; with another value here
  // they would pass without checking anything.
  return handler->SetJoinInformation(url.c_str(), "tok", "acc", "ev1", "Ann", "jt", 0, 3, 100, 1, "{}",
                                     reinterpret_cast<const unsigned char*>(kIdentityKey.data()),
                                     reinterpret_cast<const unsigned char*>(kPreKey.data()), 7, "ui");
}

inline std::string LocalUrl(const char* scheme, uint16_t port, const char* path = "") {
  return std::string(scheme) + "://localhost:" + std::to_string(port) + path;
}

}  // namespace handler_test

#endif  // DOVRA_PROTOCOLS_TESTS_HANDLER_TEST_SUPPORT_H_
