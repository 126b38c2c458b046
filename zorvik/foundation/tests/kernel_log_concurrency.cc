#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace zorvik {
namespace {

using testing_support::LineSink;

// Console output goes to /dev/null for the scope.
class QuietStderr {
 public:
  QuietStderr() : m_saved(dup(STDERR_FILENO)) {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    close(null);
  }
  ~QuietStderr() {
    dup2(m_saved, STDERR_FILENO);
    close(m_saved);
  }

 private:
  int m_saved;
};

TEST(KernelLogConcurrency, ManyWritersWhileSinksSwapAndFree) {
  std::string dir = testing_support::MakeScratchDir();
  std::string path = dir + "/all.log";
  std::wstring wide = testing_support::Wide(path);
  QuietStderr quiet;
  ResetDebugLog();
  ASSERT_TRUE(SetLogMode(&wide[0], true, true));

  constexpr int kThreads = 16;
  constexpr int kLines = 1500;
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    while (!done.load()) {
      auto* sink = new LineSink;
      SetLogSink(sink);
      SetLogSink(nullptr);
      // Freed at once: a line still inside it would be a use after free.
      delete sink;
    }
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        if (i % 2) {
          dprintf("writer %d line %d %s\n", t, i, "payload-payload-payload");
        } else {
          dprintf(L"writer %d line %d %s\n", t, i, L"payload-payload-payload");
        }
      }
    });
  }
  for (auto& w : writers) w.join();
  done.store(true);
  swapper.join();
  ASSERT_TRUE(FlushLogFile());
  SetLogMode(nullptr, false, true);

  std::string file = testing_support::ReadFile(path);
  ASSERT_EQ("\xEF\xBB\xBF", file.substr(0, 3));
  std::regex whole(
      "\\d\\d:\\d\\d:\\d\\d\\.\\d{3} \\[[0-9a-f]{8}\\] "
      "(writer (\\d+) line (\\d+) payload-payload-payload|\\[SetLogSink\\] Local: [0-9/: ]+)\r");
  std::istringstream lines(file.substr(3));
  std::string line;
  std::vector<int> next(kThreads, 0);
  int writerLines = 0;
  while (std::getline(lines, line)) {
    std::smatch m;
    ASSERT_TRUE(std::regex_match(line, m, whole)) << line;
    if (m[2].matched) {
      int t = std::stoi(m[2]);
      // Each writer's lines arrive whole and in its own order.
      ASSERT_EQ(next[t], std::stoi(m[3]));
      ++next[t];
      ++writerLines;
    }
  }
  EXPECT_EQ(kThreads * kLines, writerLines);
}

}  // namespace
}  // namespace zorvik
