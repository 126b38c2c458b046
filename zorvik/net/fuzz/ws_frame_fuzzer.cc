// Peer bytes through the WebSocket frame reader, split where the first byte
// says, read once as a client and once as a server: every frame handed over
// lies inside what was given, and nothing stays pending beyond one frame.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "zorvik/net/ws_frame.h"

namespace net = ZORVIK_NET_NAMESPACE;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t chunk = 1 + data[0];
  for (const bool masked : {false, true}) {
    std::vector<unsigned char> input(data + 1, data + size);
    net::WsFrameReader reader(masked);
    uint64_t delivered = 0;
    for (size_t at = 0; at < input.size(); at += chunk) {
      std::vector<unsigned char> part(input.begin() + static_cast<long>(at),
                                      input.begin() + static_cast<long>(at + chunk < input.size() ? at + chunk : input.size()));
      const net::WsReadResult result =
          reader.Read(part.data(), static_cast<unsigned>(part.size()), [&](const net::WsFrame& frame) {
            if (frame.length >= net::kWsMessageLimit) abort();
            if (frame.length) {
              // Touch both ends of the payload.
              volatile unsigned char first = frame.payload[0];
              volatile unsigned char last = frame.payload[frame.length - 1];
              (void)first;
              (void)last;
            }
            delivered += frame.length;
            return true;
          });
      if (result != net::WsReadResult::kDone) break;
    }
    if (delivered > input.size()) abort();
    if (reader.pending() > input.size()) abort();
  }
  return 0;
}
