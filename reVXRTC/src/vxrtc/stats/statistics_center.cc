#include "vxrtc/stats/statistics_center.h"

#include <algorithm>

#include "vxrtc/stats/statistics_center_inl.h"
#include "vxrtc/stats/stats_reporter.h"
#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

constexpr unsigned int kWorkerIdlePollMs = 1;
constexpr unsigned int kReportLoopSleepMs = 10;
constexpr unsigned int kWorkerBatchDelayMs = 100;
constexpr int64_t kDefaultUpdateDurationMs = 1000;

}  // namespace

StatiscsCenter::StatiscsCenter()
    : local_video_({InitLatestLocalVideoTrackStats, LatestLocalVideoTrackStatsToJson,
                    &LatestLocalVideoTrackStats::ssrc, InitAccumulatedLocalVideoTrackStats,
                    AccumulatedLocalVideoTrackStatsToJson, &AccumulatedLocalVideoTrackStats::ssrc}),
      local_audio_({InitLatestLocalAudioTrackStats, LatestLocalAudioTrackStatsToJson,
                    &LatestLocalAudioTrackStats::ssrc, InitAccumulatedLocalAudioTrackStats,
                    AccumulatedLocalAudioTrackStatsToJson, &AccumulatedLocalAudioTrackStats::ssrc}),
      remote_video_({InitLatestRemoteVideoTrackStats, LatestRemoteVideoTrackStatsToJson,
                     &LatestRemoteVideoTrackStats::ssrc, InitAccumulatedRemoteVideoTrackStats,
                     AccumulatedRemoteVideoTrackStatsToJson,
                     &AccumulatedRemoteVideoTrackStats::ssrc}),
      remote_audio_({InitLatestRemoteAudioTrackStats, LatestRemoteAudioTrackStatsToJson,
                     &LatestRemoteAudioTrackStats::ssrc, InitAccumulatedRemoteAudioTrackStats,
                     AccumulatedRemoteAudioTrackStatsToJson,
                     &AccumulatedRemoteAudioTrackStats::ssrc}),
      inbound_rtp_({InitLatestInBoundRtpStats, LatestInBoundRtpStatsToJson,
                    &LatestInBoundRtpStats::ssrc, InitAccumulatedInBoundRtpStats,
                    AccumulatedInBoundRtpStatsToJson, &AccumulatedInBoundRtpStats::ssrc}),
      outbound_rtp_({InitLatestOutBoundRtpStats, LatestOutBoundRtpStatsToJson,
                     &LatestOutBoundRtpStats::ssrc, InitAccumulatedOutBoundRtpStats,
                     AccumulatedOutBoundRtpStatsToJson, &AccumulatedOutBoundRtpStats::ssrc}),
      consumer_queue_({InitLatestConsumerQueueStats, LatestConsumerQueueToJson,
                       &LatestConsumerQueueStats::idx, nullptr, nullptr, nullptr}),
      total_transport_({InitLatestTotalTransportStats, LatestTotalTransportStatsToJson, nullptr,
                        InitAccumulatedTotalTransportStats, AccumulatedTotalTransportStatsToJson,
                        nullptr}),
      transport_({InitLatestTransportStats, LatestTransportStatsToJson, &LatestTransportStats::idx,
                  InitAccumulatedTransportStats, AccumulatedTransportStatsToJson,
                  &AccumulatedTransportStats::idx}),
      tcp_info_({InitLatestTcpInfoStats, LatestTcpInfoStatsToJson, &LatestTcpInfoStats::idx,
                 nullptr, nullptr, nullptr}),
      wlan_info_({InitLatestWlanInfoStats, LatestWlanInfoStatsToJson,
                  &LatestWlanInfoStats::interface_name, nullptr, nullptr, nullptr}) {}

StatiscsCenter::~StatiscsCenter() { Finalize(); }

bool StatiscsCenter::Initialize(StatiscsCenterObserver* observer) {
  Finalize();
  // The report loop delivers without a check.
  if (observer == nullptr) {
    VX_LOG(LS_ERROR) << "observer is null";
    return false;
  }
  observer_ = observer;
  period_watch_.Restart();
  task_handler_.SetName("StatsTasks");
  // Counting tasks only need to run before the next report.
  task_handler_.SetBatchDelay(kWorkerBatchDelayMs);
  if (!task_handler_.Initialize(nullptr, kWorkerIdlePollMs)) {
    VX_LOG(LS_ERROR) << "failed in task_handler_.Initialize";
    Finalize();
    return false;
  }
  update_watch_.Restart();
  thread_.SetName("StatsCenter");
  if (!thread_.Start(this)) {
    VX_LOG(LS_ERROR) << "failed in thread_.Start";
    Finalize();
    return false;
  }
  inited_.store(true, std::memory_order_release);
  return true;
}

bool StatiscsCenter::Finalize() {
  inited_.store(false, std::memory_order_release);
  thread_.Stop();
  task_handler_.Finalize();
  // Tasks discarded with the queue never ran their own count-down. A
  // producer refused during this call may still take its one back, leaving
  // the count at most one per such producer too low: the queue can then
  // fill by those few cells, where a push yields until the worker takes one.
  queued_tasks_.store(0, std::memory_order_release);
  stop_requested_.store(false, std::memory_order_release);
  update_duration_ms_.store(kDefaultUpdateDurationMs, std::memory_order_release);
  observer_ = nullptr;
  {
    std::lock_guard<std::mutex> lock(report_mutex_);
    latest_report_.reset();
  }
  ClearStatistics();
  return true;
}

void StatiscsCenter::ClearStatistics() {
  local_video_.Clear();
  local_audio_.Clear();
  remote_video_.Clear();
  remote_audio_.Clear();
  inbound_rtp_.Clear();
  outbound_rtp_.Clear();
  consumer_queue_.Clear();
  total_transport_.Clear();
  transport_.Clear();
  tcp_info_.Clear();
  wlan_info_.Clear();
  period_gap_samples_.clear();
  window_gap_samples_.clear();
  track_watches_.clear();
  rtp_watches_.clear();
  consumer_queue_watches_.clear();
  // The watches of lines, TCP information and interfaces stay; each is
  // restarted when its key comes back.
}

bool StatiscsCenter::SetUpdateDuration(int64_t duration_ms) {
  if (!inited_.load(std::memory_order_acquire)) {
    VX_LOG(LS_ERROR) << "non_inited";
    return false;
  }
  update_duration_ms_.store(duration_ms, std::memory_order_release);
  report_wake_.Set();
  return true;
}

void StatiscsCenter::Run(vx_utility::Thread* /*thread*/) {
  while (!stop_requested_.load(std::memory_order_acquire)) {
    std::unique_ptr<Json::Value> report;
    {
      std::lock_guard<std::mutex> lock(report_mutex_);
      report = std::move(latest_report_);
    }
    if (report) {
      observer_->OnUpdateStatiscsInfo(report.get());
      continue;
    }
    const int64_t duration = update_duration_ms_.load(std::memory_order_acquire);
    if (update_watch_.TimeInMilliseconds() > duration) {
      if (!TryPushTask([this] { return GenerateStats(); })) {
        VX_LOG(LS_WARNING) << "failed in task_handler_";
      }
      // The report keeps its period; only counters wait for a batch.
      task_handler_.Hurry();
      update_watch_.Restart();
    }
    // Nothing to do before the report or the end of the period; at least one
    // round of the old loop so a period of 0 does not spin.
    const int64_t until_period = duration + 1 - update_watch_.TimeInMilliseconds();
    report_wake_.Wait(static_cast<int>(std::max<int64_t>(kReportLoopSleepMs, std::min<int64_t>(until_period, 60000))));
  }
}

void StatiscsCenter::Stop() {
  stop_requested_.store(true, std::memory_order_release);
  report_wake_.Set();
}

bool StatiscsCenter::GenerateStats() {
  period_watch_.Stop();
  current_period_ms_ = period_watch_.TimeInMilliseconds();
  std::unique_ptr<Json::Value> document(new Json::Value());

  struct Step {
    bool (StatiscsCenter::*generate)(Json::Value&);
    const char* failure;
  };
  static const Step kSteps[] = {
      {&StatiscsCenter::GenerateLocalVideoTrackStats, "failed in GenerateLocalVideoTrackStats"},
      {&StatiscsCenter::GenerateLocalAudioTrackStats, "failed in GenerateLocalAudioTrackStats"},
      {&StatiscsCenter::GenerateRemoteVideoTrackStats, "failed in GenerateRemoteVideoTrackStats"},
      {&StatiscsCenter::GenerateRemoteAudioTrackStats, "failed in GenerateRemoteAudioTrackStats"},
      {&StatiscsCenter::GenerateInBoundRtpStats, "failed in GenerateInBoundRtpStats"},
      {&StatiscsCenter::GenerateOutBoundRtpStats, "failed in GenerateOutBoundRtpStats"},
      {&StatiscsCenter::GenerateConsumerQueueStats, "failed in GenerateConsumerQueueStats"},
      {&StatiscsCenter::GenerateTotalTransportStats, "failed in GenerateTotalTransportStats"},
      {&StatiscsCenter::GenerateTransportStats, "failed in GenerateTransportStats"},
      {&StatiscsCenter::GenerateTcpInfoStats, "failed in GenerateTcpInfoStats"},
      {&StatiscsCenter::GenerateWlanInfoStats, "failed in GenerateWlanInfoStats"},
  };
  for (const Step& step : kSteps) {
    if (!(this->*step.generate)(*document)) VX_LOG(LS_WARNING) << step.failure;
  }

  period_watch_.Restart();
  std::lock_guard<std::mutex> lock(report_mutex_);
  if (latest_report_) VX_LOG(LS_WARNING) << "the latest stats report is not send to observer";
  latest_report_ = std::move(document);
  report_wake_.Set();
  return true;
}

}  // namespace vxrtc
