// The edit field's key names and input rule, without a display.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "modules/wndmac/edit/edit_fields.h"
#include "modules/wndmac/edit/k_formatter.h"

namespace wndmac {
namespace {

// The same character goes into both fields, so a case built here does not show which of the two
// TextFieldKeyName reads.
KeyStroke Key(int code, unsigned flags, char32_t c) {
  KeyStroke k;
  k.keyCode = code;
  k.flags = flags;
  k.characters.assign(1, c);
  k.charactersIgnoringModifiers.assign(1, c);
  return k;
}

TEST(EditKeyNameTest, PrefixesWordsAndClasses) {
  const struct {
    KeyStroke key;
    const wchar_t* name;
    int klass;
  } kCases[] = {
      {Key(12, 0, 'q'), L"QUIT", 2},
      {Key(12, kCommandBit, 'q'), L"COMMAND QUIT", 2},
      {Key(0, 0, 'a'), L"a", 2},
      {Key(0, kCommandBit, 'a'), L"COMMAND A", 2},
      // Shift alone on a printable character adds no word.
      {Key(0, kShiftBit, 'A'), L"A", 2},
      {Key(-1, kShiftBit, 0xE9), L"SHIFT \u00e9", 0},
      {Key(123, kControlBit | kShiftBit | kFunctionBit, 0xF702), L"CTRL SHIFT LEFT", 1},
      {Key(122, kShiftBit | kFunctionBit, 0xF704), L"SHIFT F1", 1},
      {Key(-1, kFunctionBit, 0xF7FF), L"", 1},
      {Key(36, kOptionBit | kShiftBit | kCommandBit, '\r'), L"ALT SHIFT COMMAND ENTER", 0},
      {Key(48, 0, '\t'), L"TAB", 0},
      {Key(53, 0, 0x1b), L"ESC", 0},
      {Key(51, 0, 0x7f), L"BACK", 0},
      // Two UTF-16 units: no name.
      {Key(-1, 0, 0x1F600), L"", 0},
  };
  for (const auto& c : kCases) {
    std::wstring prefix, word;
    const int klass = TextFieldKeyName(c.key, &prefix, &word);
    // An empty word means that the key has no name, whatever the prefix holds. Otherwise the two
    // are joined as they stand, so the prefix has to bring its own trailing space: "COMMAND " and
    // "QUIT".
    EXPECT_EQ(word.empty() ? L"" : prefix + word, c.name) << static_cast<uint32_t>(c.key.characters[0]);
    EXPECT_EQ(klass, c.klass) << static_cast<uint32_t>(c.key.characters[0]);
  }
  KeyStroke none;
  std::wstring prefix, word;
  EXPECT_EQ(TextFieldKeyName(none, &prefix, &word), 0);
  EXPECT_TRUE(prefix.empty() && word.empty());
}

TEST(EditRuleTest, LengthInUtf16UnitsAndTheEmptyText) {
  EXPECT_EQ(Utf16Length(""), 0u);
  // One unit each for the one-byte a, the two-byte U+00E9 and the three-byte U+20AC: 6 bytes, 3
  // units.
  EXPECT_EQ(Utf16Length("a\xc3\xa9\xe2\x82\xac"), 3u);
  // U+1F600 lies above U+FFFF, so its four bytes become a surrogate pair.
  EXPECT_EQ(Utf16Length("\xf0\x9f\x98\x80"), 2u);
  // Malformed bytes count one unit each, and never read past the text.
  EXPECT_EQ(Utf16Length("\xff\xe2\x82"), 3u);

  // One formatter goes through the whole sequence, so each limit stays in force until the next
  // SetMaximumLength.
  KFormatter f;
  EXPECT_TRUE(f.IsPartialStringValid(std::string(5000, 'x')));
  f.SetMaximumLength(0);
  EXPECT_TRUE(f.IsPartialStringValid(""));
  EXPECT_FALSE(f.IsPartialStringValid("1"));
  f.SetMaximumLength(2);
  // The limit counts UTF-16 units, not characters or bytes: the emoji alone fills 2, and the full
  // stop added below makes 3.
  EXPECT_TRUE(f.IsPartialStringValid("\xf0\x9f\x98\x80"));
  EXPECT_FALSE(f.IsPartialStringValid("\xf0\x9f\x98\x80."));
  // A negative limit widened with its sign: no limit.
  f.SetMaximumLength(static_cast<uint64_t>(static_cast<int64_t>(-1)));
  f.SetNumeric(true);
  // Empty text has to pass in numeric mode too, or a numeric field could not be cleared.
  EXPECT_TRUE(f.IsPartialStringValid(""));
  EXPECT_TRUE(f.IsPartialStringValid("12"));
  EXPECT_FALSE(f.IsPartialStringValid("12a"));
  EXPECT_FALSE(f.IsPartialStringValid("a"));
}

TEST(EditRuleTest, OffsetsBetweenCharactersAndUtf16Units) {
  // The literal is split before the b because a hex escape swallows each hex digit that follows
  // it, and b is one.
  const std::string text = "a\xf0\x9f\x98\x80" "b";
  EXPECT_EQ(Utf16OffsetOfChars(text, 0), 0);
  EXPECT_EQ(Utf16OffsetOfChars(text, 2), 3);
  // A count past the end is cut to the text: 1 + 2 + 1 = 4 units.
  EXPECT_EQ(Utf16OffsetOfChars(text, 9), 4);
  bool exact = false;
  EXPECT_EQ(CharsOfUtf16Offset(text, 3, &exact), 2);
  EXPECT_TRUE(exact);
  // Offset 2 falls between the two halves of the emoji. The count rounds up to take in the whole
  // character, and exact reports that the offset was not on a boundary.
  EXPECT_EQ(CharsOfUtf16Offset(text, 2, &exact), 2);
  EXPECT_FALSE(exact);
}

}  // namespace
}  // namespace wndmac
