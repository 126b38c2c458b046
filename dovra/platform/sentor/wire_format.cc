/*
 * Translates between the two message formats and their structs. An initial message is copied field
 * by field through Base64, while a sealed message is only split into pointers that lead into the
 * caller's buffer. Neither reader decrypts or authenticates; that is left to the key holder.
 */
#include "dovra/platform/sentor/wire_format.h"

#include <cstring>
#include <string>

#include "vx_utility/base64.h"
#include "vx_utility/byte_buffer.h"

namespace sentor {

namespace {

// SubjectPublicKeyInfo of an X25519 key, up to the 32 raw bytes.
constexpr uint8_t kX25519SpkiPrefix[] = {0x30, 0x2a, 0x30, 0x05, 0x06, 0x03, 0x2b, 0x65, 0x6e, 0x03, 0x21, 0x00};

}  // namespace

bool ReadInitialMessage(const char* text, size_t length, InitialMessage* out) {
  // The fields are 44 + 12 + 32 + 16 = 104 bytes, so the padded text must be (104 + 2) / 3 * 4 =
  // 140 characters.
  if (!text || !out || length != (kInitialMessageBytes + 2) / 3 * 4) return false;
  std::string bytes;
  if (!vx_utility::Base64::DecodeFromArray(text, length, vx_utility::Base64::DO_STRICT, &bytes, nullptr) ||
      bytes.size() != kInitialMessageBytes) {
    return false;
  }
  // The 12 prefix bytes and 32 raw bytes make up the 44-byte key, so another key type is refused
  // here.
  if (std::memcmp(bytes.data(), kX25519SpkiPrefix, sizeof(kX25519SpkiPrefix)) != 0) return false;
  vx_utility::ByteBufferReader reader(bytes.data(), static_cast<uint32_t>(bytes.size()));
  return reader.ReadBytes(reinterpret_cast<char*>(out->ephemeral_key), kPublicKeyDerSize) &&
         reader.ReadBytes(reinterpret_cast<char*>(out->nonce), kNonceSize) &&
         reader.ReadBytes(reinterpret_cast<char*>(out->sealed_key), kRawKeySize) &&
         reader.ReadBytes(reinterpret_cast<char*>(out->tag), kTagSize);
}

std::string WriteInitialMessage(const InitialMessage& message) {
  uint8_t bytes[kInitialMessageBytes];
  uint8_t* p = bytes;
  std::memcpy(p, message.ephemeral_key, kPublicKeyDerSize);
  p += kPublicKeyDerSize;
  std::memcpy(p, message.nonce, kNonceSize);
  p += kNonceSize;
  std::memcpy(p, message.sealed_key, kRawKeySize);
  p += kRawKeySize;
  std::memcpy(p, message.tag, kTagSize);
  std::string text;
  vx_utility::Base64::EncodeFromArray(bytes, sizeof(bytes), &text);
  return text;
}

bool ReadSealedMessage(const uint8_t* data, size_t size, SealedMessage* out) {
  // The upper bound is there because the reader takes a 32-bit size.
  if (!data || !out || size < kSealedOverhead || size > UINT32_MAX) return false;
  vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(data), static_cast<uint32_t>(size));
  if (!reader.ReadUInt32(&out->sender_id)) return false;
  // These pointers are valid only as long as data is. With 40 bytes the nonce is at 4, the body at
  // 16 with 8 bytes, and the tag at 24.
  out->header = data;
  out->nonce = data + 4;
  out->body = data + kSealedHeaderBytes;
  out->body_size = size - kSealedOverhead;
  out->tag = data + size - kTagSize;
  return true;
}

void WriteBigEndian32(uint32_t value, uint8_t out[4]) {
  vx_utility::ByteBufferWriter writer;
  writer.WriteUInt32(value);
  std::memcpy(out, writer.Data(), 4);
}

}  // namespace sentor
