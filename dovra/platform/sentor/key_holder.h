// The key holder of libSentor (formats in sentor.h).
#ifndef DOVRA_PLATFORM_SENTOR_KEY_HOLDER_H_
#define DOVRA_PLATFORM_SENTOR_KEY_HOLDER_H_

#include <array>
#include <cstdint>
#include <map>
#include <mutex>

#include "dovra/platform/sentor/sentor.h"
#include "dovra/platform/sentor/x25519_crypto.h"
#include "vx_utility/logging.h"

namespace sentor {

// The own keys are single members; those of others sit in a map by user id. The pre-key and
// sending key are made in the constructor and not replaced, which lets ok() read them without the
// lock.
class KeyHolder : public CKeyHolder {
 public:
  KeyHolder();
  ~KeyHolder() override;

  // False when the pre-key or the sending key could not be made.
  bool ok() const { return m_preKey && m_haveSendingKey; }

  bool EncryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out, uint32_t* out_len) override;
  bool DecryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out, uint32_t* out_len) override;
  uint32_t GetEncryptBufferSize(uint32_t in_len) override;
  bool RegisterObserver(CKeyHolderObserver* observer) override;
  bool GenerateSendingKey(const uint32_t& user_id) override;
  bool SetParticipantIK(const uint32_t& user_id, const uint8_t* key) override;
  bool SetParticipantPK(const uint32_t& user_id, const uint8_t* key) override;
  bool SetMyIK(const uint8_t* public_key, const uint8_t* private_key) override;
  bool GetFingerprint(const uint8_t* key, uint32_t key_length, char* text, int* length) override;
  void SetMyUserId(const uint32_t& user_id) override;
  void RemoveParticipants(const uint32_t* user_ids, uint32_t count) override;
  bool DecryptSendingKey(const uint32_t& sender_id, const char* text) override;
  bool GenerateAnonymousKey(uint8_t* public_key, uint32_t* public_length, uint8_t* private_key,
                            uint32_t* private_length) override;
  void FlushAllKeys() override;

 private:
  // An entry may be half filled: either setter creates it, and the other key stays null until its
  // own setter runs.
  struct Participant {
    PKey identity_key;
    PKey pre_key;
    bool have_sending_key = false;
    // Meaningful only while have_sending_key is true.
    std::array<uint8_t, kRawKeySize> sending_key{};
  };

  // Under m_mutex: the sending key that opens a message from sender_id.
  const uint8_t* SendingKeyOf(uint32_t sender_id);

  // Not recursive, so it must be released before an observer is called.
  std::mutex m_mutex;
  // Not owned. RegisterObserver refuses null, so a registered observer must stay alive until it is
  // replaced or GenerateSendingKey is no longer called.
  CKeyHolderObserver* m_observer = nullptr;
  // Written into sealed messages and bound into initial ones, so it has to be set before either is
  // made.
  uint32_t m_myUserId = 0;
  PKey m_identityKey;
  PKey m_preKey;
  bool m_haveSendingKey = false;
  // One key for all receivers; GenerateSendingKey wraps this same key for each of them.
  std::array<uint8_t, kRawKeySize> m_sendingKey{};
  std::map<uint32_t, Participant> m_participants;
};

// Log output of the library; lines never carry key material.
void SentorLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
void SetSentorLogSink(vx_utility::LogSink* sink);

}  // namespace sentor

#endif  // DOVRA_PLATFORM_SENTOR_KEY_HOLDER_H_
