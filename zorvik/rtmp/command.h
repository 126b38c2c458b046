// Builds an AMF0 command message in its own buffer, with room for the
// chunk header before the body, and sends it.
#ifndef ZORVIK_RTMP_COMMAND_H_
#define ZORVIK_RTMP_COMMAND_H_

#include <cstddef>
#include <vector>

#include "zorvik/rtmp/rtmp.h"

namespace zorvik::rtmp {

class Command {
 public:
  // `capacity` counts the header room; a value that does not fit makes
  // the command fail to send.
  explicit Command(size_t capacity = 1024);
  // Method name, transaction id and null.
  Command(const char* method, double txn, size_t capacity = 1024);

  Command& Str(const AmfString& value);
  Command& Num(double value);
  Command& Bool(int value);
  Command& Null();
  Command& Raw(const void* bytes, size_t len);
  Command& NamedStr(const char* name, const AmfString& value);
  Command& NamedNum(const char* name, double value);
  Command& NamedBool(const char* name, int value);
  Command& Prop(AmfProperty* prop);
  Command& ObjectEnd();

  bool ok() const { return ok_; }
  // Chunk stream 3, header type 1, timestamp 0, message stream 0 unless set.
  Command& Channel(int channel) { channel_ = channel; return *this; }
  Command& HeaderType(int type) { header_type_ = type; return *this; }
  Command& StreamId(int id) { stream_id_ = id; return *this; }
  Command& Timestamp(uint32_t ts) { timestamp_ = ts; return *this; }
  Command& PacketType(int type) { packet_type_ = type; return *this; }
  int Send(RTMP* r, int queue);

 private:
  Command& Put(char* next);

  std::vector<char> buf_;
  char* at_;
  char* end_;
  bool ok_ = true;
  int channel_ = 3;
  int header_type_ = RTMP_PACKET_SIZE_MEDIUM;
  int stream_id_ = 0;
  uint32_t timestamp_ = 0;
  int packet_type_ = RTMP_PACKET_TYPE_INVOKE;
};

}  // namespace zorvik::rtmp

#endif  // ZORVIK_RTMP_COMMAND_H_
