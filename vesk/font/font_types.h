// Values the font rasteriser shares with its callers.
#ifndef VESK_FONT_FONT_TYPES_H_
#define VESK_FONT_FONT_TYPES_H_

#include <cstdint>

// Each value but Default is a separate bit, so hints can be combined with |.
enum FontHint : int32_t {
  Default = 0,
  MeasureTrailingSpaces = 2048,
  BottomOfLowestDescender = 0x10000,
  TopOfTallestAscender = 0x20000,
  AcceleratorPrefix = 0x40000,
  LineBreakByCharWrapping = 0x80000,
  LineBreakByTruncating = 0x100000,
};

enum ClearType : int32_t {
  NoClearType = 0,
  ForceClearType = 1,
  // Undecided: ParseFace turns it into NoClearType for large sizes and otherwise leaves it.
  AutoClearType = 2,
};

struct FontRect {
  int32_t width;
  int32_t height;
  double left;
  double scale;
};

#endif  // VESK_FONT_FONT_TYPES_H_
