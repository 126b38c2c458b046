#ifndef VXRTC_NETWORK_RTP_RTCP_SOUND_LINE_ACKS_H_
#define VXRTC_NETWORK_RTP_RTCP_SOUND_LINE_ACKS_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace vxrtc {

// When each sound record of a line's sent-info list was handed to the line,
// and how long the relay takes to acknowledge one: a line whose oldest
// record still unacknowledged has waited much longer than that delivers
// nothing (a stalled line, its socket or the path behind it full), and the
// sound handed to it now would wait there too. Kept in step with the
// pacer's lists by the pacer, under its sent-info lock; not thread-safe.
class SoundLineAcks {
 public:
  // How long past the acknowledgement delay floor a record may wait: the
  // relay reports each line's newest packet about every 100 ms, and a
  // report takes its own jitter.
  static constexpr int64_t kSlackUs = 250 * 1000;
  static constexpr int64_t kStalledUs = 1000 * 1000;
  // The floor is the least delay of the last one to two of these spans: it
  // follows a path that got longer within seconds.
  static constexpr int64_t kFloorSpanUs = 5 * 1000 * 1000;

  void Resize(size_t lines);
  void OnSent(size_t line, int64_t now_us);
  // The relay acknowledged record `index` of the line's list; the pacer has
  // just removed the records before it.
  void OnAcknowledged(size_t line, size_t index, int64_t now_us);
  void Clear(size_t line);

  // How long the oldest record the relay has not acknowledged has waited;
  // 0 with none.
  int64_t OldestUnacknowledgedUs(size_t line, int64_t now_us) const;
  // The least delay of an acknowledgement lately; negative while none came.
  int64_t AckDelayFloorUs(int64_t now_us);
  // The line holds a record unacknowledged for longer than acknowledgements
  // take. Never while the relay acknowledges nothing at all.
  bool Lags(size_t line, int64_t now_us);
  // The line has delivered nothing for kStalledUs past the acknowledgement
  // delay (longer than a retransmission or two on a far, lossy path take,
  // as behind a path that holds all it is given), and has not taken sound
  // again since.
  bool Stalled(size_t line, int64_t now_us);
  // Whether sound may go to the line now; `backlogged` when its socket
  // holds more than a few packets unsent. A line that lagged takes sound
  // again only once the relay has acknowledged all it held, and after a
  // rest that doubles each time it lags again soon (every sound packet it
  // is given while its path holds the sound makes the receiver wait for
  // that packet, up to its jitter buffer's hold).
  bool TakesSound(size_t line, bool backlogged, int64_t now_us);

  static constexpr int64_t kFirstRestUs = 1000 * 1000;
  static constexpr int64_t kLongestRestUs = 16 * 1000 * 1000;
  // Carrying sound this long without lagging forgets the earlier lags.
  static constexpr int64_t kForgiveUs = 10 * 1000 * 1000;

 private:
  struct Line {
    std::deque<int64_t> sent_us;  // one per record of the pacer's list
    bool head_acknowledged = false;
    bool lagging = false;
    bool stalled = false;
    int64_t rest_us = 0;
    int64_t rest_until_us = 0;
  };
  void RollFloor(int64_t now_us);

  std::vector<Line> lines_;
  int64_t span_start_us_ = 0;
  int64_t floor_now_us_ = -1;     // this span's least delay
  int64_t floor_before_us_ = -1;  // the span before
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_SOUND_LINE_ACKS_H_
