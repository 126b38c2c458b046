/*
 * Converts between the channel's byte messages and UserMessage. A message starts with a 16-bit
 * version and a 16-bit kind, and the kind decides how the rest is read. Laser-pen and whiteboard
 * messages are built in one go, while a stroke takes two steps: EncodeHandwritingHeader sizes the
 * whole message, then SetHandwritingPoint writes each point into its place.
 */
#include "modules/VXMShell/shell/user_message.h"

#include <cstring>

#include "vx_utility/byte_buffer.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the floats of a user message are the host's own");

namespace vxm {

namespace {

using vx_utility::ByteBuffer;
using vx_utility::ByteBufferReader;
using vx_utility::ByteBufferWriter;

constexpr size_t kPointSize = 8;
// Version, kind, |value_a| and |value_b| take 2 bytes each, |value_c| and the count 4 each: 8 + 8
// = 16.
constexpr size_t kStrokeHeaderSize = 16;

bool ReadFloat(ByteBufferReader* reader, float* value) {
  reader->order = ByteBuffer::HOST_ORDER;
  uint32_t bits = 0;
  bool ok = reader->ReadUInt32(&bits);
  // Put back even after a failed read, so that integers read later are big-endian again.
  reader->order = ByteBuffer::NETWORK_ORDER;
  if (ok) memcpy(value, &bits, sizeof(bits));
  return ok;
}

void WriteFloat(ByteBufferWriter* writer, float value) {
  uint32_t bits = 0;
  // The bits are copied, not converted: 1.0f is 0x3F800000 and goes out as 00 00 80 3F.
  memcpy(&bits, &value, sizeof(bits));
  writer->order = ByteBuffer::HOST_ORDER;
  writer->WriteUInt32(bits);
  writer->order = ByteBuffer::NETWORK_ORDER;
}

std::string Bytes(const ByteBufferWriter& writer) { return std::string(writer.Data(), writer.Length()); }

}  // namespace

bool DecodeUserMessage(const void* data, size_t length, UserMessage* message) {
  // The channel carries 32-bit lengths; anything beyond is not a message.
  if (!data || length > UINT32_MAX) return false;
  ByteBufferReader reader(static_cast<const char*>(data), static_cast<uint32_t>(length));
  uint16_t version = 0;
  if (!reader.ReadUInt16(&version) || !reader.ReadUInt16(&message->kind)) return false;
  if (version > 2) return false;
  switch (message->kind) {
    case kLaserPenPosition:
      return ReadFloat(&reader, &message->x) && ReadFloat(&reader, &message->y);
    case kWhiteboardCommand:
      return reader.ReadUInt16(&message->command);
    case kHandwriting: {
      uint32_t count = 0;
      if (!reader.ReadUInt16(&message->value_a) || !reader.ReadUInt16(&message->value_b) ||
          !reader.ReadUInt32(&message->value_c) || !reader.ReadUInt32(&count)) {
        return false;
      }
      // In 64 bits: a count near 2^32 must not wrap past the length.
      if (kStrokeHeaderSize + kPointSize * static_cast<uint64_t>(count) > length) return false;
      // The check above bounds this allocation by the bytes received: a count of 3 needs 16 + 24 =
      // 40 bytes, so a 39-byte message has been dropped by now.
      message->points.resize(count);
      for (auto& point : message->points) {
        if (!ReadFloat(&reader, &point.first) || !ReadFloat(&reader, &point.second)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

std::string EncodeLaserPenPosition(float x, float y) {
  ByteBufferWriter writer;
  writer.WriteUInt16(1);
  writer.WriteUInt16(kLaserPenPosition);
  WriteFloat(&writer, x);
  WriteFloat(&writer, y);
  return Bytes(writer);
}

std::string EncodeWhiteboardCommand(uint16_t command) {
  ByteBufferWriter writer;
  writer.WriteUInt16(2);
  writer.WriteUInt16(kWhiteboardCommand);
  writer.WriteUInt16(command);
  return Bytes(writer);
}

std::string EncodeHandwritingHeader(uint16_t value_a, uint16_t value_b, uint32_t value_c, uint32_t count) {
  ByteBufferWriter writer;
  writer.WriteUInt16(2);
  writer.WriteUInt16(kHandwriting);
  writer.WriteUInt16(value_a);
  writer.WriteUInt16(value_b);
  writer.WriteUInt32(value_c);
  writer.WriteUInt32(count);
  std::string message = Bytes(writer);
  // The room for the points is zero-filled; 2 points make a message of 16 + 16 = 32 bytes.
  message.resize(kStrokeHeaderSize + kPointSize * static_cast<size_t>(count));
  return message;
}

void SetHandwritingPoint(std::string* message, uint32_t index, float x, float y) {
  ByteBufferWriter writer;
  WriteFloat(&writer, x);
  WriteFloat(&writer, y);
  // |index| must be below the count given to EncodeHandwritingHeader; point 1 starts at byte 16 +
  // 8 = 24.
  memcpy(&(*message)[kStrokeHeaderSize + kPointSize * index], writer.Data(), kPointSize);
}

}  // namespace vxm
