#include "modules/PySealClient/seal_values.h"

#include <cmath>
#include <cstring>

namespace seal {

bool TimeFromDouble(double value, uint64_t* out) {
  // 2^64 is exact in a double; everything below it truncates into range.
  if (!(value >= 0.0) || value >= 18446744073709551616.0) return false;
  *out = static_cast<uint64_t>(value);
  return true;
}

const char* TextOf(const VXE2EE::BaseObject::ICharString* text) {
  const char* s = text ? text->Text() : nullptr;
  return s ? s : "";
}

std::string MaskedKey(const char* text) {
  const size_t kShown = 6;
  size_t length = text ? strlen(text) : 0;
  std::string masked(text ? text : "", length < kShown ? length : kShown);
  masked += "...(" + std::to_string(length) + " chars)";
  return masked;
}

}  // namespace seal
