// The driver version reader on fuzzed property lists: the value found, and
// the comparison of two fuzzed version texts.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/VXMShell/platform/plist_version.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string version;
  if (vxm::PlistStringValue(text, "CFBundleShortVersionString", &version)) {
    vxm::IsNewerVersion(version, text.substr(0, 64));
    vxm::IsNewerVersion(text.substr(0, 64), version);
  }
  return 0;
}
