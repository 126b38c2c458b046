// The once-a-second delay alignment: the delay from a forced value, the
// estimator or a sync-tone search, and the shifter that applies it.
#include <algorithm>
#include <cmath>
#include <vector>

#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"
#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/try_alloc.h"
#include "aurivox/AudioUtility/windowed_spectrum.h"

namespace aurivox {

namespace {

// Lags the echo canceller is left to handle, in samples at any rate.
constexpr int kMaxLagLeft = 1920;
constexpr int kCaptureLag = 960;

}  // namespace

bool AudioAutoVolumeAdjuster::delay_estimate_and_shift() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  SwitchAecIfNecessary();
  if (m_sample_rate <= 0) return false;
  int delay = 0;
  if (m_has_forced_delay) {
    delay = m_forced_delay;
  } else if (m_sync_search_done) {
    int estimated = 0;
    if (m_delay_estimator && m_delay_estimator->get_delay(estimated)) {
      delay = estimated;
    } else {
      if (m_current_delay == 0 || m_current_delay == kUnknownDelay) return false;
      delay = 0;
    }
  } else {
    m_sync_search_done = true;
    const int n = m_sample_rate;
    if (static_cast<int>(m_capture_history[0].size()) < n || static_cast<int>(m_render_float.size()) < n)
      return false;
    const int capture = find_sync_signal_start_point(m_capture_history[0].data(), n, false, 1000);
    const int render = find_sync_signal_start_point(m_render_float.data(), n, false, 1000);
    if (capture == -1 || render == -1) return false;
    delay = static_cast<int>(static_cast<double>(capture - render) / m_sample_rate * 1000.0);
  }
  if (delay == m_current_delay) return true;
  AURIVOX_LOG(LS_INFO, "[%s] delay shifter,got new_delay %i\n", m_name, delay);
  // In floating point: whole milliseconds times the rate.
  // The shifter moves whole frames as int16 units: two for 16-bit stereo.
  const int units = std::max(1, m_block_align / 2);
  const int shift = static_cast<int>(static_cast<double>(delay) * m_sample_rate / 1000.0);
  if (shift == 0)
    RenewShifter(-kCaptureLag, units);
  else if (shift > 0 && shift <= kMaxLagLeft)
    m_delay_shifter.reset();
  else if (shift > kMaxLagLeft)
    RenewShifter(shift - kMaxLagLeft, units);
  else
    RenewShifter(shift - kCaptureLag, units);
  m_current_delay = delay;
  return true;
}

void AudioAutoVolumeAdjuster::RenewShifter(int shift, int channels) {
  if (m_preset != VX_DSP_PRESET_WEBINARS) {
    m_delay_shifter.reset(new (std::nothrow) EcDelayShifter(shift, channels));
    return;
  }
  auto* current = dynamic_cast<EcDelayShifter2*>(m_delay_shifter.get());
  if (current && (shift == 0 || current->delays_render() == (shift > 0))) {
    current->set_shift(shift);
    return;
  }
  m_delay_shifter.reset(new (std::nothrow) EcDelayShifter2(shift, channels));
}

int AudioAutoVolumeAdjuster::find_sync_signal_start_point(const float* samples, int count, bool sensitive,
                                                          int tone) {
  constexpr int kSize = WindowedSpectrum::kSize;
  constexpr int kHop = kSize / 2;
  if (!samples || count <= kSize) return -1;
  const float threshold = sensitive ? -60.0f : -30.0f;
  const float prominence = sensitive ? 5.0f : 0.0f;
  const int b0 = tone == 1000 ? 10 : 15;
  const int blocks = (count - kSize + kHop - 1) / kHop;

  std::unique_ptr<WindowedSpectrum> spectrum = WindowedSpectrum::Create();
  std::vector<float> s, band, levels;
  std::vector<uint8_t> found;
  if (!spectrum || !TryAssign(&s, static_cast<size_t>(WindowedSpectrum::kBins)) ||
      !TryAssign(&band, static_cast<size_t>(blocks) * 3) || !TryAssign(&levels, static_cast<size_t>(blocks)) ||
      !TryAssign(&found, static_cast<size_t>(blocks)))
    return -1;

  for (int b = 0; b < blocks; ++b) {
    spectrum->Compute(samples + static_cast<size_t>(b) * kHop, -80.0f, s.data());
    for (int j = 0; j < 3; ++j) band[3 * b + j] = s[b0 + j];
    float a = 0.0f, d = 0.0f;
    find_avg_and_std(s, 0.15f, a, d);
    bool strong = false;
    for (int k = b0; k < b0 + 3; ++k)
      if (s[k] >= threshold && s[k] - a >= 2.0f * d) strong = true;
    if (!strong) continue;
    for (int k = b0; k < b0 + 3; ++k) {
      if (s[k] > s[k - 1] && s[k] > s[k + 1] && s[k] - prominence > s[k - 2] && s[k] - prominence > s[k + 2]) {
        found[b] = 1;
        levels[b] = s[k];
        break;
      }
    }
  }

  float avg = 0.0f, spread = 0.0f;
  find_avg_and_std(band, 0.15f, avg, spread);
  int run = 0, first = 0;
  bool previous = false;
  for (int b = 0; b < blocks; ++b) {
    const bool qualifies = found[b] && levels[b] - avg >= 2.0f * spread;
    if (qualifies) {
      if (!previous) {
        run = 1;
        first = b;
      } else {
        ++run;
      }
    } else if (previous) {
      if (run >= 5) return first * kHop + kHop;
      run = 0;
    }
    previous = qualifies;
  }
  return -1;
}

}  // namespace aurivox
