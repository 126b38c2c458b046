// Publishing into ffmpeg's own RTMP receiver (ffmpeg -listen 1), which
// acknowledges late and writes what it received as FLV: every tag sent must
// be in that file, as ffprobe counts them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "testing/support/child_process.h"
#include "testing/support/loopback_ports.h"
#include "testing/support/scratch_dir.h"
#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/session_fixture.h"
#include "zorvik/rtmp/tests/tool_runner.h"

namespace zorvik_rtmp_test {
namespace {

// Packets per kind ("audio N", "video N" lines) as ffprobe reads the file.
std::string PacketCounts(const std::string& path) {
  return RunTool("ffprobe -v error -show_entries packet=codec_type -of csv=p=0 " + path + " | sort | uniq -c");
}

// Connects for publishing once ffmpeg listens; the bound only stops a run
// in which ffmpeg never comes up.
bool ConnectWhenListening(RTMP* r, std::string* url) {
  RTMP_EnableWrite(r);
  for (int i = 0; i < 400; ++i) {
    if (RTMP_SetupURL(r, &(*url)[0]) && RTMP_Connect(r, nullptr)) return RTMP_ConnectStream(r, 0);
    RTMP_Close(r);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(FfmpegListenTest, EveryPublishedTagReachesTheReceiver) {
  const vx_testing::ScratchDir scratch("zorvik_rtmp");
  const std::string& dir = scratch.path();
  const std::string source = dir + "/source.flv";
  const std::string received = dir + "/received.flv";
  int status = -1;
  RunTool("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25 -f lavfi "
          "-i sine=frequency=440:sample_rate=44100 -t 10 -c:v libx264 -preset ultrafast -b:v 6M -g 50 -pix_fmt yuv420p "
          "-c:a aac -b:a 64k -f flv " + source + " 2>&1",
          &status);
  ASSERT_EQ(0, status) << "ffmpeg could not make the source FLV";
  const std::string expected = PacketCounts(source);
  ASSERT_NE(std::string::npos, expected.find(" audio")) << expected;
  ASSERT_NE(std::string::npos, expected.find(" video")) << expected;

  const uint16_t port = vx_testing::FreeLoopbackPort();
  std::string url = "rtmp://127.0.0.1:" + std::to_string(port) + "/live/stream";
  vx_testing::ChildProcess receiver({"/usr/bin/ffmpeg", "-nostdin", "-v", "error", "-listen", "1", "-f", "flv", "-i", url,
                                     "-c", "copy", "-f", "flv", "-y", received});
  ASSERT_TRUE(receiver.running());
  {
    Session s = NewSession();
    ASSERT_TRUE(ConnectWhenListening(s.get(), &url));
    const std::string bytes = ReadFile(source);
    for (size_t at = 0; at < bytes.size(); at += 4096) {
      const int n = static_cast<int>(std::min<size_t>(4096, bytes.size() - at));
      ASSERT_EQ(n, RTMP_Write(s.get(), bytes.data() + at, n));
    }
    RTMP_Close(s.get());
  }
  // ffmpeg ends once the publisher has gone and the file is written.
  bool ended = false;
  for (int i = 0; i < 600 && !(ended = receiver.Exited()); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(ended) << "ffmpeg did not end";
  EXPECT_EQ(expected, PacketCounts(received));
}

}  // namespace
}  // namespace zorvik_rtmp_test
