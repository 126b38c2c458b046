// Field helpers of the signalling encoding: big-endian int32, bytes,
// length-prefixed strings, 64-bit values and bits.
#ifndef DOVRA_PROTOCOLS_SIGNAL_FIELDS_H_
#define DOVRA_PROTOCOLS_SIGNAL_FIELDS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

void _INT2Binary(int value, unsigned char* buffer, int& position);
void _char2Binary(const void* source, int length, unsigned char* buffer, int& position);
// Bytes consumed (4 + length), 0 for null data, -1 when short.
int Read2String(const unsigned char* data, unsigned available, std::string& out);
int64_t getLongLong(const unsigned char* data, bool big_endian);
int getBit(unsigned char byte, int n);
int getIntBit(int32_t value, int n);
void bit_ctrl_1(unsigned char& byte, int n);
void bit_ctrl_0(unsigned char& byte, int n);

// One outgoing message in a buffer of its exact size: small ones on the
// object itself, larger ones allocated without throwing.
class SignalMessage {
 public:
  explicit SignalMessage(size_t size);
  SignalMessage(const SignalMessage&) = delete;
  SignalMessage& operator=(const SignalMessage&) = delete;

  // False when the buffer could not be had.
  bool allocated() const { return buffer_ != nullptr; }
  void Int(int32_t value);
  void Byte(unsigned char value);
  // int32 length and the bytes.
  void String(const void* data, uint32_t length);
  void String(const std::string& text) { String(text.data(), static_cast<uint32_t>(text.size())); }
  void Bytes(const void* data, uint32_t length);
  // Every byte written, nothing beyond.
  bool complete() const { return buffer_ && !overrun_ && static_cast<size_t>(position_) == size_; }
  unsigned char* data() { return buffer_; }
  size_t size() const { return size_; }

 private:
  bool Room(size_t n);

  static constexpr size_t kInline = 64;
  size_t size_;
  int position_ = 0;
  bool overrun_ = false;
  unsigned char inline_[kInline];
  std::unique_ptr<unsigned char[]> heap_;
  unsigned char* buffer_;
};

#endif  // DOVRA_PROTOCOLS_SIGNAL_FIELDS_H_
