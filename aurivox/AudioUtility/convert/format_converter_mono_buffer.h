#ifndef AURIVOX_AUDIOUTILITY_CONVERT_FORMAT_CONVERTER_MONO_BUFFER_H_
#define AURIVOX_AUDIOUTILITY_CONVERT_FORMAT_CONVERTER_MONO_BUFFER_H_

#include <array>
#include <utility>
#include <vector>

namespace aurivox {

// Eight planes of 4-byte elements for splitting interleaved PCM of up to
// eight channels by channel and joining it back; the conversions are
// MonoBuffer's.
class FormatConverterMonoBuffer {
 public:
  static constexpr int kPlanes = 8;

  // New planes of frames elements; false (old planes kept) when memory is short.
  bool resize(int frames);

  // Raw samples of the width into the planes.
  void deinterleave(const void* in, int channels, int bits, int frames);
  // Samples as floats of full scale 1.0.
  void deinterleave_float(const void* in, int channels, int bits, int frames);
  // The inverse of deinterleave.
  void interleave(int channels, int bits, int frames, void* out) const;

  float* plane(int channel) { return planes_[channel]; }
  // Exchanges two planes without copying samples.
  void swap(int a, int b) { std::swap(planes_[a], planes_[b]); }
  int capacity() const { return capacity_; }

 private:
  bool Usable(const void* buffer, int channels, int frames);

  std::vector<float> storage_[kPlanes];
  std::array<float*, kPlanes> planes_{};
  int capacity_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_CONVERT_FORMAT_CONVERTER_MONO_BUFFER_H_
