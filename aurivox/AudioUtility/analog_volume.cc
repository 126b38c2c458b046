// Steering of the microphone's analog volume toward the far-end level, under
// the noise-based ceiling, with a software boost on the meeting presets.
#include <algorithm>
#include <cmath>

#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"
#include "aurivox/AudioUtility/aurivox_log.h"

namespace aurivox {

namespace {

constexpr float kMaxSwBoostDb = 12.0f;

}  // namespace

void AudioAutoVolumeAdjuster::adjust_analog_volume(float render_db, bool fresh) {
  if (fresh) {
    const float l = std::max(render_db, -21.0f);
    const float c = m_level_queues.get_mic_avg_db();
    const float diff = l - c;
    if (m_analog_target_db == 0.0f)
      m_analog_target_db = diff;
    else if (!(l > c))
      m_analog_target_db = 0.0f;
    else if (std::fabs(m_analog_target_db - diff) > 2.0f)
      m_analog_target_db = diff;
    m_analog_restore_count = 1;
    m_analog_step_db = m_analog_target_db / 5.0f;
    ApplyVolumeControlDB(m_analog_step_db, m_noise_upper_db);
    return;
  }
  if (++m_analog_restore_count > 5) {
    m_analog_restore_count = 5;
    return;
  }
  ApplyVolumeControlDB(m_analog_step_db, m_noise_upper_db);
}

bool AudioAutoVolumeAdjuster::ApplyVolumeControlDB(float d, float upper_db) {
  // Both switches are read under the lock: parameters change them from
  // other threads.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_is_enable_analog_volume_control || !m_is_enable_auto_gain_control) return false;
  const float v = GetCaptureVolumeDB();
  const float lim = std::min(m_capture_volume_max_db, upper_db);
  if (m_preset == VX_DSP_PRESET_WEBINARS) {
    d = std::max(-1.0f, std::min(1.0f, d));
  } else {
    float boost = m_sw_boost_db;
    if (d < 0.0f && boost > 0.0f) {
      const float rest = d + boost;
      if (rest < 0.0f) {
        boost = 0.0f;
        d = rest;
      } else {
        boost = rest;
        d = 0.0f;
      }
    }
    const float target = v + d;
    if (target > lim) boost = std::max(0.0f, boost > 0.0f ? boost + d : boost + (target - lim));
    boost = std::min(boost, kMaxSwBoostDb);
    if (boost != m_sw_boost_db) {
      m_output_volume.VXVBSetVolume(m_vb_channel_mask, boost);
      AURIVOX_LOG(LS_INFO, "[%s] query, sw boost db: %f\n", m_name, boost);
      m_sw_boost_db = boost;
    }
  }
  const float fresh = std::min(lim, v + d);
  if (!m_is_input_volume_zero) SetCaptureVolumeDB(fresh);
  m_is_analog_volume_adjusted = true;
  if (d == 0.0f) return false;
  return !(v == lim && fresh == lim);
}

void AudioAutoVolumeAdjuster::IncreaseCaptureVolumeStepping() {
  if (!m_is_enable_analog_volume_control || !m_is_enable_auto_gain_control || m_preset != VX_DSP_PRESET_WEBINARS)
    return;
  const float v = GetCaptureVolumeDB();
  if (m_level_queues.denoised_result_queue()[0] != LevelQueues::kStartDb) UpdateNoiseUpperDb(v);
  if (!m_is_input_volume_zero) SetCaptureVolumeDB(std::min(m_capture_volume_max_db - 3.0f, v + 3.0f));
}

void AudioAutoVolumeAdjuster::DetermineMeetingMicrophoneUppbound(float level_db) {
  if (!m_is_enable_auto_gain_control) return;
  if (level_db == -100.0f) {
    m_mic_upper_bound = 95;
    return;
  }
  if (m_samples_since_estimate < m_sample_rate) return;
  if (m_mic_upper_bound >= 91)
    --m_mic_upper_bound;
  else if (m_mic_upper_bound <= 89)
    ++m_mic_upper_bound;
  if (m_input_volume > m_mic_upper_bound) ApplyVolumeControlLevel(m_mic_upper_bound, 0);
}

void AudioAutoVolumeAdjuster::esimate_bk_decrease_db(bool speech) {
  if (speech) {
    const auto& bk = m_level_queues.bk_queue();
    float mean = 0.0f;
    for (float v : bk) mean += v;
    mean /= static_cast<float>(bk.size());
    m_loopback_duck_db = std::min(0.0f, -mean - 50.0f);
    if (m_is_decrease_loopback_volume) {
      m_capture_volume.VXVBSetVolume(m_vb_channel_mask, m_loopback_duck_db);
      m_loopback_restore_count = 0;
    } else {
      m_capture_volume.VXVBSetVolume(m_vb_channel_mask, 0.0f);
    }
    return;
  }
  if (++m_loopback_restore_count > 5) {
    m_loopback_restore_count = 5;
    return;
  }
  const float d = m_loopback_duck_db;
  m_capture_volume.VXVBSetVolume(m_vb_channel_mask, std::min(0.0f, d + (d / -5.0f) * m_loopback_restore_count));
}

}  // namespace aurivox
