#include "recmux/wide_path.h"

#include <cstdint>

namespace rtc_media {

std::wstring to_wchar(const char* text) {
  std::wstring wide;
  if (text == nullptr) return wide;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  while (*p != 0) {
    const unsigned lead = *p;
    int extra = 0;
    uint32_t code = 0;
    uint32_t minimum = 0;
    if (lead < 0x80) {
      code = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, code = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, code = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, code = lead & 0x07, minimum = 0x10000;
    } else {
      return std::wstring();
    }
    ++p;
    for (int i = 0; i < extra; ++i, ++p) {
      if ((*p & 0xC0) != 0x80) return std::wstring();
      code = (code << 6) | (*p & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are refused.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::wstring();
    wide.push_back(static_cast<wchar_t>(code));
  }
  return wide;
}

}  // namespace rtc_media
