#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "vxrtc_client/audio/loopback_capturer.h"
#include "vxrtc_client/tests/line_sink.h"

namespace vxrtc_client {
namespace {

std::vector<uint8_t> Counting(size_t size, uint8_t start) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(start + i);
  return bytes;
}

TEST(LoopbackPcmBufferTest, TrimsOneFramePerDeviceBufferAndNeverHoldsMoreThan100Ms) {
  // {bytes before, device buffer, bytes after}
  const struct {
    size_t before, added, after;
  } cases[] = {
      {0, 4800, 4800},
      {14400, 4800, 19200},   // exactly 100 ms stays
      {15000, 4800, 17880},   // one frame goes
      {19000, 4800, 18040},   // one frame, then one more for the bound
      {19200, 19200, 19200},  // a burst is cut back frame by frame
  };
  for (const auto& c : cases) {
    LoopbackPcmBuffer buffer;
    const std::vector<uint8_t> before = Counting(c.before, 0);
    buffer.Append(before.data(), before.size());
    const std::vector<uint8_t> added = Counting(c.added, 7);
    buffer.Append(added.data(), added.size());
    EXPECT_EQ(c.after, buffer.size()) << c.before << " + " << c.added;
    // What stays is the newest audio.
    std::vector<uint8_t> all(before);
    all.insert(all.end(), added.begin(), added.end());
    std::vector<uint8_t> kept(buffer.size());
    ASSERT_TRUE(buffer.Take(kept.data(), kept.size()));
    EXPECT_TRUE(std::equal(kept.begin(), kept.end(), all.end() - static_cast<std::ptrdiff_t>(kept.size())));
  }
}

TEST(LoopbackPcmBufferTest, PullsEvery10MsAgainst25MsBuffersNeverTrim) {
  LoopbackPcmBuffer buffer;
  std::vector<uint8_t> frame(1920);
  const std::vector<uint8_t> device(4800, 1);
  size_t most = 0;
  // 10 s: a device buffer every 25 ms, a pull every 10 ms.
  for (int ms = 0; ms < 10000; ms += 5) {
    if (ms % 25 == 0) buffer.Append(device.data(), device.size());
    if (ms % 10 == 0) buffer.Take(frame.data(), frame.size());
    most = std::max(most, buffer.size());
  }
  EXPECT_LT(most, LoopbackPcmBuffer::kLimitBytes);
}

TEST(LoopbackPcmBufferTest, ShortPullTakesNothingAndNullPullOnlyChecks) {
  LoopbackPcmBuffer buffer;
  const std::vector<uint8_t> some = Counting(1000, 0);
  buffer.Append(some.data(), some.size());
  std::vector<uint8_t> frame(1920, 0xAA);
  EXPECT_FALSE(buffer.Take(frame.data(), frame.size()));
  EXPECT_EQ(1000u, buffer.size());
  EXPECT_EQ(0xAA, frame[0]);
  EXPECT_TRUE(buffer.Take(nullptr, 1000));
  EXPECT_EQ(1000u, buffer.size());
}

class LoopbackCapturerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* saved = getenv("PULSE_SERVER");
    if (saved) m_saved = saved;
    m_hadServer = saved != nullptr;
    // Nothing listens there: the no-server paths, never the user's server.
    setenv("PULSE_SERVER", "unix:/nonexistent/vxrtc_client_test", 1);
  }
  void TearDown() override {
    if (m_hadServer)
      setenv("PULSE_SERVER", m_saved.c_str(), 1);
    else
      unsetenv("PULSE_SERVER");
  }

 private:
  std::string m_saved;
  bool m_hadServer = false;
};

TEST_F(LoopbackCapturerTest, WithoutSoundServerStartFailsAndPullsReportNotRunning) {
  testing::LineSink sink;
  AVFoundationAudioLoopBackCapturer capturer;
  EXPECT_TRUE(capturer.Configure("NullAudioDevice_UID"));
  EXPECT_EQ(1, sink.Count("unique_name : NullAudioDevice_UID"));
  EXPECT_EQ(1, sink.Count("no sound server"));
  EXPECT_EQ(0u, capturer.device_id());
  EXPECT_FALSE(capturer.Start());
  EXPECT_EQ(1, sink.Count("no loopback device for NullAudioDevice_UID"));
  EXPECT_FALSE(capturer.running());
  std::vector<uint8_t> frame(1920);
  EXPECT_FALSE(capturer.getLoopbackAudioData(frame.data(), frame.size()));
  EXPECT_EQ(1, sink.Count("AVFoundationAudioLoopBackCapturer::getLoopbackAudioData(uint8_t *, size_t), Not running"));
}

}  // namespace
}  // namespace vxrtc_client
