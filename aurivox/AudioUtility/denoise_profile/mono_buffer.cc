#include "aurivox/AudioUtility/denoise_profile/mono_buffer.h"

#include <cstdint>
#include <cstring>
#include <new>

namespace aurivox {

namespace {

bool Usable(const void* buffer, int channels, int frames) {
  return buffer != nullptr && channels >= 1 && channels <= 2 && frames >= 0;
}

int BytesOf(int bits) { return bits == 8 ? 1 : bits == 16 ? 2 : bits == 24 ? 3 : 4; }

int32_t Read24(const uint8_t* p) {
  const uint32_t u = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                     static_cast<uint32_t>(p[2]) << 16;
  return static_cast<int32_t>(u << 8) >> 8;
}

}  // namespace

void DeinterleavePlanes(const void* in, float* const* planes, int channels, int bits,
                        int frames) {
  const uint8_t* p = static_cast<const uint8_t*>(in);
  const int bytes = BytesOf(bits);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c, p += bytes) {
      uint32_t raw = 0;
      if (bytes == 3)
        raw = static_cast<uint32_t>(Read24(p)) << 8;
      else
        std::memcpy(&raw, p, static_cast<size_t>(bytes));
      std::memcpy(&planes[c][i], &raw, 4);
    }
  }
}

void DeinterleavePlanesFloat(const void* in, float* const* planes, int channels, int bits,
                             int frames) {
  const uint8_t* p = static_cast<const uint8_t*>(in);
  const int bytes = BytesOf(bits);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c, p += bytes) {
      float v;
      if (bytes == 1) {
        v = (static_cast<int>(p[0]) - 128) * (1.0f / 128);
      } else if (bytes == 2) {
        int16_t s;
        std::memcpy(&s, p, 2);
        v = s * (1.0f / 32768);
      } else if (bytes == 3) {
        v = static_cast<float>(Read24(p)) * (1.0f / 8388608);
      } else {
        std::memcpy(&v, p, 4);
      }
      planes[c][i] = v;
    }
  }
}

void InterleavePlanes(const float* const* planes, int channels, int bits, int frames,
                      void* out) {
  uint8_t* p = static_cast<uint8_t*>(out);
  const int bytes = BytesOf(bits);
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c, p += bytes) {
      uint32_t raw;
      std::memcpy(&raw, &planes[c][i], 4);
      if (bytes == 3) raw = static_cast<uint32_t>(static_cast<int32_t>(raw) >> 8);
      std::memcpy(p, &raw, static_cast<size_t>(bytes));
    }
  }
}

MonoBuffer::~MonoBuffer() {
  delete[] plane0_;
  delete[] plane1_;
}

float* MonoBuffer::resize(int n) {
  if (n < 0) return nullptr;
  float* p0 = new (std::nothrow) float[n > 0 ? n : 1]();
  float* p1 = new (std::nothrow) float[n > 0 ? n : 1]();
  if (p0 == nullptr || p1 == nullptr) {
    delete[] p0;
    delete[] p1;
    return nullptr;
  }
  delete[] plane0_;
  delete[] plane1_;
  plane0_ = p0;
  plane1_ = p1;
  capacity_ = n;
  return plane1_;
}

bool MonoBuffer::Reserve(int frames) {
  if (frames <= capacity_ && plane0_ != nullptr) return true;
  return resize(frames) != nullptr;
}

void MonoBuffer::deinterleave(const void* in, int channels, int bits, int frames) {
  if (!Usable(in, channels, frames) || !Reserve(frames)) return;
  float* const planes[2] = {plane0_, plane1_};
  DeinterleavePlanes(in, planes, channels, bits, frames);
}

void MonoBuffer::deinterleave_float(const void* in, int channels, int bits, int frames) {
  if (!Usable(in, channels, frames) || !Reserve(frames)) return;
  float* const planes[2] = {plane0_, plane1_};
  DeinterleavePlanesFloat(in, planes, channels, bits, frames);
}

void MonoBuffer::interleave(int channels, int bits, int frames, void* out) const {
  if (!Usable(out, channels, frames) || frames > capacity_ || plane0_ == nullptr) return;
  const float* const planes[2] = {plane0_, plane1_};
  InterleavePlanes(planes, channels, bits, frames, out);
}

}  // namespace aurivox
