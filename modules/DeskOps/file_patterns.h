// Splitting a dialog filter's extension patterns.
#ifndef MODULES_DESKOPS_FILE_PATTERNS_H_
#define MODULES_DESKOPS_FILE_PATTERNS_H_

#include <string>
#include <vector>

namespace deskops {

// "*.jpg;*.png" gives jpg and png: every "*" and "." goes, then the rest is
// split at ";" (empty pieces kept out).
std::vector<std::string> SplitPatterns(const std::string& patterns);

}  // namespace deskops

#endif  // MODULES_DESKOPS_FILE_PATTERNS_H_
