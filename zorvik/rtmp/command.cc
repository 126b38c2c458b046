// AMF0 command messages built in one buffer with header room.
#include "zorvik/rtmp/command.h"

#include <cstring>

namespace zorvik::rtmp {

Command::Command(size_t capacity) : buf_(capacity) {
  at_ = buf_.data() + RTMP_MAX_HEADER_SIZE;
  end_ = buf_.data() + buf_.size();
  ok_ = capacity > RTMP_MAX_HEADER_SIZE;
}

Command::Command(const char* method, double txn, size_t capacity) : Command(capacity) {
  Str(AmfString{const_cast<char*>(method), static_cast<int>(strlen(method))});
  Num(txn);
  Null();
}

Command& Command::Put(char* next) {
  if (!next) ok_ = false;
  else at_ = next;
  return *this;
}

Command& Command::Str(const AmfString& value) {
  return ok_ ? Put(AMF_EncodeString(at_, end_, &value)) : *this;
}

Command& Command::Num(double value) { return ok_ ? Put(AMF_EncodeNumber(at_, end_, value)) : *this; }

Command& Command::Bool(int value) { return ok_ ? Put(AMF_EncodeBoolean(at_, end_, value)) : *this; }

Command& Command::Null() {
  const char null_marker = AMF_NULL;
  return Raw(&null_marker, 1);
}

Command& Command::Raw(const void* bytes, size_t len) {
  if (!ok_) return *this;
  if (static_cast<size_t>(end_ - at_) < len) {
    ok_ = false;
    return *this;
  }
  memcpy(at_, bytes, len);
  at_ += len;
  return *this;
}

Command& Command::NamedStr(const char* name, const AmfString& value) {
  AmfString n{const_cast<char*>(name), static_cast<int>(strlen(name))};
  return ok_ ? Put(AMF_EncodeNamedString(at_, end_, &n, &value)) : *this;
}

Command& Command::NamedNum(const char* name, double value) {
  AmfString n{const_cast<char*>(name), static_cast<int>(strlen(name))};
  return ok_ ? Put(AMF_EncodeNamedNumber(at_, end_, &n, value)) : *this;
}

Command& Command::NamedBool(const char* name, int value) {
  AmfString n{const_cast<char*>(name), static_cast<int>(strlen(name))};
  return ok_ ? Put(AMF_EncodeNamedBoolean(at_, end_, &n, value)) : *this;
}

Command& Command::Prop(AmfProperty* prop) { return ok_ ? Put(AMFProp_Encode(prop, at_, end_)) : *this; }

Command& Command::ObjectEnd() {
  static const char kEnd[3] = {0, 0, AMF_OBJECT_END};
  return Raw(kEnd, sizeof kEnd);
}

int Command::Send(RTMP* r, int queue) {
  if (!ok_) return 0;
  RTMPPacket packet = {};
  packet.m_nChannel = channel_;
  packet.m_headerType = static_cast<uint8_t>(header_type_);
  packet.m_packetType = static_cast<uint8_t>(packet_type_);
  packet.m_nTimeStamp = timestamp_;
  packet.m_nInfoField2 = stream_id_;
  packet.m_body = buf_.data() + RTMP_MAX_HEADER_SIZE;
  packet.m_nBodySize = static_cast<uint32_t>(at_ - packet.m_body);
  return RTMP_SendPacket(r, &packet, queue);
}

}  // namespace zorvik::rtmp
