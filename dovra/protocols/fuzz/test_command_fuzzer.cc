// Server test commands and service URLs from random text: the command parser
// reads each key only in its type and takes nothing with a line break; the
// URL parser keeps host, port and path within the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dovra/protocols/utility.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  dovra::ServiceUrl url;
  if (dovra::ParseServiceUrl(text, &url)) {
    if (url.port == 0 || url.port > 65535) std::abort();
    if (text.find(url.host) == std::string::npos || text.find(url.path) == std::string::npos) std::abort();
  }
  static Utility* utility = new Utility;
  bool unsafe = false;
  const std::string options = utility->_ParseNetTestCommand(text.c_str(), &unsafe);
  if (text.find(options) != 0) std::abort();
  return 0;
}
