#ifndef VXRTC_NETWORK_RTP_RTCP_RTP_RECV_BUF_QUEUE_AUDIO_H_
#define VXRTC_NETWORK_RTP_RTCP_RTP_RECV_BUF_QUEUE_AUDIO_H_

#include <cstdint>
#include <functional>
#include <list>
#include <memory>

#include "vxrtc/network/rtp_rtcp/rtp_packet.h"

namespace vxrtc {

// Milliseconds of the monotonic clock, truncated to 32 bits.
uint32_t GetSystemTimeMS();
// end - start in 32-bit arithmetic, so a wrapped clock still subtracts.
uint32_t ElapseTime(uint32_t start, uint32_t end);

// Wrap-aware order of the jitter buffer: a is newer than b.
bool IsNewerAudioTimestamp(uint32_t a, uint32_t b);
bool IsNewerAudioSequenceNumber(uint32_t a, uint32_t b);

// The jitter buffer of one audio stream: packets in RTP order, oldest first.
// A gap before the oldest packet holds it until some packet has waited
// kHoldMs or kReleaseSize packets wait. Used by the receiver thread only.
class RtpRecvBufQueueAudio {
 public:
  using Clock = std::function<uint32_t()>;

  static constexpr uint32_t kMinPacketSize = 3;
  static constexpr uint32_t kMaxPacketSize = 280;
  static constexpr uint32_t kHoldMs = 1000;
  static constexpr size_t kReleaseSize = 200;
  static constexpr uint32_t kMaxDelayPeriodMs = 5000;

  explicit RtpRecvBufQueueAudio(uint32_t ssrc, Clock clock = GetSystemTimeMS);
  RtpRecvBufQueueAudio(const RtpRecvBufQueueAudio&) = delete;
  RtpRecvBufQueueAudio& operator=(const RtpRecvBufQueueAudio&) = delete;

  // False for a null packet or one outside kMinPacketSize..kMaxPacketSize;
  // late and duplicate packets are dropped with a log line (true).
  bool Push(std::unique_ptr<RTPPacket> packet);
  // The oldest packet when it may be played (it stays in the buffer).
  RTPPacket* GetEarliest();
  void Pop();
  size_t Size();
  bool IsEmpty();
  // Deferred: takes effect at the next access from the receiver thread.
  void Reset() { reset_pending_ = true; }
  void _Reset();
  void _CheckReset();
  uint32_t GetMaxDelay() const { return max_delay_; }
  uint32_t GetLastPopTime() const { return last_pop_time_; }
  size_t GetListSize() const { return entries_.size(); }

 private:
  struct Entry {
    std::unique_ptr<RTPPacket> packet;
    uint32_t arrival_ms;
  };

  bool IsNewer(const RTPPacket& packet, uint32_t timestamp, int64_t sequence_number) const;

  const uint32_t ssrc_;
  Clock clock_;
  uint32_t period_start_ms_;
  uint32_t max_delay_ = 0;
  std::list<Entry> entries_;
  uint32_t last_timestamp_ = 0;
  int32_t last_sequence_number_ = -1;
  uint32_t last_pop_time_ = 0;
  bool reset_pending_ = false;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_RTP_RECV_BUF_QUEUE_AUDIO_H_
