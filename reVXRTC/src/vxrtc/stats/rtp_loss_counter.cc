#include "vxrtc/stats/rtp_loss_counter.h"

namespace vxrtc {

uint32_t RtpLossCounter::OnPacket(uint16_t seq) {
  if (!started_) {
    started_ = true;
    max_seq_ = seq;
    return 0;
  }
  const uint16_t delta = static_cast<uint16_t>(seq - max_seq_);
  if (delta == 0) return 0;  // repeated
  if (delta < kMaxDropout) {
    bad_seq_valid_ = false;
    max_seq_ = seq;
    return static_cast<uint32_t>(delta - 1);
  }
  if (delta <= static_cast<uint16_t>(65536 - kMaxMisorder)) {
    // A jump: believe it once the next packet follows on from it.
    if (bad_seq_valid_ && seq == bad_seq_) {
      bad_seq_valid_ = false;
      max_seq_ = seq;
    } else {
      bad_seq_valid_ = true;
      bad_seq_ = static_cast<uint16_t>(seq + 1);
    }
    return 0;
  }
  return 0;  // late or repeated
}

}  // namespace vxrtc
