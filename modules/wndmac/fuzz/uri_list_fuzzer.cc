// A drop's "text/uri-list" to the dropped-file text: every kept name is an
// absolute path without "*", each followed by one "*", in the list's order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "modules/wndmac/window/path_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string list(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> paths = PathsFromUriList(list);
  std::string text = JoinDroppedPaths(paths);
  std::string expected;
  for (const std::string& p : paths) {
    if (p.empty() || p[0] != '/') abort();
    if (p.find('*') == std::string::npos) expected += p + "*";
  }
  if (text != expected) abort();
  return 0;
}
