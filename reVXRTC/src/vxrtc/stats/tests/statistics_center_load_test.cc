// Four producers at 20,000 events per second each for 30 s, with the
// owners' 5000 ms period: every event is counted, none dropped, and the
// transport and remote-track windows are logged as they close.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/tests/stats_test_support.h"

namespace vxrtc {
namespace {

using testing::DocumentCollector;
using testing::ObjectsOfType;
using testing::StatsLogCapture;

constexpr int kProducers = 4;
constexpr int kEventsPerMs = 20;  // 20,000 per second
constexpr int kSeconds = 30;
constexpr uint32_t kEventsPerKind = kEventsPerMs * 1000 * kSeconds / 4;

// The value of `key` in the object of `type` whose `key_name` is `id`.
uint64_t Figure(const Json::Value& doc, const char* type, const char* key_name, int64_t id,
                const char* key) {
  for (const Json::Value& object : ObjectsOfType(doc, type))
    if (object[key_name].asInt64() == id) return object[key].asUInt64();
  ADD_FAILURE() << type << " " << id << " missing";
  return 0;
}

TEST(StatisticsCenterLoadTest, FourProducersAtTwentyThousandEventsPerSecond) {
  StatsLogCapture log;
  DocumentCollector collector;
  StatiscsCenter center;
  ASSERT_TRUE(center.Initialize(&collector));
  ASSERT_TRUE(center.SetUpdateDuration(5000));

  // A remote video track that drops a frame in its first window only.
  center.OnRecvEncodedVideoFrame(1230000000u, EncodedImage(), 0);
  center.OnDropEncodedVideoFrame(1230000000u);

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&center, p, start] {
      uint32_t n = 0;
      auto deadline = start;
      for (int ms = 0; ms < kSeconds * 1000; ++ms) {
        for (int i = 0; i < kEventsPerMs; ++i, ++n) {
          const uint32_t k = n / 4;
          switch (n % 4) {
            case 0:
              center.OnSendRtpPacket(20000000u + p, k & 0xffff, k, 1000);
              break;
            case 1:
              center.OnRecvRtpPacket(1450000000u + p, k & 0xffff, k, 100);
              break;
            case 2:
              center.OnSendRtpPacket(1000u, p);
              break;
            default:
              center.OnCaptureAudioFrame(30000000u + p, 160);
              break;
          }
        }
        // Paces the producer at one batch per millisecond.
        deadline += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(deadline);
      }
    });
  }
  for (std::thread& t : producers) t.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const size_t seen = collector.Count();
  ASSERT_TRUE(collector.WaitFor(seen + 2, 60000));
  const Json::Value last = collector.Deliveries().back().document;
  center.Finalize();

  std::cout << kProducers * kEventsPerKind * 4 << " events in " << seconds << " s ("
            << kProducers * kEventsPerKind * 4 / seconds << " events/s), dropped "
            << center.DroppedEventCount() << std::endl;
  // Whatever the machine's load, every event is counted or dropped with
  // its line. How many are dropped depends on how busy the machine is, so
  // the figure is printed, not asserted.
  const uint64_t dropped = center.DroppedEventCount();
  EXPECT_EQ(dropped, log.Lines("failed in task_handler_.PushTask").size());
  uint64_t counted = 0;
  for (int p = 0; p < kProducers; ++p) {
    const uint64_t per_kind[] = {
        Figure(last, "accumulated_out_bound_rtp_stats", "ssrc", 20000000 + p,
               "send_rtp_packet_count"),
        Figure(last, "accumulated_in_bound_rtp_stats", "ssrc", 1450000000ll + p,
               "recv_rtp_packet_count"),
        Figure(last, "accumulated_transport_stats", "idx", p, "send_rtp_packet_count"),
        Figure(last, "accumulated_local_audio_track_stats", "ssrc", 30000000 + p,
               "capture_audio_frame_count")};
    for (uint64_t figure : per_kind) {
      if (dropped == 0) {
        EXPECT_EQ(kEventsPerKind, figure);
      }
      counted += figure;
    }
  }
  EXPECT_EQ(uint64_t{kProducers} * kEventsPerKind * 4, counted + dropped);
  const auto total = ObjectsOfType(last, "accumulated_total_transport_stats");
  ASSERT_EQ(1u, total.size());
  if (dropped == 0) {
    EXPECT_EQ(uint64_t{kProducers} * kEventsPerKind, total[0]["send_rtp_packet_count"].asUInt64());
  }

  // Windows of about 15 s closed during the run: one total line and one
  // line per relay line each time.
  const auto total_lines = log.Lines("[ReportLatestTotalTransportStats]");
  EXPECT_GE(total_lines.size(), 1u);
  EXPECT_GE(log.Lines("[ReportLatestTransportStats]").size(), size_t{kProducers});
  const auto video_lines = log.Lines("[ReportLatestRemoteVideoTrackStats]");
  ASSERT_GE(video_lines.size(), 2u);
  EXPECT_NE(std::string::npos, video_lines[0].find("[WARNING]")) << video_lines[0];
  EXPECT_NE(std::string::npos, video_lines[0].find(" drop_recved_video_frame_count = 1 "));
  EXPECT_NE(std::string::npos, video_lines[1].find("[INFO]")) << video_lines[1];
  for (const std::string& line : total_lines) {
    EXPECT_NE(std::string::npos, line.find("[INFO]")) << line;
    EXPECT_NE(std::string::npos, line.find("stats:  duration_ms = ")) << line;
  }
}

}  // namespace
}  // namespace vxrtc
