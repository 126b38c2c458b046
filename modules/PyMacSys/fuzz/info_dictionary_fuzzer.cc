// The information dictionary reader over any document: the first line is
// the key, the rest the document.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modules/PyMacSys/info_dictionary.h"
#include "modules/PyMacSys/locale_codes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t newline = input.find('\n');
  std::string key = input.substr(0, newline);
  std::string document = newline == std::string::npos ? std::string() : input.substr(newline + 1);
  macsys::InfoValue(document, key);
  macsys::WindowsLocaleCode(key);
  return 0;
}
