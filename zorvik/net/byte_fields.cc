#include "zorvik/net/byte_fields.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

#include "vx_utility/byte_buffer.h"

namespace ZORVIK_NET_NAMESPACE {

int InsertByte(unsigned char* out, unsigned char value) {
  if (out) *out = value;
  return 1;
}

int InsertInt(unsigned char* out, unsigned value) {
  if (out) {
    const uint32_t network = htonl(value);
    memcpy(out, &network, sizeof(network));
  }
  return 4;
}

int InsertString(unsigned char* out, const char* text) {
  if (!out || !text) return 4;
  const size_t length = strlen(text);
  InsertInt(out, static_cast<unsigned>(length));
  memcpy(out + 4, text, length);
  return static_cast<int>(length + 4);
}

int ReadByte(unsigned char* in, unsigned available, unsigned char* out) {
  if (available == 0) return -1;
  if (!in || !out) return 0;
  *out = *in;
  return 1;
}

int ReadInt(unsigned char* in, unsigned available, unsigned* out) {
  if (available < 4) return -1;
  if (!in || !out) return 0;
  vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(in), 4);
  uint32_t value = 0;
  reader.ReadUInt32(&value);
  *out = value;
  return 4;
}

int ReadString(unsigned char* in, unsigned available, char* out, unsigned size) {
  if (available <= 3) return -1;
  if (!in) return 0;
  vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(in), available);
  uint32_t length = 0;
  reader.ReadUInt32(&length);
  // 64-bit sums: a length near 2^32 must not wrap into a small one, and
  // the result must stay a positive int.
  if (static_cast<uint64_t>(length) > available - 4 ||
      static_cast<uint64_t>(length) + 1 > size || length > INT32_MAX - 4) {
    return -1;
  }
  if (out) {
    reader.ReadBytes(out, length);
    out[length] = '\0';
  }
  return static_cast<int>(length + 4);
}

unsigned Round4(unsigned n) { return (n + 3) & ~3u; }

unsigned atou(char* text) {
  if (!text) return 0;
  unsigned value = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return 0;
    value = value * 10 + static_cast<unsigned>(*p - '0');
  }
  return value;
}

}  // namespace ZORVIK_NET_NAMESPACE
