// The echo-dump rings and their copy into the provider's buffers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/echo_dump.h"
#include "aurivox/AudioUtility/ring_buffer.h"
#include "aurivox/AudioUtility/tests/vector_dump_provider.h"

namespace aurivox {
namespace {

using Provider = VectorDumpProvider;

std::vector<uint8_t> Bytes(int count, int seed) {
  std::vector<uint8_t> v(count);
  for (int i = 0; i < count; ++i) v[i] = static_cast<uint8_t>((i * 7 + seed) & 0xFF);
  return v;
}

TEST(RingBufferTest, KeepsTheNewestBytesInTimeOrder) {
  struct Case {
    const char* name;
    std::vector<int> puts;
    int read;
    std::string expected;
  } cases[] = {
      {"not wrapped, short read gives the oldest", {3, 2}, 3, "abc"},
      {"not wrapped, whole", {3, 2}, 10, "abcde"},
      {"exactly full", {4, 4}, 8, "abcdefgh"},
      {"wrapped", {6, 5}, 8, "defghijk"},
      {"wrapped, short read from the oldest", {6, 5}, 2, "de"},
      {"one put longer than the capacity", {11}, 8, "defghijk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RingBuffer ring(8);
    char next = 'a';
    int fill = 0;
    for (int n : c.puts) {
      std::string chunk;
      for (int i = 0; i < n; ++i) chunk += next++;
      EXPECT_EQ(fill, ring.put_data(reinterpret_cast<const uint8_t*>(chunk.data()), n));
      fill = std::min(8, fill + n);
    }
    EXPECT_EQ(fill, ring.get_data_size());
    std::string out(c.read, '\0');
    const int got = ring.get_data(reinterpret_cast<uint8_t*>(&out[0]), c.read);
    out.resize(got);
    EXPECT_EQ(c.expected, out);
    ring.clear();
    EXPECT_EQ(0, ring.get_data_size());
  }
}

TEST(EchoDumpTest, KeepsExactlyTheLastTwoMinutes) {
  EchoDump dump("mic");
  Provider provider;
  dump.set_echo_dump(&provider);
  ASSERT_TRUE(dump.active());
  // 125 s of 48 kHz 16-bit stereo in 10 ms blocks.
  constexpr int kBlock = 1920;
  std::vector<uint8_t> capture(kBlock), render(kBlock), out(kBlock);
  for (int call = 0; call < 12500; ++call) {
    for (int i = 0; i < kBlock; ++i) {
      const int64_t at = static_cast<int64_t>(call) * kBlock + i;
      capture[i] = static_cast<uint8_t>(at % 251);
      render[i] = static_cast<uint8_t>(at % 241);
      out[i] = static_cast<uint8_t>(at % 239);
    }
    dump.RecordInput(capture.data(), render.data(), kBlock);
    dump.RecordOutput(out.data(), kBlock);
  }
  dump.get_echo_dump();
  const int64_t first = 12500LL * kBlock - EchoDump::kStreamBytes;
  const int mods[3] = {241, 251, 239};
  for (int s = 0; s < 3; ++s) {
    SCOPED_TRACE(s);
    ASSERT_EQ(static_cast<size_t>(EchoDump::kStreamBytes), provider.streams[s].size());
    bool same = true;
    for (int64_t i = 0; i < EchoDump::kStreamBytes && same; ++i)
      same = provider.streams[s][i] == static_cast<uint8_t>((first + i) % mods[s]);
    EXPECT_TRUE(same);
  }
}

TEST(EchoDumpTest, DelayRecordKeepsTheNewest121BehindTheCallCount) {
  EchoDump dump("mic");
  Provider provider;
  dump.set_echo_dump(&provider);
  const std::vector<uint8_t> block(1920, 1);
  for (int value = 1; value <= 130; ++value) {
    dump.RecordInput(block.data(), block.data(), 1920);
    dump.RecordDelay(value * 3 - 200);
  }
  for (int i = 0; i < 7; ++i) dump.RecordInput(block.data(), nullptr, 1920);
  dump.get_echo_dump();
  ASSERT_EQ(2 + EchoDump::kDelayBytes, provider.asked[3]);
  const std::vector<uint8_t>& d = provider.streams[3];
  int16_t header = 0;
  memcpy(&header, d.data(), 2);
  EXPECT_EQ(7, header);
  for (int i = 0; i < EchoDump::kDelayValues; ++i) {
    int16_t value = 0;
    memcpy(&value, d.data() + 2 + 2 * i, 2);
    EXPECT_EQ((10 + i) * 3 - 200, value) << i;
  }
  EXPECT_EQ(137 * 1920, provider.asked[1]);
  EXPECT_EQ(130 * 1920, provider.asked[0]) << "calls without render put nothing";
  EXPECT_EQ(0, provider.asked[2]) << "no output was recorded";
}

TEST(EchoDumpTest, NullProviderThenNewOneStartsEmpty) {
  EchoDump dump("mic");
  Provider first, second, third;
  const std::vector<uint8_t> block = Bytes(1920, 3);
  dump.set_echo_dump(&first);
  dump.RecordInput(block.data(), block.data(), 1920);
  dump.set_echo_dump(&second);
  dump.get_echo_dump();
  EXPECT_EQ(block, second.streams[1]) << "a second provider keeps the content";
  dump.set_echo_dump(nullptr);
  EXPECT_FALSE(dump.active());
  dump.set_echo_dump(&third);
  dump.get_echo_dump();
  for (int s = 0; s < 3; ++s) EXPECT_EQ(0, third.asked[s]) << s;
  EXPECT_EQ(2, third.asked[3]);
}

TEST(EchoDumpTest, AStreamRefusedByTheProviderIsSkipped) {
  for (int refused = 0; refused < 4; ++refused) {
    SCOPED_TRACE(refused);
    EchoDump dump("mic");
    Provider provider;
    provider.refuse[refused] = true;
    const std::vector<uint8_t> capture = Bytes(960, 1), render = Bytes(960, 2), out = Bytes(960, 5);
    dump.set_echo_dump(&provider);
    dump.RecordInput(capture.data(), render.data(), 960);
    dump.RecordOutput(out.data(), 960);
    dump.RecordDelay(42);
    dump.get_echo_dump();
    const std::vector<uint8_t>* expected[3] = {&render, &capture, &out};
    for (int s = 0; s < 3; ++s) {
      if (s == refused) {
        EXPECT_TRUE(provider.streams[s].empty());
      } else {
        EXPECT_EQ(*expected[s], provider.streams[s]) << s;
      }
    }
    if (refused != 3) {
      EXPECT_EQ((std::vector<uint8_t>{0, 0, 42, 0}), provider.streams[3]);
    }
  }
}

class CapturingSink final : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override { lines.push_back(text); }
  void SetDumpScopeLog(bool) override {}
  std::vector<std::string> lines;
};

TEST(EchoDumpTest, ReadingBeforeADumpIsSetLogsTheError) {
  CapturingSink sink;
  vx_utility::LogMessage::AddLogSink(&sink);
  EchoDump dump("spk");
  dump.get_echo_dump();
  vx_utility::LogMessage::AddLogSink(nullptr);
  ASSERT_EQ(2u, sink.lines.size());
  EXPECT_NE(std::string::npos,
            sink.lines[1].find("[ERROR][file: ]"));
  EXPECT_NE(std::string::npos,
            sink.lines[1].find("[spk]->: echo_dump[@(nil)], ren_queue[@(nil)], cap_queue[@(nil)], "
                               "cap_out_queue[@(nil)], delay_queue[@(nil)]\n"));
}

std::vector<std::string>* g_callback_lines = nullptr;

void Callback(const char* text, unsigned length) {
  g_callback_lines->push_back(std::string(text, length));
}

TEST(AurivoxLogTest, CallbackTakesTheLineAndTheLoggerNone) {
  std::vector<std::string> lines;
  g_callback_lines = &lines;
  CapturingSink sink;
  vx_utility::LogMessage::AddLogSink(&sink);
  gp_zorvik_log = &Callback;
  AURIVOX_LOG(LS_INFO, "[%s] value %d", "mic", 7);
  AURIVOX_LOG(LS_ERROR, "[%s] %s", "mic", std::string(400, 'x').c_str());
  gp_zorvik_log = nullptr;
  AURIVOX_LOG(LS_INFO, "[%s] to the logger", "mic");
  vx_utility::LogMessage::AddLogSink(nullptr);
  g_callback_lines = nullptr;

  ASSERT_EQ(2u, lines.size());
  EXPECT_EQ("[Aurivox] file:  [mic] value 7", lines[0]);
  EXPECT_EQ(255u, lines[1].size());
  EXPECT_EQ(0u, lines[1].find("[Aurivox] file:  [mic] xxx"));
  ASSERT_EQ(1u, sink.lines.size());
  EXPECT_NE(std::string::npos, sink.lines[0].find("[INFO][file: ]["));
  EXPECT_NE(std::string::npos, sink.lines[0].find("][mic] to the logger\n"));
}

}  // namespace
}  // namespace aurivox
