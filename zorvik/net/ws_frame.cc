#include "zorvik/net/ws_frame.h"

#include <algorithm>
#include <cstring>

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr unsigned kPendingMinimum = 32768;
constexpr unsigned kPendingSlack = 1024;

}  // namespace

bool AppendWsFrame(vx_utility::ByteBufferWriter* out, unsigned char first_byte, const unsigned char* payload,
                   unsigned size, const unsigned char* mask) {
  const unsigned char mask_bit = mask ? 0x80 : 0x00;
  out->WriteUInt8(first_byte);
  if (size <= 125) {
    out->WriteUInt8(static_cast<uint8_t>(mask_bit | size));
  } else if (size <= 0xFFFF) {
    out->WriteUInt8(mask_bit | 126);
    out->WriteUInt16(static_cast<uint16_t>(size));
  } else {
    out->WriteUInt8(mask_bit | 127);
    out->WriteUInt64(size);
  }
  if (mask) out->WriteBytes(reinterpret_cast<const char*>(mask), 4);
  char* body = out->ReserveWriteBuffer(size);
  if (!body && size) return false;
  for (unsigned i = 0; i < size; ++i) {
    body[i] = static_cast<char>(mask ? payload[i] ^ mask[i % 4] : payload[i]);
  }
  return true;
}

WsReadResult WsFrameReader::Read(unsigned char* data, unsigned size,
                                 const std::function<bool(const WsFrame&)>& on_frame) {
  unsigned used = 0;
  WsReadResult result;
  if (pending_.empty()) {
    result = Parse(data, size, &used, on_frame);
    if (result == WsReadResult::kDone && used < size) {
      pending_.reserve(kPendingMinimum > size - used + kPendingSlack ? kPendingMinimum : size - used + kPendingSlack);
      pending_.assign(data + used, data + size);
    }
  } else {
    // Grown geometrically: a large message arriving in many reads is then
    // copied a bounded number of times, not once per read.
    const size_t needed = pending_.size() + size;
    if (pending_.capacity() < needed) pending_.reserve(std::max(needed + kPendingSlack, 2 * pending_.capacity()));
    pending_.insert(pending_.end(), data, data + size);
    result = Parse(pending_.data(), static_cast<unsigned>(pending_.size()), &used, on_frame);
    if (result == WsReadResult::kDone) pending_.erase(pending_.begin(), pending_.begin() + used);
  }
  if (result != WsReadResult::kDone) pending_.clear();
  return result;
}

WsReadResult WsFrameReader::Parse(unsigned char* data, unsigned size, unsigned* used,
                                  const std::function<bool(const WsFrame&)>& on_frame) {
  unsigned at = 0;
  while (size - at >= 2) {
    vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(data + at), size - at);
    uint8_t first = 0, second = 0;
    reader.ReadUInt8(&first);
    reader.ReadUInt8(&second);
    const unsigned opcode = first & 0x0Fu;
    const bool control = opcode >= 8;
    if ((first & 0x70) != 0 || (control && ((first & 0x80) == 0 || (second & 0x7F) > kWsControlLimit))) {
      refused_header_ = static_cast<unsigned>(first) << 8 | second;
      return WsReadResult::kProtocolError;
    }
    const bool masked = (second & 0x80) != 0;
    if (masked != expect_masked_) {
      refused_mask_bit_ = masked ? 1 : 0;
      return WsReadResult::kWrongMask;
    }
    uint64_t length = second & 0x7F;
    bool complete = true;
    if (length == 126) {
      uint16_t value = 0;
      complete = reader.ReadUInt16(&value);
      length = value;
    } else if (length == 127) {
      complete = reader.ReadUInt64(&length);
      if (complete && length >= kWsMessageLimit) {
        refused_length_ = length;
        return WsReadResult::kTooLong;
      }
    }
    unsigned char mask[4] = {0, 0, 0, 0};
    if (complete && masked) complete = reader.ReadBytes(reinterpret_cast<char*>(mask), 4);
    if (!complete || reader.Length() < length) break;
    const unsigned header = reader.position;
    unsigned char* payload = data + at + header;
    if (masked) {
      for (uint64_t i = 0; i < length; ++i) payload[i] ^= mask[i % 4];
    }
    at += header + static_cast<unsigned>(length);
    const WsFrame frame{(first & 0x80) != 0, opcode, masked, payload, static_cast<unsigned>(length)};
    if (!on_frame(frame)) {
      *used = at;
      return WsReadResult::kStopped;
    }
  }
  *used = at;
  return WsReadResult::kDone;
}

}  // namespace ZORVIK_NET_NAMESPACE
