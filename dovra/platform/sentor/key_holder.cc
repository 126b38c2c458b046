/*
 * Keeps one participant's key pairs and random sending key together with what is known of the
 * others, and seals and opens messages with them. The setters fill in identities and pre-keys;
 * GenerateSendingKey then wraps the own sending key for one participant, and DecryptSendingKey
 * unwraps and stores the one a participant sent. EncryptMessage uses the own sending key, while
 * DecryptMessage picks a key by the sender id in the message. m_mutex guards this state, and
 * observers are called after it is released.
 */
#include "dovra/platform/sentor/key_holder.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "dovra/platform/sentor/wire_format.h"
#include "vx_utility/logging.h"

namespace sentor {

namespace {

constexpr char kInitialMessageInfo[] = "sentor initial message";

// Atomic because the sink may be swapped while another thread logs. It is not owned here.
std::atomic<vx_utility::LogSink*> g_sink{nullptr};

// K = HKDF(DH(a1, b1) | DH(a2, b2) | DH(a3, b3)).
bool DeriveInitialKey(EVP_PKEY* a1, EVP_PKEY* b1, EVP_PKEY* a2, EVP_PKEY* b2, EVP_PKEY* a3, EVP_PKEY* b3,
                      uint8_t out[kRawKeySize]) {
  // The three shared secrets lie side by side at offsets 0, 32 and 64. Their order goes into the
  // derived key, so both sides must pass the pairs in the same order.
  uint8_t secret[3 * kRawKeySize];
  const bool ok = Agree(a1, b1, secret) && Agree(a2, b2, secret + kRawKeySize) &&
                  Agree(a3, b3, secret + 2 * kRawKeySize) &&
                  HkdfSha256(secret, sizeof(secret), kInitialMessageInfo, out);
  // Reached on failure too, since the chain above may stop with some secrets already written.
  // Unlike a plain memset, OPENSSL_cleanse is not optimised away.
  OPENSSL_cleanse(secret, sizeof(secret));
  return ok;
}

// Ties a sealed key to its direction: sender 7 and receiver 9 give 00 00 00 07 00 00 00 09, so the
// message does not open with the ids swapped.
void InitialAad(uint32_t sender_id, uint32_t receiver_id, uint8_t aad[8]) {
  WriteBigEndian32(sender_id, aad);
  WriteBigEndian32(receiver_id, aad + 4);
}

}  // namespace

void SentorLog(const char* format, ...) {
  vx_utility::LogSink* sink = g_sink.load();
  if (!sink) return;
  char line[512];
  va_list args;
  va_start(args, format);
  // Longer lines are cut to 511 characters and a NUL.
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  sink->OnLogMessage(line, vx_utility::LS_INFO);
}

void SetSentorLogSink(vx_utility::LogSink* sink) { g_sink.store(sink); }

// A failure of either step shows only in ok(), so callers must check that before using the holder.
KeyHolder::KeyHolder() : m_preKey(GenerateX25519()) {
  m_haveSendingKey = RandomBytes(m_sendingKey.data(), m_sendingKey.size());
}

KeyHolder::~KeyHolder() {
  OPENSSL_cleanse(m_sendingKey.data(), m_sendingKey.size());
  for (auto& entry : m_participants) OPENSSL_cleanse(entry.second.sending_key.data(), kRawKeySize);
}

// Returns 0 when the sum would not fit in 32 bits. A real result is at least the 32 bytes of
// overhead, so 0 is unambiguous: 4294967263 gives 4294967295, and 4294967264 gives 0.
uint32_t KeyHolder::GetEncryptBufferSize(uint32_t in_len) {
  return in_len > UINT32_MAX - kSealedOverhead ? 0 : static_cast<uint32_t>(in_len + kSealedOverhead);
}

bool KeyHolder::EncryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out, uint32_t* out_len) {
  // A null input is allowed only for an empty message.
  if (!in_len || !out || !out_len || (!in && *in_len)) return false;
  const uint32_t needed = GetEncryptBufferSize(*in_len);
  if (needed == 0 || *out_len < needed) {
    SentorLog("EncryptMessage: output of %u bytes is too small.\n", *out_len);
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  if (!m_haveSendingKey) return false;
  // The id must be in place before SealGcm, which reads these four bytes as additional data. For a
  // 100-byte message the nonce starts at 4, the ciphertext at 16 and the tag at 116, 132 bytes in
  // all.
  WriteBigEndian32(m_myUserId, out);
  // The sending key stays the same for the holder's life, so each message needs a fresh nonce;
  // repeating one under the same key breaks GCM.
  if (!RandomBytes(out + 4, kNonceSize)) return false;
  if (!SealGcm(m_sendingKey.data(), out + 4, out, 4, in, *in_len, out + kSealedHeaderBytes,
               out + kSealedHeaderBytes + *in_len)) {
    return false;
  }
  *out_len = needed;
  return true;
}

// The own id is tested first, so the holder can open its own messages. The returned pointer leads
// into the holder's state and is good only while the lock is held.
const uint8_t* KeyHolder::SendingKeyOf(uint32_t sender_id) {
  if (sender_id == m_myUserId) return m_haveSendingKey ? m_sendingKey.data() : nullptr;
  auto it = m_participants.find(sender_id);
  if (it == m_participants.end() || !it->second.have_sending_key) return nullptr;
  return it->second.sending_key.data();
}

bool KeyHolder::DecryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out, uint32_t* out_len) {
  if (!in || !in_len || !out_len) return false;
  SealedMessage message;
  if (!ReadSealedMessage(in, *in_len, &message)) {
    SentorLog("DecryptMessage: %u bytes are too few.\n", *in_len);
    return false;
  }
  if (*out_len < message.body_size || (!out && message.body_size)) return false;
  std::lock_guard<std::mutex> lock(m_mutex);
  const uint8_t* key = SendingKeyOf(message.sender_id);
  if (!key) {
    SentorLog("DecryptMessage: no key of user %u.\n", message.sender_id);
    return false;
  }
  // The sender id chose the key and is also authenticated as the header, so a message with a
  // changed id does not open. *out_len is updated only on success.
  if (!OpenGcm(key, message.nonce, message.header, 4, message.body, message.body_size, message.tag, out)) {
    SentorLog("DecryptMessage: message of user %u does not authenticate.\n", message.sender_id);
    return false;
  }
  *out_len = static_cast<uint32_t>(message.body_size);
  return true;
}

bool KeyHolder::RegisterObserver(CKeyHolderObserver* observer) {
  uint8_t pre_key[kPublicKeyDerSize];
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!observer || !ok() || !WritePublicDer(m_preKey.get(), pre_key)) return false;
    m_observer = observer;
  }
  // Called without the lock, since std::mutex is not recursive and the observer may call back into
  // the holder.
  observer->OnPublicKeyGenerated(pre_key);
  return true;
}

bool KeyHolder::GenerateSendingKey(const uint32_t& user_id) {
  std::string text;
  CKeyHolderObserver* observer = nullptr;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = m_participants.find(user_id);
    if (!m_identityKey || it == m_participants.end() || !it->second.identity_key || !it->second.pre_key) {
      SentorLog("GenerateSendingKey: keys for user %u are missing.\n", user_id);
      return false;
    }
    // A new ephemeral key for each call, so the wrapping key differs even when the same
    // participant is served twice.
    PKey ephemeral = GenerateX25519();
    InitialMessage message;
    uint8_t key[kRawKeySize];
    uint8_t aad[8];
    InitialAad(m_myUserId, user_id, aad);
    const bool sealed =
        ephemeral && WritePublicDer(ephemeral.get(), message.ephemeral_key) &&
        DeriveInitialKey(m_identityKey.get(), it->second.pre_key.get(), ephemeral.get(), it->second.identity_key.get(),
                         ephemeral.get(), it->second.pre_key.get(), key) &&
        RandomBytes(message.nonce, kNonceSize) &&
        SealGcm(key, message.nonce, aad, sizeof(aad), m_sendingKey.data(), kRawKeySize, message.sealed_key,
                message.tag);
    OPENSSL_cleanse(key, sizeof(key));
    if (!sealed) {
      SentorLog("GenerateSendingKey: sealing for user %u failed.\n", user_id);
      return false;
    }
    text = WriteInitialMessage(message);
    // The text and the observer pointer are copied out so that the call can be made after
    // unlocking. The observer's return value does not affect the result.
    observer = m_observer;
  }
  if (observer) observer->OnInitialMessage(text.c_str(), user_id);
  return true;
}

bool KeyHolder::DecryptSendingKey(const uint32_t& sender_id, const char* text) {
  InitialMessage message;
  if (!text || !ReadInitialMessage(text, std::strlen(text), &message)) {
    SentorLog("DecryptSendingKey: initial message of user %u is malformed.\n", sender_id);
    return false;
  }
  PKey ephemeral = ReadPublicDer(message.ephemeral_key, kPublicKeyDerSize);
  std::lock_guard<std::mutex> lock(m_mutex);
  auto it = m_participants.find(sender_id);
  if (!ephemeral || !m_identityKey || it == m_participants.end() || !it->second.identity_key) {
    SentorLog("DecryptSendingKey: keys for user %u are missing.\n", sender_id);
    return false;
  }
  uint8_t key[kRawKeySize];
  uint8_t aad[8];
  uint8_t sending_key[kRawKeySize];
  // The sender comes first, as in GenerateSendingKey; here that is the other participant and this
  // holder is the receiver.
  InitialAad(sender_id, m_myUserId, aad);
  // Mirrors GenerateSendingKey pair by pair, with the private halves on this side: own pre-key
  // with their identity, own identity with the ephemeral, own pre-key with the ephemeral.
  // Diffie-Hellman gives both sides the same secrets, so the derived key matches.
  const bool opened =
      DeriveInitialKey(m_preKey.get(), it->second.identity_key.get(), m_identityKey.get(), ephemeral.get(),
                       m_preKey.get(), ephemeral.get(), key) &&
      OpenGcm(key, message.nonce, aad, sizeof(aad), message.sealed_key, kRawKeySize, message.tag, sending_key);
  OPENSSL_cleanse(key, sizeof(key));
  if (!opened) {
    SentorLog("DecryptSendingKey: initial message of user %u does not authenticate.\n", sender_id);
    return false;
  }
  // Stored only after the tag has been checked, so a bad message leaves an earlier key in place
  // and a good one replaces it.
  std::memcpy(it->second.sending_key.data(), sending_key, kRawKeySize);
  it->second.have_sending_key = true;
  OPENSSL_cleanse(sending_key, sizeof(sending_key));
  return true;
}

bool KeyHolder::SetParticipantIK(const uint32_t& user_id, const uint8_t* key) {
  PKey parsed = ReadPublicDer(key, kPublicKeyDerSize);
  if (!parsed) {
    SentorLog("SetParticipantIK: identity key of user %u is not an X25519 key.\n", user_id);
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  // Creates the entry if needed, so the identity key and the pre-key may arrive in either order.
  Participant& participant = m_participants[user_id];
  // A new identity invalidates what was received under the old one.
  if (participant.identity_key && !SamePublicKey(participant.identity_key.get(), parsed.get())) {
    participant.have_sending_key = false;
  }
  participant.identity_key = std::move(parsed);
  return true;
}

bool KeyHolder::SetParticipantPK(const uint32_t& user_id, const uint8_t* key) {
  PKey parsed = ReadPublicDer(key, kPublicKeyDerSize);
  if (!parsed) {
    SentorLog("SetParticipantPK: pre-key of user %u is not an X25519 key.\n", user_id);
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_participants[user_id].pre_key = std::move(parsed);
  return true;
}

bool KeyHolder::SetMyIK(const uint8_t* public_key, const uint8_t* private_key) {
  PKey mine = ReadPrivateDer(private_key, kPrivateKeyDerSize);
  PKey announced = ReadPublicDer(public_key, kPublicKeyDerSize);
  // Compares the public half of the private key with the announced one. With a mismatched pair,
  // others would derive secrets from an identity this holder cannot match.
  if (!mine || !announced || !SamePublicKey(mine.get(), announced.get())) {
    SentorLog("SetMyIK: the key pair is not a matching X25519 pair.\n");
    return false;
  }
  std::lock_guard<std::mutex> lock(m_mutex);
  m_identityKey = std::move(mine);
  return true;
}

bool KeyHolder::GetFingerprint(const uint8_t* key, uint32_t key_length, char* text, int* length) {
  if (!text || !length || *length < static_cast<int>(kFingerprintSize)) return false;
  PKey parsed = ReadPublicDer(key, key_length);
  return parsed && Fingerprint(parsed.get(), text);
}

void KeyHolder::SetMyUserId(const uint32_t& user_id) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_myUserId = user_id;
}

void KeyHolder::RemoveParticipants(const uint32_t* user_ids, uint32_t count) {
  if (!user_ids) return;
  std::lock_guard<std::mutex> lock(m_mutex);
  // Unknown or repeated ids are harmless, because erase by key then does nothing.
  for (uint32_t i = 0; i < count; ++i) m_participants.erase(user_ids[i]);
}

// The pair goes only to the caller; the holder keeps none of it. The lengths are updated only on
// success.
bool KeyHolder::GenerateAnonymousKey(uint8_t* public_key, uint32_t* public_length, uint8_t* private_key,
                                     uint32_t* private_length) {
  if (!public_key || !public_length || !private_key || !private_length || *public_length < kPublicKeyDerSize ||
      *private_length < kPrivateKeyDerSize) {
    return false;
  }
  PKey key = GenerateX25519();
  if (!key || !WritePublicDer(key.get(), public_key) || !WritePrivateDer(key.get(), private_key)) return false;
  *public_length = kPublicKeyDerSize;
  *private_length = kPrivateKeyDerSize;
  return true;
}

// Forgets the participants only. The own identity, pre-key and sending key stay, so EncryptMessage
// keeps working.
void KeyHolder::FlushAllKeys() {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_participants.clear();
}

}  // namespace sentor
