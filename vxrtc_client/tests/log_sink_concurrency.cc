// The shell replaces and frees its log sink while the layer's threads log:
// SetLogSink must return only once no line is still inside the old sink.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "vx_utility/logging.h"

extern "C" bool SetLogSink(vx_utility::LogSink* sink);

namespace {

class CountingSink : public vx_utility::LogSink {
 public:
  ~CountingSink() override { alive = false; }
  void OnLogMessage(const char*, vx_utility::LoggingSeverity) override {
    // A line reaching a sink being destroyed would see alive false (and the
    // sanitizers a freed object).
    EXPECT_TRUE(alive.load());
    std::this_thread::yield();
    lines.fetch_add(1);
  }
  void SetDumpScopeLog(bool) override {}
  std::atomic<bool> alive{true};
  std::atomic<int> lines{0};
};

TEST(LogSinkConcurrencyTest, ReplacedSinkMayBeFreedAtOnce) {
  // The shell installs its first sink before the layer has threads.
  CountingSink first;
  ASSERT_TRUE(SetLogSink(&first));
  ASSERT_TRUE(SetLogSink(nullptr));
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int i = 0; i < 3; ++i)
    writers.emplace_back([&stop] {
      while (!stop.load()) vx_utility::LogMessage(__FILE__, "writer", 1, vx_utility::LS_INFO) << "line";
    });
  int delivered = 0;
  for (int round = 0; round < 200; ++round) {
    auto* sink = new CountingSink;
    ASSERT_TRUE(SetLogSink(sink));
    // Some lines reach each sink before it is replaced.
    while (sink->lines.load() == 0) std::this_thread::yield();
    ASSERT_TRUE(SetLogSink(nullptr));
    delivered += sink->lines.load();
    delete sink;
  }
  stop = true;
  for (std::thread& writer : writers) writer.join();
  EXPECT_GE(delivered, 200);
}

}  // namespace
