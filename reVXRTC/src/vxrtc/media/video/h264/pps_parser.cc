#include "vxrtc/media/video/h264/pps_parser.h"

#include <algorithm>
#include <vector>

#include "vxrtc/media/video/h264/h264_common.h"
#include "vx_utility/bitbuffer.h"
#include "vx_utility/logging.h"

namespace vxrtc {

namespace {

constexpr int32_t kMinPicInitQpDeltaValue = -26;
constexpr int32_t kMaxPicInitQpDeltaValue = 25;

// A slice header gives its PPS id after two other codes. A code takes at most
// 63 bits (31 zeros, then 32), so three fit in 24 unescaped bytes, which take
// at most 36 escaped ones. Unescaping a prefix of the slice gives a prefix of
// the unescaped slice, so the ids read the same without copying the whole
// slice on every received packet.
constexpr size_t kSliceIdsMaxRbspBytes = (3 * 63 + 7) / 8;
constexpr size_t kSliceIdsMaxEscapedBytes = kSliceIdsMaxRbspBytes * 3 / 2;

uint32_t CeilLog2(uint32_t value) {
  uint32_t bits = 0;
  while (bits < 32 && (uint64_t{1} << bits) < value) ++bits;
  return bits;
}

// Clause 7.3.2.2 order. Fields the engine never uses are read and dropped.
bool ParsePpsFields(vx_utility::BitBuffer* reader, PpsParser::PpsState* pps) {
  uint32_t bits = 0;
  uint32_t golomb = 0;
  if (!reader->ReadExponentialGolomb(&pps->pic_parameter_set_id)) return false;
  if (!reader->ReadExponentialGolomb(&pps->seq_parameter_set_id)) return false;
  if (!reader->ReadBits(&bits, 1)) return false;
  pps->entropy_coding_mode_flag = bits != 0;
  if (!reader->ReadBits(&bits, 1)) return false;
  pps->bottom_field_pic_order_in_frame_present_flag = bits != 0;
  uint32_t num_slice_groups_minus1 = 0;
  if (!reader->ReadExponentialGolomb(&num_slice_groups_minus1)) return false;
  if (num_slice_groups_minus1 > 0) {
    uint32_t slice_group_map_type = 0;
    if (!reader->ReadExponentialGolomb(&slice_group_map_type)) return false;
    if (slice_group_map_type == 0) {
      for (uint64_t group = 0; group <= num_slice_groups_minus1; ++group) {
        if (!reader->ReadExponentialGolomb(&golomb)) return false;  // run_length_minus1
      }
    } else if (slice_group_map_type == 2) {
      for (uint64_t group = 0; group < num_slice_groups_minus1; ++group) {
        if (!reader->ReadExponentialGolomb(&golomb)) return false;  // top_left
        if (!reader->ReadExponentialGolomb(&golomb)) return false;  // bottom_right
      }
    } else if (slice_group_map_type >= 3 && slice_group_map_type <= 5) {
      if (!reader->ReadBits(&bits, 1)) return false;  // change_direction_flag
      if (!reader->ReadExponentialGolomb(&golomb)) return false;  // change_rate
    } else if (slice_group_map_type == 6) {
      uint32_t pic_size_in_map_units_minus1 = 0;
      if (!reader->ReadExponentialGolomb(&pic_size_in_map_units_minus1)) return false;
      const uint32_t id_bits = CeilLog2(num_slice_groups_minus1 + 1);
      // Each id takes at least one bit, so the data bounds this loop.
      for (uint64_t unit = 0; unit <= pic_size_in_map_units_minus1; ++unit) {
        if (!reader->ConsumeBits(id_bits)) return false;
      }
    }
  }
  if (!reader->ReadExponentialGolomb(&golomb)) return false;  // num_ref_idx_l0
  if (!reader->ReadExponentialGolomb(&golomb)) return false;  // num_ref_idx_l1
  if (!reader->ReadBits(&bits, 1)) return false;
  pps->weighted_pred_flag = bits != 0;
  if (!reader->ReadBits(&pps->weighted_bipred_idc, 2)) return false;
  if (!reader->ReadSignedExponentialGolomb(&pps->pic_init_qp_minus26)) return false;
  if (pps->pic_init_qp_minus26 < kMinPicInitQpDeltaValue ||
      pps->pic_init_qp_minus26 > kMaxPicInitQpDeltaValue) {
    return false;
  }
  if (!reader->ReadExponentialGolomb(&golomb)) return false;  // pic_init_qs_minus26
  if (!reader->ReadExponentialGolomb(&golomb)) return false;  // chroma_qp_index_offset
  if (!reader->ReadBits(&bits, 2)) return false;  // deblocking, constrained intra
  return reader->ReadBits(&pps->redundant_pic_cnt_present_flag, 1);
}

}  // namespace

std::optional<PpsParser::PpsState> PpsParser::ParsePps(const uint8_t* data,
                                                        size_t length) {
  const std::vector<uint8_t> rbsp = H264::ParseRbsp(data, length);
  vx_utility::BitBuffer reader(rbsp.data(), static_cast<uint32_t>(rbsp.size()));
  PpsState pps;
  if (!ParsePpsFields(&reader, &pps)) {
    VX_LOG(LS_ERROR) << "failed to parse PPS";
    return std::nullopt;
  }
  return pps;
}

bool PpsParser::ParsePpsIds(const uint8_t* data, size_t length, uint32_t* pps_id,
                            uint32_t* sps_id) {
  if (!pps_id) {
    VX_LOG(LS_ERROR) << "pps_id is nullptr ";
    return false;
  }
  if (!sps_id) {
    VX_LOG(LS_ERROR) << "sps_id is nullptr ";
    return false;
  }
  const std::vector<uint8_t> rbsp = H264::ParseRbsp(data, length);
  vx_utility::BitBuffer reader(rbsp.data(), static_cast<uint32_t>(rbsp.size()));
  return ParsePpsIdsInternal(&reader, pps_id, sps_id);
}

std::optional<uint32_t> PpsParser::ParsePpsIdFromSlice(const uint8_t* data,
                                                       size_t length) {
  const std::vector<uint8_t> rbsp =
      H264::ParseRbsp(data, std::min(length, kSliceIdsMaxEscapedBytes));
  vx_utility::BitBuffer reader(rbsp.data(), static_cast<uint32_t>(rbsp.size()));
  uint32_t golomb = 0;
  if (!reader.ReadExponentialGolomb(&golomb)) return std::nullopt;  // first_mb_in_slice
  if (!reader.ReadExponentialGolomb(&golomb)) return std::nullopt;  // slice_type
  uint32_t pps_id = 0;
  if (!reader.ReadExponentialGolomb(&pps_id)) return std::nullopt;
  return pps_id;
}

bool PpsParser::ParsePpsIdsInternal(vx_utility::BitBuffer* bit_buffer,
                                    uint32_t* pps_id, uint32_t* sps_id) {
  if (!bit_buffer || !pps_id || !sps_id) return false;
  return bit_buffer->ReadExponentialGolomb(pps_id) &&
         bit_buffer->ReadExponentialGolomb(sps_id);
}

}  // namespace vxrtc
