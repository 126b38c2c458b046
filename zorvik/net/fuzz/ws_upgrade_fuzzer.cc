// Peer bytes through the upgrade-header readers: the header collector in
// chunks, then the server's reader of a request and the client's reader of
// an answer. Nothing reads past the collected text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "zorvik/net/ws_handshake.h"

namespace net = ZORVIK_NET_NAMESPACE;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0] % 64;
  net::WsHeaderCollector collector;
  size_t at = 1;
  while (at < size) {
    const size_t n = size - at < chunk ? size - at : chunk;
    unsigned used = 0;
    bool first = false;
    const net::WsHeaderCollector::Result result = collector.Add(data + at, static_cast<unsigned>(n), &used, &first);
    if (result == net::WsHeaderCollector::kTooBig) return 0;
    if (result == net::WsHeaderCollector::kComplete) {
      if (used > n) abort();
      break;
    }
    at += n;
  }
  if (collector.length() >= net::kWsHeaderBufferSize) abort();
  // The readers also see headers that never ended.
  std::string key, accept;
  if (net::ReadWsUpgradeRequest(collector.text(), &key) == net::WsUpgradeRequest::kAccepted) {
    char value[net::kWsAcceptSize];
    net::WsAcceptValue(key.c_str(), value);
  }
  net::ReadWsUpgradeAnswer(collector.text(), &accept);
  if (key.size() > collector.length() || accept.size() > collector.length()) abort();
  return 0;
}
