// Eight threads log while another installs fresh sinks and frees each one as
// soon as it is replaced: a call that reached a freed sink shows under ASan
// as a use after free and under TSan as a race.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dovra/session/log_output.h"

namespace {

class CountingSink : public vx_utility::LogSink {
 public:
  static constexpr uint32_t kAlive = 0xA11CE;

  ~CountingSink() override { alive_ = 0; }

  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override {
    if (alive_ != kAlive) bad_.fetch_add(1);
    if (severity != vx_utility::LS_INFO || !strstr(text, "[Dovra]") || !strstr(text, "worker ")) {
      bad_.fetch_add(1);
    }
    lines_.fetch_add(1, std::memory_order_relaxed);
  }
  void SetDumpScopeLog(bool) override {}

  static std::atomic<int> bad_;
  std::atomic<int> lines_{0};

 private:
  volatile uint32_t alive_ = kAlive;
};

std::atomic<int> CountingSink::bad_{0};

TEST(LogSinkSwapStressTest, EightLoggersWhileSinksAreSwappedAndFreed) {
  constexpr int kLoggers = 8;
  constexpr int kLinesEach = 20000;
  constexpr int kSwaps = 2000;

  std::atomic<bool> go{false};
  std::atomic<int> loggers_done{0};
  std::vector<std::thread> loggers;
  for (int i = 0; i < kLoggers; ++i) {
    loggers.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      for (int n = 0; n < kLinesEach; ++n) printlogger("worker %d line %d\n", i, n);
      loggers_done.fetch_add(1);
    });
  }

  long delivered = 0;
  std::thread swapper([&] {
    auto current = std::make_unique<CountingSink>();
    DbgSetLogSink(current.get());
    go.store(true);
    for (int s = 0; s < kSwaps || loggers_done.load() < kLoggers; ++s) {
      auto next = std::make_unique<CountingSink>();
      DbgSetLogSink(next.get());
      delivered += current->lines_.load();
      current = std::move(next);  // frees the replaced sink at once
      if (s % 4 == 0) {
        DbgSetLogSink(nullptr);
        DbgSetLogSink(current.get());
      }
    }
    DbgSetLogSink(nullptr);
    delivered += current->lines_.load();
  });

  for (auto& thread : loggers) thread.join();
  swapper.join();
  EXPECT_EQ(0, CountingSink::bad_.load());
  EXPECT_GT(delivered, 0);
  EXPECT_LE(delivered, static_cast<long>(kLoggers) * kLinesEach);
}

}  // namespace
