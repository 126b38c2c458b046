#ifndef VXRTC_STATS_RTP_LOSS_COUNTER_H_
#define VXRTC_STATS_RTP_LOSS_COUNTER_H_

#include <cstdint>

namespace vxrtc {

// Packets lost before each packet of one RTP stream, by the sequence-number
// rules of RFC 3550 (appendix A.1): a forward step of fewer than 3000
// numbers counts the skipped ones across the 16-bit wrap; a repeated or
// late packet (up to 100 numbers behind) counts nothing and does not move
// the highest number; any larger jump counts nothing, and two consecutive
// packets after such a jump restart the stream there.
class RtpLossCounter {
 public:
  static constexpr uint16_t kMaxDropout = 3000;
  static constexpr uint16_t kMaxMisorder = 100;

  // The number of packets lost just before this one.
  uint32_t OnPacket(uint16_t sequence_number);

 private:
  bool started_ = false;
  uint16_t max_seq_ = 0;
  bool bad_seq_valid_ = false;
  uint16_t bad_seq_ = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_STATS_RTP_LOSS_COUNTER_H_
