// The "@2x.cur" companion rule on fuzzed paths: only a trailing ".cur" (any
// case) is replaced, and the rest of the path is kept.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "modules/wndmac/platform/cursor_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string path(reinterpret_cast<const char*>(data), size);
  std::string companion = wndmac::CompanionPath(path);
  const bool trailing = size >= 4 && strncasecmp(path.c_str() + size - 4, ".cur", 4) == 0;
  if (!trailing) {
    if (!companion.empty()) abort();
    return 0;
  }
  if (companion != path.substr(0, size - 4) + "@2x.cur") abort();
  return 0;
}
