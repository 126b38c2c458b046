#ifndef AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_MONO_BUFFER_H_
#define AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_MONO_BUFFER_H_

namespace aurivox {

// The conversions between interleaved PCM and planes of 4-byte elements,
// shared by every planar buffer of the library. 8 and 16 bits land raw in
// the element's low bytes, 24 bits as the top of an int32, 32 bits as the raw
// word; the float form has full scale 1.0 (8-bit unsigned, 128 is zero).
// planes holds at least channels arrays of at least frames elements.
void DeinterleavePlanes(const void* in, float* const* planes, int channels, int bits,
                        int frames);
void DeinterleavePlanesFloat(const void* in, float* const* planes, int channels, int bits,
                             int frames);
void InterleavePlanes(const float* const* planes, int channels, int bits, int frames,
                      void* out);

// Two planes of 4-byte elements for splitting interleaved mono or stereo
// PCM by channel and joining it back. Formats of more than two channels are
// left alone.
class MonoBuffer {
 public:
  MonoBuffer() = default;
  ~MonoBuffer();
  MonoBuffer(const MonoBuffer&) = delete;
  MonoBuffer& operator=(const MonoBuffer&) = delete;

  // New planes of n elements; returns plane 1, or null (the old planes kept)
  // when the allocation fails.
  float* resize(int n);

  // Raw samples into the planes (8 and 16 bits in the element's low bytes,
  // 24 bits as the top of an int32).
  void deinterleave(const void* in, int channels, int bits, int frames);
  // Samples as floats of full scale 1.0 (8-bit unsigned, 128 is zero).
  void deinterleave_float(const void* in, int channels, int bits, int frames);
  // The inverse of deinterleave.
  void interleave(int channels, int bits, int frames, void* out) const;

  float* plane(int channel) const { return channel == 0 ? plane0_ : plane1_; }
  int capacity() const { return capacity_; }

 private:
  bool Reserve(int frames);

  float* plane0_ = nullptr;
  float* plane1_ = nullptr;
  int capacity_ = 0;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_DENOISE_PROFILE_MONO_BUFFER_H_
