// The shell patterns of shExpMatch: "*" any run of characters, "?" any one
// character, every other character itself; neither wildcard takes a line
// terminator, as "." of a script's regular expression takes none.
#ifndef MODULES_DESKOPS_PAC_GLOB_MATCH_H_
#define MODULES_DESKOPS_PAC_GLOB_MATCH_H_

#include <cstddef>

namespace deskops {

// Both texts in the script engine's own encoding (UTF-8 extended to code
// points beyond U+10FFFF and lone surrogates), compared code point by code
// point.
bool GlobMatch(const char* text, size_t text_size, const char* pattern, size_t pattern_size);

}  // namespace deskops

#endif  // MODULES_DESKOPS_PAC_GLOB_MATCH_H_
