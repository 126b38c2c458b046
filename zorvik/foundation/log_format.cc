#include "zorvik/foundation/log_format.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>

namespace zorvik {
namespace {

constexpr size_t kFormatSize = 1024;

template <typename Char>
bool IsFlagOrWidth(Char c) {
  return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0' || c == '*' || c == '.' || c == '\'' ||
         (c >= '0' && c <= '9') || c == '$';
}

template <typename Char>
bool Rewrite(const Char* format, Char* out, size_t capacity, bool wide) {
  if (!format || !out || capacity == 0) return false;
  size_t n = 0;
  auto put = [&](Char c) {
    if (n + 1 >= capacity) return false;
    out[n++] = c;
    return true;
  };
  for (const Char* p = format; *p;) {
    if (*p != '%') {
      if (!put(*p++)) return false;
      continue;
    }
    if (!put(*p++)) return false;
    if (*p == '%') {
      if (!put(*p++)) return false;
      continue;
    }
    while (*p && IsFlagOrWidth(*p)) {
      if (!put(*p++)) return false;
    }
    if (p[0] == 'I' && p[1] == '6' && p[2] == '4') {
      if (!put('l') || !put('l')) return false;
      p += 3;
      continue;
    }
    if (wide && (*p == 's' || *p == 'c')) {
      if (!put('l')) return false;
    }
  }
  out[n] = 0;
  return true;
}

void PutUtf8(uint32_t c, char* bytes, size_t* count) {
  if (c < 0x80) {
    bytes[0] = static_cast<char>(c);
    *count = 1;
  } else if (c < 0x800) {
    bytes[0] = static_cast<char>(0xC0 | (c >> 6));
    bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
    *count = 2;
  } else if (c < 0x10000) {
    bytes[0] = static_cast<char>(0xE0 | (c >> 12));
    bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
    *count = 3;
  } else {
    bytes[0] = static_cast<char>(0xF0 | (c >> 18));
    bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
    *count = 4;
  }
}

}  // namespace

bool RewriteFormat(const char* format, char* out, size_t capacity) {
  return Rewrite(format, out, capacity, false);
}

bool RewriteFormat(const wchar_t* format, wchar_t* out, size_t capacity) {
  return Rewrite(format, out, capacity, true);
}

void FormatText(char* out, size_t capacity, const char* format, va_list args) {
  if (!out || capacity == 0) return;
  out[0] = 0;
  if (!format) return;
  char rewritten[kFormatSize];
  const char* used = RewriteFormat(format, rewritten, kFormatSize) ? rewritten : format;
  vsnprintf(out, capacity, used, args);
}

void FormatText(wchar_t* out, size_t capacity, const wchar_t* format, va_list args) {
  if (!out || capacity == 0) return;
  out[0] = 0;
  if (!format) return;
  wchar_t rewritten[kFormatSize];
  const wchar_t* used = RewriteFormat(format, rewritten, kFormatSize) ? rewritten : format;
  // glibc leaves a cut text terminated but reports -1.
  out[capacity - 1] = 0;
  vswprintf(out, capacity, used, args);
  out[capacity - 1] = 0;
}

size_t WideToUtf8(const wchar_t* text, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  size_t n = 0;
  for (const wchar_t* p = text; p && *p; ++p) {
    uint32_t c = static_cast<uint32_t>(*p);
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    char bytes[4];
    size_t count = 0;
    PutUtf8(c, bytes, &count);
    if (n + count >= capacity) break;
    memcpy(out + n, bytes, count);
    n += count;
  }
  out[n] = 0;
  return n;
}

}  // namespace zorvik
