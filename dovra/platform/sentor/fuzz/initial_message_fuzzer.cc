// The initial-message reader and the key holder behind it: any text is
// either refused or opened, never read past its end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dovra/platform/sentor/key_holder.h"
#include "dovra/platform/sentor/wire_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sentor::KeyHolder* holder = [] {
    auto* made = new sentor::KeyHolder;
    // A participant whose keys are known, so opening gets as far as the cipher.
    sentor::PKey identity = sentor::GenerateX25519();
    sentor::PKey mine = sentor::GenerateX25519();
    uint8_t identity_der[sentor::kPublicKeyDerSize];
    uint8_t mine_public[sentor::kPublicKeyDerSize];
    uint8_t mine_private[sentor::kPrivateKeyDerSize];
    sentor::WritePublicDer(identity.get(), identity_der);
    sentor::WritePublicDer(mine.get(), mine_public);
    sentor::WritePrivateDer(mine.get(), mine_private);
    made->SetMyIK(mine_public, mine_private);
    made->SetParticipantIK(7, identity_der);
    return made;
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  sentor::InitialMessage message;
  const bool read = sentor::ReadInitialMessage(text.data(), text.size(), &message);
  if (read && sentor::WriteInitialMessage(message) != text) abort();
  // Random bytes never authenticate.
  if (holder->DecryptSendingKey(7, text.c_str()) && !read) abort();
  return 0;
}
