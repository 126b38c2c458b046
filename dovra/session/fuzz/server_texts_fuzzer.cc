// Any bytes as the server's configuration or attribute text: the session
// must stay up and read nothing outside the text. The first byte picks the
// text, the rest is its content.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dovra/session/dovra_network_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DovraNetwork* session = new DovraNetwork;  // one worker for the whole run
  if (size < 1) return 0;
  const int type = data[0] & 1 ? 193 : 187;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  session->OnReceiveWSMessage(static_cast<VXServerMessages>(type), &text, text.size(), nullptr, 0, nullptr, 0);
  return 0;
}
