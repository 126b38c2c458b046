#include "zorvik/net/base64.h"

#include <cstdint>

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr int8_t kNotBase64 = -1;

struct DecodeTable {
  constexpr DecodeTable() : value() {
    for (int i = 0; i < 256; ++i) value[i] = kNotBase64;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  }
  int8_t value[256];
};
constexpr DecodeTable kDecode;

int Encode(const unsigned char* data, unsigned long long length, char* out, unsigned size) {
  if (!data || !out || Base64EncodedSize(length) > size) return 0;
  char* p = out;
  unsigned long long i = 0;
  for (; i + 3 <= length; i += 3) {
    const uint32_t group = data[i] << 16 | data[i + 1] << 8 | data[i + 2];
    *p++ = kAlphabet[group >> 18];
    *p++ = kAlphabet[(group >> 12) & 63];
    *p++ = kAlphabet[(group >> 6) & 63];
    *p++ = kAlphabet[group & 63];
  }
  if (i < length) {
    const bool two = i + 1 < length;
    const uint32_t group = data[i] << 16 | (two ? data[i + 1] << 8 : 0);
    *p++ = kAlphabet[group >> 18];
    *p++ = kAlphabet[(group >> 12) & 63];
    *p++ = two ? kAlphabet[(group >> 6) & 63] : '=';
    *p++ = '=';
  }
  *p = '\0';
  return static_cast<int>(p - out);
}

}  // namespace

unsigned long long Base64EncodedSize(unsigned long long length) { return 4 * ((length + 2) / 3) + 1; }

int ATLBase64Encode(const unsigned char* data, int length, char* out, unsigned size) {
  if (length < 0) return 0;
  return Encode(data, static_cast<unsigned long long>(length), out, size);
}

int Base64Encode(unsigned char* data, unsigned length, char* out, unsigned size) {
  return Encode(data, length, out, size);
}

bool Base64Decode(const unsigned char* text, int length, unsigned char* out, int* out_length) {
  if (!out_length) return false;
  const long long capacity = *out_length;
  *out_length = 0;
  if (!text) return false;
  if (length <= 0) return out != nullptr;

  long long count = 0;
  bool written = out != nullptr;
  uint32_t group = 0;
  int symbols = 0;
  // A group of n symbols carries 6n bits: whole bytes only.
  auto flush = [&]() {
    const int bytes = 6 * symbols / 8;
    group <<= 6 * (4 - symbols);
    if (written && count + bytes <= capacity) {
      for (int b = 0; b < bytes; ++b) out[count + b] = static_cast<unsigned char>(group >> (16 - 8 * b));
    } else {
      written = false;
    }
    count += bytes;
    group = 0;
    symbols = 0;
  };
  for (int i = 0; i < length && text[i]; ++i) {
    const int8_t value = kDecode.value[text[i]];
    if (value == kNotBase64) continue;
    group = group << 6 | static_cast<uint32_t>(value);
    if (++symbols == 4) flush();
  }
  if (symbols > 0) flush();
  *out_length = static_cast<int>(count);
  return written;
}

}  // namespace ZORVIK_NET_NAMESPACE
