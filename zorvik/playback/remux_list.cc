#include "zorvik/playback/remux_list.h"

#include <cstring>

namespace zorvik {

bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || c == 0) return false;
  }
  return true;
}

bool ParseRemuxList(const char* data, size_t size, std::vector<std::string>* names, std::string* bad) {
  names->clear();
  bad->clear();
  size_t at = 0;
  while (at < size) {
    const void* found = memchr(data + at, '\n', size - at);
    size_t end = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
    size_t lineLength = (found ? end + 1 : end) - at;
    std::string name(data + at, end - at);
    if (found && !name.empty() && name.back() == '\r') name.pop_back();
    if (lineLength > kRemuxListLineMax) {
      *bad = name.substr(0, 64);
      return false;
    }
    if (!IsPlainFileName(name)) {
      *bad = name;
      return false;
    }
    names->push_back(std::move(name));
    at = found ? end + 1 : size;
  }
  return true;
}

}  // namespace zorvik
