#include "aurivox/AudioUtility/volume_adjustment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <type_traits>

namespace aurivox {
namespace {

constexpr uint64_t kChannelBits = (1u << VolumeAdjustment::kMaxChannels) - 1;
constexpr int kInitialCapacity = 1600;
constexpr int kBlockFrames = 1600;
constexpr int kSingleBlockBelow = 2400;
constexpr int kCrossFadeFrames = 10;

int CountChannels(uint64_t mask) {
  int n = 0;
  for (int bit = 0; bit < VolumeAdjustment::kMaxChannels; ++bit) n += (mask >> bit) & 1;
  return n;
}

int32_t ClampToInt32(int64_t v) {
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

int getDRCSample16(const uint8_t*& p) {
  const int v = static_cast<int16_t>(p[0] | (p[1] << 8));
  p += 2;
  return v;
}

void putDRCSample16(int value, uint8_t*& p) {
  p[0] = static_cast<uint8_t>(value & 0xFF);
  p[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
  p += 2;
}

void skipDRCSample16(const uint8_t*& p) { p += 2; }

int getDRCSample24(const uint8_t*& p) {
  int32_t v = p[0] | (p[1] << 8) | (p[2] << 16);
  if (v & 0x800000) v -= 0x1000000;
  p += 3;
  return v / 256;  // truncates toward zero: 16-bit precision
}

void putDRCSample24(int value, uint8_t*& p) {
  p[0] = 0;
  p[1] = static_cast<uint8_t>(value & 0xFF);
  p[2] = static_cast<uint8_t>((value >> 8) & 0xFF);
  p += 3;
}

void skipDRCSample24(const uint8_t*& p) { p += 3; }

VolumeAdjustment::VolumeAdjustment() {
  // The first block cross-fades from an identity curve: a coefficient of 1
  // here would squash its first ten frames towards full scale.
  limiter_k_ = 0.0f;
}

VolumeAdjustment::~VolumeAdjustment() = default;

void VolumeAdjustment::FreeBuffers() {
  for (int c = 0; c < kMaxChannels; ++c) {
    int_buffers_[c].reset();
    float_buffers_[c].reset();
  }
}

bool VolumeAdjustment::AllocateBuffers(int frames) {
  FreeBuffers();
  bool ok = channel_count_ > 0;
  for (int c = 0; c < channel_count_; ++c) {
    if (bits_ == 32)
      float_buffers_[c].reset(new (std::nothrow) float[frames]);
    else
      int_buffers_[c].reset(new (std::nothrow) int32_t[frames]);
    ok = ok && (bits_ == 32 ? float_buffers_[c] != nullptr : int_buffers_[c] != nullptr);
  }
  if (!ok) FreeBuffers();
  return ok;
}

bool VolumeAdjustment::EnsureBuffers(int frames) {
  if (channel_count_ <= 0) return false;
  for (int c = 0; c < channel_count_; ++c) {
    if (bits_ == 32 ? !float_buffers_[c] : !int_buffers_[c]) return false;
  }
  if (frames <= capacity_) return true;
  if (!AllocateBuffers(frames)) return false;
  capacity_ = frames;
  return true;
}

int VolumeAdjustment::VXVBInit(uint64_t channel_mask, long sample_rate, int bits) {
  FreeBuffers();
  sample_rate_ = sample_rate;
  bits_ = bits;
  channel_mask_ = channel_mask;
  channel_count_ = CountChannels(channel_mask);
  capacity_ = kInitialCapacity;
  active_channels_ = 0;
  for (int c = 0; c < kMaxChannels; ++c) {
    volume_db_[c] = 0.0f;
    gain_q13_[c] = 8192;
    gain_[c] = 1.0f;
  }
  read_ = nullptr;
  write_ = nullptr;
  if (bits == 16) {
    read_ = getDRCSample16;
    write_ = putDRCSample16;
    sample_bytes_ = 2;
  } else if (bits == 24) {
    read_ = getDRCSample24;
    write_ = putDRCSample24;
    sample_bytes_ = 3;
  } else if (bits == 32) {
    limiter_peak_ = 1.0f;
    limiter_limit_ = 1;
    sample_bytes_ = 4;
  } else {
    return 1;
  }
  if (channel_count_ == 0) return 1;
  AllocateBuffers(capacity_);
  return 0;
}

int VolumeAdjustment::VXVBDeInit() {
  FreeBuffers();
  return 0;
}

int VolumeAdjustment::VXVBSetVolume(uint64_t channel_mask, float db) {
  if (!std::isfinite(db)) return kStatusInvalidArg;
  const double g = std::pow(10.0, db / 20.0);
  const double q13 = g * 8192.0;
  int index = 0;
  for (int bit = 0; bit < kMaxChannels; ++bit) {
    if (!((channel_mask_ >> bit) & 1)) continue;
    if ((channel_mask >> bit) & 1) {
      volume_db_[index] = db;
      gain_q13_[index] = q13 >= std::numeric_limits<int>::max() ? std::numeric_limits<int>::max()
                                                               : static_cast<int>(q13);
      gain_[index] = static_cast<float>(g);
    }
    ++index;
  }
  active_channels_ = 0;
  for (int c = 0; c < channel_count_; ++c) active_channels_ += volume_db_[c] != 0.0f;
  return 0;
}

int VolumeAdjustment::VXVBGetVolume(uint64_t channel_mask, float* db) const {
  if (!db) return kStatusNullPointer;
  *db = 0.0f;
  int index = 0;
  for (int bit = 0; bit < kMaxChannels; ++bit) {
    if (!((channel_mask_ >> bit) & 1)) continue;
    if ((channel_mask >> bit) & 1) {
      *db = volume_db_[index];
      return 0;
    }
    ++index;
  }
  return 1;
}

int VolumeAdjustment::VXVBGetVolume(uint64_t channel_mask, int* db) const {
  if (!db) return kStatusNullPointer;
  float value = 0.0f;
  const int result = VXVBGetVolume(channel_mask, &value);
  *db = static_cast<int>(value);
  return result;
}

int VolumeAdjustment::VXVBProcess(const uint8_t* in, uint8_t* out, int frames) {
  if (!EnsureBuffers(frames < 0 ? 0 : frames)) return kStatusNotReady;
  if (frames < 0 || ((!in || !out) && frames > 0)) return kStatusInvalidArg;
  if (frames == 0) return 0;
  if (bits_ == 32) {
    VXVBProcess_float(reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out), frames);
    return 0;
  }
  // Channels at 0 dB are not written; with separate buffers they are copied
  // once so that out holds the whole block.
  if (in != out) std::memmove(out, in, static_cast<size_t>(frames) * channel_count_ * sample_bytes_);
  if (active_channels_ == 0) return 0;

  int32_t* active[kMaxChannels];
  for (int f = 0; f < frames; ++f) {
    const uint8_t* cursor = out + static_cast<size_t>(f) * channel_count_ * sample_bytes_;
    for (int c = 0, a = 0; c < channel_count_; ++c) {
      if (volume_db_[c] == 0.0f) {
        cursor += sample_bytes_;
        continue;
      }
      active[a] = int_buffers_[c].get();
      const int64_t sample = read_(cursor);
      active[a][f] = ClampToInt32((sample * gain_q13_[c]) >> 13);
      ++a;
    }
  }
  dspDRCProcess(active, frames, active_channels_, 32766);
  for (int f = 0; f < frames; ++f) {
    uint8_t* cursor = out + static_cast<size_t>(f) * channel_count_ * sample_bytes_;
    for (int c = 0, a = 0; c < channel_count_; ++c) {
      if (volume_db_[c] == 0.0f) {
        cursor += sample_bytes_;
        continue;
      }
      write_(active[a++][f], cursor);
    }
  }
  return 0;
}

void VolumeAdjustment::VXVBProcess_float(const float* in, float* out, int frames) {
  if (bits_ != 32 || frames <= 0 || !in || !out || !EnsureBuffers(frames)) return;
  if (in != out) std::memmove(out, in, static_cast<size_t>(frames) * channel_count_ * sizeof(float));
  if (active_channels_ == 0) return;
  float* active[kMaxChannels];
  for (int c = 0, a = 0; c < channel_count_; ++c) {
    if (volume_db_[c] == 0.0f) continue;
    active[a] = float_buffers_[c].get();
    for (int f = 0; f < frames; ++f) active[a][f] = out[f * channel_count_ + c] * gain_[c];
    ++a;
  }
  apply_drc(active, active_channels_, frames);
  for (int c = 0, a = 0; c < channel_count_; ++c) {
    if (volume_db_[c] == 0.0f) continue;
    for (int f = 0; f < frames; ++f) out[f * channel_count_ + c] = active[a][f];
    ++a;
  }
}

template <typename T>
void VolumeAdjustment::LimitBlock(T** channels, int n, int frames, int limit) {
  constexpr bool kFloat = std::is_floating_point<T>::value;
  const double t = kFloat ? 1.0 : static_cast<double>(limit);
  // Largest magnitude above the limit, and how many samples are above it.
  double F = t;
  long over = 0;
  for (int c = 0; c < n; ++c) {
    for (int i = 0; i < frames; ++i) {
      const double a = std::fabs(static_cast<double>(channels[c][i]));
      if (a > t) {
        ++over;
        if (a > F) F = a;
      }
    }
  }
  // Release: the peak estimate falls towards the block's peak.
  const double Q = limiter_peak_;
  double f = F;
  if (Q > F) {
    const double H = kFloat ? 0.3333 : 0.33 * t;
    const double I = kFloat ? frames * 0.3333 / 10855.0 * 3.0 : frames / 10855.0;
    if ((Q - F) / 2.0 > H) {
      f = Q - I * H;
    } else {
      const double d = I * (Q - F) / 2.0;
      f = d > 100.0 ? Q - d : F;
    }
  }
  double k = 0.0;
  if (f > t) {
    k = std::sqrt(33.0 * f / (40.0 * t)) *
        ((1.0 - static_cast<double>(over) / (static_cast<double>(n) * frames)) * 0.9 + 0.1) * 4e-6;
  }
  const double D = limiter_k_;
  if (k != 0.0 || D != 0.0) {
    const double g0 = D != 0.0 ? Q / (D * Q + 1.0) : t;
    const double g = k != 0.0 ? f / (k * f + 1.0) : t;
    // With k 0 the new curve is the identity: only the cross-fade matters.
    const int last = k != 0.0 ? frames : std::min(frames, kCrossFadeFrames + 1);
    for (int i = 0; i < last; ++i) {
      for (int c = 0; c < n; ++c) {
        const double x = channels[c][i];
        const double L = std::fabs(x);
        const double M = t / g * L / (k * L + 1.0);
        double y;
        if (i >= kCrossFadeFrames) {
          y = kFloat ? M : std::trunc(M);
        } else {
          const double blend = t / g0 * L / (D * L + 1.0) * (1.0 - 0.1 * i) + M * 0.1 * i;
          y = blend > t ? t : (kFloat ? blend : std::trunc(blend));
        }
        channels[c][i] = static_cast<T>(x < 0 ? -y : y);
      }
    }
  }
  limiter_k_ = static_cast<float>(k);
  limiter_peak_ = static_cast<float>(f);
}

int VolumeAdjustment::dspDRCProcess(int32_t** channels, int frames, int channel_count, int limit) {
  if (frames <= 0) return 1;
  if (channel_count <= 0 || !channels) return 0;
  if (limit != limiter_limit_) {
    limiter_limit_ = limit;
    limiter_peak_ = static_cast<float>(limit);
  }
  for (int start = 0; start < frames;) {
    const int remaining = frames - start;
    const int block = remaining < kSingleBlockBelow ? remaining : kBlockFrames;
    int32_t* shifted[kMaxChannels];
    for (int c = 0; c < channel_count && c < kMaxChannels; ++c) shifted[c] = channels[c] + start;
    LimitBlock(shifted, std::min(channel_count, kMaxChannels), block, limit);
    start += block;
  }
  return 0;
}

void VolumeAdjustment::apply_drc(float** channels, int channel_count, int frames) {
  if (frames <= 0 || channel_count <= 0 || !channels) return;
  for (int start = 0; start < frames;) {
    const int remaining = frames - start;
    const int block = remaining < kSingleBlockBelow ? remaining : kBlockFrames;
    float* shifted[kMaxChannels];
    for (int c = 0; c < channel_count && c < kMaxChannels; ++c) shifted[c] = channels[c] + start;
    LimitBlock(shifted, std::min(channel_count, kMaxChannels), block, 1);
    start += block;
  }
}

}  // namespace aurivox
