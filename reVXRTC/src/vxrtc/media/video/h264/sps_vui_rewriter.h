#ifndef VXRTC_MEDIA_VIDEO_H264_SPS_VUI_REWRITER_H_
#define VXRTC_MEDIA_VIDEO_H264_SPS_VUI_REWRITER_H_

#include <cstddef>
#include <cstdint>

#include "vxrtc/media/video/h264/sps_parser.h"

namespace vx_utility {
class BitBuffer;
class BitBufferWriter;
class RawBuffer;
}  // namespace vx_utility

namespace vxrtc {

// Rewrites an SPS so that its VUI announces no frame reordering, which lets
// the receiving decoder output each picture as soon as it is decoded. An SPS
// that already announces reordering is left as it is.
class SpsVuiRewriter {
 public:
  enum ParseResult {
    kParseFailed = 0,
    kPocTypeOk = 1,
    kVuiAlreadyOk = 2,
    kVuiRewritten = 3,
  };

  // `buffer` is the escaped SPS after its NAL header byte. Only with
  // kVuiRewritten is the rewritten, re-escaped SPS appended to
  // `destination`; otherwise the destination is untouched.
  static ParseResult ParseAndRewriteSps(const uint8_t* buffer, size_t length,
                                        SpsParser::SpsState* sps, bool* sps_parsed,
                                        vx_utility::RawBuffer* destination);
};

// Steps of the rewrite. A null destination reads without writing.
bool CopyAndRewriteVui(const SpsParser::SpsState& sps, vx_utility::BitBuffer* source,
                       vx_utility::BitBufferWriter* destination,
                       SpsVuiRewriter::ParseResult* out_vui_rewritten);
bool CopyHrdParameters(vx_utility::BitBuffer* source,
                       vx_utility::BitBufferWriter* destination);
bool AddBitstreamRestriction(vx_utility::BitBufferWriter* destination,
                             uint32_t max_num_ref_frames);
bool CopyRemainingBits(vx_utility::BitBuffer* source,
                       vx_utility::BitBufferWriter* destination);

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_H264_SPS_VUI_REWRITER_H_
