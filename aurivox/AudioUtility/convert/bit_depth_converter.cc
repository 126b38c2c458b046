#include "aurivox/AudioUtility/convert/bit_depth_converter.h"

#include <cstdint>
#include <cstring>

namespace aurivox {
namespace {

int32_t Read16(const uint8_t* p) {
  int16_t s;
  std::memcpy(&s, p, 2);
  return s;
}

int32_t Read24(const uint8_t* p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16;
  return static_cast<int32_t>(u << 8) >> 8;
}

int32_t Read32(const uint8_t* p) {
  int32_t x;
  std::memcpy(&x, p, 4);
  return x;
}

float ReadFloat(const uint8_t* p) {
  float f;
  std::memcpy(&f, p, 4);
  return f;
}

void Write16(int32_t v, uint8_t* p) {
  const int16_t s = static_cast<int16_t>(v);
  std::memcpy(p, &s, 2);
}

void Write24(int32_t v, uint8_t* p) {
  const uint32_t u = static_cast<uint32_t>(v);
  p[0] = static_cast<uint8_t>(u);
  p[1] = static_cast<uint8_t>(u >> 8);
  p[2] = static_cast<uint8_t>(u >> 16);
}

void Write32(int32_t v, uint8_t* p) { std::memcpy(p, &v, 4); }
void WriteFloat(float f, uint8_t* p) { std::memcpy(p, &f, 4); }

// Clamp to [-1, 1]; NaN reads as silence so the integer casts stay defined.
float Clamp(float f) {
  if (f >= 1.0f) return 1.0f;
  if (f >= -1.0f) return f;
  if (f < -1.0f) return -1.0f;
  return 0.0f;
}

// Runs one per-sample conversion over count samples.
template <int kIn, int kOut, typename Convert>
int Run(const void* src, int count, void* dst, Convert convert) {
  if (src == nullptr || dst == nullptr || count <= 0) return 0;
  const uint8_t* in = static_cast<const uint8_t*>(src);
  uint8_t* out = static_cast<uint8_t*>(dst);
  for (int i = 0; i < count; ++i, in += kIn, out += kOut) convert(in, out);
  return count * kOut;
}

}  // namespace

void BitDepthConverter::SetInputFormat(int sample_rate, int bits, int channels, bool is_float) {
  sample_rate_ = sample_rate;
  input_bits_ = bits;
  channels_ = channels;
  input_float_ = is_float;
  const long long size = static_cast<long long>(channels) * (bits / 8);
  input_frame_size_ = channels > 0 && size > 0 && size <= (1 << 20) ? static_cast<int>(size) : 0;
}

void BitDepthConverter::SetOutBPS(int bits, bool is_float) {
  if (bits < 8 || bits > 32) return;
  output_bits_ = bits;
  output_float_ = is_float;
}

int BitDepthConverter::Samples(int bytes) const {
  if (bytes <= 0 || input_frame_size_ <= 0 || channels_ <= 0) return 0;
  const int samples = bytes / input_frame_size_ * channels_;
  // Keeps samples x 4 output bytes within an int.
  return samples <= INT32_MAX / 4 ? samples : 0;
}

int BitDepthConverter::convert8to16(const void* s, int n, void* d) {
  return Run<1, 2>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) { Write16((i[0] - 128) * 256, o); });
}
int BitDepthConverter::convert8to24(const void* s, int n, void* d) {
  return Run<1, 3>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) { Write24((i[0] - 128) * 65536, o); });
}
int BitDepthConverter::convert8to32(const void* s, int n, void* d) {
  return Run<1, 4>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    Write32(static_cast<int32_t>(static_cast<uint32_t>(i[0] ^ 0x80) << 24), o);
  });
}
int BitDepthConverter::convert8tofloat(const void* s, int n, void* d) {
  return Run<1, 4>(s, Samples(n), d,
                   [](const uint8_t* i, uint8_t* o) { WriteFloat(i[0] / 256.0f * 2.0f - 1.0f, o); });
}
int BitDepthConverter::convert16to8(const void* s, int n, void* d) {
  return Run<2, 1>(s, Samples(n), d,
                   [](const uint8_t* i, uint8_t* o) { o[0] = static_cast<uint8_t>((Read16(i) + 32768) >> 8); });
}
int BitDepthConverter::convert16to24(const void* s, int n, void* d) {
  return Run<2, 3>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) { Write24(Read16(i) * 256, o); });
}
int BitDepthConverter::convert16to32(const void* s, int n, void* d) {
  return Run<2, 4>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) { Write32(Read16(i) * 65536, o); });
}
int BitDepthConverter::convert16tofloat(const void* s, int n, void* d) {
  return Run<2, 4>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    WriteFloat(static_cast<float>((Read16(i) + 32768) / 65535.0 * 2.0 - 1.0), o);
  });
}
int BitDepthConverter::convert24to8(const void* s, int n, void* d) {
  return Run<3, 1>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) { o[0] = i[2] ^ 0x80; });
}
int BitDepthConverter::convert24to16(const void* s, int n, void* d) {
  return Run<3, 2>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) { Write16(Read24(i) >> 8, o); });
}
int BitDepthConverter::convert24to32(const void* s, int n, void* d) {
  return Run<3, 4>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    Write32(static_cast<int32_t>(static_cast<uint32_t>(Read24(i)) << 8), o);
  });
}
int BitDepthConverter::convert24tofloat(const void* s, int n, void* d) {
  return Run<3, 4>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    WriteFloat(static_cast<float>(Read24(i)) / 8388608.0f, o);
  });
}
int BitDepthConverter::convert32to8(const void* s, int n, void* d) {
  return Run<4, 1>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    o[0] = static_cast<uint8_t>((static_cast<uint32_t>(Read32(i)) + 0x80000000u) >> 24);
  });
}
int BitDepthConverter::convert32to16(const void* s, int n, void* d) {
  return Run<4, 2>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) { Write16(Read32(i) >> 16, o); });
}
int BitDepthConverter::convert32to24(const void* s, int n, void* d) {
  return Run<4, 3>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) { Write24(Read32(i) >> 8, o); });
}
int BitDepthConverter::convert32tofloat(const void* s, int n, void* d) {
  return Run<4, 4>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    WriteFloat(static_cast<float>(Read32(i)) / 2147483648.0f, o);
  });
}
int BitDepthConverter::convertfloatto8(const void* s, int n, void* d) {
  return Run<4, 1>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    o[0] = static_cast<uint8_t>((Clamp(ReadFloat(i)) + 1.0f) * 127.0f);
  });
}
int BitDepthConverter::convertfloatto16(const void* s, int n, void* d) {
  return Run<4, 2>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    Write16(static_cast<int32_t>(Clamp(ReadFloat(i)) * 32767.0f), o);
  });
}
int BitDepthConverter::convertfloatto24(const void* s, int n, void* d) {
  return Run<4, 3>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    Write24(static_cast<int32_t>(static_cast<double>(Clamp(ReadFloat(i))) * 8388607.0), o);
  });
}
int BitDepthConverter::convertfloatto32(const void* s, int n, void* d) {
  return Run<4, 4>(s, Samples(n), d, [](const uint8_t* i, uint8_t* o) {
    const float f = ReadFloat(i);
    int32_t x = 0;
    if (f >= 1.0f)
      x = 2147483647;
    else if (f <= -1.0f)
      x = -2147483647 - 1;
    else if (f == f)
      x = static_cast<int32_t>(static_cast<double>(f) * 2147483648.0);
    Write32(x, o);
  });
}

int BitDepthConverter::Dispatch(const void* src, int bytes, void* dst) {
  const bool out32f = output_bits_ == 32 && output_float_;
  switch (input_bits_) {
    case 8:
      if (output_bits_ == 16) return convert8to16(src, bytes, dst);
      if (output_bits_ == 24) return convert8to24(src, bytes, dst);
      if (output_bits_ == 32) return out32f ? convert8tofloat(src, bytes, dst) : convert8to32(src, bytes, dst);
      break;
    case 16:
      if (output_bits_ == 8) return convert16to8(src, bytes, dst);
      if (output_bits_ == 24) return convert16to24(src, bytes, dst);
      if (output_bits_ == 32) return out32f ? convert16tofloat(src, bytes, dst) : convert16to32(src, bytes, dst);
      break;
    case 24:
      if (output_bits_ == 8) return convert24to8(src, bytes, dst);
      if (output_bits_ == 16) return convert24to16(src, bytes, dst);
      if (output_bits_ == 32) return out32f ? convert24tofloat(src, bytes, dst) : convert24to32(src, bytes, dst);
      break;
    case 32:
      if (input_float_) {
        if (output_bits_ == 8) return convertfloatto8(src, bytes, dst);
        if (output_bits_ == 16) return convertfloatto16(src, bytes, dst);
        if (output_bits_ == 24) return convertfloatto24(src, bytes, dst);
        if (output_bits_ == 32 && !out32f) return convertfloatto32(src, bytes, dst);
      } else {
        if (output_bits_ == 8) return convert32to8(src, bytes, dst);
        if (output_bits_ == 16) return convert32to16(src, bytes, dst);
        if (output_bits_ == 24) return convert32to24(src, bytes, dst);
        if (out32f) return convert32tofloat(src, bytes, dst);
      }
      break;
    default:
      return 0;
  }
  return -1;
}

int BitDepthConverter::Process(const void* src, int bytes, void* dst) {
  if (src == nullptr || dst == nullptr) return 0;
  const int written = Dispatch(src, bytes, dst);
  if (written >= 0) return written;
  // No conversion listed: an identical pair is a copy, anything else is refused.
  const bool same_kind = input_bits_ != 32 || input_float_ == output_float_;
  if (input_bits_ != output_bits_ || !same_kind) return 0;
  const int copy = Samples(bytes) * (input_bits_ / 8);
  if (copy > 0) std::memmove(dst, src, static_cast<size_t>(copy));
  return copy;
}

int BitDepthConverter::OutputBytes(int bytes) const {
  const int width = output_bits_ / 8;
  const bool supported = (input_bits_ == 8 || input_bits_ == 16 || input_bits_ == 24 ||
                          input_bits_ == 32) &&
                         output_bits_ % 8 == 0 && width >= 1 && width <= 4;
  return supported ? Samples(bytes) * width : 0;
}

}  // namespace aurivox
