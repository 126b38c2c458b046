// The cursor table's names and the rules of cursor files, without the
// toolkit.
#ifndef MODULES_WNDMAC_PLATFORM_CURSOR_NAMES_H_
#define MODULES_WNDMAC_PLATFORM_CURSOR_NAMES_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wndmac {

// The built-in names of a fresh table and their toolkit names.
struct CursorName {
  const char* name;
  const char* css;
};
const std::vector<CursorName>& BuiltinCursors();
// The platform's class accessors ("arrowCursor", ...) we answer, by name; a
// fixed table, so a text from Python never selects code. Null: none.
const char* AccessorCursor(const std::string& accessor);

// The "@2x.cur" companion of a path ending in ".cur" (any case); empty for
// any other path.
std::string CompanionPath(const std::string& path);
// The hot spot from the first entry of a cursor file's header: (0, 0) for a
// short header or a type other than 2. Values are signed 16-bit.
void HotSpotFromHeader(const uint8_t* data, size_t size, int* x, int* y);
}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_CURSOR_NAMES_H_
