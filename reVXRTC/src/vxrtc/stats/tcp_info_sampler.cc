#include "vxrtc/stats/tcp_info_sampler.h"

namespace vxrtc {
namespace {

// Growth of the low 32 bits of a cumulative counter; 0 when it did not grow.
uint32_t Growth(uint64_t current, uint32_t* previous) {
  const uint32_t low = static_cast<uint32_t>(current);
  const uint32_t growth = low > *previous ? low - *previous : 0;
  *previous = low;
  return growth;
}

}  // namespace

void TcpInfoSampler::Sample(int32_t line, const TcpConnectionSample& sample) {
  Counters& previous = previous_[line];
  const uint32_t sent = Growth(sample.total_bytes_sent, &previous.sent);
  const uint32_t retransmitted = Growth(sample.total_bytes_retransmitted, &previous.retransmitted);
  if (observer_ == nullptr) return;
  observer_->OnLogTcpInfo(sent, retransmitted, sample.bytes_in_send_buffer, sample.cwnd_bytes,
                          sample.rtt_ms * 1000u, line);
}

}  // namespace vxrtc
