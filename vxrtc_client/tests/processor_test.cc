#include "vxrtc_client/base/processor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "vxrtc_client/base/clock.h"
#include "vxrtc_client/tests/line_sink.h"

namespace vxrtc_client {
namespace {

TEST(ProcessorTest, ThisHostIsNoIntelMacAndSaysNothing) {
  testing::LineSink sink;
  EXPECT_FALSE(IsX86Mac());
  EXPECT_TRUE(sink.lines.empty());
}

TEST(ProcessorTest, EachProcessorAnswerLogsItsLine) {
  struct Case {
    ProcessorIdentity identity;
    bool answer;
    const char* line;  // empty: no line
  };
  const Case cases[] = {
      {{12, 0}, false, "bool IsX86Mac(), ARM Processor"},
      {{0x0100000C, 0}, false, "bool IsX86Mac(), ARM Processor"},  // 64-bit flag
      {{12, 1}, false, "bool IsX86Mac(), ARM Processor"},
      {{7, 0}, true, "bool IsX86Mac(), Intel Processor"},
      {{0x01000007, 0}, true, "bool IsX86Mac(), Intel Processor"},
      {{7, 1}, false, "bool IsX86Mac(), ARM Processor (Running x86 application in Rosetta)"},
      {{18, 0}, false, ""},
      {{0, 0}, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.identity.cpu_type) + "/" + std::to_string(c.identity.translated));
    testing::LineSink sink;
    EXPECT_EQ(c.answer, IsX86Mac(c.identity));
    if (*c.line) {
      ASSERT_EQ(1u, sink.lines.size());
      EXPECT_EQ(std::string("[") + vx_utility::LogMessage::g_log_tag +
                    "][INFO][void dprintInfo(const char *, ...)][96]" + c.line + "\n",
                sink.last());
    } else {
      EXPECT_TRUE(sink.lines.empty());
    }
  }
}

TEST(ProcessorTest, MachineHardwareNameIsWhatUnameReports) {
  FILE* pipe = popen("uname -m", "r");
  ASSERT_NE(nullptr, pipe);
  char buffer[128] = {0};
  ASSERT_NE(nullptr, fgets(buffer, sizeof buffer, pipe));
  ASSERT_EQ(0, pclose(pipe));
  std::string expected(buffer);
  while (!expected.empty() && expected.back() == '\n') expected.pop_back();
  const auto name = GetMachineHardwareName();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(expected, *name);
}

TEST(ClockTest, MillisecondTimestampIsTheTickInMilliseconds) {
  for (int i = 0; i < 1000; ++i) {
    const uint64_t before = getTick();
    const int64_t stamp = MillisecondTimestamp();
    const uint64_t after = getTick();
    EXPECT_LE(static_cast<int64_t>(before / 1000000), stamp);
    EXPECT_GE(static_cast<int64_t>(after / 1000000), stamp);
  }
}

}  // namespace
}  // namespace vxrtc_client
