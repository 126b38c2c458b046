#include "modules/common/string_convert.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <cwchar>

namespace {

bool IsScalarValue(uint32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void AppendUTF8(std::string* out, uint32_t c) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reads |count| 32-bit characters; false when any is no Unicode scalar value.
bool DecodeUTF32(const wchar_t* text, size_t count, std::u32string* out) {
  out->clear();
  out->reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t c = static_cast<uint32_t>(text[i]);
    if (!IsScalarValue(c)) return false;
    out->push_back(static_cast<char32_t>(c));
  }
  return true;
}

}  // namespace

std::string PlatformString::UTF8() const {
  std::string out;
  for (char32_t c : m_text) AppendUTF8(&out, static_cast<uint32_t>(c));
  return out;
}

PlatformString convertWideCharStringToNSString(const wchar_t* text) {
  if (!text) return PlatformString(std::u32string());
  std::u32string decoded;
  if (!DecodeUTF32(text, wcslen(text), &decoded)) return PlatformString::Nil();
  return PlatformString(std::move(decoded));
}

std::string convertWideCharStringToCppStdString(const wchar_t* text) {
  return convertWideCharStringToNSString(text).UTF8();
}

std::wstring convertNSStringToCppStdWString(const PlatformString& text) {
  if (text.IsNil()) return std::wstring();
  std::wstring out;
  out.reserve(text.UTF32().size());
  for (char32_t c : text.UTF32()) out.push_back(static_cast<wchar_t>(c));
  return out;
}

bool fileExistsAtPath(const wchar_t* path) {
  if (!path) return false;
  PlatformString s = convertWideCharStringToNSString(path);
  if (s.IsNil()) return false;
  struct stat st;
  return ::stat(s.UTF8().c_str(), &st) == 0;
}

std::wstring convertUCS2LEToUCS4LE(const wchar_t* units, unsigned long bytes) {
  if (!units || bytes % 2 != 0) return std::wstring();
  const unsigned char* p = reinterpret_cast<const unsigned char*>(units);
  size_t count = bytes / 2;
  std::wstring out;
  out.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    uint32_t u = p[2 * i] | (p[2 * i + 1] << 8);
    if (u >= 0xD800 && u <= 0xDBFF) {
      if (i + 1 >= count) return std::wstring();
      uint32_t lo = p[2 * i + 2] | (p[2 * i + 3] << 8);
      if (lo < 0xDC00 || lo > 0xDFFF) return std::wstring();
      out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00)));
      ++i;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return std::wstring();
    } else {
      out.push_back(static_cast<wchar_t>(u));
    }
  }
  return out;
}

std::string convertUCS4LEToUCS2LE(const wchar_t* text, unsigned long bytes) {
  if (!text || bytes % 4 != 0) return std::string();
  std::u32string decoded;
  if (!DecodeUTF32(text, bytes / 4, &decoded)) return std::string();
  std::string out;
  out.reserve(decoded.size() * 2);
  auto put = [&out](uint32_t unit) {
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>(unit >> 8));
  };
  for (char32_t ch : decoded) {
    uint32_t c = static_cast<uint32_t>(ch);
    if (c >= 0x10000) {
      c -= 0x10000;
      put(0xD800 + (c >> 10));
      put(0xDC00 + (c & 0x3FF));
    } else {
      put(c);
    }
  }
  return out;
}
