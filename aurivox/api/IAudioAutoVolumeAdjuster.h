#ifndef AURIVOX_API_IAUDIOAUTOVOLUMEADJUSTER_H_
#define AURIVOX_API_IAUDIOAUTOVOLUMEADJUSTER_H_

#include <cstdint>

#include "aurivox/api/IEchoDumpBuffer.h"
#include "aurivox/api/IEchoListener.h"
#include "aurivox/api/aurivox_ids.h"

// One audio-processing instance: 10 ms blocks of capture (and render) in,
// processed capture out. Other libraries call it by slot: the order of the
// operations, destructors included, is the contract.
class IAudioAutoVolumeAdjuster {
 public:
  // bits 16 (int16) or 32 (float), 1 or 2 interleaved channels; a status.
  virtual int set_format(int bits_per_sample, int channels, int sample_rate) = 0;
  // Bytes written to out.
  virtual int process_data(uint8_t* capture, uint8_t* render, uint8_t* out, int length) = 0;
  virtual void feed_audio(uint8_t* buffer, int length) = 0;
  // which 0: the capture meter (0 to 1); otherwise the render peak.
  virtual float get_volume_level(int which) = 0;
  virtual void set_parameter(int id, void* value) = 0;
  virtual void get_parameter(int id, void* out) = 0;
  virtual void set_auto_microphone_volume(bool on) = 0;
  virtual void get_auto_microphone_volume(bool* out) = 0;
  virtual void set_echo_listener(IEchoListener* listener) = 0;
  virtual void set_echo_dump(IEchoDumpBuffer* provider) = 0;
  virtual void get_echo_dump() = 0;
  // A vx_utility::LogSink*, or null.
  virtual void SetLogSink(void* sink) = 0;
  virtual void detect_duetto_for_cap_ren_delay() = 0;
  virtual void detect_duetto_for_new_comer() = 0;
  virtual void update_audio_input_volume(int volume) = 0;
  virtual void update_audio_output_volume(int volume) = 0;
  virtual void update_audio_output_mute(bool muted) = 0;
  virtual ~IAudioAutoVolumeAdjuster() = default;
};

#endif  // AURIVOX_API_IAUDIOAUTOVOLUMEADJUSTER_H_
