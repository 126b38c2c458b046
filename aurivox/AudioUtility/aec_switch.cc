// The echo-cancellation switch and the rebuild of the outside objects.
#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"
#include "aurivox/AudioUtility/aurivox_log.h"

namespace aurivox {

namespace {

const char* OnOff(bool on) { return on ? "on" : "off"; }

}  // namespace

void AudioAutoVolumeAdjuster::SwitchAecIfNecessary() {
  if (!m_audio_processing) return;
  if (!m_is_headphone_detection || !m_delay_estimator) {
    if (m_audio_processing->echo_cancellation() != m_is_enable_aec)
      AURIVOX_LOG(LS_INFO, "[%s] switch AEC %s, headphone detection %s, delay_estimator[@%p]", m_name,
                  OnOff(m_is_enable_aec), OnOff(m_is_headphone_detection),
                  static_cast<void*>(m_delay_estimator.get()));
    m_audio_processing->EnableEchoCancellation(m_is_enable_aec);
    if (m_is_enable_aec) {
      if (!m_volume_gate && m_sample_rate > 0) m_volume_gate.reset(new (std::nothrow) VolumeGate(m_sample_rate));
    } else {
      m_volume_gate.reset();
    }
    return;
  }
  const int state = m_delay_estimator->is_using_headphone();
  if (state != m_headphone_state) {
    switch (state) {
      case 0: AURIVOX_LOG(LS_INFO, "[%s] headphone is detected\n", m_name); break;
      case 1:
        AURIVOX_LOG(LS_INFO, "[%s] headphone is not detected, reason = device type is not match, enable aec\n",
                    m_name);
        break;
      case 2:
        AURIVOX_LOG(LS_INFO, "[%s] headphone is not detected, reason = VAD data is not long enough, enable aec\n",
                    m_name);
        break;
      case 3:
        AURIVOX_LOG(LS_INFO, "[%s] headphone is not detected, reason = delay is found, enable aec\n", m_name);
        break;
      default: break;
    }
    m_headphone_state = state;
  }
  const bool wanted = m_is_enable_aec && state != 0;
  if (wanted == m_audio_processing->echo_cancellation()) return;
  if (wanted) {
    if (!m_volume_gate && m_sample_rate > 0) m_volume_gate.reset(new (std::nothrow) VolumeGate(m_sample_rate));
  } else {
    m_volume_gate.reset();
  }
  m_audio_processing->EnableEchoCancellation(wanted);
  if (m_echo_listener) m_echo_listener->AecEnabled(wanted);
  AURIVOX_LOG(LS_INFO, "[%s]->: switch AEC %s", m_name, OnOff(wanted));
}

void AudioAutoVolumeAdjuster::ResetApmIfNecessary() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  if (!m_reset_echo_cancel) return;
  AURIVOX_LOG(LS_INFO, "[%s]", m_name);
  m_delay_shifter.reset();
  if (m_delay_estimator) {
    m_delay_estimator->reset();
    if (!m_is_inline_delay_estimation) m_delay_estimator->start_processing();
  }
  if (m_volume_gate) m_volume_gate->reset();
  m_audio_processing = NewWrapper();
  if (m_audio_processing) m_audio_processing->SetFormat(m_sample_rate, 1);
  m_audio_processing2 = NewWrapper();
  if (m_audio_processing2) m_audio_processing2->SetFormat(m_sample_rate, 1);
  ConfigureRTCDSP(m_preset);
  m_sync_search_done = false;
  m_reset_echo_cancel = false;
  m_is_webinar_qa_mode = false;
  m_headphone_state = kHeadphoneStateUnknown;
  m_current_delay = kUnknownDelay;
  m_loopback_eq.reset();
  if (m_double_talk) m_double_talk->reset();
  AURIVOX_LOG(LS_INFO, "[%s]->", m_name);
}

}  // namespace aurivox
