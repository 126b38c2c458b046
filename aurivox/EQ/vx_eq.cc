#include "aurivox/EQ/vx_eq.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "aurivox/AudioUtility/try_alloc.h"
#include "vx_utility/logging.h"

namespace aurivox {

namespace {

constexpr size_t kWorkFrames = 32768;
constexpr float kDirect = 0.3f;

// Sample routines of the equaliser; they keep the integer scale of the
// samples.
void getSample8(const uint8_t*& p, int channels, float* frame) {
  for (int c = 0; c < channels; ++c) frame[c] = static_cast<float>(static_cast<int>(*p++) - 128);
}

void putSample8(uint8_t*& p, int channels, const float* frame) {
  for (int c = 0; c < channels; ++c) *p++ = static_cast<uint8_t>(static_cast<int>(frame[c]) + 128);
}

float sat8bPCMSnd(float v) { return std::min(127.0f, std::max(-128.0f, v)); }

void getSample16(const uint8_t*& p, int channels, float* frame) {
  for (int c = 0; c < channels; ++c, p += 2) {
    int16_t s;
    std::memcpy(&s, p, 2);
    frame[c] = s;
  }
}

void putSample16(uint8_t*& p, int channels, const float* frame) {
  for (int c = 0; c < channels; ++c, p += 2) {
    const int16_t s = static_cast<int16_t>(frame[c]);
    std::memcpy(p, &s, 2);
  }
}

float sat16bPCMSnd(float v) { return std::min(32767.0f, std::max(-32768.0f, v)); }

void getSample24(const uint8_t*& p, int channels, float* frame) {
  for (int c = 0; c < channels; ++c, p += 3) {
    const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                       static_cast<uint32_t>(p[2]) << 16;
    frame[c] = static_cast<float>(static_cast<int32_t>(u << 8) >> 8);
  }
}

void putSample24(uint8_t*& p, int channels, const float* frame) {
  for (int c = 0; c < channels; ++c) {
    const uint32_t u = static_cast<uint32_t>(static_cast<int32_t>(frame[c]));
    *p++ = static_cast<uint8_t>(u);
    *p++ = static_cast<uint8_t>(u >> 8);
    *p++ = static_cast<uint8_t>(u >> 16);
  }
}

float sat24bPCMSnd(float v) { return std::min(8388607.0f, std::max(-8388608.0f, v)); }

void ComputeCoefficients(vx_filter_block* b, int rate, float octaves, const float* frequencies) {
  const float k = std::pow(2.0f, octaves / 2.0f);
  for (int i = 0; i < kEqBands; ++i) {
    const float f = frequencies[i];
    b->frequency[i] = f;
    if (f > static_cast<float>(rate) / 2.0f) {
      b->alpha[i] = b->beta[i] = b->gamma[i] = 0.0f;
      continue;
    }
    const float theta1 = 2.0f * static_cast<float>(M_PI) * f / static_cast<float>(rate);
    const float theta2 = theta1 / k;
    const float s = std::sin(theta2);
    const float p = std::sin(theta2 * (k + 1.0f) / 2.0f) * std::sin(theta2 * (k - 1.0f) / 2.0f);
    const float den = s / 2.0f + p;
    b->alpha[i] = p / den;
    b->beta[i] = (s / 2.0f - p) / den;
    b->gamma[i] = s * std::cos(theta1) / den;
  }
  b->band_count = kEqBands;
}

}  // namespace

VXEQ::VXEQ() : m_filter{new (std::nothrow) vx_filter_block()} {
  TryAssign(&work_in_, kWorkFrames * kEqMaxChannels, 0.0f);
  TryAssign(&work_out_, kWorkFrames * kEqMaxChannels, 0.0f);
  if (m_filter.block == nullptr) return;
  m_filter.block->band_count = kEqBands;
  m_filter.block->global_gain = std::pow(10.0f, 0.6f);
  for (int i = 0; i < kEqBands; ++i) SetBand(i, eqz_preset_10b[0].gain[i]);
}

VXEQ::~VXEQ() { delete m_filter.block; }

void VXEQ::EqzOpen(int rate, int bits) {
  EqzInit(&m_filter, rate);
  switch (bits) {
    case 8:
      get_sample_ = getSample8;
      put_sample_ = putSample8;
      saturate_ = sat8bPCMSnd;
      break;
    case 16:
      get_sample_ = getSample16;
      put_sample_ = putSample16;
      saturate_ = sat16bPCMSnd;
      break;
    case 24:
      get_sample_ = getSample24;
      put_sample_ = putSample24;
      saturate_ = sat24bPCMSnd;
      break;
    default:
      get_sample_ = nullptr;
      put_sample_ = nullptr;
      saturate_ = nullptr;
      VX_LOG(LS_WARNING) << "VXEQ::EqzOpen: no sample routines for " << bits
                         << "-bit samples; the equaliser filters nothing";
  }
}

void VXEQ::EqzInit(vx_filter_t*, int rate) {
  vx_filter_block* b = m_filter.block;
  if (b == nullptr) return;
  ComputeCoefficients(b, rate, 1.0f, f_iso_frequency_table_10b);
  std::memset(b->x_history, 0, sizeof(b->x_history));
  std::memset(b->y_history, 0, sizeof(b->y_history));
}

void VXEQ::EqzCoeffs(int rate, float octaves, bool alternative_table, vx_filter_t* filter) {
  if (filter == nullptr || filter->block == nullptr) return;
  ComputeCoefficients(filter->block, rate, octaves,
                      alternative_table ? f_alternative_frequency_table_10b
                                        : f_iso_frequency_table_10b);
}

float VXEQ::EqzConvertdB(float db) {
  const float clamped = std::min(20.0f, std::max(-100.0f, db));
  return (std::pow(10.0f, clamped / 20.0f) - 1.0f) * 0.3f;
}

float VXEQ::ConvertIZEQToVXEQ(unsigned long value) {
  return (static_cast<float>(value) - 20000.0f) / 1000.0f;
}

unsigned long VXEQ::ConvertVXEQToIZEQ(float db) {
  // Through a signed integer: a negative gain has no unsigned conversion.
  const long milli = static_cast<long>(db * 1000.0f);
  return static_cast<unsigned long>(milli + 20000);
}

void VXEQ::SetBand(int band, float db) {
  m_filter.block->gain[band] = db;
  m_filter.block->weight[band] = EqzConvertdB(db);
}

bool VXEQ::check_is_apply_eq() const {
  const vx_filter_block* b = m_filter.block;
  if (b == nullptr) return false;
  for (int i = 0; i < std::min(b->band_count, kEqBands); ++i) {
    if (b->gain[i] != 0.0f) return true;
  }
  return false;
}

void VXEQ::ConvertPresetToCoef(const eqz_preset_t& preset) {
  vx_filter_block* b = m_filter.block;
  if (b == nullptr) return;
  b->global_gain *= std::pow(10.0f, preset.preamp / 20.0f);
  b->band_count = std::min(preset.band_count, kEqBands);
  for (int i = 0; i < b->band_count; ++i) SetBand(i, preset.gain[i]);
  apply_ = check_is_apply_eq();
}

int32_t VXEQ::EqzSetValue(VX_EQ_Type type, unsigned index, unsigned long value) {
  switch (type) {
    case VX_EQ_BAND_GAIN:
      if (index >= kEqBands) return kStatusInvalidArg;
      if (m_filter.block == nullptr) return kStatusOk;
      SetBand(static_cast<int>(index), ConvertIZEQToVXEQ(value));
      apply_ = check_is_apply_eq();
      return kStatusOk;
    case VX_EQ_PRESET:
      if (value >= kEqzPresetCount) return kStatusInvalidArg;
      preset_index_ = static_cast<int32_t>(value);
      ConvertPresetToCoef(eqz_preset_10b[value]);
      return kStatusOk;
    case VX_EQ_IZ_PRESET:
      if (value >= kIzPresetCount) return kStatusInvalidArg;
      iz_preset_index_ = static_cast<int32_t>(value);
      ConvertPresetToCoef(iz_preset_10b[value]);
      return kStatusOk;
    case VX_EQ_ENABLE:
      enabled_ = value != 0;
      return kStatusOk;
    case VX_EQ_RESERVED:
      return kStatusOk;
  }
  return kStatusInvalidArg;
}

int32_t VXEQ::EqzGetValue(VX_EQ_Type type, unsigned index, unsigned long* value) {
  if (type < VX_EQ_BAND_GAIN || type > VX_EQ_RESERVED) return kStatusInvalidArg;
  if (value == nullptr) return kStatusNullPointer;
  switch (type) {
    case VX_EQ_BAND_GAIN:
      if (index >= kEqBands || m_filter.block == nullptr) return kStatusInvalidArg;
      *value = ConvertVXEQToIZEQ(m_filter.block->gain[index]);
      break;
    case VX_EQ_PRESET:
      *value = static_cast<unsigned long>(preset_index_);
      break;
    case VX_EQ_IZ_PRESET:
      *value = static_cast<unsigned long>(iz_preset_index_);
      break;
    case VX_EQ_ENABLE:
      *value = enabled_ ? 1 : 0;
      break;
    case VX_EQ_RESERVED:
      break;
  }
  return kStatusOk;
}

bool VXEQ::EqzFilter(void* out, const void* in, int frames, int channels) {
  if (!enabled_ || !apply_) return false;
  if (get_sample_ == nullptr || channels < 1 || channels > kEqMaxChannels) {
    VX_LOG(LS_WARNING) << "VXEQ::EqzFilter: cannot filter " << channels
                       << " channels with the sample width given to EqzOpen";
    return false;
  }
  if (out == nullptr || in == nullptr || frames < 0 || m_filter.block == nullptr) return false;
  const size_t needed = static_cast<size_t>(frames) * kEqMaxChannels;
  if (needed > work_in_.size() || needed > work_out_.size()) {
    std::vector<float> grown_in, grown_out;
    if (!TryAssign(&grown_in, needed, 0.0f) || !TryAssign(&grown_out, needed, 0.0f)) return false;
    work_in_.swap(grown_in);
    work_out_.swap(grown_out);
  }

  const uint8_t* src = static_cast<const uint8_t*>(in);
  for (int i = 0; i < frames; ++i) get_sample_(src, channels, &work_in_[static_cast<size_t>(i) * channels]);

  vx_filter_block* b = m_filter.block;
  const int bands = std::min(b->band_count, kEqBands);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const size_t at = static_cast<size_t>(i) * channels + c;
      const float x = work_in_[at];
      float* xh = b->x_history[c];
      float sum = 0.0f;
      for (int band = 0; band < bands; ++band) {
        float* yh = b->y_history[c][band];
        const float y = b->alpha[band] * (x - xh[1]) + b->gamma[band] * yh[0] - b->beta[band] * yh[1];
        yh[1] = yh[0];
        yh[0] = y;
        sum += y * b->weight[band];
      }
      xh[1] = xh[0];
      xh[0] = x;
      work_out_[at] = saturate_(kDirect * x + sum);
    }
  }

  uint8_t* dst = static_cast<uint8_t*>(out);
  for (int i = 0; i < frames; ++i) put_sample_(dst, channels, &work_out_[static_cast<size_t>(i) * channels]);
  return true;
}

VxEqExt::VxEqExt() {
  EqzOpen(48000, 16);
  if (m_filter.block == nullptr) return;
  SetBand(4, -10.0f);
  SetBand(5, -20.0f);
  SetBand(6, -10.0f);
  enabled_ = true;
  apply_ = true;
}

void VxEqExt::Run(unsigned frames, short* samples) {
  if (samples == nullptr) return;
  EqzFilter(samples, samples, static_cast<int>(frames), 1);
  for (unsigned i = 0; i < frames; ++i)
    samples[i] = static_cast<short>(std::min(32767, std::max(-32768, 2 * samples[i])));
}

}  // namespace aurivox
