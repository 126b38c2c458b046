// Reads the first sequence parameter set of an Annex-B H.264 file with the
// kernel's bit reader and prints its fields as "name = value" lines.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "zorvik/foundation/bit_reader.h"

namespace {

void Print(const char* name, long long value) { printf("%s = %lld\n", name, value); }

void SkipScalingList(zorvik::CBitReader& r, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) next = (last + r.se_v() + 256) % 256;
    last = next == 0 ? last : next;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (size_t i = 0; i + 4 < data.size(); ++i) {
    if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1 || (data[i + 3] & 0x1F) != 7) continue;
    zorvik::CBitReader r(&data[i + 4]);
    r.RemovePreventionCode(static_cast<int>(data.size() - i - 4));
    int profile = r.u_n(8);
    Print("profile_idc", profile);
    r.skip(8);
    Print("level_idc", r.u_n(8));
    Print("seq_parameter_set_id", r.ue_v());
    int chroma = 1;
    if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44) {
      chroma = r.ue_v();
      Print("chroma_format_idc", chroma);
      if (chroma == 3) r.skip(1);
      Print("bit_depth_luma_minus8", r.ue_v());
      Print("bit_depth_chroma_minus8", r.ue_v());
      r.skip(1);
      if (r.u_1()) {
        for (int k = 0; k < (chroma != 3 ? 8 : 12); ++k) {
          if (r.u_1()) SkipScalingList(r, k < 6 ? 16 : 64);
        }
      }
    }
    Print("log2_max_frame_num_minus4", r.ue_v());
    unsigned pocType = r.ue_v();
    Print("pic_order_cnt_type", pocType);
    if (pocType == 0) {
      Print("log2_max_pic_order_cnt_lsb_minus4", r.ue_v());
    } else if (pocType == 1) {
      r.skip(1);
      r.se_v();
      r.se_v();
      unsigned cycle = r.ue_v();
      for (unsigned k = 0; k < cycle && k < 256; ++k) r.se_v();
    }
    Print("max_num_ref_frames", r.ue_v());
    r.skip(1);
    Print("pic_width_in_mbs_minus1", r.ue_v());
    Print("pic_height_in_map_units_minus1", r.ue_v());
    unsigned frameMbsOnly = r.u_1();
    Print("frame_mbs_only_flag", frameMbsOnly);
    if (!frameMbsOnly) Print("mb_adaptive_frame_field_flag", r.u_1());
    Print("direct_8x8_inference_flag", r.u_1());
    unsigned cropping = r.u_1();
    Print("frame_cropping_flag", cropping);
    if (cropping) {
      Print("frame_crop_left_offset", r.ue_v());
      Print("frame_crop_right_offset", r.ue_v());
      Print("frame_crop_top_offset", r.ue_v());
      Print("frame_crop_bottom_offset", r.ue_v());
    }
    return 0;
  }
  fprintf(stderr, "no sequence parameter set\n");
  return 1;
}
