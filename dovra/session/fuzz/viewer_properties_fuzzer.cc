// Any bytes as the texts of a client-properties answer: each NUL-separated
// piece is one viewer's JSON text. The session must stay up, build one
// record per piece and copy nothing past a field.
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "dovra/session/dovra_network_object.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DovraNetwork* session = new DovraNetwork;  // one worker for the whole run
  std::vector<std::pair<int32_t, std::string>> answers;
  std::string piece;
  for (size_t i = 0; i <= size; ++i) {
    if (i == size || data[i] == 0) {
      answers.emplace_back(static_cast<int32_t>(answers.size() + 1), piece);
      piece.clear();
    } else {
      piece.push_back(static_cast<char>(data[i]));
    }
  }
  session->OnReceiveWSMessage(static_cast<VXServerMessages>(261), &answers, answers.size(), nullptr, 0, nullptr, 0);
  return 0;
}
