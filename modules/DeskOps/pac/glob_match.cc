#include "modules/DeskOps/pac/glob_match.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace deskops {

namespace {

constexpr uint32_t kStar = 0xFFFFFFFFu;      // no code point reaches these
constexpr uint32_t kQuestion = 0xFFFFFFFEu;

std::vector<uint32_t> CodePoints(const char* text, size_t size, bool pattern) {
  std::vector<uint32_t> out;
  out.reserve(size);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  size_t i = 0;
  while (i < size) {
    unsigned char lead = p[i];
    size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : lead < 0xFC ? 5
                                                      : lead < 0xFE ? 6 : 7;
    uint32_t c = length == 1 ? lead : lead & (0x7F >> length);
    size_t j = 1;
    for (; j < length && i + j < size && (p[i + j] & 0xC0) == 0x80; ++j) c = (c << 6) | (p[i + j] & 0x3F);
    i += j;
    if (pattern && c == '*') c = kStar;
    if (pattern && c == '?') c = kQuestion;
    out.push_back(c);
  }
  return out;
}

bool LineTerminator(uint32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

// Pattern positions reachable without reading: each star may match nothing.
void Close(const std::vector<uint32_t>& pattern, std::vector<char>& states) {
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (states[i] && pattern[i] == kStar) states[i + 1] = 1;
  }
}

}  // namespace

bool GlobMatch(const char* text, size_t text_size, const char* pattern, size_t pattern_size) {
  const std::vector<uint32_t> t = CodePoints(text, text_size, false);
  const std::vector<uint32_t> p = CodePoints(pattern, pattern_size, true);
  // The set of pattern prefixes that match the text read so far.
  std::vector<char> states(p.size() + 1, 0), next(p.size() + 1, 0);
  states[0] = 1;
  Close(p, states);
  for (uint32_t c : t) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    for (size_t i = 0; i < p.size(); ++i) {
      if (!states[i]) continue;
      if (p[i] == kStar) {
        if (!LineTerminator(c)) next[i] = any = 1;
      } else if (p[i] == kQuestion ? !LineTerminator(c) : p[i] == c) {
        next[i + 1] = any = 1;
      }
    }
    if (!any) return false;
    Close(p, next);
    states.swap(next);
  }
  return states[p.size()] != 0;
}

}  // namespace deskops
