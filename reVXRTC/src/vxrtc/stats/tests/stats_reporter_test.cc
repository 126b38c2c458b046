#include "vxrtc/stats/stats_reporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vxrtc/stats/tests/stats_test_support.h"

namespace vxrtc {
namespace {

using testing::StatsLogCapture;
using vx_utility::LS_INFO;
using vx_utility::LS_INFO_FORCED;
using vx_utility::LS_WARNING;

// "stats: " and then " label = value" for each pair, as the log shows it.
std::string StatsText(const std::vector<std::pair<const char*, std::string>>& pairs) {
  std::string text = "stats: ";
  for (const auto& pair : pairs) text += std::string(" ") + pair.first + " = " + pair.second;
  return text;
}

// The one line logged under `function` must end with `text`.
void ExpectLine(const StatsLogCapture& log, vx_utility::LoggingSeverity severity,
                const std::string& function, const std::string& text) {
  EXPECT_EQ(1u, log.Count(severity, function, text + "\n")) << function << ": " << text;
  const auto lines = log.Lines("][" + function + "][");
  ASSERT_EQ(1u, lines.size());
  EXPECT_EQ(text + "\n", lines[0].substr(lines[0].size() - text.size() - 1));
}

TEST(StatsReporterTest, InitSetsTheMinimaToTheLargestValue) {
  LatestLocalVideoTrackStats video;
  video.captured_video_frame_count = 7;
  InitLatestLocalVideoTrackStats(video);
  EXPECT_EQ(0u, video.captured_video_frame_count);
  EXPECT_EQ(4294967295u, video.min_sending_queue_size);
  LatestConsumerQueueStats queue;
  InitLatestConsumerQueueStats(queue);
  EXPECT_EQ(4294967295u, queue.min_consumer_queue_size);
  EXPECT_EQ(0u, queue.max_consumer_queue_size);
  LatestTcpInfoStats tcp;
  InitLatestTcpInfoStats(tcp);
  EXPECT_EQ(18446744073709551615ull, tcp.min_cwnd);
  EXPECT_EQ(18446744073709551615ull, tcp.min_rtt_us);
  EXPECT_EQ(0u, tcp.max_rtt_us);
  LatestWlanInfoStats wlan;
  wlan.interface_name = "en0";
  InitLatestWlanInfoStats(wlan);
  EXPECT_EQ("", wlan.interface_name);
}

TEST(StatsReporterTest, JsonKeepsWidthAndSignedness) {
  LatestRemoteVideoTrackStats video;
  InitLatestRemoteVideoTrackStats(video);
  video.recved_video_frame_size_count = 5000000000ull;
  video.recv_video_frame_duration_ms_sd = -1;
  video.duration_ms = -2;
  Json::Value object;
  LatestRemoteVideoTrackStatsToJson(video, object);
  EXPECT_EQ("latest_remote_video_track_stats", object["type"].asString());
  EXPECT_TRUE(object["recved_video_frame_size_count"].isUInt64());
  EXPECT_EQ(5000000000ull, object["recved_video_frame_size_count"].asUInt64());
  EXPECT_EQ(-1, object["recv_video_frame_duration_ms_sd"].asInt());
  EXPECT_EQ(-2, object["duration_ms"].asInt64());
  EXPECT_TRUE(object["ssrc"].isUInt());
  EXPECT_EQ(18u + 1u, object.size());
}

TEST(StatsReporterTest, WindowLinesOfTheRemoteTracks) {
  StatsLogCapture log;
  LatestRemoteVideoTrackStats video;
  InitLatestRemoteVideoTrackStats(video);
  video.ssrc = 1230000000;
  video.duration_ms = 15000;
  video.recved_video_frame_count = 3;
  video.recved_i_only_video_frame_count = 4;
  video.recv_video_frame_duration_ms_sd = 17;
  ReportLatestRemoteVideoTrackStats(video);
  ExpectLine(log, LS_INFO_FORCED, "ReportLatestRemoteVideoTrackStats",
             StatsText({{"ssrc", "1230000000"},
                        {"duration_ms", "15000"},
                        {"recved_video_frame_count", "3"},
                        {"recved_key_video_frame_count", "0"},
                        {"mute_recved_video_frame_count", "0"},
                        {"drop_recved_video_frame_count", "0"},
                        {"user_changed_video_frame_count", "0"},
                        {"discontinuity_video_frame_count", "0"},
                        {"decode_video_frame_count", "0"},
                        {"decoded_video_frame_count", "0"},
                        {"decoded_video_frame_rate", "0"},
                        {"recved_video_frame_size_count", "0"},
                        {"recved_video_frame_bitrate", "0"},
                        {"recved_video_frame_rate", "0"},
                        {"max_recved_frame_size", "0"},
                        {"recv_video_frame_duration_ms_avg", "0"},
                        {"recv_video_frame_duration_ms_sd", "17"},
                        {"recv_i_only_frame_count", "4"}}));

  LatestRemoteAudioTrackStats audio;
  InitLatestRemoteAudioTrackStats(audio);
  audio.ssrc = 1450000000;
  audio.drop_recv_audio_frame_count = 1;
  ReportLatestRemoteAudioTrackStats(audio);
  ExpectLine(log, LS_WARNING, "ReportLatestRemoteAudioTrackStats",
             StatsText({{"ssrc", "1450000000"},
                        {"duration_ms", "0"},
                        {"recv_audio_frame_count", "0"},
                        {"inactive_recv_audio_frame_count", "0"},
                        {"drop_recv_audio_frame_count", "1"},
                        {"play_recv_audio_frame_count", "0"},
                        {"play_recv_audio_frame_size_count", "0"},
                        {"recv_audio_frame_size_count", "0"},
                        {"user_changed_audio_frame_count", "0"},
                        {"recv_audio_frame_bitrate", "0"},
                        {"recv_audio_frame_rate", "0"},
                        {"play_recv_audio_frame_bitrate", "0"},
                        {"play_recv_audio_frame_rate", "0"},
                        {"recv_audio_frame_duration_ms_avg", "0"},
                        {"recv_audio_frame_duration_ms_sd", "0"}}));
}

TEST(StatsReporterTest, WindowLinesOfTheTransport) {
  StatsLogCapture log;
  LatestTotalTransportStats total;
  InitLatestTotalTransportStats(total);
  total.duration_ms = 15010;
  total.lost_recv_rtp_packet_count = 2;
  total.upload_size_count = 3030;
  ReportLatestTotalTransportStats(total);
  ExpectLine(log, LS_WARNING, "ReportLatestTotalTransportStats",
             StatsText({{"duration_ms", "15010"},
                        {"send_rtp_packet_count", "0"},
                        {"send_rtp_packet_size_count", "0"},
                        {"recv_rtp_packet_count", "0"},
                        {"recv_rtp_packet_size_count", "0"},
                        {"lost_recv_rtp_packet_count", "2"},
                        {"unexpected_rtp_packet_count", "0"},
                        {"unexpected_rtp_packet_size_count", "0"},
                        {"send_stun_packet_count", "0"},
                        {"send_stun_packet_size_count", "0"},
                        {"recv_stun_packet_count", "0"},
                        {"recv_stun_packet_size_count", "0"},
                        {"send_dtls_packet_count", "0"},
                        {"send_dtls_packet_size_count", "0"},
                        {"recv_dtls_packet_count", "0"},
                        {"recv_dtls_packet_size_count", "0"},
                        {"disconnect_count", "0"},
                        {"send_rtp_packet_bitrate", "0"},
                        {"recv_rtp_packet_bitrate", "0"},
                        {"upload_size_count", "3030"},
                        {"download_size_count", "0"},
                        {"upload_bitrate", "0"},
                        {"download_bitrate", "0"}}));

  LatestTransportStats line;
  InitLatestTransportStats(line);
  line.idx = -1;
  line.download_bitrate = 9;
  ReportLatestTransportStats(line);
  ExpectLine(log, LS_INFO, "ReportLatestTransportStats",
             StatsText({{"idx", "-1"},
                        {"duration_ms", "0"},
                        {"send_rtp_packet_count", "0"},
                        {"send_rtp_packet_size_count", "0"},
                        {"recv_rtp_packet_count", "0"},
                        {"recv_rtp_packet_size_count", "0"},
                        {"send_dtls_packet_count", "0"},
                        {"send_dtls_packet_size_count", "0"},
                        {"recv_dtls_packet_count", "0"},
                        {"recv_dtls_packet_size_count", "0"},
                        {"send_rtp_packet_bitrate", "0"},
                        {"recv_rtp_packet_bitrate", "0"},
                        {"upload_size_count", "0"},
                        {"download_size_count", "0"},
                        {"upload_bitrate", "0"},
                        {"download_bitrate", "9"}}));
}

TEST(StatsReporterTest, LinesWithTheirOwnLabels) {
  StatsLogCapture log;
  LatestTcpInfoStats tcp;
  InitLatestTcpInfoStats(tcp);
  tcp.idx = 1;
  tcp.sample_count = 2;
  tcp.bytes_retrans = 5;
  tcp.max_bytes_in_flight = 6;
  tcp.cwnd_sum = 30;
  tcp.max_cwnd = 20;
  tcp.min_cwnd = 10;
  tcp.rtt_us_sum = 5000;
  ReportLatestTcpInfoStats(tcp);
  ExpectLine(log, LS_INFO, "ReportLatestTcpInfoStats",
             StatsText({{"idx", "1"},
                        {"duration_ms", "0"},
                        {"bytes_sent", "0"},
                        {"bytes_retransmit", "5"},
                        {"max_cwnd", "20"},
                        {"min_cwnd", "10"},
                        {"avg_cwnd", "15"},
                        {"max_inflight", "6"},
                        {"max_rtt_us", "0"},
                        {"min_rtt_us", "18446744073709551615"},
                        {"avg_rtt_us", "2500"}}));

  LatestConsumerQueueStats queue;
  InitLatestConsumerQueueStats(queue);
  queue.avg_consumer_queue_size = 3;
  ReportLatestConsumerQueueStats(queue);
  ExpectLine(log, LS_INFO_FORCED, "ReportLatestConsumerQueueStats",
             StatsText({{"idx", "0"},
                        {"duration_ms", "0"},
                        {"max_cq_size", "0"},
                        {"min_cq_size", "4294967295"},
                        {"avg_cq_size", "3"}}));

  LatestLocalVideoTrackStats video;
  InitLatestLocalVideoTrackStats(video);
  video.drop_by_network_captured_video_frame_count = 1;
  video.encoded_avg_key_frame_avg_size = 3000;
  ReportLatestLocalVideoTrackStats(video);
  const auto lines = log.Lines("[ReportLatestLocalVideoTrackStats]");
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("[WARNING]"));
  EXPECT_NE(std::string::npos,
            lines[0].find(" max_q_size = 0 min_q_size = 4294967295 avg_q_size = 0 "));
  EXPECT_NE(std::string::npos, lines[0].find(" encoded_key_frame_avg_size = 3000 "));
}

}  // namespace
}  // namespace vxrtc
