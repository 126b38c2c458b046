#include "vxrtc/network/sctp/sctp_packet.h"

#include <cstring>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/logging.h"
#include "vxrtc/network/log_text.h"
#include "vxrtc/network/sctp/crc32c.h"
#include "vxrtc/network/sctp/sctp_receiver.h"

namespace vxrtc {
namespace {

constexpr uint8_t kFlagEnd = 0x01;
constexpr uint8_t kFlagBegin = 0x02;
constexpr uint32_t kChecksumOffset = 8;
constexpr uint32_t kMaxLoggedText = 98;

uint32_t Padded(uint32_t n) { return (n + 3) & ~3u; }

uint16_t ReadUInt16At(const uint8_t* data, uint32_t offset) {
    uint16_t value = 0;
    vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(data) + offset, 2);
    reader.ReadUInt16(&value);
    return value;
}

uint32_t ReadUInt32At(const uint8_t* data, uint32_t offset) {
    uint32_t value = 0;
    vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(data) + offset, 4);
    reader.ReadUInt32(&value);
    return value;
}

void DecodeSCTP_Data(const uint8_t* chunk, uint32_t chunk_size, int line, SctpReceiver* receiver) {
    if (chunk_size < kSctpDataChunkHeaderSize) {
        VX_LOG(LS_WARNING) << "invalid SCTP data chunk, size = " << chunk_size;
        return;
    }
    const uint8_t flags = chunk[1];
    // Fragments are never reassembled: only a chunk that both begins and
    // ends a message is one.
    if ((flags & (kFlagBegin | kFlagEnd)) != (kFlagBegin | kFlagEnd)) {
        VX_LOG(LS_WARNING) << "Warning got fragement SCTP data! BE=" << ((flags & kFlagBegin) ? 1 : 0)
                           << ((flags & kFlagEnd) ? 1 : 0);
        return;
    }
    const uint32_t ppid = ReadUInt32At(chunk, 12);
    const uint8_t* user_data = chunk + kSctpDataChunkHeaderSize;
    const uint32_t user_size = chunk_size - kSctpDataChunkHeaderSize;
    if (ppid == kSctpPpidBinary) {
        if (receiver) receiver->OnSctpData(user_data, user_size, line);
    } else if (ppid == kSctpPpidText) {
        const uint32_t n = user_size < kMaxLoggedText ? user_size : kMaxLoggedText;
        const auto* text = reinterpret_cast<const char*>(user_data);
        VX_LOG(LS_INFO) << "SCTP string " << EscapeLogText(text, strnlen(text, n));
    } else {
        VX_LOG(LS_WARNING) << "unknown SCTP data chunk ppid: " << ppid;
    }
}

}  // namespace

bool EncodeSctpDataMessage(const uint8_t* message, uint32_t size, uint32_t tsn, vx_utility::RawBuffer& packet) {
    if (message == nullptr) {
        VX_LOG(LS_WARNING) << "EncodeSCTPMsg get null data";
        return false;
    }
    if (size > kMaxSctpMessageSize) {
        VX_LOG(LS_WARNING) << "Warning! EncodeSCTPMsg size exceed limitation " << size;
        return false;
    }
    if (size < kMinSctpMessageSize) {
        VX_LOG(LS_WARNING) << "EncodeSCTPMsg size too small " << size;
        return false;
    }
    vx_utility::ByteBufferWriter writer;
    writer.WriteUInt16(kSctpPort);
    writer.WriteUInt16(kSctpPort);
    // Verification tag: the message's first field after its id, byte-reversed.
    for (int i = 7; i >= 4; --i) writer.WriteUInt8(message[i]);
    writer.WriteUInt32(0);  // checksum, set below
    writer.WriteUInt8(kSctpChunkData);
    writer.WriteUInt8(kFlagBegin | kFlagEnd);
    writer.WriteUInt16(static_cast<uint16_t>(size + kSctpDataChunkHeaderSize));
    writer.WriteUInt32(tsn);
    writer.WriteUInt16(0);  // stream identifier
    writer.WriteUInt16(0);  // stream sequence number
    writer.WriteUInt32(kSctpPpidBinary);
    writer.WriteBytes(reinterpret_cast<const char*>(message), size);
    const uint32_t padded = Padded(kSctpCommonHeaderSize + kSctpDataChunkHeaderSize + size);
    while (writer.Length() < padded) writer.WriteUInt8(0);
    packet.SetData(reinterpret_cast<const uint8_t*>(writer.Data()), writer.Length());
    const uint32_t crc = GenCRC32C(packet.data, packet.size);
    // RFC 4960 Appendix B: the CRC goes on the wire least significant byte first.
    for (int i = 0; i < 4; ++i) packet.data[kChecksumOffset + i] = static_cast<uint8_t>(crc >> (8 * i));
    return true;
}

void BuildCookieAck(uint8_t (&out)[kCookieAckSize]) {
    std::memset(out, 0, sizeof out);
    out[0] = kDataChannelMarker;
    out[1 + kSctpCommonHeaderSize] = kSctpChunkCookieAck;
}

bool Encrypt(uint8_t* buffer, uint32_t& size, uint32_t capacity) {
    if (buffer == nullptr || capacity < size + 1) {
        VX_LOGF(LS_ERROR, "warning - SSLEncrypt cannot afford %d vs %d\n", static_cast<int>(size),
                static_cast<int>(capacity));
        return false;
    }
    std::memmove(buffer + 1, buffer, size);
    buffer[0] = kDataChannelMarker;
    size += 1;
    return true;
}

bool Decrypt(uint8_t* buffer, uint32_t& size, uint32_t /*capacity*/) {
    if (buffer == nullptr) return false;
    if (size == 0) return true;
    std::memmove(buffer, buffer + 1, size - 1);
    size -= 1;
    return true;
}

bool IsDTLSPacket(const uint8_t* data, uint32_t size) {
    return data != nullptr && size >= 13 && data[0] >= 20 && data[0] <= 63;
}

bool DecodeSCTP(const uint8_t* packet, uint32_t size, int line, SctpReceiver* receiver) {
    if (packet == nullptr) {
        VX_LOG(LS_WARNING) << "DecodeSCTP get null pData";
        return false;
    }
    if (size <= kSctpCommonHeaderSize) {
        VX_LOG(LS_WARNING) << "DecodeSCTP packet too short, size = " << size;
        return false;
    }
    const uint8_t first_type = packet[kSctpCommonHeaderSize];
    if (first_type == kSctpChunkSack) return true;
    if (first_type != kSctpChunkData) {
        VX_LOG(LS_WARNING) << "SCTP got unexpected chunk, pData[12]: " << static_cast<char>(first_type);
        return false;
    }
    if (size < 17) return true;
    uint32_t offset = kSctpCommonHeaderSize;
    uint8_t type = first_type;
    uint32_t length = ReadUInt16At(packet, offset + 2);
    while (true) {
        if (length == 0 || length > size - offset) {
            VX_LOG(LS_WARNING) << "SCTP got unexpected chunk " << static_cast<int>(type) << "length code: " << length;
            return true;
        }
        if (type == kSctpChunkData) DecodeSCTP_Data(packet + offset, length, line, receiver);
        offset += Padded(length);
        if (offset + 4 >= size) return true;
        type = packet[offset] & 0x3F;
        length = ReadUInt16At(packet, offset + 2);
    }
}

}  // namespace vxrtc
