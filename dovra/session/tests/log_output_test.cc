// The meeting library's log line: its stamp, its cut, and what happens
// without a sink or when the sink changes.
#include "dovra/session/log_output.h"

#include <gtest/gtest.h>
#include <regex.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

class RecordingSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
    severities_.push_back(severity);
  }
  void SetDumpScopeLog(bool) override {}

  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  std::vector<vx_utility::LoggingSeverity> severities() {
    std::lock_guard<std::mutex> lock(mutex_);
    return severities_;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  std::vector<vx_utility::LoggingSeverity> severities_;
};

class LogOutputTest : public testing::Test {
 protected:
  void TearDown() override { DbgSetLogSink(nullptr); }
};

bool Matches(const std::string& pattern, const std::string& text) {
  regex_t regex;
  if (regcomp(&regex, pattern.c_str(), REG_EXTENDED | REG_NOSUB) != 0) return false;
  const bool matched = regexec(&regex, text.c_str(), 0, nullptr, 0) == 0;
  regfree(&regex);
  return matched;
}

TEST_F(LogOutputTest, StampsTheLineAndPassesItAsInfo) {
  RecordingSink sink;
  DbgSetLogSink(&sink);
  EXPECT_TRUE(DOVRA_DEBUG_OUT::g_bDebugToFile.load());
  printlogger("[CSockDumpo] connect %s:%d\n", "10.0.0.1", 443);
  ASSERT_EQ(1u, sink.lines().size());
  const std::string line = sink.lines()[0];
  const std::string prefix = "^[0-9]{2}:[0-9]{2}:[0-9]{2} \\[Dovra\\]\\[" + std::to_string(getpid()) + "\\] ";
  EXPECT_TRUE(Matches(prefix + "\\[CSockDumpo\\] connect 10\\.0\\.0\\.1:443\n$", line)) << line;
  EXPECT_EQ(vx_utility::LS_INFO, sink.severities()[0]);
}

TEST_F(LogOutputTest, CutsALongLineTo1022Characters) {
  RecordingSink sink;
  DbgSetLogSink(&sink);
  const std::string text(5000, 'x');
  EXPECT_EQ(1022, printlogger("%s\n", text.c_str()));
  ASSERT_EQ(1u, sink.lines().size());
  const std::string line = sink.lines()[0];
  EXPECT_EQ(1022u, line.size());
  EXPECT_EQ('x', line.back()) << "the cut takes the caller's line end too";
}

TEST_F(LogOutputTest, NothingWithoutASinkAndNothingAfterItIsCleared) {
  EXPECT_EQ(0, printlogger("dropped %d\n", 1));
  RecordingSink sink;
  DbgSetLogSink(&sink);
  printlogger("kept\n");
  DbgSetLogSink(nullptr);
  EXPECT_FALSE(DOVRA_DEBUG_OUT::g_bDebugToFile.load());
  EXPECT_EQ(nullptr, DOVRA_DEBUG_OUT::g_logsink.load());
  EXPECT_EQ(0, printlogger("dropped %d\n", 2));
  EXPECT_EQ(0, printlogger(L"wide %d\n", 3));
  ASSERT_EQ(1u, sink.lines().size());
  EXPECT_NE(std::string::npos, sink.lines()[0].find("kept\n"));
}

TEST_F(LogOutputTest, WideFormIsNeverOutput) {
  RecordingSink sink;
  DbgSetLogSink(&sink);
  EXPECT_EQ(0, printlogger(L"wide %ls\n", L"text"));
  EXPECT_TRUE(sink.lines().empty());
}

// A sink that removes itself while handling a line must not wait for its
// own call to end.
class SelfRemovingSink : public RecordingSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    RecordingSink::OnLogMessage(text, severity);
    DbgSetLogSink(nullptr);
  }
};

TEST_F(LogOutputTest, SinkMayRemoveItselfFromWithin) {
  SelfRemovingSink sink;
  DbgSetLogSink(&sink);
  printlogger("first\n");
  printlogger("second\n");
  EXPECT_EQ(1u, sink.lines().size());
}

// Blocks inside OnLogMessage until released.
class BlockingSink : public RecordingSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    entered_.set_value();
    release_.get_future().wait();
    RecordingSink::OnLogMessage(text, severity);
    left_.store(true);
  }
  std::promise<void> entered_;
  std::promise<void> release_;
  std::atomic<bool> left_{false};
};

TEST_F(LogOutputTest, ReplacingWaitsForCallsInsideTheOldSink) {
  BlockingSink old_sink;
  RecordingSink new_sink;
  DbgSetLogSink(&old_sink);
  std::thread logger([] { printlogger("slow\n"); });
  old_sink.entered_.get_future().wait();

  std::atomic<bool> replaced{false};
  bool left_when_replaced = false;
  std::thread replacer([&] {
    DbgSetLogSink(&new_sink);
    left_when_replaced = old_sink.left_.load();
    replaced.store(true);
  });
  // New lines go to the new sink at once, while the old call is still open.
  while (DOVRA_DEBUG_OUT::g_logsink.load() != &new_sink) std::this_thread::yield();
  printlogger("fresh\n");
  EXPECT_EQ(1u, new_sink.lines().size());
  EXPECT_FALSE(replaced.load());

  old_sink.release_.set_value();
  replacer.join();
  logger.join();
  EXPECT_TRUE(left_when_replaced) << "DbgSetLogSink returned while the old sink was still in use";
}

}  // namespace
