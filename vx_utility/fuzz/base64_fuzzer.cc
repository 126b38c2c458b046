// Base64 decoding under every flag value: the three output kinds agree, the
// consumed position stays inside the input, and what the strictest flags
// accept encodes back to the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "vx_utility/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const int flags = data[0] & 0x3f;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const size_t length = size - 1;

  std::string as_string;
  std::vector<char> as_chars;
  std::vector<unsigned char> as_bytes;
  size_t consumed = 0;
  size_t consumed_chars = 0;
  const bool ok = vx_utility::Base64::DecodeFromArray(text, length, flags, &as_string, &consumed);
  const bool ok_chars = vx_utility::Base64::DecodeFromArray(text, length, flags, &as_chars, &consumed_chars);
  const bool ok_bytes = vx_utility::Base64::DecodeFromArray(text, length, flags, &as_bytes, nullptr);
  if (ok != ok_chars || ok != ok_bytes || consumed != consumed_chars) abort();
  if (as_string != std::string(as_chars.begin(), as_chars.end()) ||
      as_string != std::string(as_bytes.begin(), as_bytes.end())) {
    abort();
  }
  if (consumed > length) abort();
  if (ok && (flags & vx_utility::Base64::DO_TERM_MASK) == vx_utility::Base64::DO_TERM_BUFFER && consumed != length)
    abort();
  if (ok && flags == vx_utility::Base64::DO_STRICT) {
    std::string again;
    vx_utility::Base64::EncodeFromArray(as_string.data(), as_string.size(), &again);
    if (again != std::string(text, length)) abort();
  }
  return 0;
}
