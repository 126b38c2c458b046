// Byte layouts of the initial message and of a sealed message (sentor.h).
// The readers take outside input: they check every length and never read
// past what they were given.
#ifndef DOVRA_PLATFORM_SENTOR_WIRE_FORMAT_H_
#define DOVRA_PLATFORM_SENTOR_WIRE_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "dovra/platform/sentor/x25519_crypto.h"

namespace sentor {

struct InitialMessage {
  uint8_t ephemeral_key[kPublicKeyDerSize];
  uint8_t nonce[kNonceSize];
  uint8_t sealed_key[kRawKeySize];
  uint8_t tag[kTagSize];
};

constexpr size_t kInitialMessageBytes = kPublicKeyDerSize + kNonceSize + kRawKeySize + kTagSize;
constexpr size_t kSealedHeaderBytes = 4 + kNonceSize;
constexpr size_t kSealedOverhead = kSealedHeaderBytes + kTagSize;

// Strict Base64 of exactly kInitialMessageBytes bytes whose key field is an
// X25519 public key in DER.
bool ReadInitialMessage(const char* text, size_t length, InitialMessage* out);
std::string WriteInitialMessage(const InitialMessage& message);

// Views into a sealed message; valid while its bytes are.
struct SealedMessage {
  uint32_t sender_id;
  const uint8_t* header;  // the additional data: the sender id bytes
  const uint8_t* nonce;
  const uint8_t* body;
  size_t body_size;
  const uint8_t* tag;
};

bool ReadSealedMessage(const uint8_t* data, size_t size, SealedMessage* out);
void WriteBigEndian32(uint32_t value, uint8_t out[4]);

}  // namespace sentor

#endif  // DOVRA_PLATFORM_SENTOR_WIRE_FORMAT_H_
