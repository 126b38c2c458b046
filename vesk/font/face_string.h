// The face string: a family with "*"-separated style words, then "&"
// separated options ("fgcolor = a, r, g, b", "effect = broad", ...).
#ifndef VESK_FONT_FACE_STRING_H_
#define VESK_FONT_FACE_STRING_H_

#include <string>

#include "vesk/font/font_types.h"

namespace vesk_font {

enum FaceEffect { kEffectOutline = 1, kEffectShadow = 2 };

struct FaceOptions {
  std::string family;  // UTF-8; empty lets the text engine choose
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool strikeout = false;
  int effects = 0;
  float textColor[4] = {1, 1, 1, 1};  // alpha, red, green, blue
  int depth = 0;
  float outlineColor[4] = {1, 1, 1, 1};
  int shadowOffsetX = 0;
  int shadowOffsetY = 0;  // stored negated: positive is up
  float shadowColor[4] = {0, 0, 0, 0};
  bool rightToLeft = false;
};

// False for a null face or one without a first part. Any effect option
// turns |clearType| off, as does a size above 24 in the automatic mode.
bool ParseFace(const wchar_t* face, float size, FaceOptions* options, ClearType* clearType);

}  // namespace vesk_font

#endif  // VESK_FONT_FACE_STRING_H_
