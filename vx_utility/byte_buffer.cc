/*
 * Serialises integers, varints and raw bytes into a growing array and parses them back from
 * borrowed memory. Fixed-width integers pass through WriteInteger and ReadInteger, which lay out
 * the bytes by the order given at construction, so both sides must agree on it. Writer appends
 * first secure room through EnsureRoom and then advance length; reader calls compare against
 * Length() or end before touching memory. Write failures are logged rather than returned, except
 * that ReserveWriteBuffer gives null.
 */
#include "vx_utility/byte_buffer.h"

#include <cstring>
#include <new>

#include "vx_utility/library_logging.h"

namespace vx_utility {

bool ByteBuffer::BigEndian() const {
  if (order == NETWORK_ORDER) return true;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  return true;
#else
  return false;
#endif
}

ByteBufferWriter::ByteBufferWriter() : ByteBufferWriter(NETWORK_ORDER) {}

ByteBufferWriter::ByteBufferWriter(ByteOrder byte_order)
    : ByteBuffer(byte_order), bytes(nullptr), capacity(0), length(0) {
  bytes = new (std::nothrow) char[kDefaultCapacity];
  // After a failed allocation the writer stays usable: capacity is 0, so the next append tries to
  // allocate again.
  if (!bytes) {
    VX_UTILITY_LOGF(LS_ERROR, "failed to allocate %u bytes", kDefaultCapacity);
    return;
  }
  capacity = kDefaultCapacity;
}

ByteBufferWriter::ByteBufferWriter(const char* data, uint32_t n)
    : ByteBufferWriter(data, n, NETWORK_ORDER) {}

ByteBufferWriter::ByteBufferWriter(const char* data, uint32_t n,
                                   ByteOrder byte_order)
    : ByteBuffer(byte_order), bytes(nullptr), capacity(0), length(0) {
  Construct(data, n);
}

ByteBufferWriter::~ByteBufferWriter() { delete[] bytes; }

void ByteBufferWriter::Construct(const char* data, uint32_t n) {
  // The old array goes before `data` is copied, so `data` must not point into it.
  delete[] bytes;
  bytes = nullptr;
  capacity = 0;
  length = 0;
  if (n == 0) return;
  bytes = new (std::nothrow) char[n];
  if (!bytes) {
    VX_UTILITY_LOGF(LS_ERROR, "failed to allocate %u bytes", n);
    return;
  }
  capacity = n;
  if (data) {
    memcpy(bytes, data, n);
    length = n;
  }
}

bool ByteBufferWriter::GrowTo(uint32_t needed) {
  // Computed in 64 bits because tripling a large capacity would overflow 32. From 4096 the next
  // size is 6144, but 10000 when that many are needed; from 0 it is just what is needed.
  uint64_t new_capacity = static_cast<uint64_t>(capacity) * 3 / 2;
  if (new_capacity < needed) new_capacity = needed;
  if (new_capacity > UINT32_MAX) new_capacity = UINT32_MAX;
  char* grown = new (std::nothrow) char[static_cast<size_t>(new_capacity)];
  if (!grown) {
    VX_UTILITY_LOGF(LS_ERROR, "failed to allocate %llu bytes",
            static_cast<unsigned long long>(new_capacity));
    return false;
  }
  // The old array is released only after the copy, and a failed allocation returns earlier, so the
  // contents survive either way.
  if (length > 0) memcpy(grown, bytes, length);
  delete[] bytes;
  bytes = grown;
  capacity = static_cast<uint32_t>(new_capacity);
  return true;
}

bool ByteBufferWriter::EnsureRoom(uint32_t n) {
  // Comparing by subtraction avoids wrapping; once it passes, length + n is exact in 32 bits.
  if (n > UINT32_MAX - length) {
    VX_UTILITY_LOGF(LS_ERROR, "length %u + %u exceeds the largest buffer", length, n);
    return false;
  }
  if (length + n <= capacity) return true;
  return GrowTo(length + n);
}

void ByteBufferWriter::WriteInteger(uint64_t val, uint32_t width) {
  if (!EnsureRoom(width)) return;
  char* out = bytes + length;
  const bool big_endian = BigEndian();
  for (uint32_t i = 0; i < width; ++i) {
    // Width 3 and value 0x010203 give shifts 16, 8, 0 and bytes 01 02 03 in big-endian order, or
    // shifts 0, 8, 16 and bytes 03 02 01 otherwise.
    const uint32_t shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    out[i] = static_cast<char>((val >> shift) & 0xFF);
  }
  length += width;
}

void ByteBufferWriter::WriteUInt8(uint8_t val) { WriteInteger(val, 1); }
void ByteBufferWriter::WriteUInt16(uint16_t val) { WriteInteger(val, 2); }
void ByteBufferWriter::WriteUInt24(uint32_t val) {
  WriteInteger(val & 0xFFFFFF, 3);
}
void ByteBufferWriter::WriteUInt32(uint32_t val) { WriteInteger(val, 4); }
void ByteBufferWriter::WriteUInt64(uint64_t val) { WriteInteger(val, 8); }

void ByteBufferWriter::WriteUVarint(uint64_t val) {
  // Ten groups of seven bits cover all 64. The value 300 becomes 0xAC 0x02: the low seven bits
  // 0x2C with the continuation bit, then 2. Collecting the bytes first means one WriteBytes call
  // adds the whole value or nothing.
  char encoded[10];
  uint32_t n = 0;
  while (val >= 0x80) {
    encoded[n++] = static_cast<char>((val & 0x7F) | 0x80);
    val >>= 7;
  }
  encoded[n++] = static_cast<char>(val);
  WriteBytes(encoded, n);
}

void ByteBufferWriter::WriteBytes(const char* data, uint32_t n) {
  if (n == 0) return;
  if (!data) {
    VX_UTILITY_LOG(LS_ERROR) << "parameters are nullptr";
    return;
  }
  // The source may lie inside this writer's own array, which growing frees.
  const bool from_self = bytes && data >= bytes && data < bytes + capacity;
  // Taken before EnsureRoom, since the old address means nothing once the array has been replaced.
  const size_t self_offset = from_self ? static_cast<size_t>(data - bytes) : 0;
  if (!EnsureRoom(n)) return;
  if (from_self) data = bytes + self_offset;
  // A source inside the array may reach past length and so overlap the destination, which memcpy
  // does not allow.
  memmove(bytes + length, data, n);
  length += n;
}

void ByteBufferWriter::WriteString(const std::string& val) {
  if (val.size() > UINT32_MAX) {
    VX_UTILITY_LOG(LS_ERROR) << "string too long: " << val.size();
    return;
  }
  WriteBytes(val.data(), static_cast<uint32_t>(val.size()));
}

// The new bytes count toward length at once, though their contents are not set here. The pointer
// holds only until the array is next replaced, so fill it before appending more.
char* ByteBufferWriter::ReserveWriteBuffer(uint32_t n) {
  if (!EnsureRoom(n)) return nullptr;
  char* start = bytes + length;
  length += n;
  return start;
}

void ByteBufferWriter::Resize(uint32_t n) {
  // Calls GrowTo directly because n is a total size, not an addition to length.
  if (n > capacity && !GrowTo(n)) return;
  if (n < length) length = n;
}

void ByteBufferWriter::Clear() {
  if (bytes) memset(bytes, 0, capacity);
  length = 0;
}

ByteBufferReader::ByteBufferReader(const char* data, uint32_t n)
    : ByteBufferReader(data, n, NETWORK_ORDER) {}

ByteBufferReader::ByteBufferReader(const char* data, uint32_t n,
                                   ByteOrder byte_order)
    : ByteBuffer(byte_order), bytes(nullptr), size(0), position(0), end(0) {
  Construct(data, n);
}

ByteBufferReader::ByteBufferReader(const char* text)
    : ByteBuffer(NETWORK_ORDER), bytes(nullptr), size(0), position(0), end(0) {
  const size_t n = text ? strlen(text) : 0;
  if (n > UINT32_MAX) {
    VX_UTILITY_LOG(LS_ERROR) << "text too long: " << n;
    Construct(text, 0);
    return;
  }
  Construct(text, static_cast<uint32_t>(n));
}

ByteBufferReader::ByteBufferReader(const ByteBufferWriter& writer)
    : ByteBuffer(writer.order), bytes(nullptr), size(0), position(0), end(0) {
  // The view keeps the writer's current pointer and length. Later appends are not seen, and the
  // view must not be used once the writer reallocates or is destroyed.
  Construct(writer.bytes, writer.length);
}

void ByteBufferReader::Construct(const char* data, uint32_t n) {
  if (!data && n > 0) {
    VX_UTILITY_LOG(LS_ERROR) << "parameters are nullptr";
    n = 0;
  }
  // Sets position <= end, which every read preserves and without which Length() would wrap.
  bytes = data;
  size = n;
  position = 0;
  end = n;
}

bool ByteBufferReader::ReadInteger(uint64_t* val, uint32_t width) {
  if (!val || Length() < width) return false;
  // Reading as unsigned bytes keeps values of 0x80 and above from being sign-extended into the
  // higher bits of the result.
  const uint8_t* in = reinterpret_cast<const uint8_t*>(bytes + position);
  const bool big_endian = BigEndian();
  uint64_t result = 0;
  for (uint32_t i = 0; i < width; ++i) {
    const uint32_t shift = big_endian ? 8 * (width - 1 - i) : 8 * i;
    result |= static_cast<uint64_t>(in[i]) << shift;
  }
  *val = result;
  position += width;
  return true;
}

template <typename T>
bool ByteBufferReader::ReadNarrow(T* val, uint32_t width) {
  uint64_t v = 0;
  // The null check comes first so that no bytes are consumed for a result that cannot be stored.
  if (!val || !ReadInteger(&v, width)) return false;
  *val = static_cast<T>(v);
  return true;
}

bool ByteBufferReader::ReadUInt8(uint8_t* val) { return ReadNarrow(val, 1); }
bool ByteBufferReader::ReadUInt16(uint16_t* val) { return ReadNarrow(val, 2); }
bool ByteBufferReader::ReadUInt24(uint32_t* val) { return ReadNarrow(val, 3); }
bool ByteBufferReader::ReadUInt32(uint32_t* val) { return ReadNarrow(val, 4); }

bool ByteBufferReader::ReadUInt64(uint64_t* val) {
  return ReadInteger(val, 8);
}

bool ByteBufferReader::ReadUVarint(uint64_t* val) {
  if (!val) return false;
  uint64_t result = 0;
  for (uint32_t k = 0; k < 10; ++k) {
    if (position >= end) return false;
    const uint8_t byte = static_cast<uint8_t>(bytes[position++]);
    if (k == 9) {
      // Only bit 63 is left for the tenth byte.
      if (byte & 0x80) return false;
      result |= static_cast<uint64_t>(byte & 0x01) << 63;
      *val = result;
      return true;
    }
    // For 0xAC 0x02 the first byte gives 44 and the second 2 << 7 = 256, together 300. The cast
    // comes before the shift because later groups land above bit 31.
    result |= static_cast<uint64_t>(byte & 0x7F) << (7 * k);
    if (!(byte & 0x80)) {
      *val = result;
      return true;
    }
  }
  return false;
}

bool ByteBufferReader::ReadBytes(char* val, uint32_t n) {
  if (!val || Length() < n) return false;
  // An empty reader may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (n > 0) memcpy(val, bytes + position, n);
  position += n;
  return true;
}

bool ByteBufferReader::ReadString(std::string* val, uint32_t n) {
  if (!val || Length() < n) return false;
  if (n > 0) val->append(bytes + position, n);
  position += n;
  return true;
}

bool ByteBufferReader::Consume(uint32_t n) {
  if (Length() < n) return false;
  position += n;
  return true;
}

}  // namespace vx_utility
