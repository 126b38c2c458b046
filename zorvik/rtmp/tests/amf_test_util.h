// Byte helpers shared by the RTMP tests.
#ifndef ZORVIK_RTMP_TESTS_AMF_TEST_UTIL_H_
#define ZORVIK_RTMP_TESTS_AMF_TEST_UTIL_H_

#include <string>

#include "zorvik/rtmp/amf.h"

namespace zorvik_rtmp_test {

inline AmfString Str(const std::string& s) {
  return AmfString{const_cast<char*>(s.data()), static_cast<int>(s.size())};
}

inline std::string ToString(const AmfString& s) {
  return s.av_len > 0 ? std::string(s.av_val, s.av_len) : std::string();
}

inline AmfProperty NumberProp(const char* name, double v) {
  AmfProperty p{};
  p.p_name = AmfString{const_cast<char*>(name), static_cast<int>(std::char_traits<char>::length(name))};
  p.p_type = AMF_NUMBER;
  p.p_vu.p_number = v;
  return p;
}

// The property points at `v`, which must outlive it.
inline AmfProperty StringProp(const char* name, const std::string& v) {
  AmfProperty p{};
  p.p_name = AmfString{const_cast<char*>(name), static_cast<int>(std::char_traits<char>::length(name))};
  p.p_type = AMF_STRING;
  p.p_vu.p_aval = Str(v);
  return p;
}

// "0a ff" style hex from bytes.
inline std::string Hex(const char* b, const char* e) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char* p = b; p < e; ++p) {
    if (!out.empty()) out += ' ';
    out += digits[static_cast<unsigned char>(*p) >> 4];
    out += digits[*p & 0xf];
  }
  return out;
}

inline std::string Unhex(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    i += 2;
  }
  return out;
}

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_AMF_TEST_UTIL_H_
