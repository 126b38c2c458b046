// Bounded reader of one received signalling message: every field is read
// through the checked readers and never past the message's end. A failed
// read sticks, so a parser can read a whole layout and check once.
#ifndef DOVRA_PROTOCOLS_SIGNAL_READER_H_
#define DOVRA_PROTOCOLS_SIGNAL_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>

class SignalReader {
 public:
  // Reading starts after the type.
  SignalReader(const unsigned char* data, unsigned size, unsigned offset = 4);

  bool Int(int32_t& out);
  bool Byte(unsigned char& out);
  bool Long(uint64_t& out);
  // A text of the bounded parsers: its length, taken as unsigned, must fit.
  bool Text(std::string& out);
  // A length-prefixed field of the fixed layouts: a length of 0 or less
  // takes only its 4 bytes and yields no bytes.
  bool Field(int32_t& length, const unsigned char*& bytes);
  // The same field as a string, with its length as received.
  bool FieldText(std::string& out, int32_t* length = nullptr);

  bool ok() const { return ok_; }
  bool at_end() const { return ok_ && position_ == size_; }
  unsigned remaining() const { return size_ - position_; }

 private:
  bool Fail() { return ok_ = false; }

  const unsigned char* data_;
  unsigned size_;
  unsigned position_;
  bool ok_;
};

// Copies a text into a fixed field when its length is 1..`max`; else the
// field is left empty.
void CopyBounded(char* field, size_t field_size, const unsigned char* bytes, int32_t length, int32_t max);

// The log line of a fixed-layout message that ends inside a field.
void LogDropped(const char* parser);

#endif  // DOVRA_PROTOCOLS_SIGNAL_READER_H_
