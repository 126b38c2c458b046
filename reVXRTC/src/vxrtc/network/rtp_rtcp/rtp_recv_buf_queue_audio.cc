#include "vxrtc/network/rtp_rtcp/rtp_recv_buf_queue_audio.h"

#include <algorithm>

#include "vx_utility/Clock.h"
#include "vx_utility/logging.h"

namespace vxrtc {

uint32_t GetSystemTimeMS() {
  return static_cast<uint32_t>(vx_utility::MonotonicTimeInMicroseconds() / 1000);
}

uint32_t ElapseTime(uint32_t start, uint32_t end) { return end - start; }

namespace {

// a is newer than b unless one of them sits just past the wrap and the
// other just before it.
template <uint32_t kHigh, uint32_t kLow>
bool IsNewerWrapped(uint32_t a, uint32_t b) {
  if (a > b) return !(a >= kHigh && b <= kLow);
  return a < b && a <= kLow && b >= kHigh;
}

}  // namespace

bool IsNewerAudioTimestamp(uint32_t a, uint32_t b) {
  return IsNewerWrapped<0xD0000000u, 0x3FFFFFFEu>(a, b);
}

bool IsNewerAudioSequenceNumber(uint32_t a, uint32_t b) {
  return IsNewerWrapped<0xD000u, 0x3FFEu>(a, b);
}

RtpRecvBufQueueAudio::RtpRecvBufQueueAudio(uint32_t ssrc, Clock clock)
    : ssrc_(ssrc), clock_(std::move(clock)), period_start_ms_(clock_()) {}

bool RtpRecvBufQueueAudio::IsNewer(const RTPPacket& packet, uint32_t timestamp,
                                   int64_t sequence_number) const {
  if (IsNewerAudioTimestamp(packet.Timestamp(), timestamp)) return true;
  return packet.Timestamp() == timestamp &&
         IsNewerAudioSequenceNumber(packet.SequenceNumber(), static_cast<uint32_t>(sequence_number));
}

bool RtpRecvBufQueueAudio::Push(std::unique_ptr<RTPPacket> packet) {
  _CheckReset();
  if (!packet) return false;
  const size_t size = packet->size();
  if (size < kMinPacketSize || size > kMaxPacketSize) {
    VX_LOG(LS_WARNING) << "push recv audio buffer fail. ssrc " << ssrc_ << " size " << size;
    return false;
  }
  // Nothing taken out since the last reset: any packet may start the
  // stream, whatever its timestamp.
  if (last_sequence_number_ >= 0 && !IsNewer(*packet, last_timestamp_, last_sequence_number_)) {
    VX_LOG(LS_WARNING) << " get the out-of-order packet"
                       << " ssrc " << ssrc_ << ", current_sn = " << packet->SequenceNumber()
                       << ", last_sequence_number_ = " << last_sequence_number_;
    return true;
  }
  auto it = entries_.begin();
  for (; it != entries_.end(); ++it) {
    const RTPPacket& entry = *it->packet;
    if (entry.Timestamp() == packet->Timestamp() && entry.SequenceNumber() == packet->SequenceNumber()) {
      VX_LOG(LS_INFO) << "got duplicated packet of ssrc " << ssrc_;
      return true;
    }
    if (IsNewer(entry, packet->Timestamp(), packet->SequenceNumber())) break;
  }
  entries_.insert(it, Entry{std::move(packet), clock_()});
  return true;
}

RTPPacket* RtpRecvBufQueueAudio::GetEarliest() {
  _CheckReset();
  if (entries_.empty()) return nullptr;
  const uint32_t now = clock_();
  max_delay_ = std::max(max_delay_, ElapseTime(entries_.front().arrival_ms, now));
  if (ElapseTime(period_start_ms_, now) >= kMaxDelayPeriodMs) {
    VX_LOG(LS_INFO_FORCED) << " max delay of " << ssrc_ << " " << max_delay_;
    max_delay_ = 0;
    period_start_ms_ = now;
  }
  const RTPPacket* oldest = entries_.front().packet.get();
  const bool gap = last_sequence_number_ >= 0 &&
                   oldest->SequenceNumber() != static_cast<uint16_t>(last_sequence_number_ + 1);
  if (gap && entries_.size() < kReleaseSize) {
    bool waited = false;
    for (const Entry& entry : entries_) {
      if (ElapseTime(entry.arrival_ms, now) >= kHoldMs) {
        waited = true;
        break;
      }
    }
    if (!waited) return nullptr;
  }
  return entries_.front().packet.get();
}

void RtpRecvBufQueueAudio::Pop() {
  _CheckReset();
  if (entries_.empty()) return;
  last_timestamp_ = entries_.front().packet->Timestamp();
  last_sequence_number_ = entries_.front().packet->SequenceNumber();
  entries_.pop_front();
  last_pop_time_ = clock_();
}

size_t RtpRecvBufQueueAudio::Size() {
  _CheckReset();
  return entries_.size();
}

bool RtpRecvBufQueueAudio::IsEmpty() {
  _CheckReset();
  return entries_.empty();
}

void RtpRecvBufQueueAudio::_Reset() {
  entries_.clear();
  last_timestamp_ = 0;
  last_sequence_number_ = -1;
  last_pop_time_ = 0;
  max_delay_ = 0;
  reset_pending_ = false;
  period_start_ms_ = clock_();
}

void RtpRecvBufQueueAudio::_CheckReset() {
  if (reset_pending_) _Reset();
}

}  // namespace vxrtc
