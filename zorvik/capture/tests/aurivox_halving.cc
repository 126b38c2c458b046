// A stand-in for the audio processing library that the capturer's hub
// loads from the kernel's folder: process_data halves every sample (-6 dB)
// and the level it reports is fixed, so a test sees the hub at work.
#include <cstdint>
#include <cstring>

#include "aurivox/api/IAudioAutoVolumeAdjuster.h"

namespace {

class Halving final : public IAudioAutoVolumeAdjuster {
 public:
  int set_format(int, int, int) override { return 0; }
  int process_data(uint8_t* capture, uint8_t*, uint8_t* out, int length) override {
    if (!capture || !out || length <= 0) return 0;
    for (int i = 0; i + 1 < length; i += 2) {
      int16_t sample;
      memcpy(&sample, capture + i, 2);
      sample = static_cast<int16_t>(sample / 2);
      memcpy(out + i, &sample, 2);
    }
    return length;
  }
  void feed_audio(uint8_t*, int) override {}
  float get_volume_level(int) override { return 0.25f; }
  void set_parameter(int, void*) override {}
  void get_parameter(int, void*) override {}
  void set_auto_microphone_volume(bool) override {}
  void get_auto_microphone_volume(bool*) override {}
  void set_echo_listener(IEchoListener*) override {}
  void set_echo_dump(IEchoDumpBuffer*) override {}
  void get_echo_dump() override {}
  void SetLogSink(void*) override {}
  void detect_duetto_for_cap_ren_delay() override {}
  void detect_duetto_for_new_comer() override {}
  void update_audio_input_volume(int) override {}
  void update_audio_output_volume(int) override {}
  void update_audio_output_mute(bool) override {}
};

}  // namespace

extern "C" __attribute__((visibility("default"))) IAudioAutoVolumeAdjuster* fnGetAurivoxInstance() {
  return new Halving();
}

extern "C" __attribute__((visibility("default"))) void fnDeleteAurivoxInstance(IAudioAutoVolumeAdjuster* instance) {
  delete instance;
}
