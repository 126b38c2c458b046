#include "modules/wndmac/platform/cursor_names.h"

#include <strings.h>

namespace wndmac {
namespace {

// The resource type of a cursor file; icon files are 1.
constexpr uint16_t kCursorType = 2;

}  // namespace

const std::vector<CursorName>& BuiltinCursors() {
  static const std::vector<CursorName> kTable = {
      {"arrow", "default"},      {"cross", "crosshair"},     {"ibeam", "text"},
      {"hand", "pointer"},       {"drop", "copy"},           {"query", "not-allowed"},
      {"size ns", "ns-resize"},  {"size we", "ew-resize"},
  };
  return kTable;
}

const char* AccessorCursor(const std::string& accessor) {
  static const CursorName kAccessors[] = {
      {"arrowCursor", "default"},
      {"IBeamCursor", "text"},
      {"IBeamCursorForVerticalLayout", "vertical-text"},
      {"crosshairCursor", "crosshair"},
      {"pointingHandCursor", "pointer"},
      {"openHandCursor", "grab"},
      {"closedHandCursor", "grabbing"},
      {"resizeLeftCursor", "w-resize"},
      {"resizeRightCursor", "e-resize"},
      {"resizeLeftRightCursor", "ew-resize"},
      {"resizeUpCursor", "n-resize"},
      {"resizeDownCursor", "s-resize"},
      {"resizeUpDownCursor", "ns-resize"},
      {"operationNotAllowedCursor", "not-allowed"},
      {"dragCopyCursor", "copy"},
      {"dragLinkCursor", "alias"},
      {"contextualMenuCursor", "context-menu"},
      {"disappearingItemCursor", "no-drop"},
  };
  for (const auto& a : kAccessors) {
    if (accessor == a.name) return a.css;
  }
  return nullptr;
}

std::string CompanionPath(const std::string& path) {
  static const char kExt[] = ".cur";
  const size_t n = sizeof(kExt) - 1;
  if (path.size() < n || strcasecmp(path.c_str() + path.size() - n, kExt) != 0) return std::string();
  return path.substr(0, path.size() - n) + "@2x.cur";
}

void HotSpotFromHeader(const uint8_t* data, size_t size, int* x, int* y) {
  *x = *y = 0;
  if (!data || size < 14) return;
  auto word = [data](size_t at) { return static_cast<uint16_t>(data[at] | data[at + 1] << 8); };
  if (word(2) != kCursorType) return;
  *x = static_cast<int16_t>(word(10));
  *y = static_cast<int16_t>(word(12));
}

}  // namespace wndmac
