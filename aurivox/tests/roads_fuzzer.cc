// Fuzzes an instance's format, parameters and blocks: the first bytes
// choose the format, preset and switches, the rest is a run of calls, each
// with its own length, missing streams and sample bytes.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "aurivox/AudioUtility/audio_adjuster_linux.h"

namespace {

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint16_t Word() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
  bool empty() const { return at_ >= size_; }
  // Fills a block from the input, cycling what is left.
  void Fill(std::vector<uint8_t>* block) {
    for (uint8_t& b : *block) b = Byte();
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

const int kRates[] = {8000, 16000, 32000, 44100, 48000, 11025};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t format = in.Byte();
  const uint8_t switches = in.Byte();
  const int bits = format & 1 ? 32 : 16;
  const int channels = format & 2 ? 2 : 1;
  const int rate = kRates[(format >> 2) % 6];
  int preset = (format >> 5) & 3;

  aurivox::AudioAdjusterLinux instance;
  uint8_t on = 1, off = 0;
  // Estimation on this thread: no thread left to outlive the input.
  instance.set_parameter(AUTO_VOLUME_INLINE_DELAY_ESTIMATION, &on);
  if (instance.set_format(bits, channels, rate) != 0) return 0;
  instance.set_parameter(AUTO_VOLUME_DSP_PRESET_QUIET, &preset);
  instance.set_parameter(AUTO_VOLUME_DECLICK, switches & 1 ? &on : &off);
  instance.set_parameter(AUTO_VOLUME_MIX_RENDER, switches & 2 ? &on : &off);
  instance.set_parameter(AUTO_VOLUME_NOISE_SUPPRESSION, switches & 4 ? &off : &on);
  instance.set_parameter(AUTO_VOLUME_DECREASE_LOOPBACK_VOLUME, switches & 8 ? &on : &off);
  instance.set_parameter(AUTO_VOLUME_WEBINAR_QA_MODE, switches & 16 ? &on : &off);
  instance.set_parameter(AUTO_VOLUME_WEBINAR_AGC, switches & 32 ? &on : &off);
  if (switches & 64) {
    int16_t delay = static_cast<int16_t>(in.Word());
    instance.set_parameter(AUTO_VOLUME_FORCED_DELAY, &delay);
  }
  if (switches & 128) instance.detect_duetto_for_new_comer();
  instance.update_audio_output_volume(in.Byte() % 101);
  instance.update_audio_input_volume(in.Byte() % 101);
  instance.update_audio_output_mute(in.Byte() & 1);

  const int align = channels * bits / 8;
  for (int call = 0; call < 400 && !in.empty(); ++call) {
    const uint8_t shape = in.Byte();
    // Mostly 10 ms blocks, sometimes any length up to past the buffers.
    int length = rate / 100 * align;
    if (shape & 1) length = in.Word() % (rate * align / 2 + 64);
    // Each block is repeated so the once-a-second steps are reached.
    const int repeats = 1 + (shape >> 4) * 8;
    std::vector<uint8_t> capture(static_cast<size_t>(length)), render(capture.size()), out(capture.size());
    in.Fill(&capture);
    in.Fill(&render);
    for (int r = 0; r < repeats; ++r) {
      const int result = instance.process_data(shape & 2 ? nullptr : capture.data(),
                                               shape & 4 ? nullptr : render.data(),
                                               shape & 8 ? nullptr : out.data(), length);
      if (result < 0 || result > length) __builtin_trap();
    }
  }
  return 0;
}
