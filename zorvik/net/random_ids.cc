#include "zorvik/net/random_ids.h"

#include <openssl/rand.h>

#include <random>

namespace ZORVIK_NET_NAMESPACE {

const char* GenSTUNTransactionID() {
  thread_local unsigned char id[kStunTransactionIdSize];
  if (RAND_bytes(id, sizeof(id)) != 1) return nullptr;
  return reinterpret_cast<const char*>(id);
}

int mt_rand() {
  std::random_device device("/dev/urandom");
  std::mt19937 generator(device());
  std::uniform_int_distribution<int> draw(0, 0x7FFFFFFF);
  return draw(generator);
}

}  // namespace ZORVIK_NET_NAMESPACE
