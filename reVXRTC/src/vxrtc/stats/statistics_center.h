#ifndef VXRTC_STATS_STATISTICS_CENTER_H_
#define VXRTC_STATS_STATISTICS_CENTER_H_

#include <json/json.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vxrtc/stats/stats_category.h"
#include "vxrtc/stats/stats_observers.h"
#include "vxrtc/stats/stats_records.h"
#include "vx_utility/Clock.h"
#include "vx_utility/event.h"
#include "vx_utility/task_handler.h"
#include "vx_utility/thread.h"

namespace vxrtc {

// Counts what the tracks, the receiver, the pacer and the transport report
// and hands its observer one statistics document per report period.
//
// Every event callback only copies its arguments into a task for the worker
// thread (task_handler_), which owns all records; it never blocks. When the
// worker's queue is full the event is dropped, logged and counted. The report
// thread (thread_) posts GenerateStats once per period and delivers the
// finished document.
class StatiscsCenter : public vx_utility::Runnable,
                       public VideoLocalTrackObserver,
                       public AudioLocalTrackObserver,
                       public VideoRemoteTrackObserver,
                       public AudioRemoteTrackObserver,
                       public InBoundRtpObserver,
                       public OutBoundRtpObserver,
                       public TransportObserver {
 public:
  StatiscsCenter();
  ~StatiscsCenter() override;

  StatiscsCenter(const StatiscsCenter&) = delete;
  StatiscsCenter& operator=(const StatiscsCenter&) = delete;

  // Restarts the center (discarding all statistics) with a 1000 ms period.
  // False, leaving the center stopped, for a null observer or when a thread
  // cannot start.
  bool Initialize(StatiscsCenterObserver* observer);
  // Stops both threads and discards all statistics; no document is
  // delivered after it returns.
  bool Finalize();
  bool SetUpdateDuration(int64_t duration_ms);

  void Run(vx_utility::Thread* thread) override;
  void Stop() override;

  // Builds one document; runs as a task of the worker thread only.
  bool GenerateStats();

  // Events dropped because the worker's queue was full or stopped.
  uint64_t DroppedEventCount() const { return dropped_events_.load(std::memory_order_relaxed); }

  // VideoLocalTrackObserver
  void OnCaptureVideoFrame(uint32_t ssrc) override;
  void OnMuteCapturedVideoFrame(uint32_t ssrc) override;
  void OnDropByEncoderCapturedVideoFrame(uint32_t ssrc) override;
  void OnDropByNetworkCapturedVideoFrame(uint32_t ssrc) override;
  void OnEncodeVideoFrame(uint32_t ssrc, bool duplicate) override;
  void OnTraceVideoQSize(uint32_t ssrc, uint32_t size) override;
  void OnSendEncodedVideoFrame(uint32_t ssrc, const EncodedImage& image) override;

  // AudioLocalTrackObserver
  void OnCaptureAudioFrame(uint32_t ssrc, uint32_t size) override;
  void OnMuteCapturedAudioFrame(uint32_t ssrc) override;
  void OnSilentCapturedAudioFrame(uint32_t ssrc) override;
  void OnDropCapturedAudioFrame(uint32_t ssrc) override;
  void OnSendAudioFrame(uint32_t ssrc, uint32_t size) override;
  void OnTraceAudioQSize(uint32_t ssrc, uint32_t size) override;
  void OnSendAudioDummyFrame(uint32_t ssrc) override;

  // VideoRemoteTrackObserver (the center's own table lists the I-frame-only
  // event last of the group)
  void OnRecvEncodedVideoFrame(uint32_t ssrc, const EncodedImage& image,
                               int64_t frame_gap_ms) override;
  void OnMuteRecvedVideoFrame(uint32_t ssrc) override;
  void OnDropEncodedVideoFrame(uint32_t ssrc) override;
  void OnDecodeEncodedVideoFrame(uint32_t ssrc) override;
  void OnDecodedVideoFrame(uint32_t ssrc) override;
  void OnUserChanged(uint32_t ssrc) override;
  void OnIFrameOnlyFrame(uint32_t ssrc) override;

  // AudioRemoteTrackObserver
  void OnRecvAudioFrame(uint32_t ssrc, uint32_t size, bool voice_active,
                        int64_t frame_gap_ms) override;
  void OnDropRecvedAudioFrame(uint32_t ssrc) override;
  void OnPlayAudioFrame(uint32_t ssrc, uint32_t size) override;
  void OnFlushAudioTrack(uint32_t ssrc) override;

  // InBoundRtpObserver
  void OnRecvRtpPacket(uint32_t ssrc, uint32_t sequence_number, uint32_t rtp_timestamp,
                       uint32_t size) override;
  void OnLostRtpPacket(uint32_t ssrc, uint32_t count) override;
  void OnDropRtpPacket(uint32_t ssrc, uint32_t size) override;
  void OnRecvDropDummyAudioPacket(uint32_t ssrc, uint32_t size) override;
  void OnMaxDelay(uint32_t ssrc, uint32_t delay_ms) override;

  // OutBoundRtpObserver
  void OnSendRtpPacket(uint32_t ssrc, uint32_t sequence_number, uint32_t rtp_timestamp,
                       uint32_t size) override;
  void OnDropDummyAudioPacket(uint32_t ssrc, uint32_t size) override;
  void OnTraceConsumerQSize(uint32_t idx, uint32_t size) override;

  // TransportObserver
  void OnSendRtpPacket(uint32_t size, int32_t line) override;
  void OnRecvRtpPacket(uint32_t size, int32_t line) override;
  void OnLogTcpInfo(uint32_t bytes_sent, uint32_t bytes_retransmitted, uint32_t bytes_in_flight,
                    uint32_t cwnd, uint32_t rtt_us, int32_t line) override;
  void OnUnexpectRtpPacket(uint32_t size) override;
  void OnSendStunPacket(uint32_t size) override;
  void OnRecvStunPacket(uint32_t size) override;
  void OnSendDtlsPacket(uint32_t size, int32_t line) override;
  void OnRecvDtlsPacket(uint32_t size, int32_t line) override;
  void OnDisconnect() override;
  void OnLogWlanInfo(uint64_t FailedCount, uint64_t RetryCount, uint64_t MaxTXLifetimeExceededCount,
                     uint64_t TransmittedFragmentCount, uint64_t RTSSuccessCount,
                     uint64_t RTSFailureCount, uint64_t ACKFailureCount,
                     uint64_t MaxRXLifetimeExceededCount, uint64_t FCSErrorCount,
                     char* interface_name) override;

 private:
  using GapSamples = std::map<uint32_t, std::vector<int64_t>>;

  // The event pattern: refuse while not initialised (unless told not to
  // check), else queue `body` for the worker; `function` names the log lines.
  template <typename Body>
  void PostEvent(const char* function, Body body, bool check_inited = true);
  // Queues a task unless the queue is full or stopped; never waits.
  template <typename Body>
  bool TryPushTask(Body body);

  void ClearStatistics();

  // One category's report step with the center's fold and derive steps
  // (derive may be null).
  template <typename Category, typename Watches>
  void GenerateCategory(Json::Value& document, Category& category, const Watches& watches,
                        bool (StatiscsCenter::*fold)(typename Category::Latest&,
                                                     const typename Category::Latest&),
                        bool (StatiscsCenter::*derive)(typename Category::Latest&));

  bool EnsureLocalVideoTrackStatsExist(uint32_t ssrc);
  bool GenerateLocalVideoTrackStats(Json::Value& document);
  bool AddAndReportLatestLocalVideoTrackStats(LatestLocalVideoTrackStats& window,
                                              const LatestLocalVideoTrackStats& period);
  bool CalculateLatestLocalVideoTrackStats(LatestLocalVideoTrackStats& record);
  bool EnsureLocalAudioTrackStatsExist(uint32_t ssrc);
  bool GenerateLocalAudioTrackStats(Json::Value& document);
  bool AddAndReportLatestLocalAudioTrackStats(LatestLocalAudioTrackStats& window,
                                              const LatestLocalAudioTrackStats& period);
  bool CalculateLatestLocalAudioTrackStats(LatestLocalAudioTrackStats& record);

  bool EnsureRemoteVideoTrackStatsExist(uint32_t ssrc);
  bool GenerateRemoteVideoTrackStats(Json::Value& document);
  bool AddAndReportLatestRemoteVideoTrackStats(LatestRemoteVideoTrackStats& window,
                                               const LatestRemoteVideoTrackStats& period);
  bool CalculateLatestRemoteVideoTrackStats(LatestRemoteVideoTrackStats& record);
  bool EnsureRemoteAudioTrackStatsExist(uint32_t ssrc);
  bool GenerateRemoteAudioTrackStats(Json::Value& document);
  bool AddAndReportLatestRemoteAudioTrackStats(LatestRemoteAudioTrackStats& window,
                                               const LatestRemoteAudioTrackStats& period);
  bool CalculateLatestRemoteAudioTrackStats(LatestRemoteAudioTrackStats& record);
  void EnsureGapSamples(uint32_t ssrc);

  bool EnsureInBoundRtpStatsExist(uint32_t ssrc);
  bool GenerateInBoundRtpStats(Json::Value& document);
  bool AddAndReportLatestInBoundRtpStats(LatestInBoundRtpStats& window,
                                         const LatestInBoundRtpStats& period);
  bool CalculateLatestInBoundRtpStats(LatestInBoundRtpStats& record);

  bool EnsureOutBoundRtpStatsExist(uint32_t ssrc);
  bool GenerateOutBoundRtpStats(Json::Value& document);
  bool AddAndReportLatestOutBoundRtpStats(LatestOutBoundRtpStats& window,
                                          const LatestOutBoundRtpStats& period);
  bool CalculateLatestOutBoundRtpStats(LatestOutBoundRtpStats& record);
  bool EnsureConsumerQueueStatsExist(uint32_t idx);
  bool GenerateConsumerQueueStats(Json::Value& document);
  bool AddAndReportLatestConsumerQueueStats(LatestConsumerQueueStats& window,
                                            const LatestConsumerQueueStats& period);

  bool EnsureTotalTransportStatsExist();
  bool GenerateTotalTransportStats(Json::Value& document);
  bool AddAndReportLatestTotalTransportStats(LatestTotalTransportStats& window,
                                             const LatestTotalTransportStats& period);
  bool CalculateLatestTotalTransportStats(LatestTotalTransportStats& record);
  bool EnsureTransportStatsExist(int32_t line);
  bool GenerateTransportStats(Json::Value& document);
  bool AddAndReportLatestTransportStats(LatestTransportStats& window,
                                        const LatestTransportStats& period);
  bool CalculateLatestTransportStats(LatestTransportStats& record);
  bool EnsureTcpInfoStatusExist(int32_t line);
  bool GenerateTcpInfoStats(Json::Value& document);
  bool AddAndReportLatestTcpInfoStats(LatestTcpInfoStats& window, const LatestTcpInfoStats& period);
  bool EnsureWlanInfoStatusExist(const std::string& name);
  bool GenerateWlanInfoStats(Json::Value& document);
  bool AddAndReportLatestWlanInfoStats(LatestWlanInfoStats& window,
                                       const LatestWlanInfoStats& period);

  // Worker-thread helpers shared by the transport events.
  LatestTotalTransportStats& TotalPeriod();
  AccumulatedTotalTransportStats& TotalAccumulated();

  std::atomic<bool> inited_{false};
  std::atomic<bool> stop_requested_{false};
  std::mutex report_mutex_;
  std::unique_ptr<Json::Value> latest_report_;  // guarded by report_mutex_
  vx_utility::TaskHandler task_handler_;
  vx_utility::Thread thread_;
  std::atomic<int64_t> update_duration_ms_{1000};
  vx_utility::StopWatch update_watch_;  // report thread
  // Wakes the report thread: a report is ready, the period changed, or stop.
  vx_utility::Event report_wake_{false, false};
  vx_utility::StopWatch period_watch_;  // worker thread
  StatiscsCenterObserver* observer_ = nullptr;
  // Tasks queued and not yet started: producers never wait on a full queue.
  std::atomic<int64_t> queued_tasks_{0};
  std::atomic<uint64_t> dropped_events_{0};

  // Everything below belongs to the worker thread.
  int64_t current_period_ms_ = 0;
  StatsCategory<uint32_t, LatestLocalVideoTrackStats, AccumulatedLocalVideoTrackStats> local_video_;
  StatsCategory<uint32_t, LatestLocalAudioTrackStats, AccumulatedLocalAudioTrackStats> local_audio_;
  StatsCategory<uint32_t, LatestRemoteVideoTrackStats, AccumulatedRemoteVideoTrackStats>
      remote_video_;
  StatsCategory<uint32_t, LatestRemoteAudioTrackStats, AccumulatedRemoteAudioTrackStats>
      remote_audio_;
  StatsCategory<uint32_t, LatestInBoundRtpStats, AccumulatedInBoundRtpStats> inbound_rtp_;
  StatsCategory<uint32_t, LatestOutBoundRtpStats, AccumulatedOutBoundRtpStats> outbound_rtp_;
  StatsCategory<uint32_t, LatestConsumerQueueStats> consumer_queue_;
  // One record set under key 0; it exists once any total event was counted.
  StatsCategory<int32_t, LatestTotalTransportStats, AccumulatedTotalTransportStats>
      total_transport_;
  StatsCategory<int32_t, LatestTransportStats, AccumulatedTransportStats> transport_;
  StatsCategory<int32_t, LatestTcpInfoStats> tcp_info_;
  StatsCategory<std::string, LatestWlanInfoStats> wlan_info_;

  GapSamples period_gap_samples_;
  GapSamples window_gap_samples_;
  LifetimeWatches<uint32_t> track_watches_;
  LifetimeWatches<uint32_t> rtp_watches_;
  LifetimeWatches<uint32_t> consumer_queue_watches_;
  LifetimeWatches<int32_t> total_transport_watch_;
  LifetimeWatches<int32_t> transport_watches_;
  LifetimeWatches<int32_t> tcp_info_watches_;
  LifetimeWatches<std::string> wlan_info_watches_;
};

}  // namespace vxrtc

#endif  // VXRTC_STATS_STATISTICS_CENTER_H_
