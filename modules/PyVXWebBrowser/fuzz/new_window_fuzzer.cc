// The new-window address check over any address and any sign-in list: the
// first line is the address, the following lines the list.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "modules/PyVXWebBrowser/new_window_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  std::string address, line;
  std::getline(in, address);
  std::vector<std::string> pages;
  while (std::getline(in, line)) pages.push_back(line);
  webbrowser::ClassifyNewWindow(address, pages);
  return 0;
}
