#ifndef VX_UTILITY_BYTE_BUFFER_H_
#define VX_UTILITY_BYTE_BUFFER_H_

#include <cstdint>
#include <string>

namespace vx_utility {

class ByteBuffer {
 public:
  // Network order is big-endian; host order is the machine's own. Any value
  // other than NETWORK_ORDER acts as host order.
  enum ByteOrder : int {
    NETWORK_ORDER = 0,
    HOST_ORDER = 1,
  };

  explicit ByteBuffer(ByteOrder byte_order = NETWORK_ORDER)
      : order(byte_order) {}

  ByteOrder Order() const { return order; }

  ByteOrder order;

 protected:
  bool BigEndian() const;
};

// Appends integers and bytes to an owned array that grows by half its size
// (or to what is needed) when full. Users read `bytes` and `length` directly.
class ByteBufferWriter : public ByteBuffer {
 public:
  static constexpr uint32_t kDefaultCapacity = 4096;

  ByteBufferWriter();
  explicit ByteBufferWriter(ByteOrder byte_order);
  // An array of exactly n bytes holding a copy of `data`, or empty (length
  // 0) when `data` is null.
  ByteBufferWriter(const char* data, uint32_t n);
  ByteBufferWriter(const char* data, uint32_t n, ByteOrder byte_order);
  ~ByteBufferWriter();

  ByteBufferWriter(const ByteBufferWriter&) = delete;
  ByteBufferWriter& operator=(const ByteBufferWriter&) = delete;

  void Construct(const char* data, uint32_t n);

  const char* Data() const { return bytes; }
  uint32_t Length() const { return length; }
  uint32_t Capacity() const { return capacity; }

  void WriteUInt8(uint8_t val);
  void WriteUInt16(uint16_t val);
  // The low 24 bits of `val`.
  void WriteUInt24(uint32_t val);
  void WriteUInt32(uint32_t val);
  void WriteUInt64(uint64_t val);
  // Unsigned LEB128: seven bits per byte, least significant group first.
  void WriteUVarint(uint64_t val);
  void WriteBytes(const char* data, uint32_t n);
  // The string's bytes only: no length, no terminator.
  void WriteString(const std::string& val);

  // Appends n bytes left for the caller to fill; null when they cannot be
  // added.
  char* ReserveWriteBuffer(uint32_t n);
  // length = min(n, length); grows the array first when n exceeds it.
  void Resize(uint32_t n);
  // Zeroes the whole array and empties it; the capacity stays.
  void Clear();

  char* bytes;
  uint32_t capacity;
  uint32_t length;

 private:
  // Makes room for `n` more bytes; false (logged) when that is impossible.
  bool EnsureRoom(uint32_t n);
  bool GrowTo(uint32_t needed);
  void WriteInteger(uint64_t val, uint32_t width);
};

// Reads integers and bytes from memory it neither owns nor copies. A failed
// read leaves the position where it was (ReadUVarint excepted).
class ByteBufferReader : public ByteBuffer {
 public:
  ByteBufferReader(const char* data, uint32_t n);
  ByteBufferReader(const char* data, uint32_t n, ByteOrder byte_order);
  // A zero-terminated text, without its terminator.
  explicit ByteBufferReader(const char* text);
  // Views what the writer wrote so far, in the writer's order.
  explicit ByteBufferReader(const ByteBufferWriter& writer);

  void Construct(const char* data, uint32_t n);

  // Next unread byte and how many remain.
  const char* Data() const { return bytes + position; }
  uint32_t Length() const { return end - position; }

  bool ReadUInt8(uint8_t* val);
  bool ReadUInt16(uint16_t* val);
  bool ReadUInt24(uint32_t* val);
  bool ReadUInt32(uint32_t* val);
  bool ReadUInt64(uint64_t* val);
  // Fails when the data ends inside the value or the tenth byte still has
  // its continuation bit; the position stays behind the bytes consumed.
  bool ReadUVarint(uint64_t* val);
  bool ReadBytes(char* val, uint32_t n);
  // Appends n bytes to `val`.
  bool ReadString(std::string* val, uint32_t n);
  bool Consume(uint32_t n);

  const char* bytes;
  uint32_t size;
  uint32_t position;
  uint32_t end;

 private:
  bool ReadInteger(uint64_t* val, uint32_t width);
  // ReadInteger into a narrower type; false for a null val.
  template <typename T>
  bool ReadNarrow(T* val, uint32_t width);
};

}  // namespace vx_utility

#endif  // VX_UTILITY_BYTE_BUFFER_H_
