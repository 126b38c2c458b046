#ifndef VXRTC_RECORDING_REMOTE_PICTURE_PACING_H_
#define VXRTC_RECORDING_REMOTE_PICTURE_PACING_H_

#include <cstdint>
#include <iterator>
#include <map>

#include "vx_utility/paced_arrival.h"

namespace vxrtc {

// When each remote picture would have arrived had it come as quickly as the
// quickest of its stream's last pictures, by its RTP time: the sound it
// meets is placed by such a paced arrival too, so the receive side's jitter
// of either does not part them.
class RemotePicturePacing {
 public:
  // Five seconds of pictures at 15 a second: over a shorter window the
  // quickest of them is not yet as quick as the way gets.
  static constexpr size_t kPacedPictures = 75;

  // The paced arrival, on the clock of `arrived_us`, of stream `ssrc`'s
  // picture with the 90-kHz RTP time `rtp`.
  int64_t Paced(uint32_t ssrc, uint32_t rtp, int64_t arrived_us) {
    auto found = streams_.find(ssrc);
    if (found == streams_.end()) found = streams_.emplace(ssrc, Stream(rtp)).first;
    Stream& stream = found->second;
    // The RTP time wraps; a step either way of under half its range is the
    // stream's own.
    stream.extended += static_cast<int32_t>(rtp - stream.last);
    stream.last = rtp;
    return stream.paced.Add(arrived_us, stream.extended * 100 / 9);
  }

  // Forgets the streams that `channels` no longer holds.
  template <typename Channels>
  void Keep(const Channels& channels) {
    for (auto it = streams_.begin(); it != streams_.end();)
      it = channels.count(it->first) ? std::next(it) : streams_.erase(it);
  }

  void Clear() { streams_.clear(); }

 private:
  struct Stream {
    explicit Stream(uint32_t rtp) : last(rtp), extended(rtp) {}
    uint32_t last;
    int64_t extended;
    vx_utility::PacedArrival paced{kPacedPictures};
  };
  std::map<uint32_t, Stream> streams_;
};

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_REMOTE_PICTURE_PACING_H_
