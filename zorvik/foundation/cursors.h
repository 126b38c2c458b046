// Skin cursors the screen-capture compositor draws into captured frames:
// normal arrow, laser pointer, hand and coloured pens in five sizes, loaded
// once from the skin folder beside the kernel library.
#ifndef ZORVIK_FOUNDATION_CURSORS_H_
#define ZORVIK_FOUNDATION_CURSORS_H_

#include <cstdint>
#include <string>

#include "modules/gfxsupport/platform/cg_image.h"
#include "vxrtc/api/pixel_buffer.h"

struct CursorInfo {
  int32_t x;  // hot spot, pixels from the left
  int32_t y;  // hot spot, pixels from the top
  int32_t width;
  int32_t height;
  // 32-bit ARGB (bytes A, R, G, B), premultiplied; one reference.
  vxrtc::PlatformPixelBuffer* image;
  // As read from the file; one reference.
  CGImage* sourceImage;
};

constexpr int kCursorColours = 14;
constexpr int kCursorSizes = 5;

extern CursorInfo* g_CursorNormalDT;
extern CursorInfo* g_CursorArrowDT;
extern CursorInfo* g_CursorLaserDT;
extern CursorInfo* g_CursorHandDT;
extern CursorInfo* g_CursorColorDT[kCursorColours][kCursorSizes];
// A second set no loader fills yet: it stays null.
extern CursorInfo* g_CursorNormalRT;
extern CursorInfo* g_CursorLaserRT;
extern CursorInfo* g_CursorHandRT;
extern CursorInfo* g_CursorColorRT[kCursorColours][kCursorSizes];
extern unsigned g_uCursorReferenceCount;
extern const char g_szCursorPath[kCursorColours][14];

// Counted: the first call loads the set, the matching last release frees
// it. Both run under one lock, so a second InitCursors returns only once the
// set is complete.
void InitCursors();
void ReleaseCursors();

// Null for a null path, a missing file or one that does not decode.
CursorInfo* LoadCursorFromFile(const char* path);

// Hot spot of the first directory entry into x and y (0 otherwise). Returns
// access()'s result for a missing file, the type for a file that is no
// cursor, else 0.
int parseCurFileForHotSpot(const char* path, int& x, int& y);

namespace zorvik {
// InitCursors with the skin folder below dir in place of the kernel's own.
void InitCursorsIn(const std::string& dir);
void FreeCursorInfo(CursorInfo* cursor);
}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_CURSORS_H_
