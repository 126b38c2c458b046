#ifndef VXRTC_NETWORK_RTP_RTCP_TESTS_PACER_H264_FRAMES_H_
#define VXRTC_NETWORK_RTP_RTCP_TESTS_PACER_H264_FRAMES_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "vxrtc/api/video_codec.h"

namespace vxrtc {
namespace test {

// An Annex-B access unit of NAL units of the given types and sizes (header
// byte included), with the fragmentation header an encoder would give.
struct H264Frame {
  std::vector<uint8_t> bytes;
  std::unique_ptr<RTPFragmentationHeader> fragmentation{new RTPFragmentationHeader};
};

inline H264Frame MakeH264Frame(const std::vector<std::pair<uint8_t, size_t>>& nalus) {
  H264Frame frame;
  frame.fragmentation->VerifyAndAllocateFragmentationHeader(static_cast<uint16_t>(nalus.size()));
  for (size_t i = 0; i < nalus.size(); ++i) {
    frame.bytes.insert(frame.bytes.end(), {0, 0, 0, 1});
    frame.fragmentation->fragmentationOffset[i] = frame.bytes.size();
    frame.fragmentation->fragmentationLength[i] = nalus[i].second;
    frame.bytes.push_back(static_cast<uint8_t>(0x60 | nalus[i].first));
    for (size_t j = 1; j < nalus[i].second; ++j) frame.bytes.push_back(static_cast<uint8_t>(j * 7 + i));
  }
  return frame;
}

// An IDR picture of `size` bytes after a PPS (types 8 and 5), or a non-IDR
// slice (type 1).
inline H264Frame KeyFrame(size_t size) { return MakeH264Frame({{8, 4}, {5, size}}); }
inline H264Frame DeltaFrame(size_t size) { return MakeH264Frame({{1, size}}); }

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_NETWORK_RTP_RTCP_TESTS_PACER_H264_FRAMES_H_
