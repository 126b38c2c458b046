// Inbound RTP, outbound RTP and consumer-queue categories of the statistics
// center.
#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/statistics_center_inl.h"
#include "vxrtc/stats/stats_math.h"
#include "vxrtc/stats/stats_reporter.h"
#include "vxrtc/stats/stats_reporter_internal.h"

namespace vxrtc {

// Inbound RTP.

void StatiscsCenter::OnRecvRtpPacket(uint32_t ssrc, uint32_t sequence_number,
                                     uint32_t rtp_timestamp, uint32_t size) {
  PostEvent(__func__, [this, ssrc, sequence_number, rtp_timestamp, size] {
    EnsureTotalTransportStatsExist();
    EnsureInBoundRtpStatsExist(ssrc);
    LatestInBoundRtpStats& period = inbound_rtp_.period[ssrc];
    AccumulatedInBoundRtpStats& acc = inbound_rtp_.accumulated[ssrc];
    ++period.recv_rtp_packet_count;
    ++acc.recv_rtp_packet_count;
    period.recv_rtp_packet_size_count += size;
    acc.recv_rtp_packet_size_count += size;
    period.latest_rtp_sn = acc.latest_rtp_sn = sequence_number;
    period.latest_rtp_timestamp = acc.latest_rtp_timestamp = rtp_timestamp;
  });
}

void StatiscsCenter::OnLostRtpPacket(uint32_t ssrc, uint32_t count) {
  PostEvent(__func__, [this, ssrc, count] {
    EnsureTotalTransportStatsExist();
    EnsureInBoundRtpStatsExist(ssrc);
    inbound_rtp_.period[ssrc].lost_rtp_packet_count += count;
    inbound_rtp_.accumulated[ssrc].lost_rtp_packet_count += count;
    TotalPeriod().lost_recv_rtp_packet_count += count;
    TotalAccumulated().lost_recv_rtp_packet_count += count;
  });
}

void StatiscsCenter::OnDropRtpPacket(uint32_t ssrc, uint32_t size) {
  PostEvent(__func__, [this, ssrc, size] {
    EnsureInBoundRtpStatsExist(ssrc);
    LatestInBoundRtpStats& period = inbound_rtp_.period[ssrc];
    AccumulatedInBoundRtpStats& acc = inbound_rtp_.accumulated[ssrc];
    ++period.drop_rtp_packet_count;
    ++acc.drop_rtp_packet_count;
    period.drop_rtp_packet_size_count += size;
    acc.drop_rtp_packet_size_count += size;
  });
}

void StatiscsCenter::OnRecvDropDummyAudioPacket(uint32_t ssrc, uint32_t size) {
  PostEvent(__func__, [this, ssrc, size] {
    EnsureInBoundRtpStatsExist(ssrc);
    LatestInBoundRtpStats& period = inbound_rtp_.period[ssrc];
    ++period.drop_dummy_audio_packet_count;
    period.drop_dummy_audio_packet_size_count += size;
  });
}

void StatiscsCenter::OnMaxDelay(uint32_t ssrc, uint32_t delay_ms) {
  PostEvent(__func__, [this, ssrc, delay_ms] {
    EnsureInBoundRtpStatsExist(ssrc);
    KeepMax(inbound_rtp_.period[ssrc].max_delay, delay_ms);
  });
}

bool StatiscsCenter::EnsureInBoundRtpStatsExist(uint32_t ssrc) {
  inbound_rtp_.Ensure(ssrc, rtp_watches_);
  return true;
}

bool StatiscsCenter::GenerateInBoundRtpStats(Json::Value& document) {
  GenerateCategory(document, inbound_rtp_, rtp_watches_,
                   &StatiscsCenter::AddAndReportLatestInBoundRtpStats,
                   &StatiscsCenter::CalculateLatestInBoundRtpStats);
  return true;
}

bool StatiscsCenter::AddAndReportLatestInBoundRtpStats(LatestInBoundRtpStats& w,
                                                       const LatestInBoundRtpStats& p) {
  w.ssrc = p.ssrc;
  w.recv_rtp_packet_count += p.recv_rtp_packet_count;
  w.recv_rtp_packet_size_count += p.recv_rtp_packet_size_count;
  w.lost_rtp_packet_count += p.lost_rtp_packet_count;
  w.drop_rtp_packet_count += p.drop_rtp_packet_count;
  w.drop_rtp_packet_size_count += p.drop_rtp_packet_size_count;
  w.drop_dummy_audio_packet_count += p.drop_dummy_audio_packet_count;
  w.drop_dummy_audio_packet_size_count += p.drop_dummy_audio_packet_size_count;
  w.out_of_order_packet_count += p.out_of_order_packet_count;
  w.out_of_order_packet_size_count += p.out_of_order_packet_size_count;
  KeepMax(w.max_delay, p.max_delay);
  // The system has never logged this window.
  if (AddDuration(w, p)) InitLatestInBoundRtpStats(w);
  return true;
}

bool StatiscsCenter::CalculateLatestInBoundRtpStats(LatestInBoundRtpStats& r) {
  r.recv_rtp_packet_bitrate = CalculateKbitrate(r.recv_rtp_packet_size_count, r.duration_ms);
  return true;
}

// Outbound RTP.

void StatiscsCenter::OnSendRtpPacket(uint32_t ssrc, uint32_t sequence_number,
                                     uint32_t rtp_timestamp, uint32_t size) {
  PostEvent(__func__, [this, ssrc, sequence_number, rtp_timestamp, size] {
    EnsureOutBoundRtpStatsExist(ssrc);
    LatestOutBoundRtpStats& period = outbound_rtp_.period[ssrc];
    AccumulatedOutBoundRtpStats& acc = outbound_rtp_.accumulated[ssrc];
    ++period.send_rtp_packet_count;
    ++acc.send_rtp_packet_count;
    period.send_rtp_packet_size_count += size;
    acc.send_rtp_packet_size_count += size;
    period.latest_rtp_sn = acc.latest_rtp_sn = sequence_number;
    period.latest_rtp_timestamp = acc.latest_rtp_timestamp = rtp_timestamp;
  });
}

void StatiscsCenter::OnDropDummyAudioPacket(uint32_t ssrc, uint32_t size) {
  PostEvent(__func__, [this, ssrc, size] {
    EnsureOutBoundRtpStatsExist(ssrc);
    LatestOutBoundRtpStats& period = outbound_rtp_.period[ssrc];
    ++period.drop_dummy_audio_packet_count;
    period.drop_dummy_audio_packet_size_count += size;
  });
}

bool StatiscsCenter::EnsureOutBoundRtpStatsExist(uint32_t ssrc) {
  outbound_rtp_.Ensure(ssrc, rtp_watches_);
  return true;
}

bool StatiscsCenter::GenerateOutBoundRtpStats(Json::Value& document) {
  GenerateCategory(document, outbound_rtp_, rtp_watches_,
                   &StatiscsCenter::AddAndReportLatestOutBoundRtpStats,
                   &StatiscsCenter::CalculateLatestOutBoundRtpStats);
  return true;
}

bool StatiscsCenter::AddAndReportLatestOutBoundRtpStats(LatestOutBoundRtpStats& w,
                                                        const LatestOutBoundRtpStats& p) {
  w.ssrc = p.ssrc;
  w.send_rtp_packet_count += p.send_rtp_packet_count;
  w.send_rtp_packet_size_count += p.send_rtp_packet_size_count;
  w.drop_dummy_audio_packet_count += p.drop_dummy_audio_packet_count;
  w.drop_dummy_audio_packet_size_count += p.drop_dummy_audio_packet_size_count;
  if (AddDuration(w, p)) InitLatestOutBoundRtpStats(w);
  return true;
}

bool StatiscsCenter::CalculateLatestOutBoundRtpStats(LatestOutBoundRtpStats& r) {
  r.send_rtp_packet_bitrate = CalculateKbitrate(r.send_rtp_packet_size_count, r.duration_ms);
  return true;
}

// Consumer queues.

void StatiscsCenter::OnTraceConsumerQSize(uint32_t idx, uint32_t size) {
  PostEvent(__func__, [this, idx, size] {
    EnsureConsumerQueueStatsExist(idx);
    LatestConsumerQueueStats& period = consumer_queue_.period[idx];
    period.queue_size_sum += size;
    ++period.queue_sample_count;
    KeepMax(period.max_consumer_queue_size, size);
    KeepMin(period.min_consumer_queue_size, size);
  });
}

bool StatiscsCenter::EnsureConsumerQueueStatsExist(uint32_t idx) {
  consumer_queue_.Ensure(idx, consumer_queue_watches_);
  return true;
}

bool StatiscsCenter::GenerateConsumerQueueStats(Json::Value& document) {
  GenerateCategory(document, consumer_queue_, consumer_queue_watches_,
                   &StatiscsCenter::AddAndReportLatestConsumerQueueStats, nullptr);
  return true;
}

bool StatiscsCenter::AddAndReportLatestConsumerQueueStats(LatestConsumerQueueStats& w,
                                                          const LatestConsumerQueueStats& p) {
  w.idx = p.idx;
  w.queue_size_sum += p.queue_size_sum;
  w.queue_sample_count += p.queue_sample_count;
  KeepMax(w.max_consumer_queue_size, p.max_consumer_queue_size);
  KeepMin(w.min_consumer_queue_size, p.min_consumer_queue_size);
  if (AddDuration(w, p)) {
    w.avg_consumer_queue_size = stats_internal::AverageOrNone(
        w.queue_size_sum, w.queue_sample_count, stats_internal::kNoSample32);
    InitLatestConsumerQueueStats(w);
  }
  return true;
}

}  // namespace vxrtc
