#ifndef AURIVOX_AUDIOUTILITY_VOLUME_ADJUSTMENT_H_
#define AURIVOX_AUDIOUTILITY_VOLUME_ADJUSTMENT_H_

#include <cstdint>
#include <memory>

namespace aurivox {

// Per-channel volume in dB on interleaved PCM, kept inside full scale by a
// block-wise soft limiter that maps each block's peak onto the limit and
// cross-fades from the previous block's curve over the first ten frames.
// Channels are named by bits 0 to 10 of a mask (the instance uses 0x200 for
// mono and 0x600 for stereo).
class VolumeAdjustment {
 public:
  static constexpr int kMaxChannels = 11;
  static constexpr int kStatusNotReady = static_cast<int>(0x80000008);
  static constexpr int kStatusInvalidArg = static_cast<int>(0x80070057);
  static constexpr int kStatusNullPointer = static_cast<int>(0x80004003);

  VolumeAdjustment();
  ~VolumeAdjustment();
  VolumeAdjustment(const VolumeAdjustment&) = delete;
  VolumeAdjustment& operator=(const VolumeAdjustment&) = delete;

  // bits 16, 24 or 32 (float). Returns 1 for another depth or a mask that
  // names no channel; the rest of the set-up stands.
  int VXVBInit(uint64_t channel_mask, long sample_rate, int bits);
  int VXVBDeInit();
  // 0x80070057 for a volume that is not a finite number.
  int VXVBSetVolume(uint64_t channel_mask, float db);
  // Volume of the first present channel in the mask; 1 (and 0) when the mask
  // names no present channel.
  int VXVBGetVolume(uint64_t channel_mask, int* db) const;
  int VXVBGetVolume(uint64_t channel_mask, float* db) const;
  // One block of frames; in and out may be the same buffer. 0x80000008 when
  // a channel buffer is missing (no channel, or memory short).
  int VXVBProcess(const uint8_t* in, uint8_t* out, int frames);
  void VXVBProcess_float(const float* in, float* out, int frames);

  // Limiter on integer channel buffers; 1 for 0 frames, else 0.
  int dspDRCProcess(int32_t** channels, int frames, int channel_count, int limit);
  // Limiter on float channel buffers with limit 1.0.
  void apply_drc(float** channels, int channel_count, int frames);

  int channel_count() const { return channel_count_; }
  int active_channels() const { return active_channels_; }

 private:
  using Reader = int (*)(const uint8_t*& cursor);
  using Writer = void (*)(int value, uint8_t*& cursor);

  bool AllocateBuffers(int frames);
  void FreeBuffers();
  // Channel buffers of the present depth exist and hold frames, growing
  // them when needed.
  bool EnsureBuffers(int frames);
  // Limits one block; int32_t buffers in integer scale, float buffers with
  // limit 1.0.
  template <typename T>
  void LimitBlock(T** channels, int n, int frames, int limit);

  long sample_rate_ = 44100;
  int channel_count_ = 2;
  int bits_ = 16;
  int capacity_ = 1470;
  float limiter_k_ = 1.0f;
  float limiter_peak_ = 32767.0f;
  int limiter_limit_ = 32767;
  uint64_t channel_mask_ = 0;
  float volume_db_[kMaxChannels] = {};
  int gain_q13_[kMaxChannels] = {};
  float gain_[kMaxChannels] = {};
  int active_channels_ = 0;
  // One buffer per channel of capacity_ values: integers for 16 and 24
  // bits, floats for 32.
  std::unique_ptr<int32_t[]> int_buffers_[kMaxChannels];
  std::unique_ptr<float[]> float_buffers_[kMaxChannels];
  Reader read_ = nullptr;
  Writer write_ = nullptr;
  int sample_bytes_ = 2;
};

// 16-bit and 24-bit sample accessors of the limiter; each advances the cursor.
int getDRCSample16(const uint8_t*& cursor);
void putDRCSample16(int value, uint8_t*& cursor);
void skipDRCSample16(const uint8_t*& cursor);
// 24-bit samples carry 16-bit precision in their upper two bytes.
int getDRCSample24(const uint8_t*& cursor);
void putDRCSample24(int value, uint8_t*& cursor);
void skipDRCSample24(const uint8_t*& cursor);

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_VOLUME_ADJUSTMENT_H_
