#include "vxrtc/media/video/h264/sps_vui_rewriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vxrtc/media/video/h264/h264_common.h"
#include "vx_utility/bitbuffer.h"
#include "vx_utility/logging.h"
#include "vx_utility/raw_buffer.h"

namespace vxrtc {

namespace {

constexpr size_t kMaxVuiSpsIncrease = 64;

}  // namespace

// Each failed read or write names the step and returns false.
#define RETURN_FALSE_ON_FAIL(x)                                          \
  do {                                                                   \
    if (!(x)) {                                                          \
      VX_LOG(LS_ERROR) << " (line:" << __LINE__ << ") FAILED: " #x;      \
      return false;                                                      \
    }                                                                    \
  } while (0)

#define COPY_BITS(src, dest, tmp, bits)                      \
  do {                                                       \
    RETURN_FALSE_ON_FAIL((src)->ReadBits(&tmp, bits));       \
    if (dest) RETURN_FALSE_ON_FAIL((dest)->WriteBits(tmp, bits)); \
  } while (0)

#define COPY_UINT8(src, dest, tmp) COPY_BITS(src, dest, tmp, 8)

#define COPY_EXP_GOLOMB(src, dest, tmp)                              \
  do {                                                               \
    RETURN_FALSE_ON_FAIL((src)->ReadExponentialGolomb(&tmp));        \
    if (dest) RETURN_FALSE_ON_FAIL((dest)->WriteExponentialGolomb(tmp)); \
  } while (0)

SpsVuiRewriter::ParseResult SpsVuiRewriter::ParseAndRewriteSps(
    const uint8_t* buffer, size_t length, SpsParser::SpsState* sps, bool* sps_parsed,
    vx_utility::RawBuffer* destination) {
  if (sps_parsed) *sps_parsed = false;
  const std::vector<uint8_t> rbsp = H264::ParseRbsp(buffer, length);
  vx_utility::BitBuffer source(rbsp.data(), static_cast<uint32_t>(rbsp.size()));
  SpsParser::SpsState state;
  if (!SpsParser::ParseSpsUpToVui(&source, &state)) {
    VX_LOG(LS_ERROR) << "failed in SpsParser::ParseSpsUpToVui";
    return kParseFailed;
  }
  if (sps) *sps = state;
  if (sps_parsed) *sps_parsed = true;
  if (state.pic_order_cnt_type > 1) return kPocTypeOk;

  std::vector<uint8_t> out(rbsp.size() + kMaxVuiSpsIncrease, 0);
  vx_utility::BitBufferWriter writer(out.data(), static_cast<uint32_t>(out.size()));

  // Copy everything up to the reader's position, then step back onto
  // vui_parameters_present_flag so the VUI copy rewrites it.
  uint32_t byte_offset = 0;
  uint32_t bit_offset = 0;
  source.GetCurrentOffset(&byte_offset, &bit_offset);
  memcpy(out.data(), rbsp.data(), byte_offset + (bit_offset > 0 ? 1 : 0));
  const uint32_t flag_bit = byte_offset * 8 + bit_offset - 1;
  writer.Seek(flag_bit / 8, flag_bit % 8);

  ParseResult result = kParseFailed;
  if (!CopyAndRewriteVui(state, &source, &writer, &result)) {
    VX_LOG(LS_ERROR) << "Failed to parse/copy SPS VUI.";
    return kParseFailed;
  }
  if (result == kVuiAlreadyOk) return kVuiAlreadyOk;
  if (!CopyRemainingBits(&source, &writer)) {
    VX_LOG(LS_ERROR) << "Failed to parse/copy SPS VUI.";
    return kParseFailed;
  }

  writer.GetCurrentOffset(&byte_offset, &bit_offset);
  if (bit_offset > 0) {
    writer.WriteBits(0, 8 - bit_offset);
    ++byte_offset;
  }
  // Zero bytes after the stop bit carry nothing, and a NAL unit must not
  // end in one.
  while (byte_offset > 0 && out[byte_offset - 1] == 0) --byte_offset;
  if (!destination) {
    VX_LOG(LS_ERROR) << "destination is nullptr";
    return kParseFailed;
  }
  H264::WriteRbsp(out.data(), byte_offset, destination);
  return kVuiRewritten;
}

bool CopyAndRewriteVui(const SpsParser::SpsState& sps, vx_utility::BitBuffer* source,
                       vx_utility::BitBufferWriter* destination,
                       SpsVuiRewriter::ParseResult* out_vui_rewritten) {
  uint32_t bits_tmp = 0;
  uint32_t golomb_tmp = 0;
  uint32_t flag = 0;
  if (!source || !out_vui_rewritten) return false;
  *out_vui_rewritten = SpsVuiRewriter::kVuiRewritten;

  if (destination) RETURN_FALSE_ON_FAIL(destination->WriteBits(1, 1));
  if (!sps.vui_parameters_present_flag) {
    // No VUI: all eight presence flags 0, then a bitstream restriction.
    if (destination) {
      RETURN_FALSE_ON_FAIL(destination->WriteBits(0, 8));
      RETURN_FALSE_ON_FAIL(destination->WriteBits(1, 1));
      RETURN_FALSE_ON_FAIL(AddBitstreamRestriction(destination, sps.max_num_ref_frames));
    }
    return true;
  }

  COPY_BITS(source, destination, flag, 1);  // aspect_ratio_info_present_flag
  if (flag) {
    COPY_UINT8(source, destination, bits_tmp);  // aspect_ratio_idc
    if (bits_tmp == 255) {
      COPY_BITS(source, destination, bits_tmp, 32);  // sar_width, sar_height
    }
  }
  COPY_BITS(source, destination, flag, 1);  // overscan_info_present_flag
  if (flag) COPY_BITS(source, destination, bits_tmp, 1);
  COPY_BITS(source, destination, flag, 1);  // video_signal_type_present_flag
  if (flag) {
    COPY_BITS(source, destination, bits_tmp, 4);  // video_format, full_range
    COPY_BITS(source, destination, flag, 1);      // colour_description_present
    if (flag) COPY_BITS(source, destination, bits_tmp, 24);
  }
  COPY_BITS(source, destination, flag, 1);  // chroma_loc_info_present_flag
  if (flag) {
    COPY_EXP_GOLOMB(source, destination, golomb_tmp);
    COPY_EXP_GOLOMB(source, destination, golomb_tmp);
  }
  COPY_BITS(source, destination, flag, 1);  // timing_info_present_flag
  if (flag) {
    COPY_BITS(source, destination, bits_tmp, 32);  // num_units_in_tick
    COPY_BITS(source, destination, bits_tmp, 32);  // time_scale
    COPY_BITS(source, destination, bits_tmp, 1);   // fixed_frame_rate_flag
  }
  uint32_t nal_hrd = 0;
  uint32_t vcl_hrd = 0;
  COPY_BITS(source, destination, nal_hrd, 1);
  if (nal_hrd) RETURN_FALSE_ON_FAIL(CopyHrdParameters(source, destination));
  COPY_BITS(source, destination, vcl_hrd, 1);
  if (vcl_hrd) RETURN_FALSE_ON_FAIL(CopyHrdParameters(source, destination));
  if (nal_hrd || vcl_hrd) COPY_BITS(source, destination, bits_tmp, 1);  // low_delay
  COPY_BITS(source, destination, bits_tmp, 1);  // pic_struct_present_flag

  uint32_t bitstream_restriction_flag = 0;
  RETURN_FALSE_ON_FAIL(source->ReadBits(&bitstream_restriction_flag, 1));
  if (destination) RETURN_FALSE_ON_FAIL(destination->WriteBits(1, 1));
  if (!bitstream_restriction_flag) {
    if (destination) {
      RETURN_FALSE_ON_FAIL(AddBitstreamRestriction(destination, sps.max_num_ref_frames));
    }
    return true;
  }
  COPY_BITS(source, destination, bits_tmp, 1);  // motion_vectors_over_pic_boundaries
  COPY_EXP_GOLOMB(source, destination, golomb_tmp);  // max_bytes_per_pic_denom
  COPY_EXP_GOLOMB(source, destination, golomb_tmp);  // max_bits_per_mb_denom
  COPY_EXP_GOLOMB(source, destination, golomb_tmp);  // log2_max_mv_length_horizontal
  COPY_EXP_GOLOMB(source, destination, golomb_tmp);  // log2_max_mv_length_vertical
  uint32_t max_num_reorder_frames = 0;
  uint32_t max_dec_frame_buffering = 0;
  RETURN_FALSE_ON_FAIL(source->ReadExponentialGolomb(&max_num_reorder_frames));
  RETURN_FALSE_ON_FAIL(source->ReadExponentialGolomb(&max_dec_frame_buffering));
  // A stream that reorders (B-frames) keeps its depth: announcing none would
  // make the decoder output pictures before their turn and drop some.
  if (max_num_reorder_frames > 0 || max_dec_frame_buffering <= sps.max_num_ref_frames) {
    *out_vui_rewritten = SpsVuiRewriter::kVuiAlreadyOk;
    return true;
  }
  if (destination) {
    RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(0));
    RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(sps.max_num_ref_frames));
  }
  return true;
}

bool CopyHrdParameters(vx_utility::BitBuffer* source,
                       vx_utility::BitBufferWriter* destination) {
  uint32_t golomb_tmp = 0;
  uint32_t bits_tmp = 0;
  if (!source) return false;
  uint32_t cpb_cnt_minus1 = 0;
  COPY_EXP_GOLOMB(source, destination, cpb_cnt_minus1);
  COPY_UINT8(source, destination, bits_tmp);  // bit_rate_scale, cpb_size_scale
  // Each entry takes at least three bits, so the data bounds this loop.
  for (uint64_t i = 0; i <= cpb_cnt_minus1; ++i) {
    COPY_EXP_GOLOMB(source, destination, golomb_tmp);  // bit_rate_value_minus1
    COPY_EXP_GOLOMB(source, destination, golomb_tmp);  // cpb_size_value_minus1
    COPY_BITS(source, destination, bits_tmp, 1);       // cbr_flag
  }
  // initial_cpb_removal_delay_length_minus1, cpb_removal_delay_length_minus1,
  // dpb_output_delay_length_minus1, time_offset_length.
  COPY_BITS(source, destination, bits_tmp, 5);
  COPY_BITS(source, destination, bits_tmp, 5);
  COPY_BITS(source, destination, bits_tmp, 5);
  COPY_BITS(source, destination, bits_tmp, 5);
  return true;
}

bool AddBitstreamRestriction(vx_utility::BitBufferWriter* destination,
                             uint32_t max_num_ref_frames) {
  if (!destination) return false;
  RETURN_FALSE_ON_FAIL(destination->WriteBits(1, 1));  // motion_vectors_over_pic_boundaries
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(2));  // max_bytes_per_pic_denom
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(1));  // max_bits_per_mb_denom
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(16));
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(16));
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(0));  // max_num_reorder_frames
  RETURN_FALSE_ON_FAIL(destination->WriteExponentialGolomb(max_num_ref_frames));
  return true;
}

bool CopyRemainingBits(vx_utility::BitBuffer* source,
                       vx_utility::BitBufferWriter* destination) {
  uint32_t bits_tmp = 0;
  if (!source) return false;
  const uint32_t misaligned = static_cast<uint32_t>(source->RemainingBitCount() % 8);
  if (misaligned > 0) COPY_BITS(source, destination, bits_tmp, misaligned);
  while (source->RemainingBitCount() > 0) {
    const uint32_t count =
        static_cast<uint32_t>(std::min<uint64_t>(32, source->RemainingBitCount()));
    COPY_BITS(source, destination, bits_tmp, count);
  }
  return true;
}

#undef COPY_EXP_GOLOMB
#undef COPY_UINT8
#undef COPY_BITS
#undef RETURN_FALSE_ON_FAIL

}  // namespace vxrtc
