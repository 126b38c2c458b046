#ifndef AURIVOX_AUDIOUTILITY_CONVERT_BIT_DEPTH_CONVERTER_H_
#define AURIVOX_AUDIOUTILITY_CONVERT_BIT_DEPTH_CONVERTER_H_

namespace aurivox {

// Converts interleaved little-endian PCM between sample widths and kinds:
// 8-bit unsigned (128 is zero), 16-bit, 24-bit packed, 32-bit integer and
// 32-bit float of full scale 1.0. Channel count and rate pass unchanged.
// Every conversion takes whole frames only and returns the bytes it wrote.
class BitDepthConverter {
 public:
  BitDepthConverter() = default;

  // The float flag counts only for 32 bits.
  void SetInputFormat(int sample_rate, int bits, int channels, bool is_float);
  // Ignored outside 8..32 bits.
  void SetOutBPS(int bits, bool is_float);

  // Converts bytes of input into dst, which holds the converted block;
  // returns the bytes written. An identical pair copies the frames; an
  // input or output width without a conversion returns 0.
  int Process(const void* src, int bytes, void* dst);

  int convert8to16(const void* src, int bytes, void* dst);
  int convert8to24(const void* src, int bytes, void* dst);
  int convert8to32(const void* src, int bytes, void* dst);
  int convert8tofloat(const void* src, int bytes, void* dst);
  int convert16to8(const void* src, int bytes, void* dst);
  int convert16to24(const void* src, int bytes, void* dst);
  int convert16to32(const void* src, int bytes, void* dst);
  int convert16tofloat(const void* src, int bytes, void* dst);
  int convert24to8(const void* src, int bytes, void* dst);
  int convert24to16(const void* src, int bytes, void* dst);
  int convert24to32(const void* src, int bytes, void* dst);
  int convert24tofloat(const void* src, int bytes, void* dst);
  int convert32to8(const void* src, int bytes, void* dst);
  int convert32to16(const void* src, int bytes, void* dst);
  int convert32to24(const void* src, int bytes, void* dst);
  int convert32tofloat(const void* src, int bytes, void* dst);
  int convertfloatto8(const void* src, int bytes, void* dst);
  int convertfloatto16(const void* src, int bytes, void* dst);
  int convertfloatto24(const void* src, int bytes, void* dst);
  int convertfloatto32(const void* src, int bytes, void* dst);

  int input_bits() const { return input_bits_; }
  int output_bits() const { return output_bits_; }

  // Bytes Process writes for bytes of input (0 where it converts nothing).
  int OutputBytes(int bytes) const;

 private:
  // Samples of the whole frames in bytes.
  int Samples(int bytes) const;
  // Copy, or 0 for a pair without conversion.
  int Dispatch(const void* src, int bytes, void* dst);

  int input_bits_ = 16;
  int channels_ = 2;
  int sample_rate_ = 48000;
  int output_bits_ = 16;
  int input_frame_size_ = 4;
  bool input_float_ = false;
  bool output_float_ = false;
};

}  // namespace aurivox

#endif  // AURIVOX_AUDIOUTILITY_CONVERT_BIT_DEPTH_CONVERTER_H_
