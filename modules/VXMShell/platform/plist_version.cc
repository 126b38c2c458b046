/*
 * Reads a string value out of property list text by plain searching, and compares dotted version
 * numbers. The file variant loads the text up to a size cap and passes it to the text variant. The
 * comparison splits both versions at the dots and compares the parts as integers.
 */
#include "modules/VXMShell/platform/plist_version.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vxm {
namespace {

constexpr size_t kMaxPlistBytes = 1 << 20;

// Empty parts are kept: "1..2" gives "1", "" and "2", and an empty version gives one empty part.
std::vector<std::string> Components(const std::string& version) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t dot = version.find('.', start);
    parts.push_back(version.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) return parts;
    start = dot + 1;
  }
}

// The component's leading integer, 0 when it has none; large values saturate.
long long IntegerValue(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
  bool negative = false;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) negative = text[at++] == '-';
  long long value = 0;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    // Digits after the eighteenth significant one are skipped, which keeps the value within long
    // long.
    if (value < 100000000000000000LL) value = value * 10 + (text[at] - '0');
  }
  return negative ? -value : value;
}

// Skips blanks from |at|.
size_t SkipSpace(const std::string& text, size_t at) {
  while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
  return at;
}

}  // namespace

bool PlistStringValue(const std::string& text, const char* key, std::string* value) {
  const std::string wanted = std::string("<key>") + key + "</key>";
  // Nesting is not tracked: the first matching key with a string value wins, at whatever depth. A
  // key followed by another type is passed over.
  for (size_t at = text.find(wanted); at != std::string::npos; at = text.find(wanted, at + 1)) {
    size_t next = SkipSpace(text, at + wanted.size());
    static const char kOpen[] = "<string>";
    if (text.compare(next, sizeof(kOpen) - 1, kOpen) != 0) continue;
    next += sizeof(kOpen) - 1;
    const size_t close = text.find("</string>", next);
    // On failure |value| is left untouched.
    if (close == std::string::npos) return false;
    *value = text.substr(next, close - next);
    return true;
  }
  return false;
}

bool PlistFileStringValue(const std::string& path, const char* key, std::string* value) {
  FILE* file = fopen(path.c_str(), "rbe");
  if (!file) return false;
  std::string text;
  char buffer[4096];
  size_t got = 0;
  while (text.size() < kMaxPlistBytes && (got = fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, got);
  fclose(file);
  return PlistStringValue(text, key, value);
}

// Numeric, not textual: 1.10 is newer than 1.9. Only shared positions count, so 1.2.1 is not newer
// than 1.2, and equal versions give false.
bool IsNewerVersion(const std::string& installed, const std::string& candidate) {
  const std::vector<std::string> old_parts = Components(installed);
  const std::vector<std::string> new_parts = Components(candidate);
  for (size_t i = 0; i < old_parts.size() && i < new_parts.size(); ++i) {
    const long long old_value = IntegerValue(old_parts[i]);
    const long long new_value = IntegerValue(new_parts[i]);
    // A lower component is an older copy, not a reason to look further.
    if (new_value != old_value) return new_value > old_value;
  }
  return false;
}

}  // namespace vxm
