/*
 * Turns metered peaks into levels and passes microphone volume requests for the selected source to
 * m_volume_writer. m_input_volume is a local record, not a reading from the server: caller
 * updates, the setter and a new selection all write it under m_mutex. A source has to be selected
 * before SetCaptureVolume, which ignores requests without one.
 */
#include "aurivox/AudioUtility/audio_adjuster_linux.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace aurivox {

float AudioAdjusterLinux::get_volume_level(int which) {
  if (which != 0) return m_render_peak.load();
  const float peak = m_capture_peak.load();
  if (peak == 0.0f) return 0.0f;
  // Maps -50..0 dB onto 0..1: a peak of 0.1 is -20 dB, so 30 / 50 = 0.6. The starting peak of -1
  // gives NaN, which fails the test below and reads as 0.
  const float v = 20.0f * std::log10(peak) + 50.0f;
  return v > 0.0f ? v / 50.0f : 0.0f;
}

void AudioAdjusterLinux::update_audio_input_volume(int volume) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_input_volume = volume;
  m_is_input_volume_zero = volume == 0;
}

void AudioAdjusterLinux::update_audio_output_volume(int volume) { m_output_volume_level = volume; }

void AudioAdjusterLinux::update_audio_output_mute(bool muted) { m_is_output_muted = muted; }

void AudioAdjusterLinux::ApplyVolumeControlLevel(int level, unsigned) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_is_enable_analog_volume_control || !m_is_enable_auto_gain_control) return;
  if (m_preset < VX_DSP_PRESET_MEETINGS && !(m_is_analog_volume_adjusted && m_is_webinar_agc)) return;
  SetCaptureVolume(std::min(level, m_mic_upper_bound));
}

void AudioAdjusterLinux::SetCaptureVolume(int volume) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_capture_device || volume == m_input_volume) return;
  m_volume_writer.Set(m_capture_device_uid, volume);
  m_input_volume = volume;
}

int AudioAdjusterLinux::GetCaptureVolume() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  return m_input_volume;
}

void AudioAdjusterLinux::SetCaptureDeviceId(void* uid) {
  if (!uid) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_capture_device_uid = static_cast<const char*>(uid);
  // Whether the source exists is learnt on the server, by the writer.
  m_capture_device = !m_capture_device_uid.empty();
  // Forgets the old source's volume, so the first nonzero request for the new one gets past the
  // equality test in SetCaptureVolume.
  m_input_volume = 0;
}

void AudioAdjusterLinux::GetCaptureDeviceId(void* out) {
  if (!out) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // out must have room for size() + 1 bytes.
  std::memcpy(out, m_capture_device_uid.c_str(), m_capture_device_uid.size() + 1);
}

void AudioAdjusterLinux::ClearCaptureDevice() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_capture_device_uid.clear();
  m_capture_device = false;
}

}  // namespace aurivox
