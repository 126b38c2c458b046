#include "dovra/protocols/signal_reader.h"

#include <cstring>

#include "dovra/protocols/signal_fields.h"
#include "dovra/session/log_output.h"
#include "zorvik/net/byte_fields.h"

SignalReader::SignalReader(const unsigned char* data, unsigned size, unsigned offset)
    : data_(data), size_(size), position_(offset), ok_(data != nullptr && offset <= size) {
  if (!ok_) position_ = size_ = 0;
}

bool SignalReader::Int(int32_t& out) {
  unsigned value = 0;
  if (!ok_ || dovra::net::ReadInt(const_cast<unsigned char*>(data_ + position_), remaining(), &value) != 4) {
    return Fail();
  }
  out = static_cast<int32_t>(value);
  position_ += 4;
  return true;
}

bool SignalReader::Byte(unsigned char& out) {
  if (!ok_ || dovra::net::ReadByte(const_cast<unsigned char*>(data_ + position_), remaining(), &out) != 1) {
    return Fail();
  }
  position_ += 1;
  return true;
}

bool SignalReader::Long(uint64_t& out) {
  if (!ok_ || remaining() < 8) return Fail();
  out = static_cast<uint64_t>(getLongLong(data_ + position_, true));
  position_ += 8;
  return true;
}

bool SignalReader::Text(std::string& out) {
  if (!ok_) return false;
  const int used = Read2String(data_ + position_, remaining(), out);
  if (used < 4) return Fail();
  position_ += static_cast<unsigned>(used);
  return true;
}

bool SignalReader::Field(int32_t& length, const unsigned char*& bytes) {
  bytes = nullptr;
  if (!Int(length)) return false;
  if (length <= 0) return true;
  if (static_cast<unsigned>(length) > remaining()) return Fail();
  bytes = data_ + position_;
  position_ += static_cast<unsigned>(length);
  return true;
}

void CopyBounded(char* field, size_t field_size, const unsigned char* bytes, int32_t length, int32_t max) {
  memset(field, 0, field_size);
  if (!bytes || length < 1 || length > max || static_cast<size_t>(length) >= field_size) return;
  memcpy(field, bytes, static_cast<size_t>(length));
}

bool SignalReader::FieldText(std::string& out, int32_t* length) {
  int32_t n = 0;
  const unsigned char* bytes = nullptr;
  if (!Field(n, bytes)) return false;
  if (bytes) {
    out.assign(reinterpret_cast<const char*>(bytes), static_cast<size_t>(n));
  } else {
    out.clear();
  }
  if (length) *length = n;
  return true;
}

void LogDropped(const char* parser) { printlogger("[ERROR] %s message too short, dropped.\n", parser); }
