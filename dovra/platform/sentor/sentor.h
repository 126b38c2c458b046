// libSentor: the key holder of end-to-end encrypted meetings. The meeting
// library loads it at run time and finds three entries by name; the media
// engine sees the key holder as its message converter.
//
// Keys are X25519, exchanged in DER: a public key is the 44-byte
// SubjectPublicKeyInfo, a private key the 48-byte PKCS#8 form.
//
// Every participant publishes an identity key (IK) and a pre-key (PK). To
// hand its sending key (32 random bytes, made once per key holder) to
// participant B, sender A makes an ephemeral key EK and derives
//   K = HKDF-SHA256(salt: none, info: "sentor initial message",
//                   DH(IK_A, PK_B) || DH(EK, IK_B) || DH(EK, PK_B)), 32 bytes
// and sends the initial message, Base64 (standard alphabet, padded) of
//   EK (44, DER) | nonce (12) | AES-256-GCM(K, sending key) (32) | tag (16)
// with the additional data sender id | receiver id (big-endian 32-bit each).
//
// A message sealed with the sender's sending key is
//   sender id (4, big-endian) | nonce (12, RAND_bytes) | AES-256-GCM ciphertext | tag (16)
// with the first four bytes as additional data; it is 32 bytes longer than
// the plain text.
//
// The fingerprint of a key is the lower-case hex SHA-256 of its raw 32 bytes
// (64 characters and a NUL).
#ifndef DOVRA_PLATFORM_SENTOR_SENTOR_H_
#define DOVRA_PLATFORM_SENTOR_SENTOR_H_

#include <cstdint>

#include "vxrtc/api/message_converter.h"

namespace sentor {

// The slots after the message converter's three operations and its
// destructor are fixed: the meeting library calls them by position.
class CKeyHolder : public CMessageConverter {
 public:
  class CKeyHolderObserver {
   public:
    // 44 bytes: this holder's public pre-key.
    virtual void OnPublicKeyGenerated(const uint8_t* key) = 0;
    // A NUL-terminated initial message for `user_id` to deliver.
    virtual bool OnInitialMessage(const char* text, uint32_t user_id) = 0;
    virtual ~CKeyHolderObserver() {}
  };

  ~CKeyHolder() override {}

  // Announces the pre-key to the observer before it returns.
  virtual bool RegisterObserver(CKeyHolderObserver* observer) = 0;
  // Seals this holder's sending key for the participant and hands the
  // initial message to the observer (on the calling thread).
  virtual bool GenerateSendingKey(const uint32_t& user_id) = 0;
  virtual bool SetParticipantIK(const uint32_t& user_id, const uint8_t* key) = 0;
  virtual bool SetParticipantPK(const uint32_t& user_id, const uint8_t* key) = 0;
  virtual bool SetMyIK(const uint8_t* public_key, const uint8_t* private_key) = 0;
  // *length is the capacity of text (65 or more); it is not changed.
  virtual bool GetFingerprint(const uint8_t* key, uint32_t key_length, char* text, int* length) = 0;
  virtual void SetMyUserId(const uint32_t& user_id) = 0;
  virtual void RemoveParticipants(const uint32_t* user_ids, uint32_t count) = 0;
  // Opens a participant's initial message; never calls the observer.
  virtual bool DecryptSendingKey(const uint32_t& sender_id, const char* text) = 0;
  // A fresh key pair: *public_length and *private_length are capacities on
  // entry (44 and 48 at least) and the sizes written on return.
  virtual bool GenerateAnonymousKey(uint8_t* public_key, uint32_t* public_length, uint8_t* private_key,
                                    uint32_t* private_length) = 0;
  virtual void FlushAllKeys() = 0;
};

}  // namespace sentor

extern "C" {
bool CreateSentor(sentor::CKeyHolder** out);
bool ReleaseSentor(sentor::CKeyHolder* holder);
// A vx_utility::LogSink (not owned; null removes it).
bool SentorSetLogSink(void* sink);
}

#endif  // DOVRA_PLATFORM_SENTOR_SENTOR_H_
