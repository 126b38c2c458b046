#ifndef VXRTC_MEDIA_VIDEO_H264_SPS_PARSER_H_
#define VXRTC_MEDIA_VIDEO_H264_SPS_PARSER_H_

#include <cstddef>
#include <cstdint>

namespace vx_utility {
class BitBuffer;
}

namespace vxrtc {

// Reads a sequence parameter set up to vui_parameters_present_flag.
class SpsParser {
 public:
  struct SpsState {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t delta_pic_order_always_zero_flag = 0;
    uint32_t separate_colour_plane_flag = 0;
    uint32_t frame_mbs_only_flag = 0;
    uint32_t log2_max_frame_num_minus4 = 0;
    uint32_t log2_max_pic_order_cnt_lsb_minus4 = 0;
    uint32_t pic_order_cnt_type = 0;
    uint32_t max_num_ref_frames = 0;
    uint32_t vui_parameters_present_flag = 0;
    uint32_t id = 0;
  };

  // `data` is the NAL unit after its header byte, still escaped.
  static bool ParseSps(const uint8_t* data, size_t length, SpsState* sps);
  // Reads from profile_idc on and leaves the reader just after
  // vui_parameters_present_flag. Fields the SPS does not carry keep the
  // caller's values.
  static bool ParseSpsUpToVui(vx_utility::BitBuffer* buffer, SpsState* sps);
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_H264_SPS_PARSER_H_
