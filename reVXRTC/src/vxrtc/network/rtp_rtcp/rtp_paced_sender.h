#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_PACED_SENDER_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_PACED_SENDER_H_

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "vx_utility/Clock.h"
#include "vx_utility/event.h"
#include "vx_utility/thread.h"
#include "vxrtc/api/video_codec.h"
#include "vxrtc/api/video_types.h"
#include "vxrtc/network/bandwidth_control/loss_based_bandwidth_estimation.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet.h"
#include "vxrtc/network/rtp_rtcp/rtp_packet_consumer.h"
#include "vxrtc/network/rtp_rtcp/rtp_sending_queue.h"
#include "vxrtc/network/rtp_rtcp/rtp_type_header.h"
#include "vxrtc/network/rtp_rtcp/sound_line_acks.h"

namespace vxrtc {

class OutBoundRtpObserver;
class TransportChannel;

// One audio packet handed to a line, until the relay acknowledges it.
struct RtpSentInfo {
  uint32_t timestamp;
  uint32_t sequence_number;
};

enum PACKET_CONTROL_STATUS : int32_t {
  kPacketControlStart = 0,
  kPacketControlUpgrade = 1,
  kPacketControlStop = 2,
};

// Stands between the local tracks and the transport channel: keeps one
// sending queue per SSRC, grants each 50 ms slot a bit budget from the
// estimated rate, takes packets by priority and hands them to the consumer
// of a relay line. Audio is spread over the assistant lines; video and
// padding use line 0.
class RTPPacedSender : public vx_utility::Runnable {
 public:
  enum Priority : int {
    kHighPriority = 0,
    kNormalPriority = 1,
    kLowPriority = 2,
    kPaddingPriority = 3,
  };
  using SendingQueueMap = std::map<uint32_t, std::shared_ptr<RTPSendingQueue>>;

  RTPPacedSender();
  ~RTPPacedSender() override;

  RTPPacedSender(const RTPPacedSender&) = delete;
  RTPPacedSender& operator=(const RTPPacedSender&) = delete;

  void Run(vx_utility::Thread* thread) override;
  void Stop() override {
    stop_.store(true);
    wake_.Set();
  }

  bool Initailize(TransportChannel* channel, OutBoundRtpObserver* observer);
  bool Finalize();
  bool IsConnectionReady();

  bool RegisterSendingInfo(unsigned int ssrc, bool is_audio, Priority priority);
  bool DeregisterSendingInfo(unsigned int ssrc);
  SendingQueueMap* GetPriorityMap(Priority priority);
  std::shared_ptr<RTPSendingQueue> FindSendingQueue(unsigned int ssrc);
  bool SendingOutgoingData(unsigned int ssrc, FrameType frame_type, int8_t payload_type, unsigned int timestamp,
                           int64_t capture_time_ms, const uint8_t* payload, unsigned int size,
                           const RTPFragmentationHeader* fragmentation, const RTPTypeHeader* type_header);
  bool UpdateUpdateBandwidth(unsigned int ssrc, unsigned int bandwidth);

  bool IsSendingQueueEmpty(unsigned int ssrc);
  unsigned int SendingQueueSize(unsigned int ssrc);
  void SendingQueueSizeStatistics(unsigned int ssrc, unsigned int& size, uint64_t& pushed, uint64_t& popped);
  void ConsumerQueueSize(unsigned int line, unsigned int& size, uint64_t& pushed, uint64_t& sent);
  // Audio records of a line not yet acknowledged by the relay.
  unsigned int SentInfoSize(unsigned int line);

  bool FlushAllData();
  bool FlushSsrc(unsigned int ssrc);
  bool FlushSsrcUnsend(unsigned int ssrc);
  bool PopSsrc(unsigned int ssrc, unsigned int count);
  bool IsHaveSsrc(unsigned int ssrc);

  bool SetLocalMediaActive(const bool& webcam, const bool& desktop, const bool& microphone);
  bool GetLocalMediaActive(bool& webcam, bool& desktop, bool& microphone);
  bool SetVideoMaxPacketSize(unsigned int size);
  bool SetMaxAssistantLines(int lines);
  bool OnRtpPacketAct(unsigned int line, unsigned int ssrc, unsigned int timestamp, unsigned int sequence_number);
  bool SetCurrentEstimateDataRate(uint64_t average, uint64_t maximum);
  bool GetCurrentEstimateDataRate(uint64_t& average, uint64_t& maximum);
  double GetCurrentSentDataRate();
  // The share of slots since the last call in which line 0 held pictures or
  // padding back for its unsent bytes: the link carries less than is sent.
  double TakeMainLineBackloggedShare();

  // Written by the conductor from the user map and the relay's audio upload
  // configuration; kept for the send loop, which does not act on them.
  void SetMoreThanOneUser(bool more_than_one) { more_than_one_user_.store(more_than_one); }
  bool MoreThanOneUser() const { return more_than_one_user_.load(); }
  // A new rate restarts the drop counter.
  void SetAudioDropRate(uint32_t rate) {
    audio_drop_rate_.store(rate);
    audio_drop_count_.store(0);
  }
  uint32_t AudioDropRate() const { return audio_drop_rate_.load(); }
  uint32_t AudioDropCount() const { return audio_drop_count_.load(); }

  int64_t GetNextTimeSlotEnd();
  uint64_t GetBudget(uint64_t rate) const { return rate * kSlotMs; }
  bool PayUsedBandwidth();
  bool AdjustBandwidth();
  bool PrepareNextPacket();
  bool VideoCanSend(Priority priority, bool is_audio, unsigned int level);
  bool SetSendPacketControl(PACKET_CONTROL_STATUS status);

  static constexpr int64_t kSlotMs = 50;

 private:
  enum class HandOff { kSent, kNotSent, kDropped };

  bool CheckInited() const;
  // Slot end after `now`, counted in 50 ms steps from the time start.
  int64_t SlotEndAfter(int64_t now) const;
  std::unique_ptr<RtpPacketConsumer> MakeConsumer(int line);
  void CreateMissingConsumers();
  // Slot-end bookkeeping; false when no rate is set yet.
  bool CloseSlot(int64_t now);
  void LogAccumulated(uint64_t elapsed_ms);
  void ClearAccumulators();
  void ChooseCandidatePacket(Priority& result, const uint64_t& slot_sent_bits);
  void DropSwitchedOffSlots();
  void FillSlot(Priority priority);
  bool MakePadding();
  void WaitAfterNothingToSend();
  // Sleeps until deadline_us on the monotonic clock or until something that
  // may give the pacer work happens (a frame queued, a rate or switch
  // changed, a stop, and a consumer's send while a packet waits for one).
  void WaitForWork(int64_t deadline_us);
  void WakeOnSend(unsigned int reason, bool wanted);
  HandOff HandOffPacket(Priority priority, RTPPacket* packet);
  HandOff HandOffAudio(RTPPacket* packet);
  HandOff PushToLine(int line, Priority priority, RTPPacket* packet, bool record_sent_info);
  bool MainLineBacklogged(RtpPacketConsumer* consumer, bool padding);
  // Whether sound handed to the assistant line now would not wait behind
  // what it holds: unsent bytes in its socket, or a record the relay has
  // not acknowledged for longer than acknowledgements take.
  bool SoundLineTakesSound(size_t line, int64_t now);
  void LogSoundOnMainLine(int64_t now);
  void TrimSentInfo(size_t line);
  void ReportConsumerQueues();
  template <typename Op>
  bool ForSsrc(unsigned int ssrc, bool unknown_result, Op op);

  std::atomic<bool> inited_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> more_than_one_user_{true};
  std::atomic<uint32_t> audio_drop_rate_{0};
  std::atomic<uint32_t> audio_drop_count_{0};
  vx_utility::Event wake_{false, false};
  // Why a consumer's send should wake the pacer (bits below); 0 while no
  // packet waits for a line, so sends do not wake it for nothing.
  static constexpr unsigned int kWaitsForRoom = 1;
  static constexpr unsigned int kWaitsForIdleLines = 2;
  std::atomic<unsigned int> wake_on_send_{0};
  vx_utility::Thread thread_;

  std::mutex queue_mutex_;
  SendingQueueMap high_queues_;
  SendingQueueMap normal_queues_;
  SendingQueueMap low_queues_;

  std::mutex bandwidth_mutex_;
  bool bandwidth_changed_ = false;
  std::map<uint32_t, uint32_t> bandwidth_table_;
  uint32_t priority_budget_[3] = {};

  uint32_t slot_priority_bits_[4] = {};

  vx_utility::StopWatch used_bandwidth_watch_;
  vx_utility::StopWatch dummy_audio_watch_;
  vx_utility::StopWatch adjust_watch_;
  vx_utility::StopWatch line_rotation_watch_;

  LossBasedBandwidthEstimation loss_estimator_;
  double last_adjust_ratio_ = 1.0;

  std::mutex local_media_mutex_;
  bool webcam_active_ = false;
  bool desktop_active_ = false;
  bool microphone_active_ = false;

  float video_packet_ratio_ = 2.8f;
  uint16_t audio_sequence_number_ = 1;
  uint16_t current_assistant_line_ = 1;

  TransportChannel* channel_ = nullptr;
  OutBoundRtpObserver* observer_ = nullptr;

  std::vector<std::unique_ptr<RTPPacket>> candidates_;

  std::mutex sent_info_mutex_;
  std::vector<std::vector<std::unique_ptr<RtpSentInfo>>> sent_infos_;
  SoundLineAcks sound_line_acks_;  // in step with sent_infos_
  int64_t sound_moved_logged_us_ = 0;  // pacer thread only
  std::atomic<int32_t> max_assistant_lines_{0};

  // Written only by the pacer thread; the lock lets other threads read.
  std::mutex consumers_mutex_;
  std::vector<std::unique_ptr<RtpPacketConsumer>> consumers_;

  uint64_t average_rate_ = 0;
  uint64_t max_rate_ = 0;
  uint64_t average_slot_budget_ = 0;
  uint64_t max_slot_budget_ = 0;
  uint64_t pending_average_rate_ = 0;
  uint64_t pending_max_rate_ = 0;

  uint64_t sum_sent_data_size_ = 0;
  uint64_t priority_sent_data_table_[4] = {};
  int64_t time_start_ = 0;
  int64_t slot_end_ = 0;
  bool reset_ = true;
  uint32_t slot_packet_count_[4] = {};
  uint64_t padding_budget_ = 0;
  bool over_budget_ = false;
  bool recheck_ = true;
  bool assistant_lines_idle_ = true;
  bool audio_waits_for_line_ = false;  // the last sound packet found no line
  uint64_t main_line_backlog_bytes_ = 0;  // pacer thread only
  int64_t backlog_logged_us_ = 0;  // pacer thread only
  bool backlogged_in_slot_ = false;  // pacer thread only
  uint32_t counted_slots_ = 0;
  uint32_t backlogged_slots_ = 0;
  uint64_t slot_sent_bits_ = 0;  // pacer thread only

  uint64_t acc_sent_data_size_ = 0;
  uint64_t acc_bits_[4] = {};
  uint64_t acc_packets_[4] = {};
  uint64_t accumulate_count_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_PACED_SENDER_H_
