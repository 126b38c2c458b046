// The URL and HTTP text helpers read outside text (proxy answers, request
// lines, URLs, JSON-like bodies): every one must stay inside its buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "zorvik/net/http_text.h"

namespace net = ZORVIK_NET_NAMESPACE;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte sizes the outputs, the rest is the text.
  const unsigned capacity = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<char> copy(text.c_str(), text.c_str() + text.size() + 1);
  const size_t whole = copy.size() + 1;

  std::vector<char> scheme(whole), host(whole), path(whole);
  unsigned port = 0;
  net::ExtractURI(copy.data(), scheme.data(), host.data(), &port, path.data());

  std::vector<char> out(capacity + 1);
  if (net::ExtractHTTPHeaderValue(copy.data(), "Proxy-Authenticate", "nonce", out.data(), capacity) &&
      strlen(out.data()) >= capacity) {
    abort();
  }
  if (net::ExtractHTTPHeaderValue(copy.data(), "Sec-WebSocket-Accept", nullptr, out.data(), capacity) &&
      strlen(out.data()) >= capacity) {
    abort();
  }
  if (capacity && net::ExtractHTTPGetValue(copy.data(), "id", out.data(), capacity) && strlen(out.data()) >= capacity) {
    abort();
  }
  std::vector<char> value(whole);
  net::ExtractValueFromKey("key", copy.data(), value.data());
  unsigned start = 0, end = 0;
  if (net::GetHttpHeaderPath(reinterpret_cast<unsigned char*>(copy.data()), static_cast<unsigned>(text.size()), &start,
                             &end) &&
      (start > end || end > text.size())) {
    abort();
  }
  net::stristr(copy.data(), "Digest");
  if (net::EncodeURL(copy.data(), out.data(), capacity) && strlen(out.data()) >= capacity) abort();
  return 0;
}
