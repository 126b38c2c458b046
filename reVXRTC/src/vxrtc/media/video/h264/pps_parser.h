#ifndef VXRTC_MEDIA_VIDEO_H264_PPS_PARSER_H_
#define VXRTC_MEDIA_VIDEO_H264_PPS_PARSER_H_

#include <cstddef>
#include <cstdint>
#include <optional>

namespace vx_utility {
class BitBuffer;
}

namespace vxrtc {

// Reads picture parameter sets and the PPS id of slice headers. Every input
// is the NAL unit after its header byte, still escaped.
class PpsParser {
 public:
  struct PpsState {
    bool bottom_field_pic_order_in_frame_present_flag = false;
    bool weighted_pred_flag = false;
    bool entropy_coding_mode_flag = false;
    uint32_t weighted_bipred_idc = 0;
    uint32_t redundant_pic_cnt_present_flag = 0;
    int32_t pic_init_qp_minus26 = 0;
    uint32_t pic_parameter_set_id = 0;
    uint32_t seq_parameter_set_id = 0;
  };

  static std::optional<PpsState> ParsePps(const uint8_t* data, size_t length);
  static bool ParsePpsIds(const uint8_t* data, size_t length, uint32_t* pps_id,
                          uint32_t* sps_id);
  static std::optional<uint32_t> ParsePpsIdFromSlice(const uint8_t* data,
                                                     size_t length);

 protected:
  static bool ParsePpsIdsInternal(vx_utility::BitBuffer* bit_buffer,
                                  uint32_t* pps_id, uint32_t* sps_id);
};

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_H264_PPS_PARSER_H_
