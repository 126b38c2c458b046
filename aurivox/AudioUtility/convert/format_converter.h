#ifndef AURIVOX_AUDIOUTILITY_CONVERT_FORMAT_CONVERTER_H_
#define AURIVOX_AUDIOUTILITY_CONVERT_FORMAT_CONVERTER_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "aurivox/AudioUtility/convert/bit_depth_converter.h"
#include "aurivox/AudioUtility/convert/format_converter_mono_buffer.h"
#include "aurivox/AudioUtility/resample.h"
#include "aurivox/AudioUtility/wave_format.h"

namespace aurivox {

// FillWaveFormatExt on a zeroed record.
WAVEFORMATEXTENSIBLE MakeWaveFormat(uint16_t tag, int channels, int rate, int bits);

// Converts a stream of interleaved PCM from one wave format into another:
// channel count (WAVE channel order), rate, width and integer/float kind.
// Set the input format, then the output format, then feed the stream
// through state()->run(); every call continues the stream.
//
// Formats are refused (false, old state kept) with channel counts other than
// 1, 2, 4, 6, 8, widths other than 8, 16, 24, 32 bits, an input block
// alignment other than channels x bytes, or a rate outside 1 to 384 kHz.
class FormatConverter {
 public:
  class State {
   public:
    virtual ~State();
    // Converts bytes of input into dst and returns the bytes written; dst
    // holds MaxOutputBytes(bytes). 0 when a scratch buffer cannot grow.
    virtual int run(const void* src, int bytes, void* dst);

    // Room the destination needs for bytes of input.
    long MaxOutputBytes(int bytes) const;

   protected:
    friend class FormatConverter;
    State(const WAVEFORMATEXTENSIBLE& input, const WAVEFORMATEXTENSIBLE& output);
    // Configures the resampler and the bit-depth converter; false when
    // memory is short.
    virtual bool Build();
    bool GrowIntermediate(long bytes);

    const WAVEFORMATEXTENSIBLE input_;
    const WAVEFORMATEXTENSIBLE output_;
    int16_t expansion_ = 1;
    std::unique_ptr<BitDepthConverter> bit_depth_;
    std::vector<uint8_t> intermediate_;
    Resample resample_;
    FormatConverterMonoBuffer planes_;
  };

  class StateUpmix : public State {
   public:
    int run(const void* src, int bytes, void* dst) override;

   private:
    friend class FormatConverter;
    using State::State;
  };

  class StateDownmix : public State {
   public:
    int run(const void* src, int bytes, void* dst) override;
    // Clamps count floats to [-1, 1] in place.
    static void saturate(int count, float* samples);

   private:
    friend class FormatConverter;
    using State::State;
    bool Build() override;

    std::vector<float> mix_;
  };

  FormatConverter() = default;
  ~FormatConverter();
  FormatConverter(const FormatConverter&) = delete;
  FormatConverter& operator=(const FormatConverter&) = delete;

  // An identity conversion of the format.
  bool set_input_format(const WAVEFORMATEXTENSIBLE& format);
  // Conversion from the input format into format (its block alignment
  // recomputed).
  bool set_output_format(const WAVEFORMATEXTENSIBLE& format);

  State* state() const { return state_.get(); }
  const WAVEFORMATEXTENSIBLE& input_format() const { return input_; }
  const WAVEFORMATEXTENSIBLE& output_format() const { return output_; }

  static bool IsFloat(const WAVEFORMATEXTENSIBLE& format);
  static bool Usable(const WAVEFORMATEXTENSIBLE& format);

 private:
  static std::unique_ptr<State> MakeState(const WAVEFORMATEXTENSIBLE& input,
                                          const WAVEFORMATEXTENSIBLE& output);

  std::unique_ptr<State> state_;
  WAVEFORMATEXTENSIBLE input_{};
  WAVEFORMATEXTENSIBLE output_{};
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_CONVERT_FORMAT_CONVERTER_H_
