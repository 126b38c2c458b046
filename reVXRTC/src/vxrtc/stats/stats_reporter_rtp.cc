#include "vxrtc/stats/stats_reporter.h"
#include "vxrtc/stats/stats_reporter_internal.h"

namespace vxrtc {

using stats_internal::AverageOrNone;
using stats_internal::kNoSample32;
using vx_utility::LS_INFO;
using vx_utility::LS_INFO_FORCED;
using vx_utility::LS_WARNING;

void InitLatestInBoundRtpStats(LatestInBoundRtpStats& r) { r = LatestInBoundRtpStats{}; }

void InitAccumulatedInBoundRtpStats(AccumulatedInBoundRtpStats& r) {
  r = AccumulatedInBoundRtpStats{};
}

namespace {

template <typename Record>
void PutInBoundCounters(const Record& r, Json::Value& v) {
  VX_STATS_PUT(ssrc);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(recv_rtp_packet_count);
  VX_STATS_PUT(recv_rtp_packet_size_count);
  VX_STATS_PUT(lost_rtp_packet_count);
  VX_STATS_PUT(drop_rtp_packet_count);
  VX_STATS_PUT(drop_rtp_packet_size_count);
  VX_STATS_PUT(out_of_order_packet_count);
  VX_STATS_PUT(out_of_order_packet_size_count);
  VX_STATS_PUT(latest_rtp_sn);
  VX_STATS_PUT(latest_rtp_timestamp);
}

template <typename Record>
void PutOutBoundCounters(const Record& r, Json::Value& v) {
  VX_STATS_PUT(ssrc);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(send_rtp_packet_count);
  VX_STATS_PUT(send_rtp_packet_size_count);
  VX_STATS_PUT(latest_rtp_sn);
  VX_STATS_PUT(latest_rtp_timestamp);
}

}  // namespace

void LatestInBoundRtpStatsToJson(const LatestInBoundRtpStats& r, Json::Value& v) {
  v["type"] = "latest_in_bound_rtp_stats";
  PutInBoundCounters(r, v);
  VX_STATS_PUT(drop_dummy_audio_packet_count);
  VX_STATS_PUT(drop_dummy_audio_packet_size_count);
  VX_STATS_PUT(recv_rtp_packet_bitrate);
  VX_STATS_PUT(max_delay);
}

void AccumulatedInBoundRtpStatsToJson(const AccumulatedInBoundRtpStats& r, Json::Value& v) {
  v["type"] = "accumulated_in_bound_rtp_stats";
  PutInBoundCounters(r, v);
}

namespace {

template <typename Record>
std::ostream& StreamInBoundCounters(std::ostream& out, const Record& r) {
  return out VX_STATS_LABEL(ssrc) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(recv_rtp_packet_count)
      VX_STATS_LABEL(recv_rtp_packet_size_count)
      VX_STATS_LABEL(lost_rtp_packet_count)
      VX_STATS_LABEL(drop_rtp_packet_count)
      VX_STATS_LABEL(drop_rtp_packet_size_count);
}

template <typename Record>
bool InboundTrouble(const Record& r) {
  return r.lost_rtp_packet_count != 0 || r.drop_rtp_packet_count != 0 ||
         r.drop_rtp_packet_size_count != 0;
}

}  // namespace

void ReportLatestInBoundRtpStats(const LatestInBoundRtpStats& r) {
  StreamInBoundCounters(VX_STATS_LINE(InboundTrouble(r) ? LS_WARNING : LS_INFO_FORCED), r)
      VX_STATS_LABEL(drop_dummy_audio_packet_count)
      VX_STATS_LABEL(drop_dummy_audio_packet_size_count)
      VX_STATS_LABEL(out_of_order_packet_count)
      VX_STATS_LABEL(out_of_order_packet_size_count)
      VX_STATS_LABEL(latest_rtp_sn)
      VX_STATS_LABEL(latest_rtp_timestamp)
      VX_STATS_LABEL(recv_rtp_packet_bitrate)
      VX_STATS_LABEL(max_delay);
}

void ReportAccumulatedInBoundRtpStats(const AccumulatedInBoundRtpStats& r) {
  StreamInBoundCounters(VX_STATS_LINE(InboundTrouble(r) ? LS_WARNING : LS_INFO), r)
      VX_STATS_LABEL(out_of_order_packet_count)
      VX_STATS_LABEL(out_of_order_packet_size_count)
      VX_STATS_LABEL(latest_rtp_sn)
      VX_STATS_LABEL(latest_rtp_timestamp);
}

void InitLatestOutBoundRtpStats(LatestOutBoundRtpStats& r) { r = LatestOutBoundRtpStats{}; }

void InitAccumulatedOutBoundRtpStats(AccumulatedOutBoundRtpStats& r) {
  r = AccumulatedOutBoundRtpStats{};
}

void InitLatestConsumerQueueStats(LatestConsumerQueueStats& r) {
  r = LatestConsumerQueueStats{};
  r.min_consumer_queue_size = kNoSample32;
}

void LatestOutBoundRtpStatsToJson(const LatestOutBoundRtpStats& r, Json::Value& v) {
  v["type"] = "latest_out_bound_rtp_stats";
  PutOutBoundCounters(r, v);
  VX_STATS_PUT(drop_dummy_audio_packet_count);
  VX_STATS_PUT(drop_dummy_audio_packet_size_count);
  VX_STATS_PUT(send_rtp_packet_bitrate);
}

void AccumulatedOutBoundRtpStatsToJson(const AccumulatedOutBoundRtpStats& r, Json::Value& v) {
  v["type"] = "accumulated_out_bound_rtp_stats";
  PutOutBoundCounters(r, v);
}

void LatestConsumerQueueToJson(const LatestConsumerQueueStats& r, Json::Value& v) {
  v["type"] = "latest_consumer_queue_stats";
  VX_STATS_PUT(idx);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(max_consumer_queue_size);
  VX_STATS_PUT(min_consumer_queue_size);
  stats_internal::Put(v, "avg_consumer_queue_size",
                      AverageOrNone(r.queue_size_sum, r.queue_sample_count, kNoSample32));
}

void ReportLatestOutBoundRtpStats(const LatestOutBoundRtpStats& r) {
  VX_STATS_LINE(LS_INFO_FORCED)
      VX_STATS_LABEL(ssrc) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(send_rtp_packet_count)
      VX_STATS_LABEL(send_rtp_packet_size_count)
      VX_STATS_LABEL(drop_dummy_audio_packet_count)
      VX_STATS_LABEL(drop_dummy_audio_packet_size_count)
      VX_STATS_LABEL(latest_rtp_sn)
      VX_STATS_LABEL(latest_rtp_timestamp)
      VX_STATS_LABEL(send_rtp_packet_bitrate);
}

void ReportAccumulatedOutBoundRtpStats(const AccumulatedOutBoundRtpStats& r) {
  VX_STATS_LINE(LS_INFO)
      VX_STATS_LABEL(ssrc) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(send_rtp_packet_count)
      VX_STATS_LABEL(send_rtp_packet_size_count)
      VX_STATS_LABEL(latest_rtp_sn)
      VX_STATS_LABEL(latest_rtp_timestamp);
}

void ReportLatestConsumerQueueStats(const LatestConsumerQueueStats& r) {
  VX_STATS_LINE(LS_INFO_FORCED)
      VX_STATS_LABEL(idx) VX_STATS_LABEL(duration_ms)
      << " max_cq_size = " << r.max_consumer_queue_size
      << " min_cq_size = " << r.min_consumer_queue_size
      << " avg_cq_size = " << r.avg_consumer_queue_size;
}

}  // namespace vxrtc
