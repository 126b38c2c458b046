/*
 * Sets up the shared audio-processing state, hands blocks to the active road and meters fed audio.
 * set_format checks the format, sizes the buffers, builds or reconfigures the processing objects
 * and then applies the stored preset again; until it succeeds, m_block_align is 0 and process_data
 * returns 0. Settings are guarded by m_mutex, while peaks and mute states are atomics so that
 * other threads can read them without it. Processing objects are allocated without throwing, so a
 * null pointer means that stage is absent and is tested before use.
 */
#include "aurivox/AudioUtility/audio_auto_volume_adjuster.h"

#include <cmath>
#include <cstring>
#include <new>

#include "aurivox/AudioUtility/aurivox_log.h"
#include "aurivox/AudioUtility/try_alloc.h"
#include "aurivox/AudioUtility/wave_format.h"
#include "vx_utility/logging.h"

namespace aurivox {

namespace {

// Counts live instances, so that the log sink is set up with the first and reset with the last.
std::atomic<int> g_instances{0};

template <typename T>
T* NewOrNull() {
  return new (std::nothrow) T();
}

}  // namespace

// Any early return leaves view_ null, so valid() is the test for success; bytes_ may be filled
// even when the view could not be allocated.
AudioAutoVolumeAdjuster::NoiseProfile::NoiseProfile(const void* record, int length) {
  if (!record || length < denoise::kProfileHeaderBytes) return;
  if (!TryAssign(&bytes_, static_cast<size_t>(length))) return;
  std::memcpy(bytes_.data(), record, static_cast<size_t>(length));
  // Built over the private copy, so the caller's record may go away afterwards.
  view_.reset(new (std::nothrow) denoise::NoiseProfile(bytes_.data()));
}

AudioAutoVolumeAdjuster::AudioAutoVolumeAdjuster() {
  m_audio_processing = NewWrapper();
  m_audio_processing2 = NewWrapper();
  // Inside a constructor or destructor this virtual call reaches this class's own SetLogSink, not
  // a subclass override.
  if (g_instances.load() == 0) SetLogSink(nullptr);
  ++g_instances;
}

AudioAutoVolumeAdjuster::~AudioAutoVolumeAdjuster() {
  // The estimator's thread ends before the objects it reads go.
  m_delay_estimator.reset();
  if (--g_instances == 0) SetLogSink(nullptr);
}

int AudioAutoVolumeAdjuster::live_instances() { return g_instances.load(); }

std::unique_ptr<AudioProcessing> AudioAutoVolumeAdjuster::NewWrapper() {
  return std::unique_ptr<AudioProcessing>(new (std::nothrow) AudioProcessing(""));
}

// Takes no lock because the delay estimator calls it through its callback. The output level starts
// at 0, so this is true until a nonzero output volume has been reported.
bool AudioAutoVolumeAdjuster::is_spk_or_mic_muted() const {
  return m_is_output_muted.load() || m_output_volume_level.load() == 0 || m_is_input_volume_zero.load();
}

int AudioAutoVolumeAdjuster::set_format(int bits_per_sample, int channels, int sample_rate) {
  // Checked before anything is changed, so a refused format leaves the previous one working.
  if ((bits_per_sample != 16 && bits_per_sample != 32) || channels < 1 || channels > 2 || sample_rate <= 0 ||
      sample_rate > kMaxSampleRate) {
    AURIVOX_LOG(LS_ERROR, "[%s] set_format refused: %d bits, %d ch, %d Hz", m_name, bits_per_sample, channels,
                sample_rate);
    return kAurivoxInvalidArg;
  }
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_bits_per_sample = bits_per_sample;
  m_channels = channels;
  m_sample_rate = sample_rate;
  // Bytes per frame over all channels: 16-bit stereo gives 16 / 8 * 2 = 4.
  m_block_align = bits_per_sample / 8 * channels;
  m_is_analog_volume_adjusted = false;
  m_loopback_restore_count = 5;
  m_analog_restore_count = 5;
  // A shifter sized for the old frame layout would misread the new one.
  m_delay_shifter.reset();
  m_current_delay = kUnknownDelay;
  ResetAnalysis();

  // One bit per channel: two for stereo, one for mono.
  m_vb_channel_mask = channels == 2 ? 0x600 : 0x200;
  m_eq_volume.VXVBInit(0x200, sample_rate, 16);
  m_eq_volume.VXVBSetVolume(0x200, 9.0f);
  m_output_volume.VXVBInit(m_vb_channel_mask, sample_rate, bits_per_sample);
  m_output_volume.VXVBSetVolume(m_vb_channel_mask, 0.0f);
  // The stage was just rebuilt at 0, so the stored UI volume is put back on the next line; that
  // also covers a change still pending.
  m_ui_volume_changed = false;
  m_output_volume.VXVBSetVolume(m_vb_channel_mask, m_ui_volume);
  m_capture_volume.VXVBInit(m_vb_channel_mask, sample_rate, bits_per_sample);
  m_capture_volume.VXVBSetVolume(m_vb_channel_mask, 0.0f);

  if (!AllocateFrames()) {
    AURIVOX_LOG(LS_ERROR, "[%s] set_format: out of memory for %d Hz", m_name, sample_rate);
    // Marks the instance as unusable: process_data and feed_audio turn blocks away until a later
    // set_format succeeds.
    m_block_align = 0;
    return kAurivoxNotReady;
  }
  m_level_queues.reset();
  // -1 means that nothing has been metered yet, since a measured peak is never negative.
  m_capture_peak = -1.0f;
  m_render_peak = -1.0f;

  if (!m_resampler) m_resampler.reset(new (std::nothrow) Resample());
  if (m_resampler) {
    m_resampler->input_rate = sample_rate;
    m_resampler->output_rate = 8000;
    m_resampler->input_channels = m_resampler->output_channels = 1;
    m_resampler->input_format = m_resampler->output_format = 4;
    m_resampler->float_samples = true;
    m_resampler->init();
  }
  if (!m_feature_extractor) m_feature_extractor.reset(NewOrNull<AudFeatureExtractor>());
  // An extractor that fails to initialise is dropped, and the next set_format tries a new one.
  if (m_feature_extractor && !m_feature_extractor->Init()) m_feature_extractor.reset();

  NR_allocate();
  // Must follow NR_allocate, which creates the reducer this call configures.
  ConfigureVXDenoiser(m_preset);

  // Both objects work on one channel, whatever the stream's channel count. They get the rate
  // before ConfigureRTCDSP switches their features.
  if (m_audio_processing) m_audio_processing->SetFormat(sample_rate, 1);
  if (m_audio_processing2) m_audio_processing2->SetFormat(sample_rate, 1);
  ConfigureRTCDSP(m_preset);

  MakeDelayEstimator();
  m_vad.reset(CreatePsnVAD(sample_rate));
  m_volume_gate.reset(new (std::nothrow) VolumeGate(sample_rate));
  // A fifth of the rate is 200 ms, 9600 samples at 48000 Hz.
  m_double_talk.reset(new (std::nothrow) DoubleTalkHandler(channels, sample_rate / 5, sample_rate));
  return kAurivoxOk;
}

void AudioAutoVolumeAdjuster::MakeDelayEstimator() {
  // Destroys the old estimator, and with it its thread, before a new one is built; a plain
  // replacement would have both alive for a moment.
  m_delay_estimator.reset();
  WAVEFORMATEXTENSIBLE format{};
  FillWaveFormatExt(&format, kWaveFormatPcm, m_channels, m_sample_rate, m_bits_per_sample);
  // False only for an instance named exactly "spk".
  const bool check = std::strcmp(m_name, "spk") != 0;
  m_delay_estimator.reset(new (std::nothrow)
                              DelayEstimator(format, [this] { return is_spk_or_mic_muted(); }, check));
  // With inline estimation no thread is started. The mode is read here, so changing it later has
  // no effect on a running estimator until the next set_format.
  if (m_delay_estimator && !m_is_inline_delay_estimation) m_delay_estimator->start_processing();
}

// Sizes the buffers from the rate and stops at the first failure, which the caller must treat as
// no usable format. At 48000 Hz a rate / 2 byte buffer is 24000 bytes, or 250 ms of mono int16,
// and a 2 * rate float buffer holds 96000 values.
bool AudioAutoVolumeAdjuster::AllocateFrames() {
  const size_t rate = static_cast<size_t>(m_sample_rate);
  const size_t second = rate * static_cast<size_t>(m_block_align);
  bool ok = TryAssign(&m_capture_mono, rate / 2) && TryAssign(&m_declicked, rate / 2) &&
            TryAssign(&m_render_mono, rate / 2) && TryAssign(&m_work_frame1, rate / 2) &&
            TryAssign(&m_work_frame2, rate / 2);
  for (int i = 0; i < 2 && ok; ++i)
    ok = TryAssign(&m_capture_history[i], 2 * rate) && TryAssign(&m_output_history[i], 2 * rate);
  ok = ok && TryAssign(&m_render_float, 2 * rate) && TryAssign(&m_analysis1, 2 * rate) &&
       TryAssign(&m_analysis2, 2 * rate) && TryAssign(&m_output_frame, second) &&
       TryAssign(&m_render_fifo, second) && TryAssign(&m_noise_float, 2 * rate);
  // Positions go back to 0 with the new buffers, as old offsets could lie past the end after a
  // drop in rate.
  m_capture_history_pos = 0;
  m_output_history_pos = 0;
  m_render_fifo_fill = 0;
  // Counted in int16 samples, not bytes: 24000 + 1920 = 25920 at 48000 Hz, or 540 ms.
  ok = ok && TryAssign(&m_denoised_hold, rate / 2 + rate / 25);
  m_denoised_hold_fill = 0;
  return ok;
}

// Creates the two reducers on the first call; later calls end their running process before giving
// them the new format. If the first reducer could not be allocated, the next call tries both
// again.
void AudioAutoVolumeAdjuster::NR_allocate() {
  if (!m_denoiser) {
    m_denoiser.reset(NewOrNull<FxDeNoise>());
    m_denoiser2.reset(NewOrNull<FxDeNoise>());
  } else {
    m_denoiser->EndProcess();
    if (m_denoiser2) m_denoiser2->EndProcess();
  }
  const size_t second = static_cast<size_t>(m_sample_rate);
  if (!TryAssign(&m_denoiser_frame1, second) || !TryAssign(&m_denoiser_frame2, second))
    AURIVOX_LOG(LS_ERROR, "[%s] NR_allocate: out of memory", m_name);
  WAVEFORMATEXTENSIBLE format{};
  // The reducers take mono 32-bit float at the stream's rate, whatever the stream's own sample
  // format.
  FillWaveFormatExt(&format, kWaveFormatIeeeFloat, 1, m_sample_rate, 32);
  int32_t mode = 1;
  if (m_denoiser) {
    m_denoiser->SetInputType(format);
    m_denoiser->SetParamValue(DENOISE_PARAM_MODE, &mode);
  }
  if (m_denoiser2) {
    m_denoiser2->SetInputType(format);
    // The two reducers run in different modes, 1 for the first and 0 for the second.
    mode = 0;
    m_denoiser2->SetParamValue(DENOISE_PARAM_MODE, &mode);
  }
}

int AudioAutoVolumeAdjuster::process_data(uint8_t* capture, uint8_t* render, uint8_t* out, int length) {
  // The road is copied under the lock but called after its release, so a preset set meanwhile
  // takes effect from the next block.
  Road road = nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(m_mutex);
    if (m_block_align == 0) return 0;
    road = m_process;
  }
  return (this->*road)(capture, render, out, length);
}

void AudioAutoVolumeAdjuster::feed_audio(uint8_t* buffer, int length) {
  // The m_block_align test also keeps the division below from dividing by zero before a format is
  // set.
  if (!buffer || length <= 0 || m_block_align <= 0) return;
  const int samples = length / m_block_align;
  if (m_bits_per_sample == 16 || m_bits_per_sample == 32) peak_meter(buffer, samples, 0);
}

void AudioAutoVolumeAdjuster::peak_meter(const uint8_t* buffer, int samples, int which) {
  // An empty block therefore stores a peak of 0, not the -1 of an unmetered stream.
  float peak = 0.0f;
  for (int i = 0; i < samples; ++i) {
    float v = 0.0f;
    if (m_bits_per_sample == 16) {
      int16_t s;
      std::memcpy(&s, buffer + 2 * i, 2);
      // Full scale is 1.0: -32768 gives 1.0 once the sign is dropped, 16384 gives 0.5. 32-bit
      // samples are taken as floats and not scaled.
      v = s / 32768.0f;
    } else {
      std::memcpy(&v, buffer + 4 * i, 4);
    }
    // A NaN sample loses this comparison, so it cannot spoil the peak.
    peak = std::max(peak, std::fabs(v));
  }
  (which != 0 ? m_render_peak : m_capture_peak) = peak;
}

float AudioAutoVolumeAdjuster::get_volume_level(int which) {
  return which != 0 ? m_render_peak.load() : m_capture_peak.load();
}

void AudioAutoVolumeAdjuster::set_auto_microphone_volume(bool on) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  AURIVOX_LOG(LS_INFO, "[%s] set_auto_microphone_volume:%d", m_name, on ? 1 : 0);
  m_is_enable_auto_gain_control = on;
  if (m_audio_processing) m_audio_processing->EnableGainControl(on, 4);
  // The device is only looked up when control is switched on, since nothing needs its range
  // otherwise.
  if (on) QueryCaptureDeviceAndVolumeRange();
}

void AudioAutoVolumeAdjuster::get_auto_microphone_volume(bool* out) {
  if (!out) return;
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  *out = m_is_enable_auto_gain_control;
}

void AudioAutoVolumeAdjuster::set_echo_listener(IEchoListener* listener) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // The listener is not owned and has to outlive its registration; null is the state without one.
  m_echo_listener = listener;
}

void AudioAutoVolumeAdjuster::set_echo_dump(IEchoDumpBuffer* provider) {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_echo_dump.set_echo_dump(provider);
}

void AudioAutoVolumeAdjuster::get_echo_dump() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  m_echo_dump.get_echo_dump();
}

void AudioAutoVolumeAdjuster::SetLogSink(void* sink) {
  vx_utility::LogMessage::SetLoggingTag("Aurivox");
  // The void pointer must have been made from a LogSink pointer, because the cast cannot adjust
  // one of a derived type.
  vx_utility::LogMessage::AddLogSink(static_cast<vx_utility::LogSink*>(sink));
  AURIVOX_LOG(LS_INFO, "[%s]->", m_name);
}

void AudioAutoVolumeAdjuster::detect_duetto_for_cap_ren_delay() {
  AURIVOX_LOG(LS_INFO, "[%s] (detect_duetto_for_cap_ren_delay)", m_name);
}

void AudioAutoVolumeAdjuster::detect_duetto_for_new_comer() {
  AURIVOX_LOG(LS_INFO, "[%s] (detect_duetto_for_new_comer)", m_name);
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Allocated on the first request only, with room for five seconds of mono: 240000 floats at
  // 48000 Hz. Before set_format the rate is 0 and the buffer stays empty.
  if (m_new_comer_buffer.empty() && m_sample_rate > 0)
    TryAssign(&m_new_comer_buffer, static_cast<size_t>(5) * m_sample_rate);
}

void AudioAutoVolumeAdjuster::LogDeviceInfo() {}

void AudioAutoVolumeAdjuster::InitLoopbackEQ() {
  if (m_loopback_eq) return;
  // Configured through a local pointer, so m_loopback_eq is either null or fully set up, and a
  // failed allocation is tried again on the next call.
  std::unique_ptr<VXEQ> eq(NewOrNull<VXEQ>());
  if (!eq) return;
  eq->EqzOpen(m_sample_rate, m_bits_per_sample);
  eq->EqzSetValue(VX_EQ_ENABLE, 0, 1);
  for (unsigned band = 0; band < 4; ++band) eq->EqzSetValue(VX_EQ_BAND_GAIN, band, 0);
  m_loopback_eq = std::move(eq);
}

void AudioAutoVolumeAdjuster::ApplyVolumeChangeFromUI() {
  std::lock_guard<std::recursive_mutex> lock(m_mutex);
  // Consumes the change that set_parameter recorded, so the volume stage is touched once per
  // change rather than once per call.
  if (!m_ui_volume_changed) return;
  m_output_volume.VXVBSetVolume(m_vb_channel_mask, m_ui_volume);
  m_ui_volume_changed = false;
}

int AudioAutoVolumeAdjuster::process_clicking(int samples, const int16_t* in, int16_t* out, float& gain,
                                              bool enabled) {
  if (m_vad && enabled) return m_vad->Compute(in, samples, out, gain, true);
  // Without a detector, or when disabled, the block passes through at gain 1. memmove is used
  // because in and out may overlap.
  if (out != in) std::memmove(out, in, static_cast<size_t>(samples) * sizeof(int16_t));
  gain = 1.0f;
  return samples;
}

}  // namespace aurivox
