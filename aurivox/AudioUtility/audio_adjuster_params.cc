// Parameters and processing presets of the audio-processing instance.
#include <cmath>
#include <cstring>
#include <cwchar>
#include <new>

#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"
#include "aurivox/AudioUtility/aurivox_log.h"

namespace aurivox {

namespace {

bool Byte(const void* value) { return *static_cast<const uint8_t*>(value) != 0; }

}  // namespace

void AudioAutoVolumeAdjuster::set_parameter(int id, void* value) {
  // These ids work with a null value: the three resets never read it, and for the log id null is
  // itself a legal setting.
  const bool takes_no_value = id == 13 || id == 14 || id == 15 || id == AUTO_VOLUME_ZORVIK_LOG;
  if (!value && !takes_no_value) return;
  // The mutex is recursive because several cases call methods, such as SetCaptureDeviceId, that
  // may lock it again on this thread.
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  switch (id) {
    // Only stores the flag; AUTO_VOLUME_NOISE_SUPPRESSION stores the same flag and also passes it
    // to m_audio_processing.
    case AUTO_VOLUME_NS_FLAG:
      m_is_enable_noise_suppression = Byte(value);
      break;
    case AUTO_VOLUME_UI_VOLUME: {
      const float v = *static_cast<const float*>(value);
      if (v != m_ui_volume || std::isnan(v) || std::isnan(m_ui_volume)) {
        m_ui_volume = v;
        // The volume stage is not touched here. The flag leaves the change for
        // ApplyVolumeChangeFromUI, and setting the same volume again raises no flag.
        m_ui_volume_changed = true;
      }
      break;
    }
    case AUTO_VOLUME_DEVICE_NAME:
      try {
        m_device_name.assign(static_cast<const wchar_t*>(value));
        m_has_device_name = true;
      } catch (const std::bad_alloc&) {
        // When memory is short the name counts as unset, so get_parameter writes nothing for it.
        m_device_name.clear();
        m_has_device_name = false;
      }
      QueryCaptureDeviceAndVolumeRange();
      break;
    case AUTO_VOLUME_DSP_PRESET:
    case AUTO_VOLUME_DSP_PRESET_QUIET:
      // Both ids apply the preset in the same way; the second argument only decides whether the
      // device information is logged afterwards.
      ApplyPreset(*static_cast<const int*>(value), id == AUTO_VOLUME_DSP_PRESET);
      break;
    case AUTO_VOLUME_CAPTURE_DEVICE_ID:
      SetCaptureDeviceId(value);
      QueryCaptureDeviceAndVolumeRange();
      break;
    case AUTO_VOLUME_DELAY_ESTIMATION:
      m_is_enable_delay_estimation = Byte(value);
      break;
    case AUTO_VOLUME_AEC:
      // This flag, like those for gain control, analog control, noise suppression, delay
      // estimation, render mixing and new-comer detection, lasts only until ConfigureRTCDSP next
      // runs. A preset, a set_format call or the webinar AGC id overwrites it, so single settings
      // belong after those.
      m_is_enable_aec = Byte(value);
      if (m_audio_processing) SwitchAecIfNecessary();
      break;
    case AUTO_VOLUME_AGC:
      m_is_enable_auto_gain_control = Byte(value);
      AURIVOX_LOG(LS_INFO, "[%s](m_is_enable_auto_gain_control:%d)", m_name, m_is_enable_auto_gain_control);
      if (m_audio_processing) m_audio_processing->EnableGainControl(m_is_enable_auto_gain_control, 4);
      break;
    case AUTO_VOLUME_ANALOG_CONTROL:
      m_is_enable_analog_volume_control = Byte(value);
      AURIVOX_LOG(LS_INFO, "[%s](m_is_enable_analog_volume_control:%d)", m_name,
                  m_is_enable_analog_volume_control);
      break;
    case AUTO_VOLUME_NOISE_SUPPRESSION:
      m_is_enable_noise_suppression = Byte(value);
      if (m_audio_processing) m_audio_processing->EnableNoiseSupression(m_is_enable_noise_suppression, 3);
      break;
    case AUTO_VOLUME_DECREASE_LOOPBACK_VOLUME:
      m_is_decrease_loopback_volume = Byte(value);
      break;
    case AUTO_VOLUME_MIX_RENDER:
      m_is_mix_render_into_output = Byte(value);
      break;
    case 13:
    case 14:
    case 15:
      AURIVOX_LOG(LS_INFO, "[%s](AUTO_VOLUME_RESET_ECHO_CANCEL)", m_name);
      // Only records the request; no processing object is reset at this point.
      m_reset_echo_cancel = true;
      break;
    case AUTO_VOLUME_HEADPHONE_DETECTION:
      m_is_headphone_detection = Byte(value);
      break;
    case AUTO_VOLUME_INLINE_DELAY_ESTIMATION:
      m_is_inline_delay_estimation = Byte(value);
      break;
    case AUTO_VOLUME_FORCED_DELAY:
      m_has_forced_delay = true;
      // Reads two bytes as an int16_t; the copy puts no alignment demand on the caller's pointer.
      std::memcpy(&m_forced_delay, value, sizeof m_forced_delay);
      break;
    case AUTO_VOLUME_EQ_EXT:
      // The old object goes first, so enabling twice starts with a fresh equaliser, and a failed
      // allocation leaves none.
      m_eq_ext.reset();
      if (Byte(value)) m_eq_ext.reset(new (std::nothrow) VxEqExt());
      if (m_eq_ext) AURIVOX_LOG(LS_INFO, "[%s] EQ enabled for Dolby", m_name);
      break;
    case AUTO_VOLUME_NAME:
      // Keeps at most 127 characters; strncpy adds no terminator to a longer name, hence the next
      // line. MakeDelayEstimator compares this name, so it should be set before set_format.
      std::strncpy(m_name, static_cast<const char*>(value), sizeof m_name - 1);
      m_name[sizeof m_name - 1] = '\0';
      break;
    case AUTO_VOLUME_WEBINAR_AGC:
      m_is_webinar_agc = Byte(value);
      // The webinar preset derives its gain control and volume ceiling from this flag, so the
      // current preset is applied again at once.
      ConfigureRTCDSP(m_preset);
      break;
    case AUTO_VOLUME_ZORVIK_LOG:
      // value is the function's address itself, not a pointer to a variable holding it.
      gp_zorvik_log = reinterpret_cast<ZorvikLogFunction>(value);
      AURIVOX_LOG(LS_INFO, "(AUTO_VOLUME_ZORVIK_LOG, @%p)", value);
      break;
    case AUTO_VOLUME_DETECT_NEW_COMER:
      m_is_detect_new_comer = Byte(value);
      break;
    case AUTO_VOLUME_WEBINAR_QA_MODE:
      // The mode can only be changed while the webinar preset is active; under another preset the
      // request is logged and the stored flag stays as it was.
      if (m_preset == VX_DSP_PRESET_WEBINARS) {
        m_is_webinar_qa_mode = Byte(value);
        AURIVOX_LOG(LS_INFO, "[%s] AUTO_VOLUME_WEBINAR_QA_MODE:%d", m_name, m_is_webinar_qa_mode);
      } else {
        AURIVOX_LOG(LS_INFO, "[%s] AUTO_VOLUME_WEBINAR_QA_MODE is set but not Webinar", m_name);
      }
      break;
    case AUTO_VOLUME_DECLICK:
      m_is_enable_declick = Byte(value);
      break;
    default:
      break;
  }
}

// The type and size behind out depend on the id. Unknown ids, an unset device name and a forced
// delay that was never given leave out untouched, so callers should initialise it to tell these
// cases apart.
void AudioAutoVolumeAdjuster::get_parameter(int id, void* out) {
  if (!out) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  switch (id) {
    case AUTO_VOLUME_DEVICE_NAME:
      // out needs room for the whole name plus its terminator, counted in wchar_t.
      if (m_has_device_name)
        std::wmemcpy(static_cast<wchar_t*>(out), m_device_name.c_str(), m_device_name.size() + 1);
      break;
    case AUTO_VOLUME_CAPTURE_DEVICE_ID:
      GetCaptureDeviceId(out);
      break;
    case AUTO_VOLUME_ECHO_STATISTICS: {
      // Eight bytes are written in either case, with 0 standing in when there is no processing
      // object.
      const int64_t statistics = m_audio_processing ? m_audio_processing->GetEchoStatistics() : 0;
      std::memcpy(out, &statistics, sizeof statistics);
      break;
    }
    case AUTO_VOLUME_INLINE_DELAY_ESTIMATION:
      *static_cast<uint8_t*>(out) = m_is_inline_delay_estimation;
      break;
    case AUTO_VOLUME_FORCED_DELAY:
      if (m_has_forced_delay) std::memcpy(out, &m_forced_delay, sizeof m_forced_delay);
      break;
    case AUTO_VOLUME_WEBINAR_AGC:
      *static_cast<uint8_t*>(out) = m_is_webinar_agc;
      break;
    default:
      break;
  }
}

void AudioAutoVolumeAdjuster::ApplyPreset(int preset, bool log_device) {
  // Remembered because set_format configures the processing objects again from m_preset.
  m_preset = preset;
  ConfigureRTCDSP(m_preset);
  ConfigureVXDenoiser(m_preset);
  QueryCaptureDeviceAndVolumeRange();
  if (log_device) LogDeviceInfo();
}

// Turns a preset into a road, a set of flags and settings for the processing objects. Its callers
// hold m_mutex, the lock under which process_data reads m_process, so a block starts on either the
// old road or the new one.
void AudioAutoVolumeAdjuster::ConfigureRTCDSP(int preset) {
  AudioProcessing* primary = m_audio_processing.get();
  switch (preset) {
    case VX_DSP_PRESET_MEETINGS:
    case VX_DSP_PRESET_MEETINGS_WO_ANALOG_CONTROL: {
      // The two meeting presets differ only through this flag: the full one uses gain mode 6,
      // suppression 4, analog control and new-comer detection, the other gain mode 4, suppression
      // 3 and neither of the two.
      const bool full = preset == VX_DSP_PRESET_MEETINGS;
      AURIVOX_LOG(LS_INFO, full ? "[%s](VX_DSP_PRESET_MEETINGS)" : "[%s](VX_DSP_PRESET_MEETINGS_WO_ANALOG_CONTROL)",
                  m_name);
      m_process = &AudioAutoVolumeAdjuster::process_meeting;
      m_is_enable_aec = true;
      m_is_enable_noise_suppression = true;
      m_is_enable_delay_estimation = true;
      m_is_mix_render_into_output = false;
      m_is_enable_auto_gain_control = true;
      m_is_enable_analog_volume_control = full;
      if (primary) {
        primary->EnableGainControl(true, full ? 6 : 4);
        primary->EnableNoiseSupression(m_is_enable_noise_suppression, full ? 4 : 3);
      }
      // Caps the requests made through ApplyVolumeControlLevel: on Linux a level of 98 becomes 95.
      m_mic_upper_bound = 95;
      m_is_detect_new_comer = full;
      break;
    }
    case VX_DSP_PRESET_WEBINARS:
      AURIVOX_LOG(LS_INFO, "[%s](VX_DSP_PRESET_WEBINARS)", m_name);
      m_process = &AudioAutoVolumeAdjuster::process_webinar;
      m_is_enable_aec = false;
      m_is_enable_noise_suppression = true;
      m_is_enable_delay_estimation = true;
      m_is_mix_render_into_output = true;
      m_is_enable_auto_gain_control = true;
      m_is_enable_analog_volume_control = true;
      if (primary) {
        // The gain stage follows the webinar AGC setting, although m_is_enable_auto_gain_control
        // is true in this preset either way.
        primary->EnableGainControl(m_is_webinar_agc, 4);
        primary->EnableNoiseSupression(m_is_enable_noise_suppression, 3);
      }
      if (m_is_webinar_agc) m_mic_upper_bound = 100;
      m_is_detect_new_comer = false;
      // Echo cancellation is turned on in the second object here, while the flag for the primary
      // path is off.
      if (m_audio_processing2) {
        m_audio_processing2->EnableNoiseSupression(true, 3);
        m_audio_processing2->EnableEchoCancellation(true);
      }
      break;
    // Any value not listed above ends up here, with echo cancellation kept and gain control and
    // noise suppression off.
    default:
      AURIVOX_LOG(LS_INFO, "[%s](VX_DSP_PRESET_MEETINGS_AEC_ONLY)", m_name);
      m_process = &AudioAutoVolumeAdjuster::process_meeting;
      m_is_enable_aec = true;
      m_is_enable_noise_suppression = false;
      m_is_enable_delay_estimation = true;
      m_is_mix_render_into_output = false;
      m_is_enable_auto_gain_control = false;
      m_is_enable_analog_volume_control = false;
      if (primary) {
        primary->EnableGainControl(false, 4);
        primary->EnableNoiseSupression(m_is_enable_noise_suppression, 4);
      }
      m_is_detect_new_comer = false;
      break;
  }
  // Has to follow the switch, so that m_is_enable_aec already holds the preset's choice; it also
  // relies on the caller's lock.
  if (primary) SwitchAecIfNecessary();
}

void AudioAutoVolumeAdjuster::ConfigureVXDenoiser(int preset) {
  // The second reducer first appears in NR_allocate, so a preset chosen before set_format has no
  // effect here; set_format calls this again once the reducer exists.
  if (!m_denoiser2) return;
  int16_t sensitivity = preset == VX_DSP_PRESET_WEBINARS ? 4 : 1;
  int16_t level = 1;
  m_denoiser2->SetParamValue(DENOISE_PARAM_SENSITIVITY, &sensitivity);
  m_denoiser2->SetParamValue(DENOISE_PARAM_LEVEL, &level);
}

}  // namespace aurivox
