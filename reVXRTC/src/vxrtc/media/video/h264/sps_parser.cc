#include "vxrtc/media/video/h264/sps_parser.h"

#include <vector>

#include "vxrtc/media/video/h264/h264_common.h"
#include "vx_utility/bitbuffer.h"
#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

constexpr uint32_t kScalingDeltaMin = 0;

bool IsChromaProfile(uint32_t profile_idc) {
  switch (profile_idc) {
    case 44: case 83: case 86: case 100: case 110: case 118:
    case 122: case 128: case 134: case 138: case 139: case 244:
      return true;
    default:
      return false;
  }
}

enum class FieldsResult { kOk, kReadFailed, kScalingLists };

FieldsResult ReadSpsFields(vx_utility::BitBuffer* buffer, SpsParser::SpsState* sps) {
  uint32_t bits = 0;
  uint32_t golomb = 0;
  int32_t signed_golomb = 0;
  uint32_t profile_idc = 0;
  if (!buffer->ReadBits(&profile_idc, 8)) return FieldsResult::kReadFailed;
  // constraint_set flags and level_idc.
  if (!buffer->ConsumeBytes(2)) return FieldsResult::kReadFailed;
  if (!buffer->ReadExponentialGolomb(&sps->id)) return FieldsResult::kReadFailed;
  sps->separate_colour_plane_flag = 0;
  uint32_t chroma_format_idc = 1;
  if (IsChromaProfile(profile_idc)) {
    if (!buffer->ReadExponentialGolomb(&chroma_format_idc)) return FieldsResult::kReadFailed;
    if (chroma_format_idc == 3) {
      if (!buffer->ReadBits(&sps->separate_colour_plane_flag, 1)) {
        return FieldsResult::kReadFailed;
      }
    }
    if (!buffer->ReadExponentialGolomb(&golomb)) return FieldsResult::kReadFailed;
    if (!buffer->ReadExponentialGolomb(&golomb)) return FieldsResult::kReadFailed;
    if (!buffer->ConsumeBits(1)) return FieldsResult::kReadFailed;
    uint32_t seq_scaling_matrix_present_flag = 0;
    if (!buffer->ReadBits(&seq_scaling_matrix_present_flag, 1)) {
      return FieldsResult::kReadFailed;
    }
    if (seq_scaling_matrix_present_flag) {
      const int lists = chroma_format_idc == 3 ? 12 : 8;
      for (int i = 0; i < lists; ++i) {
        if (!buffer->ReadBits(&bits, 1)) return FieldsResult::kReadFailed;
        if (bits != kScalingDeltaMin) return FieldsResult::kScalingLists;
      }
    }
  }
  if (!buffer->ReadExponentialGolomb(&sps->log2_max_frame_num_minus4)) {
    return FieldsResult::kReadFailed;
  }
  if (!buffer->ReadExponentialGolomb(&sps->pic_order_cnt_type)) return FieldsResult::kReadFailed;
  if (sps->pic_order_cnt_type == 0) {
    if (!buffer->ReadExponentialGolomb(&sps->log2_max_pic_order_cnt_lsb_minus4)) {
      return FieldsResult::kReadFailed;
    }
  } else if (sps->pic_order_cnt_type == 1) {
    if (!buffer->ReadBits(&sps->delta_pic_order_always_zero_flag, 1)) {
      return FieldsResult::kReadFailed;
    }
    if (!buffer->ReadSignedExponentialGolomb(&signed_golomb)) return FieldsResult::kReadFailed;
    if (!buffer->ReadSignedExponentialGolomb(&signed_golomb)) return FieldsResult::kReadFailed;
    uint32_t cycle = 0;
    if (!buffer->ReadExponentialGolomb(&cycle)) return FieldsResult::kReadFailed;
    // Every code takes at least one bit, so the data bounds this loop.
    for (uint64_t i = 0; i < cycle; ++i) {
      if (!buffer->ReadSignedExponentialGolomb(&signed_golomb)) {
        return FieldsResult::kReadFailed;
      }
    }
  }
  if (!buffer->ReadExponentialGolomb(&sps->max_num_ref_frames)) return FieldsResult::kReadFailed;
  if (!buffer->ConsumeBits(1)) return FieldsResult::kReadFailed;  // gaps_in_frame_num
  uint32_t pic_width_in_mbs_minus1 = 0;
  uint32_t pic_height_in_map_units_minus1 = 0;
  if (!buffer->ReadExponentialGolomb(&pic_width_in_mbs_minus1)) return FieldsResult::kReadFailed;
  if (!buffer->ReadExponentialGolomb(&pic_height_in_map_units_minus1)) {
    return FieldsResult::kReadFailed;
  }
  if (!buffer->ReadBits(&sps->frame_mbs_only_flag, 1)) return FieldsResult::kReadFailed;
  if (!sps->frame_mbs_only_flag) {
    if (!buffer->ConsumeBits(1)) return FieldsResult::kReadFailed;  // mb_adaptive
  }
  if (!buffer->ConsumeBits(1)) return FieldsResult::kReadFailed;  // direct_8x8_inference
  uint32_t frame_cropping_flag = 0;
  uint32_t crop_left = 0, crop_right = 0, crop_top = 0, crop_bottom = 0;
  if (!buffer->ReadBits(&frame_cropping_flag, 1)) return FieldsResult::kReadFailed;
  if (frame_cropping_flag) {
    if (!buffer->ReadExponentialGolomb(&crop_left) ||
        !buffer->ReadExponentialGolomb(&crop_right) ||
        !buffer->ReadExponentialGolomb(&crop_top) ||
        !buffer->ReadExponentialGolomb(&crop_bottom)) {
      return FieldsResult::kReadFailed;
    }
  }
  if (!buffer->ReadBits(&sps->vui_parameters_present_flag, 1)) return FieldsResult::kReadFailed;

  // 64-bit arithmetic: the codes are outside input and may be huge.
  const uint64_t frame_mbs_factor = 2 - (sps->frame_mbs_only_flag ? 1 : 0);
  uint64_t width = 16 * (uint64_t{pic_width_in_mbs_minus1} + 1);
  uint64_t height = 16 * frame_mbs_factor * (uint64_t{pic_height_in_map_units_minus1} + 1);
  // Crop offsets count in chroma sample units, and in field pairs when the
  // picture may be coded as fields (H.264 7.4.2.1.1, CropUnitX/CropUnitY).
  const uint32_t chroma_array_type =
      sps->separate_colour_plane_flag ? 0 : chroma_format_idc;
  uint64_t crop_unit_x = 1;
  uint64_t crop_unit_y = frame_mbs_factor;
  if (chroma_array_type != 0) {
    crop_unit_x = chroma_array_type == 3 ? 1 : 2;
    crop_unit_y = (chroma_array_type == 1 ? 2 : 1) * frame_mbs_factor;
  }
  const uint64_t left = crop_left * crop_unit_x;
  const uint64_t right = crop_right * crop_unit_x;
  const uint64_t top = crop_top * crop_unit_y;
  const uint64_t bottom = crop_bottom * crop_unit_y;
  if (left + right >= width || top + bottom >= height || width > UINT32_MAX ||
      height > UINT32_MAX) {
    return FieldsResult::kReadFailed;
  }
  sps->width = static_cast<uint32_t>(width - left - right);
  sps->height = static_cast<uint32_t>(height - top - bottom);
  return FieldsResult::kOk;
}

}  // namespace

bool SpsParser::ParseSps(const uint8_t* data, size_t length, SpsState* sps) {
  if (!sps) return false;
  const std::vector<uint8_t> rbsp = H264::ParseRbsp(data, length);
  vx_utility::BitBuffer buffer(rbsp.data(), static_cast<uint32_t>(rbsp.size()));
  return ParseSpsUpToVui(&buffer, sps);
}

bool SpsParser::ParseSpsUpToVui(vx_utility::BitBuffer* buffer, SpsState* sps) {
  if (!buffer || !sps) return false;
  switch (ReadSpsFields(buffer, sps)) {
    case FieldsResult::kOk:
      return true;
    case FieldsResult::kScalingLists:
      VX_LOG(LS_WARNING) << "SPS contains scaling lists, which are unsupported.";
      return false;
    case FieldsResult::kReadFailed:
      break;
  }
  VX_LOG(LS_ERROR) << "failed to parse SPS";
  return false;
}

}  // namespace vxrtc
