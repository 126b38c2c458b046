#include "aurivox/AudioUtility/pcm_sample.h"

#include <cstring>

namespace aurivox {

bool PcmKindFromBytes(int bytes, bool float_samples, PcmKind* kind) {
  switch (bytes) {
    case 1: *kind = PcmKind::kU8; return true;
    case 2: *kind = PcmKind::kS16; return true;
    case 3: *kind = PcmKind::kS24; return true;
    case 4: *kind = float_samples ? PcmKind::kF32 : PcmKind::kS32; return true;
    default: return false;
  }
}

int PcmBytes(PcmKind kind) {
  switch (kind) {
    case PcmKind::kU8: return 1;
    case PcmKind::kS16: return 2;
    case PcmKind::kS24: return 3;
    default: return 4;
  }
}

float PcmSilence(PcmKind kind) { return kind == PcmKind::kU8 ? 128.0f : 0.0f; }

float ReadPcm(PcmKind kind, const uint8_t*& p) {
  float v = 0.0f;
  switch (kind) {
    case PcmKind::kU8:
      v = p[0];
      break;
    case PcmKind::kS16:
      v = static_cast<int16_t>(p[0] | (p[1] << 8));
      break;
    case PcmKind::kS24:
      // The writer keeps 16-bit precision, so the reader takes the upper two
      // bytes and round trips stay consistent.
      v = static_cast<int16_t>(p[1] | (p[2] << 8));
      break;
    case PcmKind::kS32:
      v = static_cast<float>(static_cast<int32_t>(
          static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
          (static_cast<uint32_t>(p[2]) << 16) |
          (static_cast<uint32_t>(p[3]) << 24)));
      break;
    case PcmKind::kF32:
      std::memcpy(&v, p, 4);
      break;
  }
  p += PcmBytes(kind);
  return v;
}

void WritePcm(PcmKind kind, float value, uint8_t*& p) {
  switch (kind) {
    case PcmKind::kU8: {
      // Zero is 128, so truncation goes toward it, not toward 0 (full-scale
      // negative).
      const int v = value > 255.0f ? 255 : value < 0.0f ? 0 : 128 + static_cast<int>(value - 128.0f);
      p[0] = static_cast<uint8_t>(v);
      break;
    }
    case PcmKind::kS16: {
      const int v = value > 32767.0f    ? 32767
                    : value < -32767.0f ? -32768
                                        : static_cast<int>(value);
      p[0] = static_cast<uint8_t>(v & 0xFF);
      p[1] = static_cast<uint8_t>((v >> 8) & 0xFF);
      break;
    }
    case PcmKind::kS24: {
      if (value > 32767.0f) {
        p[0] = 0xFF; p[1] = 0xFF; p[2] = 0x7F;
      } else if (value < -32767.0f) {
        p[0] = 0x01; p[1] = 0x00; p[2] = 0x80;
      } else {
        const int v = static_cast<int>(value);
        p[0] = 0;
        p[1] = static_cast<uint8_t>(v & 0xFF);
        p[2] = static_cast<uint8_t>((v >> 8) & 0xFF);
      }
      break;
    }
    case PcmKind::kS32: {
      int32_t v;
      if (value >= 2147483647.0f) v = 2147483647;
      else if (value < -2147483647.0f) v = -2147483647;
      else v = static_cast<int32_t>(value);
      const uint32_t u = static_cast<uint32_t>(v);
      p[0] = u & 0xFF; p[1] = (u >> 8) & 0xFF; p[2] = (u >> 16) & 0xFF; p[3] = u >> 24;
      break;
    }
    case PcmKind::kF32: {
      const float v = value > 1.0f ? 1.0f : value < -1.0f ? -1.0f : value;
      std::memcpy(p, &v, 4);
      break;
    }
  }
  p += PcmBytes(kind);
}

}  // namespace aurivox
