#ifndef AURIVOX_AUDIOUTILITY_AUDIO_AUTO_VOLUME_ADJUSTER_H_
#define AURIVOX_AUDIOUTILITY_AUDIO_AUTO_VOLUME_ADJUSTER_H_

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aurivox/AudioUtility/aud_feature_extractor.h"
#include "aurivox/AudioUtility/audio_processing.h"
#include "aurivox/AudioUtility/delay_estimator.h"
#include "aurivox/AudioUtility/denoise_profile/fx_denoise.h"
#include "aurivox/AudioUtility/denoise_profile/noise_profile.h"
#include "aurivox/AudioUtility/double_talk_handler.h"
#include "aurivox/AudioUtility/ec_delay_shifter.h"
#include "aurivox/AudioUtility/echo_dump.h"
#include "aurivox/AudioUtility/level_queues.h"
#include "aurivox/AudioUtility/psn_vad.h"
#include "aurivox/AudioUtility/resample.h"
#include "aurivox/AudioUtility/volume_adjustment.h"
#include "aurivox/AudioUtility/volume_gate.h"
#include "aurivox/EQ/vx_eq.h"
#include "aurivox/api/IAudioAutoVolumeAdjuster.h"

namespace aurivox {

// The shared part of an audio-processing instance: format, parameters and
// presets, the processing objects and the echo-cancellation switch. The
// platform subclass reaches the capture device through the hooks below
// (slots 19 to 29, after the interface's).
class AudioAutoVolumeAdjuster : public IAudioAutoVolumeAdjuster {
 public:
  class NoiseProfile {
   public:
    // Keeps its own copy of the record; empty when memory is short.
    NoiseProfile(const void* record, int length);
    bool valid() const { return view_ != nullptr; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    denoise::NoiseProfile* view() { return view_.get(); }

   private:
    std::vector<uint8_t> bytes_;
    std::unique_ptr<denoise::NoiseProfile> view_;
  };

  using Road = int (AudioAutoVolumeAdjuster::*)(uint8_t* capture, uint8_t* render, uint8_t* out, int length);

  static constexpr int kMaxSampleRate = 384000;
  static constexpr int kUnknownDelay = 2147483647;
  static constexpr int kHeadphoneStateUnknown = 4;

  AudioAutoVolumeAdjuster();
  ~AudioAutoVolumeAdjuster() override;
  AudioAutoVolumeAdjuster(const AudioAutoVolumeAdjuster&) = delete;
  AudioAutoVolumeAdjuster& operator=(const AudioAutoVolumeAdjuster&) = delete;

  int set_format(int bits_per_sample, int channels, int sample_rate) override;
  int process_data(uint8_t* capture, uint8_t* render, uint8_t* out, int length) override;
  void feed_audio(uint8_t* buffer, int length) override;
  float get_volume_level(int which) override;
  void set_parameter(int id, void* value) override;
  void get_parameter(int id, void* out) override;
  void set_auto_microphone_volume(bool on) override;
  void get_auto_microphone_volume(bool* out) override;
  void set_echo_listener(IEchoListener* listener) override;
  void set_echo_dump(IEchoDumpBuffer* provider) override;
  void get_echo_dump() override;
  void SetLogSink(void* sink) override;
  void detect_duetto_for_cap_ren_delay() override;
  void detect_duetto_for_new_comer() override;

  // Platform hooks.
  virtual bool is_device_type_headphone() = 0;
  virtual void ApplyVolumeControlLevel(int level, unsigned ignored) = 0;
  virtual void QueryCaptureDeviceAndVolumeRange() = 0;
  virtual float GetCaptureVolumeDB() = 0;
  virtual void SetCaptureVolumeDB(float db) = 0;
  virtual void SetCaptureVolume(int volume) = 0;
  virtual void SetDefaultSpeakerMute() = 0;
  virtual int GetCaptureVolume() = 0;
  virtual void LogDeviceInfo();
  // A UTF-8 device id; out receives it with its terminator.
  virtual void SetCaptureDeviceId(void* uid) = 0;
  virtual void GetCaptureDeviceId(void* out) = 0;

  // True when the speaker is muted or at 0, or the microphone at 0; safe
  // from any thread.
  bool is_spk_or_mic_muted() const;
  static int live_instances();

  // Statistics of a float block; -1 for a null block.
  static float STE(const float* x, int n);
  static float ZCR(const float* x, int n);
  static float LSTER(const float* x, int count, int total, int frame);
  static float HZCRR(const float* x, int count, int total, int frame);
  static float SGN(float v) { return v > 0.0f ? 1.0f : (v < 0.0f ? -1.0f : 0.0f); }
  // Mean and the spread of the largest entry after dropping n * trim
  // entries at each end.
  static void find_avg_and_std(const std::vector<float>& values, float trim, float& avg, float& spread);
  // Sum of magnitudes over n + 1, in dB; -300 for silence.
  static float BlockLevelDb(const float* x, int n);
  static void NormalizeFrameByLocalMax(float* frame, int count);

 protected:
  void peak_meter(const uint8_t* buffer, int samples, int which);
  void ConfigureRTCDSP(int preset);
  void ConfigureVXDenoiser(int preset);
  // Both need the instance lock held (ResetApmIfNecessary takes it).
  void SwitchAecIfNecessary();
  void ResetApmIfNecessary();
  void InitLoopbackEQ();
  void ApplyVolumeChangeFromUI();
  int process_clicking(int samples, const int16_t* in, int16_t* out, float& gain, bool enabled);
  void NR_allocate();
  bool AllocateFrames();
  void ApplyPreset(int preset, bool log_device);

  // Stream analysis of the collected second.
  bool analyze_spk_stream(float* out_level);
  void analyze_mic_after_aec_stream_webinar(bool* speech);
  void analyze_mic_stream(bool* speech);
  void analyze_mic_after_aec_stream(bool* speech);
  bool find_continuous_noise(float* samples, int count, int unused = 200, int unused2 = 0);
  void estimate_remain_noiseDb();
  void DecideNoiseThreshold(float volume_db, bool force);
  float calculate_db(const uint8_t* data, int bytes, int bits) const;
  float calculate_db_100MS(const float* values, int count) const;
  void push_noise_profile(const char* data, int bytes);
  // *bytes is the room in out on entry.
  void get_average_profile(char* out, int* bytes);
  void catch_noise_profile();

  // Analog microphone volume.
  void adjust_analog_volume(float render_db, bool fresh);
  void adjust_analog_volume(bool) {}
  bool ApplyVolumeControlDB(float delta_db, float upper_db);
  void IncreaseCaptureVolumeStepping();
  void DetermineMeetingMicrophoneUppbound(float level_db);
  void esimate_bk_decrease_db(bool speech);
  float calculate_bk_decrease_ratio(float x) { return x; }

  // Delay alignment.
  bool delay_estimate_and_shift();
  // Sample index where the tone starts, or -1.
  int find_sync_signal_start_point(const float* samples, int count, bool sensitive, int tone);
  void RenewShifter(int shift_samples, int channels);

  int process_meeting(uint8_t* capture, uint8_t* render, uint8_t* out, int length);
  int process_webinar(uint8_t* capture, uint8_t* render, uint8_t* out, int length);

  // Channel, buffer and mixing helpers of the roads, in the instance's
  // format (16-bit or float, m_channels interleaved); a one-channel block
  // reads its one channel as both left and right.
  void Stereo2Mono(const uint8_t* src, int frames, uint8_t* dst, bool detect_inverse);
  void fill_buffer(uint8_t* data, int frames, float* dst, float gain);
  int fill_buffer(const uint8_t* data, int frames, float** channels, int index, int channel_count);
  void CompareLRValue(const uint8_t* data, int count);
  void ProcessDenoiser(const char* src, int length, char* dst, int& out_length);
  void Mono2Stereo(const uint8_t* src, int frames, uint8_t* dst);
  void Mono2Stereo(const uint8_t* src, int frames, uint8_t* dst, float gain);
  void fill_mono_buffer(const uint8_t* src, int step, int bits, int frames, float* dst, int index);
  void mono_to_interleave(char** channels, int bytes, char* dst, int& out_bytes, int channel_count);
  void mix_streams(const uint8_t* a, const uint8_t* b, int frames, uint8_t* dst);

  // Format.
  int m_bits_per_sample = 0;
  int m_channels = 0;
  int m_sample_rate = 0;
  int m_block_align = 0;
  uint64_t m_vb_channel_mask = 0;

  // Processing objects.
  std::unique_ptr<AudioProcessing> m_audio_processing;
  std::unique_ptr<AudioProcessing> m_audio_processing2;
  std::unique_ptr<EcDelayShifter> m_delay_shifter;
  std::unique_ptr<DoubleTalkHandler> m_double_talk;
  std::unique_ptr<DelayEstimator> m_delay_estimator;
  std::unique_ptr<PsnVAD> m_vad;
  std::unique_ptr<VolumeGate> m_volume_gate;
  std::unique_ptr<FxDeNoise> m_denoiser;
  std::unique_ptr<FxDeNoise> m_denoiser2;
  std::unique_ptr<Resample> m_resampler;
  std::unique_ptr<AudFeatureExtractor> m_feature_extractor;
  std::unique_ptr<VxEqExt> m_eq_ext;
  std::unique_ptr<VXEQ> m_loopback_eq;
  std::vector<NoiseProfile> m_noise_profiles;

  // Volume stages.
  VolumeAdjustment m_capture_volume;
  VolumeAdjustment m_output_volume;
  VolumeAdjustment m_eq_volume;

  // Flags.
  bool m_is_enable_aec = false;
  bool m_is_enable_noise_suppression = true;
  bool m_is_decrease_loopback_volume = false;
  bool m_is_enable_delay_estimation = false;
  bool m_is_mix_render_into_output = true;
  bool m_is_enable_auto_gain_control = true;
  bool m_is_enable_analog_volume_control = true;
  bool m_is_analog_volume_adjusted = false;
  bool m_is_headphone_detection = false;
  bool m_is_enable_declick = false;
  bool m_is_inline_delay_estimation = false;
  bool m_has_forced_delay = false;
  bool m_reset_echo_cancel = false;
  bool m_is_webinar_agc = false;
  bool m_is_detect_new_comer = true;
  bool m_is_webinar_qa_mode = false;
  // Read by the estimation thread.
  std::atomic<bool> m_is_input_volume_zero{false};
  std::atomic<bool> m_is_output_muted{false};
  bool m_ui_volume_changed = false;

  // Numbers.
  int m_preset = VX_DSP_PRESET_WEBINARS;
  int m_input_volume = 0;
  std::atomic<int> m_output_volume_level{0};
  int m_mic_upper_bound = 95;
  float m_ui_volume = 0.0f;
  // Written on the audio thread, read by the meter's caller.
  std::atomic<float> m_capture_peak{-1.0f};
  std::atomic<float> m_render_peak{-1.0f};
  int m_current_delay = kUnknownDelay;
  bool m_sync_search_done = false;
  int16_t m_forced_delay = 0;
  int m_headphone_state = kHeadphoneStateUnknown;

  // Text.
  char m_name[128] = {0};
  std::wstring m_device_name;
  bool m_has_device_name = false;

  // Frame buffers, sized by set_format.
  std::vector<uint8_t> m_capture_mono;
  std::vector<uint8_t> m_declicked;
  std::vector<uint8_t> m_render_mono;
  std::vector<uint8_t> m_work_frame1;
  std::vector<uint8_t> m_work_frame2;
  std::vector<float> m_capture_history[2];
  std::vector<float> m_output_history[2];
  int m_capture_history_pos = 0;
  int m_output_history_pos = 0;
  std::vector<float> m_render_float;
  std::vector<float> m_analysis1;
  std::vector<float> m_analysis2;
  std::vector<uint8_t> m_output_frame;
  std::vector<uint8_t> m_render_fifo;
  int m_render_fifo_fill = 0;
  std::vector<float> m_denoiser_frame1;
  std::vector<float> m_denoiser_frame2;
  std::vector<float> m_new_comer_buffer;
  std::vector<float> m_noise_float;

  // Links and dump.
  IEchoListener* m_echo_listener = nullptr;
  EchoDump m_echo_dump{m_name};

  // Stream analysis.
  int m_render_speech_hangover = 0;
  int m_mic_speech_hangover = 0;
  int m_mic_aec_speech_hangover = 0;
  float m_render_speech_db = -100.0f;
  float m_mic_speech_db = 0.0f;
  float m_mic_speech_weight = 0.0f;
  int m_analysis_seconds = 0;
  int m_continuous_noise_count = 0;
  int m_noise_nonspeech_count = 0;
  int m_noise_bound_count = 0;
  float m_noise_upper_db = 100.0f;
  float m_capture_volume_max_db = 0.0f;
  bool m_noise_profile_caught = false;

  // Analog volume.
  float m_analog_target_db = 0.0f;
  float m_analog_step_db = 0.0f;
  int m_analog_restore_count = 5;
  float m_sw_boost_db = 0.0f;
  float m_loopback_duck_db = 0.0f;
  int m_loopback_restore_count = 5;
  int m_samples_since_estimate = 0;

  // Channel helpers.
  uint16_t m_lr_inverse_count = 0;
  bool m_lr_compared = false;

  // Roads: the new-comer chime search, the reducer's output waiting for
  // the caller's next block, and the one-line notice of the int16-only
  // steps a float format skips.
  int m_new_comer_count = 0;
  bool m_new_comer_searched = false;
  bool m_new_comer_signal_pending = false;
  std::vector<int16_t> m_denoised_hold;
  int m_denoised_hold_fill = 0;
  bool m_float_skip_logged = false;
  bool m_reducer_refusal_logged = false;

  LevelQueues m_level_queues;
  Road m_process = &AudioAutoVolumeAdjuster::process_meeting;
  std::recursive_mutex m_mutex;

 private:
  std::unique_ptr<AudioProcessing> NewWrapper();
  void MakeDelayEstimator();
  void ResetAnalysis();
  // Speech decision of a block, resampled to 8000 Hz into dest.
  bool IsSpeech(const float* block, int n, std::vector<float>* dest);
  // The noise-based ceiling of the capture volume from volume_db.
  void UpdateNoiseUpperDb(float volume_db);
  // The microphone analysis with the speech test on `tested`.
  void AnalyzeMic(const float* tested, bool* speech);

  // Road steps shared by both roads (audio_roads.cc).
  struct Block;
  bool BeginBlock(uint8_t* capture, uint8_t* render, int length, Block* block);
  bool OncePerSecondDue() const;
  void NewComerSearch(const uint8_t* capture, int frames);
  void WriteHistory(const uint8_t* block, int frames, std::vector<float>* history, int pos);
  void MonoCapture(const uint8_t* capture, int frames, int16_t* dst, bool detect_inverse);
  void MonoRender(const uint8_t* render, int frames, int16_t* dst);
  void MonoEqualiser(int16_t* mono, int frames);
  void Expand(const int16_t* mono, int count, float gain);
  float BlockPeak(const uint8_t* block, int values) const;
  void MixOrCopy(const uint8_t* render, uint8_t* out, int bytes);
  void OutputHistory(int frames);
  void FifoAppend(const uint8_t* bytes, int count);
  void FifoDrop(int count);
  void RecordOutputSide(const uint8_t* out, int bytes, bool delay_step);
  // The reducer's core: samples of mono int16 (or float) in, int16 (or
  // float) out; out_bytes in the output's sample size.
  // Returns false when the reducer took no format (a rate it refuses).
  bool DenoiseMono(const void* src, int samples, bool float_samples, void* dst, int& out_bytes);
  // Mono int16 out of the noise reducer, at most `frames` at a time.
  int DenoisedOutput(const int16_t* mono, int frames);
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_AUDIO_AUTO_VOLUME_ADJUSTER_H_
