// Outside text through the socket library's decoders: the Base64 decoder and
// the length-prefixed string reader must stay inside their buffers whatever
// the bytes say.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zorvik/net/base64.h"
#include "zorvik/net/byte_fields.h"

namespace net = ZORVIK_NET_NAMESPACE;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the output capacity, so short outputs are reached.
  const unsigned capacity = data[0];
  const std::vector<unsigned char> input(data + 1, data + size);
  const int length = static_cast<int>(input.size());

  std::vector<unsigned char> out(capacity);
  int count = static_cast<int>(capacity);
  const bool complete = net::Base64Decode(input.data(), length, out.data(), &count);
  int measured = 0;
  net::Base64Decode(input.data(), length, nullptr, &measured);
  if (count != measured || count > length || (complete && count > static_cast<int>(capacity))) abort();

  std::vector<char> text(capacity);
  const int read = net::ReadString(const_cast<unsigned char*>(input.data()), static_cast<unsigned>(input.size()),
                                   text.data(), capacity);
  if (read > 0 && (static_cast<size_t>(read) > input.size() || strlen(text.data()) > static_cast<size_t>(read) - 4)) {
    abort();
  }
  return 0;
}
