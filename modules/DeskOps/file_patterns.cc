#include "modules/DeskOps/file_patterns.h"

namespace deskops {

std::vector<std::string> SplitPatterns(const std::string& patterns) {
  std::string kept;
  for (char c : patterns) {
    if (c != '*' && c != '.') kept += c;
  }
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= kept.size()) {
    size_t end = kept.find(';', start);
    if (end == std::string::npos) end = kept.size();
    if (end > start) out.push_back(kept.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace deskops
