// Any bytes as one received message: the receive side must read only
// inside it, whatever its type and fields.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dovra/protocols/tests/receive_test_support.h"

namespace {
void Ignore(int, void*, unsigned, void*, unsigned, void*, unsigned) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  receive_test::Client client;
  client.handler.SetWSMessageCallback(&Ignore);
  client.Deliver(std::vector<unsigned char>(data, data + size), size);
  client.link.Take();
  return 0;
}
