#include "dovra/protocols/signal_fields.h"

#include <cstring>
#include <new>

#include "vx_utility/byte_buffer.h"
#include "zorvik/net/byte_fields.h"

void _INT2Binary(int value, unsigned char* buffer, int& position) {
  position += dovra::net::InsertInt(buffer + position, static_cast<unsigned>(value));
}

void _char2Binary(const void* source, int length, unsigned char* buffer, int& position) {
  if (length < 1) return;
  memcpy(buffer + position, source, static_cast<size_t>(length));
  position += length;
}

int Read2String(const unsigned char* data, unsigned available, std::string& out) {
  if (available < 4) return -1;
  if (!data) return 0;
  unsigned length = 0;
  dovra::net::ReadInt(const_cast<unsigned char*>(data), available, &length);
  if (length > available - 4) return -1;
  out.assign(reinterpret_cast<const char*>(data + 4), length);
  return static_cast<int>(length + 4);
}

int64_t getLongLong(const unsigned char* data, bool big_endian) {
  vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(data), 8,
                                      big_endian ? vx_utility::ByteBuffer::NETWORK_ORDER
                                                 : vx_utility::ByteBuffer::HOST_ORDER);
  uint64_t value = 0;
  reader.ReadUInt64(&value);
  return static_cast<int64_t>(value);
}

int getBit(unsigned char byte, int n) { return (byte >> n) & 1; }

int getIntBit(int32_t value, int n) { return static_cast<int>((static_cast<uint32_t>(value) >> n) & 1u); }

void bit_ctrl_1(unsigned char& byte, int n) {
  if (n >= 0) byte = static_cast<unsigned char>(byte | (1u << n));
}

void bit_ctrl_0(unsigned char& byte, int n) {
  if (n >= 0) byte = static_cast<unsigned char>(byte & ~(1u << n));
}

SignalMessage::SignalMessage(size_t size) : size_(size), buffer_(inline_) {
  if (size > kInline) {
    heap_.reset(new (std::nothrow) unsigned char[size]);
    buffer_ = heap_.get();
  }
}

bool SignalMessage::Room(size_t n) {
  if (!buffer_ || overrun_ || static_cast<size_t>(position_) + n > size_) {
    overrun_ = true;
    return false;
  }
  return true;
}

void SignalMessage::Int(int32_t value) {
  if (Room(4)) _INT2Binary(value, buffer_, position_);
}

void SignalMessage::Byte(unsigned char value) {
  if (Room(1)) buffer_[position_++] = value;
}

void SignalMessage::String(const void* data, uint32_t length) {
  Int(static_cast<int32_t>(length));
  Bytes(data, length);
}

void SignalMessage::Bytes(const void* data, uint32_t length) {
  if (length && Room(length)) _char2Binary(data, static_cast<int>(length), buffer_, position_);
}
