// Random identifiers and numbers of the socket library.
#ifndef ZORVIK_NET_RANDOM_IDS_H_
#define ZORVIK_NET_RANDOM_IDS_H_

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

constexpr unsigned kStunTransactionIdSize = 12;

// 12 bytes from the TLS library's CSPRNG, held per thread until that
// thread's next call; null when the generator fails.
const char* GenSTUNTransactionID();
// A uniform integer in 0 ... 0x7FFFFFFF from a generator freshly seeded by
// the system's random device.
int mt_rand();

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_RANDOM_IDS_H_
