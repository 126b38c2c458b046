#include "vxrtc/stats/stats_reporter.h"
#include "vxrtc/stats/stats_reporter_internal.h"

namespace vxrtc {

using stats_internal::AverageOrNone;
using stats_internal::kNoSample64;
using vx_utility::LS_INFO;
using vx_utility::LS_WARNING;

void InitLatestTotalTransportStats(LatestTotalTransportStats& r) {
  r = LatestTotalTransportStats{};
}

void InitAccumulatedTotalTransportStats(AccumulatedTotalTransportStats& r) {
  r = AccumulatedTotalTransportStats{};
}

void InitLatestTransportStats(LatestTransportStats& r) { r = LatestTransportStats{}; }

void InitAccumulatedTransportStats(AccumulatedTransportStats& r) {
  r = AccumulatedTransportStats{};
}

void InitLatestTcpInfoStats(LatestTcpInfoStats& r) {
  r = LatestTcpInfoStats{};
  r.min_cwnd = kNoSample64;
  r.min_rtt_us = kNoSample64;
}

void InitLatestWlanInfoStats(LatestWlanInfoStats& r) { r = LatestWlanInfoStats{}; }

namespace {

// The seventeen keys the total period and accumulated records share.
template <typename Record>
void PutTotalCounters(const Record& r, Json::Value& v) {
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(send_rtp_packet_count);
  VX_STATS_PUT(send_rtp_packet_size_count);
  VX_STATS_PUT(recv_rtp_packet_count);
  VX_STATS_PUT(recv_rtp_packet_size_count);
  VX_STATS_PUT(lost_recv_rtp_packet_count);
  VX_STATS_PUT(unexpected_rtp_packet_count);
  VX_STATS_PUT(unexpected_rtp_packet_size_count);
  VX_STATS_PUT(send_stun_packet_count);
  VX_STATS_PUT(send_stun_packet_size_count);
  VX_STATS_PUT(recv_stun_packet_count);
  VX_STATS_PUT(recv_stun_packet_size_count);
  VX_STATS_PUT(send_dtls_packet_count);
  VX_STATS_PUT(send_dtls_packet_size_count);
  VX_STATS_PUT(recv_dtls_packet_count);
  VX_STATS_PUT(recv_dtls_packet_size_count);
  VX_STATS_PUT(disconnect_count);
}

// The ten keys the line period and accumulated records share.
template <typename Record>
void PutLineCounters(const Record& r, Json::Value& v) {
  VX_STATS_PUT(idx);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(send_rtp_packet_count);
  VX_STATS_PUT(send_rtp_packet_size_count);
  VX_STATS_PUT(recv_rtp_packet_count);
  VX_STATS_PUT(recv_rtp_packet_size_count);
  VX_STATS_PUT(send_dtls_packet_count);
  VX_STATS_PUT(send_dtls_packet_size_count);
  VX_STATS_PUT(recv_dtls_packet_count);
  VX_STATS_PUT(recv_dtls_packet_size_count);
}

template <typename Record>
std::ostream& StreamTotalCounters(std::ostream& out, const Record& r) {
  return out VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(send_rtp_packet_count)
      VX_STATS_LABEL(send_rtp_packet_size_count)
      VX_STATS_LABEL(recv_rtp_packet_count)
      VX_STATS_LABEL(recv_rtp_packet_size_count)
      VX_STATS_LABEL(lost_recv_rtp_packet_count)
      VX_STATS_LABEL(unexpected_rtp_packet_count)
      VX_STATS_LABEL(unexpected_rtp_packet_size_count)
      VX_STATS_LABEL(send_stun_packet_count)
      VX_STATS_LABEL(send_stun_packet_size_count)
      VX_STATS_LABEL(recv_stun_packet_count)
      VX_STATS_LABEL(recv_stun_packet_size_count)
      VX_STATS_LABEL(send_dtls_packet_count)
      VX_STATS_LABEL(send_dtls_packet_size_count)
      VX_STATS_LABEL(recv_dtls_packet_count)
      VX_STATS_LABEL(recv_dtls_packet_size_count)
      VX_STATS_LABEL(disconnect_count);
}

template <typename Record>
std::ostream& StreamLineCounters(std::ostream& out, const Record& r) {
  return out VX_STATS_LABEL(idx) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(send_rtp_packet_count)
      VX_STATS_LABEL(send_rtp_packet_size_count)
      VX_STATS_LABEL(recv_rtp_packet_count)
      VX_STATS_LABEL(recv_rtp_packet_size_count)
      VX_STATS_LABEL(send_dtls_packet_count)
      VX_STATS_LABEL(send_dtls_packet_size_count)
      VX_STATS_LABEL(recv_dtls_packet_count)
      VX_STATS_LABEL(recv_dtls_packet_size_count);
}

// The bitrates and byte counts that follow the counters in the period
// records of both transport categories.
template <typename Record>
void PutRates(const Record& r, Json::Value& v) {
  VX_STATS_PUT(send_rtp_packet_bitrate);
  VX_STATS_PUT(recv_rtp_packet_bitrate);
  VX_STATS_PUT(upload_size_count);
  VX_STATS_PUT(download_size_count);
  VX_STATS_PUT(upload_bitrate);
  VX_STATS_PUT(download_bitrate);
}

template <typename Record>
std::ostream& StreamRates(std::ostream& out, const Record& r) {
  return out VX_STATS_LABEL(send_rtp_packet_bitrate)
      VX_STATS_LABEL(recv_rtp_packet_bitrate)
      VX_STATS_LABEL(upload_size_count)
      VX_STATS_LABEL(download_size_count)
      VX_STATS_LABEL(upload_bitrate)
      VX_STATS_LABEL(download_bitrate);
}

template <typename Record>
vx_utility::LoggingSeverity TotalSeverity(const Record& r) {
  return r.lost_recv_rtp_packet_count != 0 ? LS_WARNING : LS_INFO;
}

uint64_t AverageCwnd(const LatestTcpInfoStats& r) {
  return AverageOrNone(r.cwnd_sum, r.sample_count, kNoSample64);
}

uint64_t AverageRtt(const LatestTcpInfoStats& r) {
  return AverageOrNone(r.rtt_us_sum, r.sample_count, kNoSample64);
}

}  // namespace

void LatestTotalTransportStatsToJson(const LatestTotalTransportStats& r, Json::Value& v) {
  v["type"] = "latest_total_transport_stats";
  PutTotalCounters(r, v);
  PutRates(r, v);
}

void AccumulatedTotalTransportStatsToJson(const AccumulatedTotalTransportStats& r, Json::Value& v) {
  v["type"] = "accumulated_total_transport_stats";
  PutTotalCounters(r, v);
}

void LatestTransportStatsToJson(const LatestTransportStats& r, Json::Value& v) {
  v["type"] = "latest_transport_stats";
  PutLineCounters(r, v);
  PutRates(r, v);
}

void AccumulatedTransportStatsToJson(const AccumulatedTransportStats& r, Json::Value& v) {
  v["type"] = "accumulated_transport_stats";
  PutLineCounters(r, v);
}

void LatestTcpInfoStatsToJson(const LatestTcpInfoStats& r, Json::Value& v) {
  v["type"] = "latest_tcpinfo_stats";
  VX_STATS_PUT(idx);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(bytes_sent);
  VX_STATS_PUT(bytes_retrans);
  VX_STATS_PUT(max_bytes_in_flight);
  VX_STATS_PUT(max_cwnd);
  VX_STATS_PUT(min_cwnd);
  stats_internal::Put(v, "avg_cwnd", AverageCwnd(r));
  VX_STATS_PUT(max_rtt_us);
  VX_STATS_PUT(min_rtt_us);
  stats_internal::Put(v, "avg_rtt_us", AverageRtt(r));
}

void LatestWlanInfoStatsToJson(const LatestWlanInfoStats& r, Json::Value& v) {
  v["type"] = "latest_wlaninfo_stats";
  VX_STATS_PUT(interface_name);
  VX_STATS_PUT(duration_ms);
  VX_STATS_PUT(FailedCount);
  VX_STATS_PUT(RetryCount);
  VX_STATS_PUT(MaxTXLifetimeExceededCount);
  VX_STATS_PUT(TransmittedFragmentCount);
  VX_STATS_PUT(RTSSuccessCount);
  VX_STATS_PUT(RTSFailureCount);
  VX_STATS_PUT(ACKFailureCount);
  VX_STATS_PUT(MaxRXLifetimeExceededCount);
  VX_STATS_PUT(FCSErrorCount);
}

void ReportLatestTotalTransportStats(const LatestTotalTransportStats& r) {
  StreamRates(StreamTotalCounters(VX_STATS_LINE(TotalSeverity(r)), r), r);
}

void ReportAccumulatedTotalTransportStats(const AccumulatedTotalTransportStats& r) {
  StreamTotalCounters(VX_STATS_LINE(TotalSeverity(r)), r);
}

void ReportLatestTransportStats(const LatestTransportStats& r) {
  StreamRates(StreamLineCounters(VX_STATS_LINE(LS_INFO), r), r);
}

void ReportAccumulatedTransportStats(const AccumulatedTransportStats& r) {
  StreamLineCounters(VX_STATS_LINE(LS_INFO), r);
}

void ReportLatestTcpInfoStats(const LatestTcpInfoStats& r) {
  VX_STATS_LINE(LS_INFO)
      VX_STATS_LABEL(idx) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(bytes_sent)
      << " bytes_retransmit = " << r.bytes_retrans
      VX_STATS_LABEL(max_cwnd) VX_STATS_LABEL(min_cwnd)
      << " avg_cwnd = " << AverageCwnd(r)
      << " max_inflight = " << r.max_bytes_in_flight
      VX_STATS_LABEL(max_rtt_us) VX_STATS_LABEL(min_rtt_us)
      << " avg_rtt_us = " << AverageRtt(r);
}

void ReportLatestWlanInfoStats(const LatestWlanInfoStats& r) {
  VX_STATS_LINE(LS_INFO)
      VX_STATS_LABEL(interface_name) VX_STATS_LABEL(duration_ms)
      VX_STATS_LABEL(FailedCount)
      VX_STATS_LABEL(RetryCount)
      VX_STATS_LABEL(MaxTXLifetimeExceededCount)
      VX_STATS_LABEL(TransmittedFragmentCount)
      VX_STATS_LABEL(RTSSuccessCount)
      VX_STATS_LABEL(RTSFailureCount)
      VX_STATS_LABEL(ACKFailureCount)
      VX_STATS_LABEL(MaxRXLifetimeExceededCount)
      VX_STATS_LABEL(FCSErrorCount);
}

}  // namespace vxrtc
