// Total transport, transport line, TCP and WLAN categories of the statistics
// center, and the disconnect counter.
#include <string>

#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/statistics_center_inl.h"
#include "vxrtc/stats/stats_math.h"
#include "vxrtc/stats/stats_reporter.h"

namespace vxrtc {

namespace {

constexpr int32_t kTotalKey = 0;

enum class Direction { kUpload, kDownload, kNone };

// Adds one packet of `size` bytes to the period and accumulated records,
// and to the period's byte count of its direction.
template <typename Latest, typename Accumulated, typename Count>
void CountPacket(Latest& period, Accumulated& acc, Count count, uint32_t size,
                 Direction direction) {
  count(period, size);
  count(acc, size);
  if (direction == Direction::kUpload) period.upload_size_count += size;
  if (direction == Direction::kDownload) period.download_size_count += size;
}

const auto kSendRtp = [](auto& r, uint32_t size) {
  ++r.send_rtp_packet_count;
  r.send_rtp_packet_size_count += size;
};
const auto kRecvRtp = [](auto& r, uint32_t size) {
  ++r.recv_rtp_packet_count;
  r.recv_rtp_packet_size_count += size;
};
const auto kSendDtls = [](auto& r, uint32_t size) {
  ++r.send_dtls_packet_count;
  r.send_dtls_packet_size_count += size;
};
const auto kRecvDtls = [](auto& r, uint32_t size) {
  ++r.recv_dtls_packet_count;
  r.recv_dtls_packet_size_count += size;
};
const auto kUnexpectedRtp = [](auto& r, uint32_t size) {
  ++r.unexpected_rtp_packet_count;
  r.unexpected_rtp_packet_size_count += size;
};
const auto kSendStun = [](auto& r, uint32_t size) {
  ++r.send_stun_packet_count;
  r.send_stun_packet_size_count += size;
};
const auto kRecvStun = [](auto& r, uint32_t size) {
  ++r.recv_stun_packet_count;
  r.recv_stun_packet_size_count += size;
};
const auto kDisconnect = [](auto& r, uint32_t) { ++r.disconnect_count; };

// The four bitrates of a total or line period or window record.
template <typename Record>
void FillTransportBitrates(Record& r) {
  r.send_rtp_packet_bitrate = CalculateKbitrate(r.send_rtp_packet_size_count, r.duration_ms);
  r.recv_rtp_packet_bitrate = CalculateKbitrate(r.recv_rtp_packet_size_count, r.duration_ms);
  r.upload_bitrate = CalculateKbitrate(r.upload_size_count, r.duration_ms);
  r.download_bitrate = CalculateKbitrate(r.download_size_count, r.duration_ms);
}

// Folds the counters the total and the line records share.
template <typename Record>
void AddSharedTransportCounters(Record& w, const Record& p) {
  w.send_rtp_packet_count += p.send_rtp_packet_count;
  w.send_rtp_packet_size_count += p.send_rtp_packet_size_count;
  w.recv_rtp_packet_count += p.recv_rtp_packet_count;
  w.recv_rtp_packet_size_count += p.recv_rtp_packet_size_count;
  w.send_dtls_packet_count += p.send_dtls_packet_count;
  w.send_dtls_packet_size_count += p.send_dtls_packet_size_count;
  w.recv_dtls_packet_count += p.recv_dtls_packet_count;
  w.recv_dtls_packet_size_count += p.recv_dtls_packet_size_count;
  w.upload_size_count += p.upload_size_count;
  w.download_size_count += p.download_size_count;
}

}  // namespace

LatestTotalTransportStats& StatiscsCenter::TotalPeriod() {
  return total_transport_.period[kTotalKey];
}

AccumulatedTotalTransportStats& StatiscsCenter::TotalAccumulated() {
  return total_transport_.accumulated[kTotalKey];
}

void StatiscsCenter::OnSendRtpPacket(uint32_t size, int32_t line) {
  PostEvent(__func__, [this, size, line] {
    EnsureTotalTransportStatsExist();
    CountPacket(TotalPeriod(), TotalAccumulated(), kSendRtp, size, Direction::kUpload);
    EnsureTransportStatsExist(line);
    CountPacket(transport_.period[line], transport_.accumulated[line], kSendRtp, size,
                Direction::kUpload);
  });
}

void StatiscsCenter::OnRecvRtpPacket(uint32_t size, int32_t line) {
  PostEvent(__func__, [this, size, line] {
    EnsureTotalTransportStatsExist();
    CountPacket(TotalPeriod(), TotalAccumulated(), kRecvRtp, size, Direction::kDownload);
    EnsureTransportStatsExist(line);
    CountPacket(transport_.period[line], transport_.accumulated[line], kRecvRtp, size,
                Direction::kDownload);
  });
}

void StatiscsCenter::OnLogTcpInfo(uint32_t bytes_sent, uint32_t bytes_retransmitted,
                                  uint32_t bytes_in_flight, uint32_t cwnd, uint32_t rtt_us,
                                  int32_t line) {
  PostEvent(__func__, [this, bytes_sent, bytes_retransmitted, bytes_in_flight, cwnd, rtt_us, line] {
    EnsureTcpInfoStatusExist(line);
    LatestTcpInfoStats& r = tcp_info_.period[line];
    ++r.sample_count;
    r.bytes_sent += bytes_sent;
    r.bytes_retrans += bytes_retransmitted;
    KeepMax<uint64_t>(r.max_bytes_in_flight, bytes_in_flight);
    KeepMax<uint64_t>(r.max_cwnd, cwnd);
    KeepMin<uint64_t>(r.min_cwnd, cwnd);
    r.cwnd_sum += cwnd;
    KeepMax<uint64_t>(r.max_rtt_us, rtt_us);
    KeepMin<uint64_t>(r.min_rtt_us, rtt_us);
    r.rtt_us_sum += rtt_us;
  });
}

void StatiscsCenter::OnUnexpectRtpPacket(uint32_t size) {
  PostEvent(__func__, [this, size] {
    EnsureTotalTransportStatsExist();
    CountPacket(TotalPeriod(), TotalAccumulated(), kUnexpectedRtp, size, Direction::kDownload);
  });
}

void StatiscsCenter::OnSendStunPacket(uint32_t size) {
  PostEvent(__func__, [this, size] {
    EnsureTotalTransportStatsExist();
    CountPacket(TotalPeriod(), TotalAccumulated(), kSendStun, size, Direction::kUpload);
  });
}

void StatiscsCenter::OnRecvStunPacket(uint32_t size) {
  PostEvent(__func__, [this, size] {
    EnsureTotalTransportStatsExist();
    CountPacket(TotalPeriod(), TotalAccumulated(), kRecvStun, size, Direction::kDownload);
  });
}

void StatiscsCenter::OnSendDtlsPacket(uint32_t size, int32_t line) {
  PostEvent(__func__, [this, size, line] {
    EnsureTotalTransportStatsExist();
    CountPacket(TotalPeriod(), TotalAccumulated(), kSendDtls, size, Direction::kUpload);
    EnsureTransportStatsExist(line);
    CountPacket(transport_.period[line], transport_.accumulated[line], kSendDtls, size,
                Direction::kUpload);
  });
}

void StatiscsCenter::OnRecvDtlsPacket(uint32_t size, int32_t line) {
  PostEvent(__func__, [this, size, line] {
    EnsureTotalTransportStatsExist();
    CountPacket(TotalPeriod(), TotalAccumulated(), kRecvDtls, size, Direction::kDownload);
    EnsureTransportStatsExist(line);
    CountPacket(transport_.period[line], transport_.accumulated[line], kRecvDtls, size,
                Direction::kDownload);
  });
}

void StatiscsCenter::OnDisconnect() {
  PostEvent(__func__, [this] {
    EnsureTotalTransportStatsExist();
    CountPacket(TotalPeriod(), TotalAccumulated(), kDisconnect, 0, Direction::kNone);
  });
}

void StatiscsCenter::OnLogWlanInfo(uint64_t FailedCount, uint64_t RetryCount,
                                   uint64_t MaxTXLifetimeExceededCount,
                                   uint64_t TransmittedFragmentCount, uint64_t RTSSuccessCount,
                                   uint64_t RTSFailureCount, uint64_t ACKFailureCount,
                                   uint64_t MaxRXLifetimeExceededCount, uint64_t FCSErrorCount,
                                   char* interface_name) {
  // The caller's buffer need not outlive the call.
  std::string name = interface_name != nullptr ? std::string(interface_name) : std::string();
  PostEvent(__func__, [=, name = std::move(name)] {
    EnsureWlanInfoStatusExist(name);
    LatestWlanInfoStats& r = wlan_info_.period[name];
    r.FailedCount += FailedCount;
    r.RetryCount += RetryCount;
    r.MaxTXLifetimeExceededCount += MaxTXLifetimeExceededCount;
    r.TransmittedFragmentCount += TransmittedFragmentCount;
    r.RTSSuccessCount += RTSSuccessCount;
    r.RTSFailureCount += RTSFailureCount;
    r.ACKFailureCount += ACKFailureCount;
    r.MaxRXLifetimeExceededCount += MaxRXLifetimeExceededCount;
    r.FCSErrorCount += FCSErrorCount;
  });
}

// Total transport.

bool StatiscsCenter::EnsureTotalTransportStatsExist() {
  total_transport_.Ensure(kTotalKey, total_transport_watch_);
  return true;
}

bool StatiscsCenter::GenerateTotalTransportStats(Json::Value& document) {
  // Nothing is written before the first total event.
  GenerateCategory(document, total_transport_, total_transport_watch_,
                   &StatiscsCenter::AddAndReportLatestTotalTransportStats,
                   &StatiscsCenter::CalculateLatestTotalTransportStats);
  return true;
}

bool StatiscsCenter::AddAndReportLatestTotalTransportStats(LatestTotalTransportStats& w,
                                                           const LatestTotalTransportStats& p) {
  AddSharedTransportCounters(w, p);
  w.lost_recv_rtp_packet_count += p.lost_recv_rtp_packet_count;
  w.unexpected_rtp_packet_count += p.unexpected_rtp_packet_count;
  w.unexpected_rtp_packet_size_count += p.unexpected_rtp_packet_size_count;
  w.send_stun_packet_count += p.send_stun_packet_count;
  w.send_stun_packet_size_count += p.send_stun_packet_size_count;
  w.recv_stun_packet_count += p.recv_stun_packet_count;
  w.recv_stun_packet_size_count += p.recv_stun_packet_size_count;
  w.disconnect_count += p.disconnect_count;
  if (AddDuration(w, p)) {
    FillTransportBitrates(w);
    ReportLatestTotalTransportStats(w);
    InitLatestTotalTransportStats(w);
  }
  return true;
}

bool StatiscsCenter::CalculateLatestTotalTransportStats(LatestTotalTransportStats& r) {
  FillTransportBitrates(r);
  return true;
}

// Transport lines.

bool StatiscsCenter::EnsureTransportStatsExist(int32_t line) {
  transport_.Ensure(line, transport_watches_);
  return true;
}

bool StatiscsCenter::GenerateTransportStats(Json::Value& document) {
  GenerateCategory(document, transport_, transport_watches_,
                   &StatiscsCenter::AddAndReportLatestTransportStats,
                   &StatiscsCenter::CalculateLatestTransportStats);
  return true;
}

bool StatiscsCenter::AddAndReportLatestTransportStats(LatestTransportStats& w,
                                                      const LatestTransportStats& p) {
  w.idx = p.idx;
  AddSharedTransportCounters(w, p);
  if (AddDuration(w, p)) {
    FillTransportBitrates(w);
    ReportLatestTransportStats(w);
    InitLatestTransportStats(w);
  }
  return true;
}

bool StatiscsCenter::CalculateLatestTransportStats(LatestTransportStats& r) {
  FillTransportBitrates(r);
  return true;
}

// TCP information.

bool StatiscsCenter::EnsureTcpInfoStatusExist(int32_t line) {
  tcp_info_.Ensure(line, tcp_info_watches_);
  return true;
}

bool StatiscsCenter::GenerateTcpInfoStats(Json::Value& document) {
  GenerateCategory(document, tcp_info_, tcp_info_watches_,
                   &StatiscsCenter::AddAndReportLatestTcpInfoStats, nullptr);
  return true;
}

bool StatiscsCenter::AddAndReportLatestTcpInfoStats(LatestTcpInfoStats& w,
                                                    const LatestTcpInfoStats& p) {
  w.idx = p.idx;
  w.sample_count += p.sample_count;
  w.bytes_sent += p.bytes_sent;
  w.bytes_retrans += p.bytes_retrans;
  w.cwnd_sum += p.cwnd_sum;
  w.rtt_us_sum += p.rtt_us_sum;
  KeepMax(w.max_bytes_in_flight, p.max_bytes_in_flight);
  KeepMax(w.max_cwnd, p.max_cwnd);
  KeepMin(w.min_cwnd, p.min_cwnd);
  KeepMax(w.max_rtt_us, p.max_rtt_us);
  KeepMin(w.min_rtt_us, p.min_rtt_us);
  if (AddDuration(w, p)) InitLatestTcpInfoStats(w);
  return true;
}

// WLAN information.

bool StatiscsCenter::EnsureWlanInfoStatusExist(const std::string& name) {
  wlan_info_.Ensure(name, wlan_info_watches_);
  return true;
}

bool StatiscsCenter::GenerateWlanInfoStats(Json::Value& document) {
  GenerateCategory(document, wlan_info_, wlan_info_watches_,
                   &StatiscsCenter::AddAndReportLatestWlanInfoStats, nullptr);
  return true;
}

bool StatiscsCenter::AddAndReportLatestWlanInfoStats(LatestWlanInfoStats& w,
                                                     const LatestWlanInfoStats& p) {
  w.interface_name = p.interface_name;
  w.FailedCount += p.FailedCount;
  w.RetryCount += p.RetryCount;
  w.MaxTXLifetimeExceededCount += p.MaxTXLifetimeExceededCount;
  w.TransmittedFragmentCount += p.TransmittedFragmentCount;
  w.RTSSuccessCount += p.RTSSuccessCount;
  w.RTSFailureCount += p.RTSFailureCount;
  w.ACKFailureCount += p.ACKFailureCount;
  w.MaxRXLifetimeExceededCount += p.MaxRXLifetimeExceededCount;
  w.FCSErrorCount += p.FCSErrorCount;
  if (AddDuration(w, p)) InitLatestWlanInfoStats(w);
  return true;
}

}  // namespace vxrtc
