#ifndef AURIVOX_AUDIOUTILITY_EC_DELAY_SHIFTER_H_
#define AURIVOX_AUDIOUTILITY_EC_DELAY_SHIFTER_H_

#include <cstdint>
#include <vector>

namespace aurivox {

// A delay line of interleaved int16 frames on the audio thread: the output
// lags the input by the smallest whole number of blocks that exceeds the
// delay at the moment filling ended.
class EcDelayShifter {
 public:
  // delay in frames; positive delays the render.
  EcDelayShifter(int delay, int channels);
  virtual ~EcDelayShifter();

  // The shifted block of the same size, or null while filling (or when
  // memory is short). The block stays valid until the next call.
  uint8_t* Run(uint8_t* block, int frames);
  // Appends frames without handing anything out.
  void Add(const int16_t* samples, int frames);
  // Drops the frames handed out by the last Run.
  void Consume();

  int delay() const { return delay_; }
  bool delays_render() const { return delays_render_; }
  bool filling() const { return filling_ != 0; }
  int fill() const { return fill_; }

 protected:
  void DropFront(int frames);
  bool Append(const int16_t* samples, int frames);

  int delay_;
  int pending_ = 0;
  int fill_ = 0;
  bool delays_render_;
  uint8_t filling_ = 1;
  int16_t channels_;
  std::vector<int16_t> buffer_;
  // Frames the next Run drops before anything else (a shorter shift).
  int skip_ = 0;
};

// The shifter whose delay can change while it runs.
class EcDelayShifter2 : public EcDelayShifter {
 public:
  EcDelayShifter2(int samples, int channels);

  // A shorter delay skips audio at the next call; a longer one (or the
  // same) pauses the output until the buffer exceeds it. Returns the new
  // delay's magnitude.
  int set_shift(int samples);
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_EC_DELAY_SHIFTER_H_
