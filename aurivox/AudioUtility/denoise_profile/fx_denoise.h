#ifndef AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_FX_DENOISE_H_
#define AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_FX_DENOISE_H_

#include <cstdint>
#include <mutex>
#include <vector>

#include "aurivox/AudioUtility/denoise_profile/spec_sub.h"
#include "aurivox/AudioUtility/wave_format.h"

namespace aurivox {

enum DeNoiseParamId : int32_t {
  DENOISE_PARAM_DRAIN = 0,
  DENOISE_PARAM_MODE = 1,
  DENOISE_PARAM_PROFILE_SIZE = 2,
  DENOISE_PARAM_PROFILE = 3,
  DENOISE_PARAM_SENSITIVITY = 4,
  DENOISE_PARAM_LEVEL = 5,
};

// Spectral-subtraction noise reducer for 32-bit float PCM of one or two
// channels at 25,700 to 51,299 Hz. A new reducer captures a noise profile
// (mode 1) and returns no audio until its mode is set to 0.
class FxDeNoise {
 public:
  static constexpr int32_t kStatusOk = 0;
  static constexpr int32_t kStatusNullPointer = static_cast<int32_t>(0x80004003);
  static constexpr int32_t kStatusInvalidArg = static_cast<int32_t>(0x80070057);
  static constexpr int32_t kStatusNoFormat = static_cast<int32_t>(0x80000008);
  static constexpr int kChannels = 2;

  FxDeNoise();
  ~FxDeNoise();
  FxDeNoise(const FxDeNoise&) = delete;
  FxDeNoise& operator=(const FxDeNoise&) = delete;

  int32_t SetInputType(const WAVEFORMATEXTENSIBLE& format);
  int32_t GetOutputType(WAVEFORMATEXTENSIBLE& format);
  int32_t SetParamValue(int32_t id, void* value);
  int32_t GetParamValue(int32_t id, void* value);

  // Planar float samples; bytes count all channels. out may equal in, and
  // may be null in profile-capture mode. Each out plane holds the input's
  // samples plus rate / 25.
  int32_t ProcessDataMono(char** in, int32_t bytes, char** out, int32_t& out_bytes);
  // The same on interleaved samples.
  int32_t ProcessData(const void* in, int32_t bytes, void* out, int32_t& out_bytes);
  // Drops every channel's pending samples and restarts the noise tracking.
  int32_t EndProcess();

 private:
  int Channels() const { return format.Format.nChannels; }
  int32_t ProfileSize() const;
  int32_t GetProfile(void* record) const;
  int32_t SetProfile(const void* record);
  void ApplyMode();

  std::recursive_mutex lock;
  int32_t mode = 1;
  bool drain = false;
  int32_t m_max_queued_sample_count = 0;
  int16_t sensitivity = 3;
  int16_t level = 3;
  SpecSub channel[kChannels];
  bool bSetWavFmt = false;
  WAVEFORMATEXTENSIBLE format{};
  std::vector<float> work_in_, work_out_;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_FX_DENOISE_H_
