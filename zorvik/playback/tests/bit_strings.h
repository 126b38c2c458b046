// Bitstream fixtures written as readable bit strings.
#ifndef ZORVIK_PLAYBACK_TESTS_BIT_STRINGS_H_
#define ZORVIK_PLAYBACK_TESTS_BIT_STRINGS_H_

#include <cstdint>
#include <string>
#include <vector>

namespace zorvik {
namespace testing {

inline std::string Fixed(uint32_t value, int width) {
  std::string bits;
  for (int i = width - 1; i >= 0; --i) bits += ((value >> i) & 1) ? '1' : '0';
  return bits;
}

inline std::string Ue(uint32_t value) {
  const uint64_t code = static_cast<uint64_t>(value) + 1;
  int width = 0;
  while ((code >> width) > 1) ++width;
  return std::string(width, '0') + Fixed(static_cast<uint32_t>(code), width + 1);
}

inline std::string Se(int32_t value) {
  return Ue(value > 0 ? 2 * static_cast<uint32_t>(value) - 1 : static_cast<uint32_t>(-2 * value));
}

// Stop bit and zero padding to a whole byte, as an RBSP ends.
inline std::vector<uint8_t> ToRbsp(std::string bits) {
  bits += '1';
  while (bits.size() % 8) bits += '0';
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < bits.size(); i += 8) bytes.push_back(static_cast<uint8_t>(std::stoul(bits.substr(i, 8), nullptr, 2)));
  return bytes;
}

// RBSP to NAL payload: 03 behind every 00 00 that a byte up to 03 follows.
inline std::vector<uint8_t> AddEmulationPrevention(const std::vector<uint8_t>& rbsp) {
  std::vector<uint8_t> out;
  int zeros = 0;
  for (uint8_t byte : rbsp) {
    if (zeros >= 2 && byte <= 3) {
      out.push_back(3);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

}  // namespace testing
}  // namespace zorvik

#endif  // ZORVIK_PLAYBACK_TESTS_BIT_STRINGS_H_
