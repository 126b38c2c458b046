#ifndef AURIVOX_EQ_VX_EQ_H_
#define AURIVOX_EQ_VX_EQ_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "aurivox/EQ/eq_presets.h"

namespace aurivox {

enum VX_EQ_Type : int32_t {
  VX_EQ_BAND_GAIN = 0,
  VX_EQ_PRESET = 1,
  VX_EQ_IZ_PRESET = 2,
  VX_EQ_ENABLE = 3,
  VX_EQ_RESERVED = 4,
};

constexpr int kEqMaxChannels = 8;

// Coefficients, filter history and gains of the ten bands.
struct vx_filter_block {
  float alpha[kEqBands];
  float beta[kEqBands];
  float gamma[kEqBands];
  float frequency[kEqBands];
  float x_history[kEqMaxChannels][2];
  float y_history[kEqMaxChannels][kEqBands][2];
  float weight[kEqBands];
  float gain[kEqBands];  // dB as set
  float global_gain;     // stored only
  int32_t band_count;
};

struct vx_filter_t {
  vx_filter_block* block;
};

// Ten-band graphic equaliser for interleaved 8-bit (unsigned, 128 is zero),
// 16-bit and 24-bit PCM of up to 8 channels: octave band-pass filters whose
// weighted outputs are added to 0.3 times the input.
class VXEQ {
 public:
  static constexpr int32_t kStatusOk = 0;
  static constexpr int32_t kStatusNullPointer = static_cast<int32_t>(0x80004003);
  static constexpr int32_t kStatusInvalidArg = static_cast<int32_t>(0x80070057);

  using GetSample = void (*)(const uint8_t*& cursor, int channels, float* frame);
  using PutSample = void (*)(uint8_t*& cursor, int channels, const float* frame);
  using Saturate = float (*)(float value);

  VXEQ();
  virtual ~VXEQ();
  VXEQ(const VXEQ&) = delete;
  VXEQ& operator=(const VXEQ&) = delete;

  // Widths other than 8, 16 and 24 bits select no routines: the equaliser
  // then filters nothing.
  void EqzOpen(int rate, int bits);
  void EqzInit(vx_filter_t* unused, int rate);
  static void EqzCoeffs(int rate, float octaves, bool alternative_table, vx_filter_t* filter);

  int32_t EqzSetValue(VX_EQ_Type type, unsigned index, unsigned long value);
  int32_t EqzGetValue(VX_EQ_Type type, unsigned index, unsigned long* value);

  // Filters frames of interleaved samples from in to out (may be the same
  // buffer); false, with out untouched, when nothing is applied.
  bool EqzFilter(void* out, const void* in, int frames, int channels);

  static float EqzConvertdB(float db);
  static float ConvertIZEQToVXEQ(unsigned long value);
  static unsigned long ConvertVXEQToIZEQ(float db);

  const vx_filter_block* block() const { return m_filter.block; }

 protected:
  void ConvertPresetToCoef(const eqz_preset_t& preset);
  bool check_is_apply_eq() const;
  // Sets a band's gain and weight directly.
  void SetBand(int band, float db);

  vx_filter_t m_filter;
  bool enabled_ = false;
  bool apply_ = false;

 private:
  GetSample get_sample_ = nullptr;
  PutSample put_sample_ = nullptr;
  Saturate saturate_ = nullptr;
  std::vector<float> work_in_;
  std::vector<float> work_out_;
  int32_t preset_index_ = 0;
  int32_t iz_preset_index_ = 0;
};

// Fixed cuts of 10, 20 and 10 dB at 500 Hz, 1 kHz and 2 kHz for 16-bit mono
// at 48,000 Hz, followed by a saturating doubling.
class VxEqExt : public VXEQ {
 public:
  VxEqExt();
  void Run(unsigned frames, short* samples);
};

}  // namespace aurivox

#endif  // AURIVOX_EQ_VX_EQ_H_
