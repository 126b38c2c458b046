#ifndef VXRTC_STATS_TCP_INFO_SAMPLER_H_
#define VXRTC_STATS_TCP_INFO_SAMPLER_H_

#include <cstdint>
#include <map>

#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {

// What the operating system reports about one line's TCP connection.
struct TcpConnectionSample {
  uint64_t total_bytes_sent = 0;           // cumulative
  uint64_t total_bytes_retransmitted = 0;  // cumulative
  uint32_t bytes_in_send_buffer = 0;       // queued, including unacknowledged
  uint32_t cwnd_bytes = 0;
  uint32_t rtt_ms = 0;
};

// Turns a line's cumulative TCP counters into the per-sample figures of
// TransportObserver::OnLogTcpInfo. Used by the thread that sends on the
// lines; one instance per transport.
class TcpInfoSampler {
 public:
  explicit TcpInfoSampler(TransportObserver* observer) : observer_(observer) {}

  // Reports the growth of both counters since the line's previous sample
  // (0 when a counter did not grow), the send-buffer bytes, the congestion
  // window and the RTT in microseconds.
  void Sample(int32_t line, const TcpConnectionSample& sample);
  // Forgets a line's counters, for a line whose connection was replaced.
  void ResetLine(int32_t line) { previous_.erase(line); }

 private:
  struct Counters {
    uint32_t sent = 0;
    uint32_t retransmitted = 0;
  };

  TransportObserver* observer_;
  std::map<int32_t, Counters> previous_;
};

}  // namespace vxrtc

#endif  // VXRTC_STATS_TCP_INFO_SAMPLER_H_
