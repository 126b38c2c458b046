// The edit field's input rule over arbitrary bytes as the proposed text:
// first byte the number rule, next two the length limit (0xFFFF: none).
// The rule must never read past the text, and its answer must follow the
// length limit and leave the empty text to the limit alone.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/wndmac/edit/k_formatter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static wndmac::KFormatter formatter;
  formatter.SetNumeric(data[0] & 1);
  const unsigned limit = (static_cast<unsigned>(data[1]) << 8) | data[2];
  formatter.SetMaximumLength(limit == 0xFFFF ? UINT64_MAX : limit);
  std::string text(reinterpret_cast<const char*>(data + 3), size - 3);
  const bool valid = formatter.IsPartialStringValid(text);
  const size_t units = wndmac::Utf16Length(text);
  if (units > text.size()) __builtin_trap();
  if (valid && units > formatter.MaximumLength()) __builtin_trap();
  if (!formatter.Numeric() && valid != (units <= formatter.MaximumLength())) __builtin_trap();
  if (text.empty() && !valid) __builtin_trap();
  if (formatter.Numeric() && valid && !text.empty() && !formatter.ReadsAsNumber(text)) __builtin_trap();
  return 0;
}
