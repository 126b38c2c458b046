// Once-a-second analysis of the collected capture, render and output: levels,
// speech counters, the render hum detector and the remaining noise, with the
// statistics and noise-profile helpers they use.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"
#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/try_alloc.h"
#include "aurivox/AudioUtility/windowed_spectrum.h"

namespace aurivox {

namespace {

constexpr float kSilenceDb = -300.0f;

float SumToDb(double sum, double divisor) {
  return sum > 0.0 ? static_cast<float>(20.0 * std::log10(sum / divisor)) : kSilenceDb;
}

}  // namespace

void AudioAutoVolumeAdjuster::ResetAnalysis() {
  m_analysis_seconds = 0;
  m_continuous_noise_count = 0;
  m_render_speech_hangover = 0;
  m_mic_speech_hangover = 0;
  m_mic_aec_speech_hangover = 0;
  m_noise_bound_count = 0;
  m_noise_nonspeech_count = 0;
  m_mic_speech_db = 0.0f;
  m_mic_speech_weight = 0.0f;
  m_render_speech_db = -100.0f;
  m_noise_upper_db = 100.0f;
  m_sw_boost_db = 0.0f;
}

float AudioAutoVolumeAdjuster::STE(const float* x, int n) {
  if (!x) return -1.0f;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * x[i];
  return static_cast<float>(sum);
}

float AudioAutoVolumeAdjuster::ZCR(const float* x, int n) {
  if (!x) return -1.0f;
  if (n < 2) return 0.0f;
  int crossings = 0;
  for (int i = 0; i < n - 1; ++i)
    if (x[i] * x[i + 1] < 0.0f) ++crossings;
  return static_cast<float>(crossings) / static_cast<float>(n - 1);
}

float AudioAutoVolumeAdjuster::LSTER(const float* x, int count, int total, int frame) {
  if (!x || frame <= 0 || total / frame <= 0) return -1.0f;
  const int frames = total / frame;
  const float e = STE(x, count);
  float r = 0.0f;
  for (int f = 0; f < frames; ++f)
    r += (SGN(0.5f * e / frames - STE(x + static_cast<size_t>(f) * frame, frame)) + 1.0f) / (2.0f * frames);
  return r;
}

float AudioAutoVolumeAdjuster::HZCRR(const float* x, int count, int total, int frame) {
  if (!x || frame <= 0 || total / frame <= 0) return -1.0f;
  const int frames = total / frame;
  const float z = ZCR(x, count);
  float r = 0.0f;
  for (int f = 0; f < frames; ++f)
    r += (SGN(ZCR(x + static_cast<size_t>(f) * frame, frame) - 1.5f * z) + 1.0f) / (2.0f * frames);
  return r;
}

void AudioAutoVolumeAdjuster::find_avg_and_std(const std::vector<float>& values, float trim, float& avg,
                                               float& spread) {
  avg = 0.0f;
  spread = 0.0f;
  if (values.empty()) return;
  std::vector<float> v;
  if (!TryAssign(&v, values.size())) return;
  std::copy(values.begin(), values.end(), v.begin());
  std::sort(v.begin(), v.end());
  const int n = static_cast<int>(v.size());
  int c = static_cast<int>(n * trim);
  if (c < 0 || 2 * c >= n) c = 0;
  const int m = n - 2 * c;
  double sum = 0.0;
  for (int i = c; i < c + m; ++i) sum += v[i];
  avg = static_cast<float>(sum / m);
  // One entry's deviation, not a sum: the thresholds are set for it.
  const double dev = v[c + m - 1] - avg;
  if (dev != 0.0) spread = static_cast<float>(std::sqrt(dev * dev / m));
}

float AudioAutoVolumeAdjuster::BlockLevelDb(const float* x, int n) {
  if (!x || n <= 0) return kSilenceDb;
  double sum = 0.0;
  for (int i = 0; i < n; ++i) sum += std::fabs(x[i]);
  return SumToDb(sum, n + 1.0);
}

void AudioAutoVolumeAdjuster::NormalizeFrameByLocalMax(float* frame, int count) {
  if (!frame || count <= 0) return;
  float peak = 0.0f;
  for (int i = 0; i < count; ++i) peak = std::max(peak, std::fabs(frame[i]));
  for (int i = 0; i < count; ++i) frame[i] = peak > 0.0f ? frame[i] / peak : 0.0f;
}

bool AudioAutoVolumeAdjuster::IsSpeech(const float* block, int n, std::vector<float>* dest) {
  if (!block || n <= 0 || !m_resampler || !m_feature_extractor) return false;
  if (static_cast<long>(dest->size()) * 4 < m_resampler->estimateOutputSize(static_cast<long>(n) * 4)) return false;
  const long bytes = m_resampler->run(block, static_cast<long>(n) * 4, dest->data());
  const int m = bytes > 0 ? static_cast<int>(bytes / 4) : 0;
  if (m <= 0) return false;
  NormalizeFrameByLocalMax(dest->data(), m);
  return m_feature_extractor->SpeechDetermination(dest->data(), m);
}

bool AudioAutoVolumeAdjuster::analyze_spk_stream(float* out_level) {
  const int n = m_sample_rate;
  if (n <= 0 || static_cast<int>(m_render_float.size()) < n) return false;
  float* render = m_render_float.data();
  const float level = BlockLevelDb(render, n);
  const bool speech = IsSpeech(render, n, &m_analysis1);
  m_analysis_seconds = std::min(m_analysis_seconds + 1, 180);
  if (speech) {
    m_render_speech_hangover += 2;
  } else {
    m_render_speech_hangover = m_render_speech_hangover <= 1 ? 0 : m_render_speech_hangover - 1;
    if (m_analysis_seconds < 180 && m_continuous_noise_count < 5) {
      if (find_continuous_noise(render, n, 200)) {
        const bool fifth = m_continuous_noise_count >= 4;
        ++m_continuous_noise_count;
        if (fifth) {
          InitLoopbackEQ();
          m_analysis_seconds = 180;
          AURIVOX_LOG(LS_INFO, "[%s] Continuous Noise is found. Enable EQ for loopback stream", m_name);
        }
      } else {
        m_continuous_noise_count = 0;
      }
    }
  }
  if (m_render_speech_hangover > 2) {
    m_level_queues.push_loopback_speech_queue(level);
    m_render_speech_hangover = 2;
    m_render_speech_db = m_level_queues.get_loopback_speech_avg_db();
  }
  m_level_queues.push_to_bk_queue(level);
  if (out_level) *out_level = level;
  return speech;
}

void AudioAutoVolumeAdjuster::analyze_mic_after_aec_stream_webinar(bool* speech) {
  AnalyzeMic(m_analysis2.data(), speech);
}

void AudioAutoVolumeAdjuster::analyze_mic_stream(bool* speech) {
  AnalyzeMic(m_capture_history[0].data(), speech);
}

void AudioAutoVolumeAdjuster::AnalyzeMic(const float* tested, bool* speech) {
  const int n = m_sample_rate;
  if (n < 100 || static_cast<int>(m_capture_history[0].size()) < n || static_cast<int>(m_analysis2.size()) < n)
    return;
  const float* left = m_capture_history[0].data();
  const float r = LSTER(left, n, n, n / 100);
  const float level = BlockLevelDb(left, n);
  const bool found = IsSpeech(tested, n, &m_analysis1);
  if (speech) *speech = found;
  if (found) {
    m_mic_speech_hangover += 2;
  } else if (m_mic_speech_hangover < 2) {
    m_mic_speech_hangover = 0;
    return;
  } else {
    m_mic_speech_hangover -= 1;
  }
  if (m_mic_speech_hangover <= 2) return;
  m_level_queues.push_to_mic_queue(level);
  const float trimmed = m_level_queues.get_mic_avg_db();
  if (m_mic_speech_db == 0.0f || r > 0.7f) {
    m_mic_speech_db = trimmed;
    m_mic_speech_weight = r;
  } else {
    m_mic_speech_db = trimmed * r + m_mic_speech_db * (1.0f - r);
    m_mic_speech_weight = r * r + (1.0f - r) * m_mic_speech_weight;
  }
  m_mic_speech_hangover = 2;
}

void AudioAutoVolumeAdjuster::analyze_mic_after_aec_stream(bool* speech) {
  const int n = m_sample_rate;
  if (n <= 0 || static_cast<int>(m_capture_history[0].size()) < n) return;
  const float level = BlockLevelDb(m_capture_history[0].data(), n);
  const bool found = IsSpeech(m_analysis2.data(), n, &m_analysis1);
  if (found)
    m_mic_aec_speech_hangover += level >= -45.0f ? 2 : 1;
  else
    m_mic_aec_speech_hangover = std::max(0, m_mic_aec_speech_hangover - 2);
  if (m_mic_aec_speech_hangover > 4) {
    m_level_queues.push_mic_aec_speech_queue(level);
    m_mic_aec_speech_hangover = 2;
    if (speech) *speech = found;
  }
}

bool AudioAutoVolumeAdjuster::find_continuous_noise(float* samples, int count, int, int) {
  constexpr int kSize = WindowedSpectrum::kSize;
  constexpr int kBins = WindowedSpectrum::kBins;
  if (!samples || count <= kSize) return false;
  std::unique_ptr<WindowedSpectrum> spectrum = WindowedSpectrum::Create();
  std::vector<float> block, sum;
  if (!spectrum || !TryAssign(&block, kBins) || !TryAssign(&sum, kBins)) return false;
  int blocks = 0;
  for (int start = 0; start < count - kSize; start += kSize / 2) {
    spectrum->Compute(samples + start, -100.0f, block.data());
    sum[0] = block[0];
    for (int k = 1; k < kBins; ++k) sum[k] += block[k];
    ++blocks;
  }
  if (blocks == 0) return false;
  for (float& v : sum) v /= blocks;
  float avg = 0.0f, spread = 0.0f;
  find_avg_and_std(sum, 0.15f, avg, spread);
  return spread < 1.0f && sum[4] > avg + 30.0f && sum[4] > sum[3] && sum[4] > sum[2] && sum[5] > sum[6] &&
         sum[5] > sum[7];
}

void AudioAutoVolumeAdjuster::UpdateNoiseUpperDb(float volume_db) {
  const auto& q = m_level_queues.denoised_result_queue();
  float mean = 0.0f;
  for (float v : q) mean += v;
  const float a = mean / static_cast<float>(q.size()) + 50.0f;
  const float b = std::fabs(a) < 2.0f ? volume_db : volume_db - a;
  m_noise_upper_db = std::max(m_capture_volume_max_db - 9.0f, std::min(m_capture_volume_max_db, b));
  m_noise_bound_count = 0;
}

void AudioAutoVolumeAdjuster::estimate_remain_noiseDb() {
  const int pos = std::min(m_output_history_pos, static_cast<int>(m_output_history[0].size()));
  if (!m_is_input_volume_zero && pos > 0) {
    const float* left = m_output_history[0].data();
    if (IsSpeech(left, pos, &m_noise_float)) {
      m_noise_nonspeech_count = 0;
    } else {
      if (++m_noise_nonspeech_count >= 2) m_level_queues.push_to_denoised_result_queue(BlockLevelDb(left, pos));
      m_noise_nonspeech_count = 2;
      const float volume = GetCaptureVolumeDB();
      if (++m_noise_bound_count >= 5) UpdateNoiseUpperDb(volume);
    }
  }
  m_output_history_pos = 0;
}

void AudioAutoVolumeAdjuster::DecideNoiseThreshold(float volume_db, bool force) {
  if (m_noise_bound_count++ == 4 || force) UpdateNoiseUpperDb(volume_db);
}

float AudioAutoVolumeAdjuster::calculate_db(const uint8_t* data, int bytes, int bits) const {
  if (!data || bytes <= 0) return kSilenceDb;
  double sum = 0.0, scale = 1.0;
  int n = 0;
  switch (bits) {
    case 8:
      n = bytes;
      for (int i = 0; i < n; ++i) sum += std::abs(static_cast<int>(data[i]) - 128);
      scale = 128.0;
      break;
    case 16:
      n = bytes / 2;
      for (int i = 0; i < n; ++i) {
        int16_t v;
        std::memcpy(&v, data + 2 * i, 2);
        sum += std::abs(static_cast<int>(v));
      }
      scale = 32768.0;
      break;
    case 24:
      n = bytes / 3;
      for (int i = 0; i < n; ++i) {
        const uint8_t* p = data + 3 * i;
        int32_t v = static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                         (static_cast<uint32_t>(p[2]) << 16));
        if (v & 0x800000) v -= 0x1000000;
        sum += std::abs(v);
      }
      scale = 8388608.0;
      break;
    case 32:
      n = bytes / 4;
      for (int i = 0; i < n; ++i) {
        float v;
        std::memcpy(&v, data + 4 * i, 4);
        sum += std::fabs(v);
      }
      break;
    default:
      return kSilenceDb;
  }
  return SumToDb(sum / scale, n + 1.0);
}

float AudioAutoVolumeAdjuster::calculate_db_100MS(const float* values, int count) const {
  const int a = m_sample_rate / 10;
  const int n = m_sample_rate;
  if (!values || a <= 0 || count < 0 || count > n) return kSilenceDb;
  double sum = 0.0;
  if (count < a) {
    for (int i = 0; i < count; ++i) sum += std::fabs(values[i]);
    for (int i = count + n - a; i < n; ++i) sum += std::fabs(values[i]);
  } else {
    for (int i = count - a; i < count; ++i) sum += std::fabs(values[i]);
  }
  return SumToDb(sum, a + 1.0);
}

namespace {

// Whether a profile record's header counts fit its length.
bool ProfileFits(const void* data, int bytes) {
  if (!data || bytes < denoise::kProfileHeaderBytes) return false;
  const int64_t channels = denoise::ProfileChannels(data);
  const int64_t bins = denoise::ProfileBins(data);
  if (channels < 1 || channels > denoise::kMaxProfileChannels || bins < 1) return false;
  return denoise::kProfileHeaderBytes + channels * bins * 4 <= bytes;
}

}  // namespace

void AudioAutoVolumeAdjuster::push_noise_profile(const char* data, int bytes) {
  if (!ProfileFits(data, bytes)) {
    AURIVOX_LOG(LS_WARNING, "[%s] push_noise_profile: malformed profile of %d bytes", m_name, bytes);
    return;
  }
  if (!m_noise_profiles.empty()) m_noise_profiles.erase(m_noise_profiles.begin());
  NoiseProfile profile(data, bytes);
  if (!profile.valid()) return;
  try {
    m_noise_profiles.push_back(std::move(profile));
  } catch (const std::bad_alloc&) {
  }
}

void AudioAutoVolumeAdjuster::get_average_profile(char* out, int* bytes) {
  if (!bytes) return;
  const int room = *bytes;
  if (m_noise_profiles.empty()) {
    *bytes = 0;
    return;
  }
  const std::vector<uint8_t>& first = m_noise_profiles.front().bytes();
  const int size = static_cast<int>(first.size());
  *bytes = size;
  if (!out || room < size) return;
  std::memcpy(out, first.data(), first.size());
  if (m_noise_profiles.size() < 2) return;
  const int channels = denoise::ProfileChannels(out);
  const int bins = denoise::ProfileBins(out);
  int counted = 1;
  for (size_t p = 1; p < m_noise_profiles.size(); ++p) {
    const std::vector<uint8_t>& other = m_noise_profiles[p].bytes();
    if (denoise::ProfileChannels(other.data()) != channels || denoise::ProfileBins(other.data()) != bins) continue;
    for (int c = 0; c < channels; ++c) {
      float* sum = denoise::ProfileSpectrum(out, c, bins);
      const float* add = denoise::ProfileSpectrum(other.data(), c, bins);
      for (int k = 0; k < bins; ++k) sum[k] += add[k];
    }
    ++counted;
  }
  for (int c = 0; c < channels; ++c) {
    float* sum = denoise::ProfileSpectrum(out, c, bins);
    for (int k = 0; k < bins; ++k) sum[k] /= counted;
  }
}

void AudioAutoVolumeAdjuster::catch_noise_profile() {
  if (!m_is_enable_noise_suppression || !m_denoiser || !m_denoiser2) return;
  const int64_t wanted = static_cast<int64_t>(m_capture_history_pos) * std::max(m_channels, 1) * 4;
  const int64_t room = static_cast<int64_t>(m_capture_history[0].size()) * 4;
  char* channels[1] = {reinterpret_cast<char*>(m_capture_history[0].data())};
  int32_t produced = 0;
  m_denoiser->ProcessDataMono(channels, static_cast<int32_t>(std::min(wanted, room) / 4 * 4), nullptr, produced);
  m_noise_profile_caught = true;
  int32_t size = 0;
  if (m_denoiser->GetParamValue(DENOISE_PARAM_PROFILE_SIZE, &size) != 0 || size <= 0) return;
  std::vector<uint8_t> profile;
  if (!TryAssign(&profile, static_cast<size_t>(size))) return;
  if (m_denoiser->GetParamValue(DENOISE_PARAM_PROFILE, profile.data()) != 0) return;
  m_denoiser2->SetParamValue(DENOISE_PARAM_PROFILE, profile.data());
}

}  // namespace aurivox
