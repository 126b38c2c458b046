// The sealed-message reader and decryption: lengths are checked before use
// and nothing forged opens.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "dovra/platform/sentor/key_holder.h"
#include "dovra/platform/sentor/wire_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static sentor::KeyHolder* holder = new sentor::KeyHolder;
  sentor::SealedMessage message;
  const bool read = sentor::ReadSealedMessage(data, size, &message);
  // A message of exactly kSealedOverhead bytes must be accepted: it has an empty body.
  if (read != (size >= sentor::kSealedOverhead)) abort();
  if (read && message.body_size + sentor::kSealedOverhead != size) abort();
  // As large as the whole input, so it exceeds any body and DecryptMessage cannot refuse for lack
  // of room; the refusal has to come from the length, the key or the tag.
  std::vector<uint8_t> out(size);
  uint32_t out_size = static_cast<uint32_t>(out.size());
  const uint32_t in_size = static_cast<uint32_t>(size);
  if (holder->DecryptMessage(data, &in_size, out.data(), &out_size)) abort();
  return 0;
}
