// Conversions between the caller's interleaved blocks, the mono frames of
// the outside module and the noise reducer, and the float analysis arrays.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"
#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/channel_samples.h"

namespace aurivox {

void AudioAutoVolumeAdjuster::Stereo2Mono(const uint8_t* src, int frames, uint8_t* dst, bool detect_inverse) {
  if (!src || !dst || frames <= 0) return;
  const int stride = std::max(m_channels, 1);
  const int right = m_channels > 1 ? 1 : 0;
  if (m_bits_per_sample == 32) {
    for (int i = 0; i < frames; ++i) {
      const size_t at = static_cast<size_t>(i) * stride;
      StoreF32(dst, i, ClampUnit((LoadF32(src, at) + LoadF32(src, at + right)) * 0.5f));
    }
    return;
  }
  if (detect_inverse && m_lr_inverse_count >= 10) {
    for (int i = 0; i < frames; ++i) StoreS16(dst, i, LoadS16(src, static_cast<size_t>(i) * stride));
    return;
  }
  int64_t sum_left = 0;
  int64_t sum_mono = 0;
  for (int i = 0; i < frames; ++i) {
    const size_t at = static_cast<size_t>(i) * stride;
    const int left = LoadS16(src, at);
    const int mono = ClampS16((left + LoadS16(src, at + right)) >> 1);
    StoreS16(dst, i, static_cast<int16_t>(mono));
    sum_left += std::abs(left);
    sum_mono += std::abs(mono);
  }
  if (!detect_inverse) return;
  if (static_cast<double>(sum_mono) < static_cast<double>(sum_left) / 100.0) {
    ++m_lr_inverse_count;
    AURIVOX_LOG(LS_INFO, "[%s] L/R inverse is found\n", m_name);
  } else {
    m_lr_inverse_count = 0;
  }
}

void AudioAutoVolumeAdjuster::fill_buffer(uint8_t* data, int frames, float* dst, float gain) {
  if (!data || !dst || frames <= 0) return;
  const int stride = std::max(m_channels, 1);
  float* at = dst + m_capture_history_pos;
  for (int i = 0; i < frames; ++i) {
    const size_t frame = static_cast<size_t>(i) * stride;
    for (int c = 0; c < stride; ++c) {
      if (m_bits_per_sample == 32)
        StoreF32(data, frame + c, LoadF32(data, frame + c) * gain);
      else
        StoreS16(data, frame + c, TruncS16(LoadS16(data, frame + c) * gain));
    }
    at[i] = m_bits_per_sample == 32 ? LoadF32(data, frame) : LoadS16(data, frame) / 32768.0f;
  }
}

int AudioAutoVolumeAdjuster::fill_buffer(const uint8_t* data, int frames, float** channels, int index,
                                         int channel_count) {
  if (!data || !channels || frames <= 0 || channel_count <= 0) return 0;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channel_count; ++c) {
      const size_t at = static_cast<size_t>(i) * channel_count + c;
      channels[c][index + i] = m_bits_per_sample == 32 ? LoadF32(data, at) : LoadS16(data, at) / 32768.0f;
    }
  }
  return 0;
}

void AudioAutoVolumeAdjuster::CompareLRValue(const uint8_t* data, int count) {
  // A one-channel block has no left and right to compare.
  if (m_lr_compared || !data || count < 10 || m_channels < 2) return;
  for (int i = 0; i < count / 10; i += 2) {
    const bool differ = m_bits_per_sample == 32 ? LoadF32(data, i) != LoadF32(data, i + 1)
                                                : LoadS16(data, i) != LoadS16(data, i + 1);
    if (differ) {
      AURIVOX_LOG(LS_INFO, "([%s], left and right channel are different!!!)", m_name);
      m_lr_compared = true;
      return;
    }
  }
}

void AudioAutoVolumeAdjuster::ProcessDenoiser(const char* src, int length, char* dst, int& out_length) {
  DenoiseMono(src, length / 2, m_bits_per_sample == 32, dst, out_length);
}

bool AudioAutoVolumeAdjuster::DenoiseMono(const void* src, int samples, bool float_samples, void* dst,
                                          int& out_bytes) {
  // The reducer writes in place up to rate / 25 samples more than it is
  // given; without a work frame that holds them there is no output.
  const int room = static_cast<int>(m_denoiser_frame1.size()) - m_sample_rate / 25;
  if (!src || samples <= 0 || !m_denoiser2 || samples > room) {
    out_bytes = 0;
    return true;
  }
  float* work = m_denoiser_frame1.data();
  const auto* in = static_cast<const uint8_t*>(src);
  for (int i = 0; i < samples; ++i) work[i] = float_samples ? LoadF32(in, i) : LoadS16(in, i) / 32768.0f;
  char* planes[1] = {reinterpret_cast<char*>(work)};
  int32_t produced = out_bytes;
  const int32_t status = m_denoiser2->ProcessDataMono(planes, samples * 4, planes, produced);
  out_bytes = produced;
  if (status == FxDeNoise::kStatusNoFormat) return false;
  if (!dst) return true;
  const int k = std::max(0, out_bytes) / 4;
  auto* out = static_cast<uint8_t*>(dst);
  for (int i = 0; i < k; ++i) {
    if (float_samples)
      StoreF32(out, i, work[i]);
    else
      StoreS16(out, i, TruncS16(work[i] * 32767.0f));
  }
  if (!float_samples) out_bytes /= 2;
  return true;
}

void AudioAutoVolumeAdjuster::Mono2Stereo(const uint8_t* src, int frames, uint8_t* dst) {
  Mono2Stereo(src, frames, dst, 1.0f);
}

void AudioAutoVolumeAdjuster::Mono2Stereo(const uint8_t* src, int frames, uint8_t* dst, float gain) {
  if (!src || !dst || frames <= 0) return;
  const int channels = std::max(m_channels, 1);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const size_t at = static_cast<size_t>(i) * channels + c;
      if (m_bits_per_sample == 32)
        StoreF32(dst, at, LoadF32(src, i) * gain);
      else
        StoreS16(dst, at, TruncS16(LoadS16(src, i) * gain));
    }
  }
}

void AudioAutoVolumeAdjuster::fill_mono_buffer(const uint8_t* src, int step, int bits, int frames, float* dst,
                                               int index) {
  if (!src || !dst || frames <= 0 || step <= 0) return;
  const float scale = bits == 32 ? 1.0f : 1.0f / 32768.0f;
  auto sample = [&](size_t at) { return bits == 32 ? LoadF32(src, at) : static_cast<float>(LoadS16(src, at)); };
  for (int i = 0; i < frames; ++i) {
    const size_t at = static_cast<size_t>(i) * step;
    const float v = step == 1 ? sample(at) : 0.5f * sample(at) + 0.5f * sample(at + 1);
    dst[index + i] = v * scale;
  }
}

void AudioAutoVolumeAdjuster::mono_to_interleave(char** channels, int bytes, char* dst, int& out_bytes,
                                                 int channel_count) {
  if (!channels || !dst || channel_count <= 0 || bytes <= 0) return;
  const int frames = bytes / (channel_count * 4);
  auto* out = reinterpret_cast<uint8_t*>(dst);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channel_count; ++c) {
      const float x = reinterpret_cast<const float*>(channels[c])[i];
      const size_t at = static_cast<size_t>(i) * channel_count + c;
      if (m_bits_per_sample == 32)
        StoreF32(out, at, x);
      else
        StoreS16(out, at, TruncS16(x * 32767.0f));
    }
  }
  out_bytes = frames * channel_count * 4;
  if (m_bits_per_sample != 32) out_bytes /= 2;
}

void AudioAutoVolumeAdjuster::mix_streams(const uint8_t* a, const uint8_t* b, int frames, uint8_t* dst) {
  if (!a || !b || !dst || frames <= 0) return;
  MixClamped(a, b, frames * std::max(m_channels, 1), m_bits_per_sample == 32, dst);
}

}  // namespace aurivox
