/*
 * Turns one face string into a FaceOptions record and settles the ClearType mode. ParseFace splits
 * the string at "&", then splits the first part at "*" into family and style words, and matches
 * the remaining parts against known option keys. Results gather in a local record that is copied
 * out at the end, so a false return leaves both outputs untouched.
 */
#include "vesk/font/face_string.h"

#include <cwchar>
#include <cwctype>
#include <vector>

#include "modules/gfxsupport/mac_util.h"

namespace vesk_font {

namespace {

// An empty text without skipEmpty yields one empty part, and "a&&b" yields three, or two with
// skipEmpty. When no separator is left, end is the text size, so start moves past it and the loop
// ends.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator, bool skipEmpty) {
  std::vector<std::wstring> parts;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::wstring::npos) end = text.size();
    if (!skipEmpty || end > start) parts.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return text;
}

// The integers are seeded from the current colour, so components that swscanf can't read keep
// their value: "fgcolor = 255, 0" sets alpha and red and leaves green and blue.
void ReadColor(const wchar_t* part, const wchar_t* pattern, float* color) {
  int v[4] = {static_cast<int>(color[0] * 255), static_cast<int>(color[1] * 255), static_cast<int>(color[2] * 255),
              static_cast<int>(color[3] * 255)};
  std::swscanf(part, pattern, &v[0], &v[1], &v[2], &v[3]);
  for (int i = 0; i < 4; ++i) color[i] = static_cast<float>(v[i]) / 255.0f;
}

}  // namespace

bool ParseFace(const wchar_t* face, float size, FaceOptions* options, ClearType* clearType) {
  if (!face) return false;
  std::vector<std::wstring> parts = Split(face, L'&', true);
  if (parts.empty()) return false;
  FaceOptions parsed;
  // Empty words are kept here, so words[0] always exists and "*bold" means an empty family with
  // bold set.
  std::vector<std::wstring> words = Split(parts[0], L'*', false);
  {
    MacUtil::Utf8 family(words[0].c_str());
    if (family) parsed.family = static_cast<char*>(family);
  }
  for (size_t i = 1; i < words.size(); ++i) {
    std::wstring word = Lower(words[i]);
    if (word == L"bold") parsed.bold = true;
    else if (word == L"italic") parsed.italic = true;
    else if (word == L"bolditalic") parsed.bold = parsed.italic = true;
    else if (word == L"underline") parsed.underline = true;
    else if (word == L"strikeout") parsed.strikeout = true;
  }
  for (size_t i = 1; i < parts.size(); ++i) {
    const wchar_t* part = parts[i].c_str();
    // The key may be found anywhere in the part, but swscanf matches from its start.
    if (std::wcsstr(part, L"effect = ")) {
      wchar_t word[255] = {0};
      // Cut at the buffer: a longer word is read in part.
      if (std::swscanf(part, L"effect = %254ls", word) == 1) {
        std::wstring lower = Lower(word);
        if (lower == L"broad") parsed.effects |= kEffectOutline;
        else if (lower == L"shadow") parsed.effects |= kEffectShadow;
      }
      if (clearType) *clearType = NoClearType;
    } else if (std::wcsstr(part, L"fgcolor = ")) {
      ReadColor(part, L"fgcolor = %d, %d, %d, %d", parsed.textColor);
    } else if (std::wcsstr(part, L"depth = ")) {
      std::swscanf(part, L"depth = %d", &parsed.depth);
    } else if (std::wcsstr(part, L"bgcolor = ")) {
      ReadColor(part, L"bgcolor = %d, %d, %d, %d", parsed.outlineColor);
    } else if (std::wcsstr(part, L"offset = ")) {
      std::swscanf(part, L"offset = %d, %d", &parsed.shadowOffsetX, &parsed.shadowOffsetY);
    } else if (std::wcsstr(part, L"shcolor = ")) {
      ReadColor(part, L"shcolor = %d, %d, %d, %d", parsed.shadowColor);
    } else if (std::wcsstr(part, L"RTL")) {
      parsed.rightToLeft = true;
    }
  }
  // Outline and offsets grow the image: keep them where sizes cannot overflow.
  auto clamp = [](int* v, int low) { *v = *v < low ? low : (*v > 1000 ? 1000 : *v); };
  clamp(&parsed.depth, 0);
  clamp(&parsed.shadowOffsetX, -1000);
  clamp(&parsed.shadowOffsetY, -1000);
  // The sign flips after clamping: "offset = 3, 4" is stored as 3 and -4.
  parsed.shadowOffsetY = -parsed.shadowOffsetY;
  if (clearType && *clearType == AutoClearType && size > 24.0f) *clearType = NoClearType;
  *options = parsed;
  return true;
}

}  // namespace vesk_font
