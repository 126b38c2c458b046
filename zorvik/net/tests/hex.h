#ifndef ZORVIK_NET_TESTS_HEX_H_
#define ZORVIK_NET_TESTS_HEX_H_

#include <cstdio>
#include <string>

namespace zorvik_net_test {

inline std::string Hex(const void* data, size_t size) {
  std::string text;
  const unsigned char* bytes = static_cast<const unsigned char*>(data);
  char pair[3];
  for (size_t i = 0; i < size; ++i) {
    snprintf(pair, sizeof(pair), "%02x", bytes[i]);
    text += pair;
  }
  return text;
}

inline std::string Hex32(unsigned value) {
  char text[9];
  snprintf(text, sizeof(text), "%08x", value);
  return text;
}

}  // namespace zorvik_net_test

#endif  // ZORVIK_NET_TESTS_HEX_H_
