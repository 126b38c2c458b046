#include "vxrtc/network/rtp_rtcp/rtp_paced_sender.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

#include "vx_utility/logging.h"
#include "vxrtc/crypto/random.h"
#include "vxrtc/network/transport_channel.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {

namespace {

constexpr uint32_t kWebcamSsrc = 20000000;
constexpr uint32_t kDesktopSsrc = 20000001;
constexpr uint32_t kMicrophoneSsrc = 20000002;

constexpr unsigned int kMainLineQueueLimit = 32;
// Pictures and padding enter line 0 only while it holds less than this
// much of them unsent (and its queue these few packets): the rest waits in
// the pacer, where sound passes it and a downgrade drops it, instead of in
// queues that nothing can overtake and that grow by all the link cannot
// carry. Bytes left unsent mean the path already holds all it takes in
// flight, so a packet's worth keeps the line busy and more only delays
// the sound behind it.
constexpr unsigned int kMainLineVideoQueueLimit = 2;
constexpr uint64_t kMainLineBacklogMs = 20;
constexpr uint64_t kMinMainLineBacklogBytes = 1500;
constexpr int64_t kBacklogLogPeriodUs = 1000 * 1000;
constexpr unsigned int kAssistantLineQueueLimit = 8;
// Sound enters an assistant line only while its socket holds at most this
// much unsent: a few of its packets. Each line has a kernel send buffer of
// its own, which through a slow bottleneck holds seconds of sound.
constexpr int kAssistantLineUnsentBytes = 512;
constexpr int64_t kSoundMovedLogPeriodUs = 1000 * 1000;
constexpr size_t kSentInfoLimit = 200;
constexpr size_t kSentInfoSwitchLine = 16;
constexpr int64_t kLineRotationMs = 36;
constexpr uint64_t kPaddingBits = 4000;
constexpr size_t kPaddingPacketSize = 500;
constexpr size_t kPacketCapacity = 1400;
constexpr int32_t kMaxAssistantLines = 32;
constexpr int64_t kUsedBandwidthPeriodMs = 100;
constexpr int64_t kAdjustPeriodMs = 500;

int64_t Now() { return vx_utility::MonotonicTimeInMicroseconds(); }

}  // namespace

RTPPacedSender::RTPPacedSender() {
  time_start_ = slot_end_ = Now();
}

RTPPacedSender::~RTPPacedSender() { Finalize(); }

bool RTPPacedSender::CheckInited() const {
  if (!inited_.load()) VX_LOG(LS_ERROR) << "non-inited";
  return inited_.load();
}

int64_t RTPPacedSender::SlotEndAfter(int64_t now) const {
  return now + (kSlotMs - ((now - time_start_) / 1000) % kSlotMs) * 1000;
}

int64_t RTPPacedSender::GetNextTimeSlotEnd() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  return SlotEndAfter(Now());
}

bool RTPPacedSender::Initailize(TransportChannel* channel, OutBoundRtpObserver* observer) {
  if (!vx_utility::check_pointers(1, channel)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  Finalize();
  channel_ = channel;
  observer_ = observer;
  inited_.store(true);
  stop_.store(false);
  loss_estimator_.Initialize();
  loss_estimator_.SetBound(3, 0.01);
  loss_estimator_.SetThreshold(0.04, 0.16);
  used_bandwidth_watch_.Restart();
  dummy_audio_watch_.Restart();
  adjust_watch_.Restart();
  line_rotation_watch_.Restart();
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    candidates_.clear();
    candidates_.resize(4);
    uint16_t sequence = 0;
    GenerateRandomNumber(&sequence, sizeof sequence);
    audio_sequence_number_ = sequence == 0 ? 1 : sequence;
    time_start_ = slot_end_ = Now();
    ClearAccumulators();
  }
  thread_.SetName("RTPPacedSender");
  thread_.Start(this);
  return true;
}

bool RTPPacedSender::Finalize() {
  inited_.store(false);
  thread_.Stop();
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    high_queues_.clear();
    normal_queues_.clear();
    low_queues_.clear();
    for (uint32_t& bits : slot_priority_bits_) bits = 0;
    for (uint32_t& count : slot_packet_count_) count = 0;
    for (uint64_t& bits : priority_sent_data_table_) bits = 0;
    sum_sent_data_size_ = 0;
    average_rate_ = max_rate_ = average_slot_budget_ = max_slot_budget_ = 0;
    pending_average_rate_ = pending_max_rate_ = 0;
    candidates_.clear();
    audio_sequence_number_ = 1;
    time_start_ = slot_end_ = Now();
    reset_ = recheck_ = assistant_lines_idle_ = true;
    audio_waits_for_line_ = false;
    main_line_backlog_bytes_ = 0;
    backlog_logged_us_ = 0;
    backlogged_in_slot_ = false;
    counted_slots_ = backlogged_slots_ = 0;
    over_budget_ = false;
    padding_budget_ = 0;
    slot_sent_bits_ = 0;
    ClearAccumulators();
  }
  {
    std::lock_guard<std::mutex> lock(bandwidth_mutex_);
    bandwidth_table_.clear();
    bandwidth_changed_ = false;
    for (uint32_t& budget : priority_budget_) budget = 0;
  }
  loss_estimator_.Finalize();
  used_bandwidth_watch_.Stop();
  dummy_audio_watch_.Stop();
  adjust_watch_.Stop();
  line_rotation_watch_.Stop();
  observer_ = nullptr;
  return true;
}

bool RTPPacedSender::IsConnectionReady() {
  if (!CheckInited()) return false;
  return channel_->GetState() == ChannelState_Connected;
}

RTPPacedSender::SendingQueueMap* RTPPacedSender::GetPriorityMap(Priority priority) {
  switch (priority) {
    case kHighPriority:
      return &high_queues_;
    case kNormalPriority:
      return &normal_queues_;
    case kLowPriority:
      return &low_queues_;
    default:
      VX_LOG(LS_ERROR) << "unknown priority = " << static_cast<int>(priority);
      return nullptr;
  }
}

bool RTPPacedSender::RegisterSendingInfo(unsigned int ssrc, bool is_audio, Priority priority) {
  if (!CheckInited()) return false;
  if (!DeregisterSendingInfo(ssrc)) VX_LOG(LS_ERROR) << "failed in DeregisterSendingInfo";
  auto queue = std::make_shared<RTPSendingQueue>();
  if (!queue->Initialize(ssrc, is_audio)) {
    VX_LOG(LS_ERROR) << "failed in sending_queue->Initialize";
    return false;
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  SendingQueueMap* map = GetPriorityMap(priority);
  if (map == nullptr) return false;
  (*map)[ssrc] = std::move(queue);
  return true;
}

bool RTPPacedSender::DeregisterSendingInfo(unsigned int ssrc) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  high_queues_.erase(ssrc);
  normal_queues_.erase(ssrc);
  low_queues_.erase(ssrc);
  return true;
}

std::shared_ptr<RTPSendingQueue> RTPPacedSender::FindSendingQueue(unsigned int ssrc) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  for (SendingQueueMap* map : {&high_queues_, &normal_queues_, &low_queues_}) {
    auto it = map->find(ssrc);
    if (it != map->end()) return it->second;
  }
  VX_LOG(LS_WARNING) << "failed to find sending queue for ssrc = " << ssrc;
  return nullptr;
}

bool RTPPacedSender::SendingOutgoingData(unsigned int ssrc, FrameType frame_type, int8_t payload_type,
                                         unsigned int timestamp, int64_t capture_time_ms, const uint8_t* payload,
                                         unsigned int size, const RTPFragmentationHeader* fragmentation,
                                         const RTPTypeHeader* type_header) {
  if (!CheckInited()) return false;
  std::shared_ptr<RTPSendingQueue> queue = FindSendingQueue(ssrc);
  if (!queue) {
    VX_LOGF(LS_ERROR, "no sending queue for ssrc = %u", ssrc);
    return false;
  }
  // Packetized outside the pacer's lock: only each append takes the queue's.
  if (!queue->ProcessOutgoingData(frame_type, payload_type, timestamp, capture_time_ms, payload, size,
                                  fragmentation, type_header)) {
    VX_LOGF(LS_ERROR, "failed in sending_queue->ProcessOutgoingData for ssrc = %u", ssrc);
    return false;
  }
  wake_.Set();
  return true;
}

bool RTPPacedSender::UpdateUpdateBandwidth(unsigned int ssrc, unsigned int bandwidth) {
  std::lock_guard<std::mutex> lock(bandwidth_mutex_);
  bandwidth_table_[ssrc] = bandwidth;
  bandwidth_changed_ = true;
  return true;
}

template <typename Op>
bool RTPPacedSender::ForSsrc(unsigned int ssrc, bool unknown_result, Op op) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  for (SendingQueueMap* map : {&high_queues_, &normal_queues_, &low_queues_}) {
    auto it = map->find(ssrc);
    if (it != map->end()) return op(*it->second);
  }
  return unknown_result;
}

bool RTPPacedSender::IsSendingQueueEmpty(unsigned int ssrc) {
  std::shared_ptr<RTPSendingQueue> queue = FindSendingQueue(ssrc);
  if (!queue) {
    VX_LOG(LS_ERROR) << "no sending queue for ssrc = " << ssrc;
    return true;
  }
  return queue->IsEmpty();
}

unsigned int RTPPacedSender::SendingQueueSize(unsigned int ssrc) {
  std::shared_ptr<RTPSendingQueue> queue = FindSendingQueue(ssrc);
  if (!queue) {
    VX_LOG(LS_ERROR) << "no sending queue for ssrc = " << ssrc;
    return 0;
  }
  return queue->QueueSize();
}

void RTPPacedSender::SendingQueueSizeStatistics(unsigned int ssrc, unsigned int& size, uint64_t& pushed,
                                                uint64_t& popped) {
  std::shared_ptr<RTPSendingQueue> queue = FindSendingQueue(ssrc);
  if (!queue) {
    VX_LOG(LS_ERROR) << "no sending queue for ssrc = " << ssrc;
    return;
  }
  queue->QueueSizeStatistics(size, pushed, popped);
}

void RTPPacedSender::ConsumerQueueSize(unsigned int line, unsigned int& size, uint64_t& pushed, uint64_t& sent) {
  std::lock_guard<std::mutex> lock(consumers_mutex_);
  if (line >= consumers_.size()) {
    size = 0xFFFFFFFFu;
    pushed = sent = ~uint64_t{0};
    return;
  }
  consumers_[line]->QueueSizeStatistics(size, pushed, sent);
}

unsigned int RTPPacedSender::SentInfoSize(unsigned int line) {
  std::lock_guard<std::mutex> lock(sent_info_mutex_);
  return line < sent_infos_.size() ? static_cast<unsigned int>(sent_infos_[line].size()) : 0;
}

bool RTPPacedSender::FlushAllData() {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  for (SendingQueueMap* map : {&high_queues_, &normal_queues_, &low_queues_}) {
    for (auto& entry : *map) entry.second->FlushQueue();
  }
  return true;
}

bool RTPPacedSender::FlushSsrc(unsigned int ssrc) {
  return ForSsrc(ssrc, true, [](RTPSendingQueue& q) { return q.FlushQueue(); });
}

bool RTPPacedSender::FlushSsrcUnsend(unsigned int ssrc) {
  return ForSsrc(ssrc, false, [](RTPSendingQueue& q) { return q.FlushQueueUnsend(); });
}

bool RTPPacedSender::PopSsrc(unsigned int ssrc, unsigned int count) {
  return ForSsrc(ssrc, true, [count](RTPSendingQueue& q) { return q.PopPacket(count); });
}

bool RTPPacedSender::IsHaveSsrc(unsigned int ssrc) {
  return ForSsrc(ssrc, false, [](RTPSendingQueue&) { return true; });
}

bool RTPPacedSender::SetLocalMediaActive(const bool& webcam, const bool& desktop, const bool& microphone) {
  bool was_webcam, was_desktop, was_microphone;
  {
    std::lock_guard<std::mutex> lock(local_media_mutex_);
    was_webcam = webcam_active_;
    was_desktop = desktop_active_;
    was_microphone = microphone_active_;
    webcam_active_ = webcam;
    desktop_active_ = desktop;
    microphone_active_ = microphone;
  }
  if (was_webcam && !webcam) FlushSsrc(kWebcamSsrc);
  if (was_desktop && !desktop) FlushSsrc(kDesktopSsrc);
  if (was_microphone && !microphone) FlushSsrc(kMicrophoneSsrc);
  // A desktop switched on lets its queue be taken.
  wake_.Set();
  return (was_desktop && !desktop) || (was_microphone && !microphone);
}

bool RTPPacedSender::GetLocalMediaActive(bool& webcam, bool& desktop, bool& microphone) {
  std::lock_guard<std::mutex> lock(local_media_mutex_);
  webcam = webcam_active_;
  desktop = desktop_active_;
  microphone = microphone_active_;
  return true;
}

bool RTPPacedSender::SetVideoMaxPacketSize(unsigned int size) {
  if (size == 0) {
    VX_LOG(LS_ERROR) << "invalid packet size = 0";
    return false;
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  video_packet_ratio_ = static_cast<float>(kPacketCapacity) / static_cast<float>(size);
  for (SendingQueueMap* map : {&normal_queues_, &low_queues_}) {
    for (auto& entry : *map) entry.second->SetMaxPacketSize(size);
  }
  return true;
}

bool RTPPacedSender::SetMaxAssistantLines(int lines) {
  // The count comes from the relay: a wild one must not start a thread per
  // unit.
  if (lines < 0 || lines > kMaxAssistantLines) {
    VX_LOG(LS_WARNING) << "max assistant lines out of range = " << lines;
    lines = lines < 0 ? 0 : kMaxAssistantLines;
  }
  std::lock_guard<std::mutex> lock(sent_info_mutex_);
  max_assistant_lines_.store(lines);
  sent_infos_.resize(static_cast<size_t>(lines));
  sound_line_acks_.Resize(static_cast<size_t>(lines));
  wake_.Set();
  return true;
}

bool RTPPacedSender::OnRtpPacketAct(unsigned int line, unsigned int /*ssrc*/, unsigned int timestamp,
                                    unsigned int sequence_number) {
  std::lock_guard<std::mutex> lock(sent_info_mutex_);
  if (line >= sent_infos_.size()) return true;
  auto& list = sent_infos_[line];
  for (auto it = list.begin(); it != list.end(); ++it) {
    if ((*it)->timestamp == timestamp && (*it)->sequence_number == sequence_number) {
      const size_t index = static_cast<size_t>(it - list.begin());
      list.erase(list.begin(), it);
      sound_line_acks_.OnAcknowledged(line, index, Now());
      break;
    }
  }
  return true;
}

bool RTPPacedSender::SetCurrentEstimateDataRate(uint64_t average, uint64_t maximum) {
  if (!CheckInited()) return false;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (average == pending_average_rate_ && maximum == pending_max_rate_) return true;
  VX_LOG(LS_INFO) << "average_sent_data_rate = " << average << ", max_sent_data_rate = " << maximum;
  pending_average_rate_ = average;
  pending_max_rate_ = maximum;
  if (average_rate_ == 0) {
    average_rate_ = average;
    average_slot_budget_ = GetBudget(average);
  }
  if (max_rate_ == 0) {
    max_rate_ = maximum;
    max_slot_budget_ = GetBudget(maximum);
  }
  reset_ = true;
  wake_.Set();
  return true;
}

bool RTPPacedSender::GetCurrentEstimateDataRate(uint64_t& average, uint64_t& maximum) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  average = average_rate_;
  maximum = max_rate_;
  return true;
}

double RTPPacedSender::GetCurrentSentDataRate() {
  if (!CheckInited()) return 0;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  const int64_t diff = Now() - time_start_;
  const int64_t elapsed = diff / 1000;
  const double rate = (diff >= 1000 || diff <= -1000)
                          ? 1000.0 / static_cast<double>(elapsed) * static_cast<double>(sum_sent_data_size_) / 1000.0
                          : 0.0;
  VX_LOG(LS_INFO) << "kbitrate = " << rate << ", sum_sent_data_size_ = " << sum_sent_data_size_
                  << ", priority_sent_data_table_[kHighPriority] = " << priority_sent_data_table_[kHighPriority]
                  << ", priority_sent_data_table_[kNormalPriority] = " << priority_sent_data_table_[kNormalPriority]
                  << ", priority_sent_data_table_[kLowPriority] = " << priority_sent_data_table_[kLowPriority]
                  << ", priority_sent_data_table_[kPaddingPriority] = "
                  << priority_sent_data_table_[kPaddingPriority] << ", time_interval = " << elapsed;
  padding_budget_ = 0;
  sum_sent_data_size_ = 0;
  for (uint64_t& bits : priority_sent_data_table_) bits = 0;
  time_start_ = slot_end_;
  return rate;
}

double RTPPacedSender::TakeMainLineBackloggedShare() {
  if (!CheckInited()) return 0;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  const double share = counted_slots_ ? static_cast<double>(backlogged_slots_) / counted_slots_ : 0.0;
  counted_slots_ = backlogged_slots_ = 0;
  return share;
}

bool RTPPacedSender::PayUsedBandwidth() {
  if (used_bandwidth_watch_.TimeInMilliseconds() <= kUsedBandwidthPeriodMs) return true;
  std::lock_guard<std::mutex> lock(queue_mutex_);
  slot_priority_bits_[kHighPriority] = 0;
  slot_priority_bits_[kNormalPriority] = 0;
  used_bandwidth_watch_.Restart();
  return true;
}

bool RTPPacedSender::AdjustBandwidth() {
  std::lock_guard<std::mutex> bandwidth_lock(bandwidth_mutex_);
  if (adjust_watch_.TimeInMilliseconds() < kAdjustPeriodMs && !bandwidth_changed_) return true;
  uint32_t budgets[3] = {};
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    for (const auto& entry : bandwidth_table_) {
      if (high_queues_.count(entry.first)) {
        budgets[kHighPriority] += entry.second;
      } else if (normal_queues_.count(entry.first)) {
        budgets[kNormalPriority] += entry.second;
      } else if (low_queues_.count(entry.first)) {
        budgets[kLowPriority] += entry.second;
      } else {
        VX_LOGF(LS_WARNING, "unregiestered ssrc = %u", entry.first);
      }
    }
  }
  const double ratio = loss_estimator_.GetAdjustRatio();
  for (int p = 0; p < 3; ++p) priority_budget_[p] = static_cast<uint32_t>(budgets[p] * 0.1 * ratio);
  if (ratio != last_adjust_ratio_) {
    if (ratio < last_adjust_ratio_) {
      VX_LOG(LS_WARNING) << "new adjust ratio = " << ratio;
    } else {
      VX_LOG(LS_INFO) << "new adjust ratio = " << ratio;
    }
    last_adjust_ratio_ = ratio;
  }
  bandwidth_changed_ = false;
  adjust_watch_.Restart();
  return true;
}

bool RTPPacedSender::PrepareNextPacket() {
  uint32_t budgets[3];
  {
    std::lock_guard<std::mutex> lock(bandwidth_mutex_);
    for (int p = 0; p < 3; ++p) budgets[p] = priority_budget_[p];
  }
  bool desktop;
  {
    std::lock_guard<std::mutex> lock(local_media_mutex_);
    desktop = desktop_active_;
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (candidates_.size() < 4) return false;
  if (!candidates_[kHighPriority]) FillSlot(kHighPriority);
  for (Priority p : {kNormalPriority, kLowPriority}) {
    if (!candidates_[p] && slot_priority_bits_[p] <= budgets[p]) FillSlot(p);
  }
  if (candidates_[kNormalPriority] && !desktop) candidates_[kNormalPriority].reset();
  return true;
}

bool RTPPacedSender::VideoCanSend(Priority /*priority*/, bool /*is_audio*/, unsigned int /*level*/) {
  // Packet control is never switched on: no packet is ever held back.
  return true;
}

bool RTPPacedSender::SetSendPacketControl(PACKET_CONTROL_STATUS /*status*/) { return false; }

std::unique_ptr<RtpPacketConsumer> RTPPacedSender::MakeConsumer(int line) {
  std::unique_ptr<RtpPacketConsumer> consumer(new RtpPacketConsumer);
  // Room on a line, or idle assistant lines, may let a waiting packet go.
  consumer->SetSentEvent(&wake_, &wake_on_send_);
  consumer->Initialize(channel_, line);
  return consumer;
}

void RTPPacedSender::CreateMissingConsumers() {
  const size_t wanted = static_cast<size_t>(max_assistant_lines_.load()) + 1;
  while (consumers_.size() < wanted) {
    std::unique_ptr<RtpPacketConsumer> consumer = MakeConsumer(static_cast<int>(consumers_.size()));
    std::lock_guard<std::mutex> lock(consumers_mutex_);
    consumers_.push_back(std::move(consumer));
  }
}

void RTPPacedSender::ClearAccumulators() {
  acc_sent_data_size_ = 0;
  for (uint64_t& bits : acc_bits_) bits = 0;
  for (uint64_t& packets : acc_packets_) packets = 0;
  accumulate_count_ = 0;
}

void RTPPacedSender::LogAccumulated(uint64_t elapsed_ms) {
  VX_LOG(LS_INFO_FORCED) << "Send sent_data_size = " << acc_sent_data_size_
                         << ", sum_sent_data_size_ = " << sum_sent_data_size_
                         << ", sent_audio_packet = " << acc_packets_[kHighPriority]
                         << ", sent_desktop_packet = " << acc_packets_[kNormalPriority]
                         << ", sent_webcam_packet = " << acc_packets_[kLowPriority]
                         << ", sent_padding_packet = " << acc_packets_[kPaddingPriority]
                         << ", sent_audio_data_size = " << acc_bits_[kHighPriority]
                         << ", sent_desktop_data_size = " << acc_bits_[kNormalPriority]
                         << ", sent_webcam_data_size = " << acc_bits_[kLowPriority]
                         << ", sent_padding_data_size = " << acc_bits_[kPaddingPriority]
                         << ", end_time_interval = " << elapsed_ms
                         << ", accumulate_count_ = " << accumulate_count_;
}

bool RTPPacedSender::CloseSlot(int64_t now) {
  if (average_rate_ == 0) return false;
  const uint64_t elapsed = static_cast<uint64_t>((slot_end_ - time_start_) / 1000);
  const bool media_waiting = candidates_.size() >= 4 && (candidates_[kHighPriority] ||
                                                         candidates_[kNormalPriority] || candidates_[kLowPriority]);
  if (media_waiting || over_budget_) {
    padding_budget_ = 0;
  } else {
    const uint64_t target = average_rate_ * elapsed;
    padding_budget_ = target > sum_sent_data_size_ ? target - sum_sent_data_size_ : 0;
  }
  acc_sent_data_size_ += slot_sent_bits_;
  for (int p = 0; p < 4; ++p) {
    acc_bits_[p] += slot_priority_bits_[p];
    acc_packets_[p] += slot_packet_count_[p];
  }
  ++accumulate_count_;
  ++counted_slots_;
  if (backlogged_in_slot_) ++backlogged_slots_;
  backlogged_in_slot_ = false;
  if (elapsed % 1000 == 0 && accumulate_count_ >= 20) {
    LogAccumulated(elapsed);
    ClearAccumulators();
  }
  slot_sent_bits_ = 0;
  for (uint32_t& bits : slot_priority_bits_) bits = 0;
  if (reset_) {
    VX_LOG(LS_INFO_FORCED) << "Reset time start & sum_sent_data";
    average_rate_ = pending_average_rate_;
    max_rate_ = pending_max_rate_;
    average_slot_budget_ = GetBudget(average_rate_);
    max_slot_budget_ = GetBudget(max_rate_);
    main_line_backlog_bytes_ = average_rate_ * kMainLineBacklogMs / 8;
    reset_ = false;
    sum_sent_data_size_ = 0;
    for (uint64_t& bits : priority_sent_data_table_) bits = 0;
    time_start_ = now;
    padding_budget_ = 0;
    ClearAccumulators();
  }
  for (uint32_t& count : slot_packet_count_) count = 0;
  slot_end_ = SlotEndAfter(now);
  return true;
}

void RTPPacedSender::FillSlot(Priority priority) {
  SendingQueueMap* map = GetPriorityMap(priority);
  for (auto& entry : *map) {
    if (!entry.second->IsEmpty()) {
      candidates_[priority] = entry.second->NextPacket();
      return;
    }
  }
}

void RTPPacedSender::DropSwitchedOffSlots() {
  std::lock_guard<std::mutex> lock(local_media_mutex_);
  if (!webcam_active_) candidates_[kLowPriority].reset();
  if (!desktop_active_) candidates_[kNormalPriority].reset();
  if (!microphone_active_) candidates_[kHighPriority].reset();
}

bool RTPPacedSender::MakePadding() {
  const uint64_t target = static_cast<uint64_t>((slot_end_ - time_start_) / 1000) * average_rate_;
  if (candidates_[kPaddingPriority] || padding_budget_ < kPaddingBits || sum_sent_data_size_ + kPaddingBits >= target)
    return false;
  std::unique_ptr<RTPPacket> padding(new RTPPacket(nullptr, kPacketCapacity));
  uint8_t* payload = padding->AllocatePayload(kPaddingPacketSize - padding->headers_size());
  if (payload == nullptr) return false;
  // Where a receiver looks for the extension profile.
  payload[0] = 0xBE;
  payload[1] = 0xDE;
  candidates_[kPaddingPriority] = std::move(padding);
  padding_budget_ -= kPaddingBits;
  return true;
}

void RTPPacedSender::ChooseCandidatePacket(Priority& result, const uint64_t& slot_sent_bits) {
  std::lock_guard<std::mutex> lock(queue_mutex_);
  if (candidates_.size() < 4) return;
  if (recheck_) {
    // Asked for before the look, so a send that empties the lines after it
    // still wakes the pacer.
    const bool assistant_lines = consumers_.size() > 2;
    if (assistant_lines) WakeOnSend(kWaitsForIdleLines, true);
    unsigned int waiting = 0;
    for (size_t line = 1; line + 1 < consumers_.size(); ++line) waiting += consumers_[line]->QueueSize();
    assistant_lines_idle_ = waiting == 0;
    if (assistant_lines_idle_) WakeOnSend(kWaitsForIdleLines, false);
    recheck_ = false;
  }
  if (!candidates_[kHighPriority]) FillSlot(kHighPriority);
  bool desktop;
  {
    std::lock_guard<std::mutex> media_lock(local_media_mutex_);
    desktop = desktop_active_;
  }
  if (candidates_[kNormalPriority] && !desktop) candidates_[kNormalPriority].reset();
  // Busy assistant lines hold pictures back only while a sound packet waits
  // for one of them: a line stalled by a lost segment does not carry the
  // pictures, which go on line 0 alone.
  if (assistant_lines_idle_ || !audio_waits_for_line_) {
    if (desktop && !candidates_[kNormalPriority]) FillSlot(kNormalPriority);
    if (!candidates_[kLowPriority]) FillSlot(kLowPriority);
  }
  // A medium switched off sends nothing more, not even a packet already
  // taken from its queue.
  DropSwitchedOffSlots();
  bool occupied = false;
  for (Priority p : {kHighPriority, kNormalPriority, kLowPriority}) {
    if (!candidates_[p]) continue;
    occupied = true;
    if (slot_sent_bits + candidates_[p]->size() * 8 <= max_slot_budget_) {
      result = p;
      return;
    }
    break;
  }
  over_budget_ = occupied;
  if (!over_budget_ && MakePadding()) result = kPaddingPriority;
}

void RTPPacedSender::WakeOnSend(unsigned int reason, bool wanted) {
  // Most passes change nothing: only then pay for the write.
  const unsigned int now = wake_on_send_.load();
  if (((now & reason) != 0) == wanted) return;
  if (wanted) {
    wake_on_send_.fetch_or(reason);
  } else {
    wake_on_send_.fetch_and(~reason);
  }
}

void RTPPacedSender::WaitAfterNothingToSend() {
  // No packet is held back for room on a line.
  WakeOnSend(kWaitsForRoom, false);
  uint64_t max_budget;
  int64_t slot_end;
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    max_budget = max_slot_budget_;
    slot_end = slot_end_;
  }
  if (slot_sent_bits_ < max_budget) {
    // Until new work or the slot end, when padding may be due.
    WaitForWork(slot_end);
    std::lock_guard<std::mutex> lock(queue_mutex_);
    recheck_ = true;
    return;
  }
  const int64_t remaining = slot_end - Now();
  if (remaining <= 0) return;
  const int64_t ms = remaining / 1000;
  if (ms > kSlotMs) {
    VX_LOG(LS_ERROR) << "unexpected expect_diff = " << ms;
    return;
  }
  // Under a millisecond left: sleep exactly that, rather than spin to it.
  if (ms == 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(remaining));
  } else {
    vx_utility::Thread::Sleep(static_cast<unsigned int>(ms));
  }
  std::lock_guard<std::mutex> lock(queue_mutex_);
  recheck_ = true;
}

void RTPPacedSender::WaitForWork(int64_t deadline_us) {
  wake_.WaitUntil(std::chrono::steady_clock::time_point(std::chrono::microseconds(deadline_us)));
}

void RTPPacedSender::TrimSentInfo(size_t line) {
  if (sent_infos_[line].size() > kSentInfoLimit) {
    sent_infos_[line].clear();
    sound_line_acks_.Clear(line);
    VX_LOG(LS_WARNING) << "clear over size sent info for line " << line;
  }
}

RTPPacedSender::HandOff RTPPacedSender::PushToLine(int line, Priority priority, RTPPacket* packet,
                                                   bool record_sent_info) {
  RtpPacketConsumer* consumer = consumers_[static_cast<size_t>(line)].get();
  if (line == 0 && consumer->QueueSize() > kMainLineQueueLimit) return HandOff::kNotSent;
  if (line == 0 && priority != kHighPriority && MainLineBacklogged(consumer, priority == kPaddingPriority))
    return HandOff::kNotSent;
  const bool numbered = priority == kHighPriority && packet->Ssrc() == kMicrophoneSsrc;
  if (numbered) packet->SetSequenceNumber(audio_sequence_number_);
  if (!consumer->PushRtpPacket(packet->data(), static_cast<unsigned int>(packet->size()),
                               packet->custom_attribute())) {
    VX_LOG(LS_WARNING) << "failed in consumer->PushRtpPacket for line " << line;
    return HandOff::kNotSent;
  }
  if (numbered) ++audio_sequence_number_;
  if (record_sent_info && static_cast<size_t>(line) < sent_infos_.size()) {
    sent_infos_[line].push_back(std::unique_ptr<RtpSentInfo>(
        new RtpSentInfo{packet->Timestamp(), packet->SequenceNumber()}));
    sound_line_acks_.OnSent(static_cast<size_t>(line), Now());
    // Also bounds line 0, which no rotation ever clears.
    TrimSentInfo(static_cast<size_t>(line));
  }
  return HandOff::kSent;
}

bool RTPPacedSender::MainLineBacklogged(RtpPacketConsumer* consumer, bool padding) {
  // Padding only fills a line that keeps up: never while anything waits.
  if (consumer->QueueSize() >= (padding ? 1 : kMainLineVideoQueueLimit)) return true;
  int unsent = 0;
  channel_->GetSocketUnsentBytes(0, unsent);
  if (unsent <= 0) return false;
  if (!padding && static_cast<uint64_t>(unsent) <= std::max(kMinMainLineBacklogBytes, main_line_backlog_bytes_))
    return false;
  backlogged_in_slot_ = true;
  const int64_t now = Now();
  if (now - backlog_logged_us_ >= kBacklogLogPeriodUs) {
    VX_LOG(LS_INFO) << "line 0 holds " << unsent << " unsent bytes: pictures and padding wait";
    backlog_logged_us_ = now;
  }
  return true;
}

bool RTPPacedSender::SoundLineTakesSound(size_t line, int64_t now) {
  int unsent = 0;
  channel_->GetSocketUnsentBytes(static_cast<int>(line), unsent);
  return sound_line_acks_.TakesSound(line, unsent > kAssistantLineUnsentBytes, now);
}

void RTPPacedSender::LogSoundOnMainLine(int64_t now) {
  if (now - sound_moved_logged_us_ < kSoundMovedLogPeriodUs) return;
  sound_moved_logged_us_ = now;
  VX_LOG(LS_INFO) << "assistant lines deliver nothing (oldest unacknowledged sound of line 1: "
                  << sound_line_acks_.OldestUnacknowledgedUs(1, now) / 1000 << " ms): sound on line 0";
}

RTPPacedSender::HandOff RTPPacedSender::HandOffAudio(RTPPacket* packet) {
  std::lock_guard<std::mutex> lock(sent_info_mutex_);
  const size_t lists = sent_infos_.size();
  if (lists < 2) return PushToLine(0, kHighPriority, packet, lists > 0);
  const int64_t now = Now();
  // A line that takes sound now: up, room in its queue, and nothing held
  // in it that the relay should have had by now. The rest of the rules
  // choose among those.
  std::vector<bool> takes(lists, false);
  std::vector<bool> room(lists, false);  // up with room in its queue, lagging or not
  int best = -1;
  int best_lagging = -1;  // the choice as if no line lagged
  bool any_available = false;
  bool all_stalled = true;
  for (size_t j = 1; j < lists; ++j) {
    TrimSentInfo(j);
    if (j >= consumers_.size() || !channel_->IsViceConnectAvailable(static_cast<int>(j))) continue;
    any_available = true;
    if (consumers_[j]->QueueSize() > kAssistantLineQueueLimit) continue;
    room[j] = true;
    if (best_lagging < 0 || sent_infos_[j].size() < sent_infos_[static_cast<size_t>(best_lagging)].size())
      best_lagging = static_cast<int>(j);
    if (!sound_line_acks_.Stalled(j, now)) all_stalled = false;
    if (!SoundLineTakesSound(j, now)) continue;
    takes[j] = true;
    if (best < 0 || sent_infos_[j].size() < sent_infos_[static_cast<size_t>(best)].size())
      best = static_cast<int>(j);
  }
  if (best < 0 && best_lagging >= 0) {
    // Every assistant line lags. Where each has delivered nothing for a
    // second, line 0 carries the sound, as it does without assistant
    // lines, rather than the sound waiting behind what those lines hold.
    // A shorter lag is a lost segment's retransmission on a lossy path:
    // line 0 has those too, and sound there would stall the pictures
    // behind its own losses.
    if (all_stalled && consumers_[0]->QueueSize() <= kMainLineQueueLimit) {
      LogSoundOnMainLine(now);
      return PushToLine(0, kHighPriority, packet, true);
    }
    // As if none lagged.
    best = best_lagging;
    takes = room;
  }
  if (best < 0) return any_available ? HandOff::kNotSent : PushToLine(0, kHighPriority, packet, true);
  if (line_rotation_watch_.TimeInMilliseconds() >= kLineRotationMs) {
    ++current_assistant_line_;
    line_rotation_watch_.Restart();
  }
  if (current_assistant_line_ < 1 || current_assistant_line_ >= lists) current_assistant_line_ = 1;
  if (sent_infos_[current_assistant_line_].size() > kSentInfoSwitchLine) {
    current_assistant_line_ = static_cast<uint16_t>(best);
    line_rotation_watch_.Restart();
  }
  const int current = current_assistant_line_;
  return PushToLine(takes[static_cast<size_t>(current)] ? current : best, kHighPriority, packet, true);
}

RTPPacedSender::HandOff RTPPacedSender::HandOffPacket(Priority priority, RTPPacket* packet) {
  if (priority == kHighPriority) return HandOffAudio(packet);
  return PushToLine(0, priority, packet, false);
}

void RTPPacedSender::ReportConsumerQueues() {
  if (observer_ == nullptr) return;
  for (size_t line = 0; line + 1 < consumers_.size(); ++line)
    observer_->OnTraceConsumerQSize(static_cast<uint32_t>(line), consumers_[line]->QueueSize());
}

void RTPPacedSender::Run(vx_utility::Thread* /*thread*/) {
  {
    std::unique_ptr<RtpPacketConsumer> first = MakeConsumer(0);
    std::lock_guard<std::mutex> lock(consumers_mutex_);
    consumers_.push_back(std::move(first));
  }
  {
    std::lock_guard<std::mutex> lock(queue_mutex_);
    time_start_ = Now();
    slot_end_ = SlotEndAfter(time_start_);
  }
  slot_sent_bits_ = 0;
  while (!stop_.load()) {
    if (channel_->GetState() != ChannelState_Connected) {
      vx_utility::Thread::Sleep(10);
      std::lock_guard<std::mutex> lock(queue_mutex_);
      recheck_ = true;
      continue;
    }
    CreateMissingConsumers();
    {
      std::unique_lock<std::mutex> lock(queue_mutex_);
      const int64_t now = Now();
      if ((now > slot_end_ || reset_) && !CloseSlot(now)) {
        recheck_ = true;
        lock.unlock();
        // No rate yet: a new one wakes the pacer.
        WaitForWork(Now() + kSlotMs * 1000);
        continue;
      }
    }
    Priority result = kPaddingPriority;
    ChooseCandidatePacket(result, slot_sent_bits_);
    std::unique_ptr<RTPPacket> packet;
    {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      if (candidates_.size() == 4) packet = std::move(candidates_[result]);
    }
    if (!packet) {
      WaitAfterNothingToSend();
      continue;
    }
    const uint32_t size = static_cast<uint32_t>(packet->size());
    if (result == kHighPriority && !packet->custom_attribute().Has(CustomRtpAttribute::kSpeech)) {
      // A dummy audio frame: counted, never sent.
      if (observer_) observer_->OnDropDummyAudioPacket(packet->Ssrc(), size);
      dummy_audio_watch_.Restart();
      continue;
    }
    const HandOff outcome = HandOffPacket(result, packet.get());
    if (result == kHighPriority) {
      std::lock_guard<std::mutex> lock(queue_mutex_);
      audio_waits_for_line_ = outcome == HandOff::kNotSent;
    }
    if (outcome == HandOff::kSent) WakeOnSend(kWaitsForRoom, false);
    ReportConsumerQueues();
    if (outcome != HandOff::kSent) {
      {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        if (result == kPaddingPriority) {
          padding_budget_ += uint64_t{size} * 8;
        } else {
          candidates_[result] = std::move(packet);
        }
        loss_estimator_.OnDrop(1);
        recheck_ = true;
      }
      // A consumer that sends frees room: try again then, or after 1 ms.
      WakeOnSend(kWaitsForRoom, true);
      WaitForWork(Now() + 1000);
      continue;
    }
    std::lock_guard<std::mutex> lock(queue_mutex_);
    loss_estimator_.OnSend(1);
    if (observer_) observer_->OnSendRtpPacket(packet->Ssrc(), packet->SequenceNumber(), packet->Timestamp(), size);
    const uint64_t bits = uint64_t{size} * 8;
    if (result != kPaddingPriority) slot_sent_bits_ += bits;
    slot_priority_bits_[result] += static_cast<uint32_t>(bits);
    sum_sent_data_size_ += bits;
    priority_sent_data_table_[result] += bits;
    ++slot_packet_count_[result];
  }
  std::vector<std::unique_ptr<RtpPacketConsumer>> consumers;
  {
    std::lock_guard<std::mutex> lock(consumers_mutex_);
    consumers.swap(consumers_);
  }
  for (auto& consumer : consumers) consumer->Finalize();
}

}  // namespace vxrtc
