// The content view's key tables and the cursor-file rules, without a
// display.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "modules/wndmac/platform/cursors.h"
#include "modules/wndmac/platform/k_view.h"

namespace wndmac {
namespace {

TEST(CursorFileTest, CompanionReplacesOnlyATrailingCurInAnyCase) {
  const struct {
    const char* path;
    const char* companion;
  } kCases[] = {
      {"/tmp/h.cur", "/tmp/h@2x.cur"},
      {"/tmp/h.CUR", "/tmp/h@2x.cur"},
      {"/tmp/x.cursors/h.cur", "/tmp/x.cursors/h@2x.cur"},
      {"/tmp/x.cur/h.png", ""},
      {"/tmp/h.png", ""},
      {".cur", "@2x.cur"},
      {"cur", ""},
      {"", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(CompanionPath(c.path), c.companion) << c.path;
}

TEST(CursorFileTest, HotSpotFromTheHeader) {
  // Bytes 2 and 3 hold the file type, 2 for a cursor. The little-endian words at 10 and 12 are the
  // hot spot, so 14 bytes are the least that can hold one.
  std::vector<uint8_t> header = {0, 0, 2, 0, 1, 0, 32, 32, 0, 0, 5, 0, 7, 0};
  // The start values differ from the expected ones, so a call that writes nothing cannot pass.
  int x = 9, y = 9;
  HotSpotFromHeader(header.data(), header.size(), &x, &y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 7);
  // Signed: 0xFFFF is -1.
  header[10] = header[11] = 0xff;
  HotSpotFromHeader(header.data(), header.size(), &x, &y);
  EXPECT_EQ(x, -1);
  // An icon file, or a short header, has none.
  header[2] = 1;
  HotSpotFromHeader(header.data(), header.size(), &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  header[2] = 2;
  // At 13 bytes the high byte of y is cut off. Neither coordinate is taken then, although x is
  // complete.
  HotSpotFromHeader(header.data(), 13, &x, &y);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  HotSpotFromHeader(nullptr, 0, &x, &y);
  EXPECT_EQ(x, 0);
}

TEST(CursorFileTest, AccessorsAreAFixedTable) {
  EXPECT_STREQ(AccessorCursor("arrowCursor"), "default");
  EXPECT_STREQ(AccessorCursor("IBeamCursor"), "text");
  // A name outside the table gives null and no default cursor, so a caller has to test the result
  // before using it as a string.
  EXPECT_EQ(AccessorCursor("nonsense"), nullptr);
  EXPECT_EQ(AccessorCursor("set"), nullptr);
  EXPECT_EQ(AccessorCursor(""), nullptr);
}

TEST(KeyTableTest, HardwarePositionsFunctionKeysAndNames) {
  // The argument is a hardware position, so the result does not depend on the layout. The letters
  // name the keys of a US keyboard.
  EXPECT_EQ(PlatformKeyCode(24), 12);  // Q
  EXPECT_EQ(PlatformKeyCode(25), 13);  // W
  EXPECT_EQ(PlatformKeyCode(58), 46);  // M
  EXPECT_EQ(PlatformKeyCode(36), 36);  // Return
  EXPECT_EQ(PlatformKeyCode(104), 76);  // keypad Enter
  // Unknown positions give -1 because 0 is a real key, the A position in the key-name cases below.
  EXPECT_EQ(PlatformKeyCode(255), -1);
  EXPECT_EQ(FunctionKeyCharacter(GDK_KEY_Up), U'\xF700');
  EXPECT_EQ(FunctionKeyCharacter(GDK_KEY_F12), U'\xF70F');
  EXPECT_EQ(FunctionKeyCharacter(GDK_KEY_a), 0u);
  EXPECT_STREQ(FunctionKeyName(0xF70F), "F12");
  EXPECT_STREQ(FunctionKeyName(0xF72D), "PAGEDOWN");
  // A code between two named ones can still have no name, so the result needs a null test.
  EXPECT_EQ(FunctionKeyName(0xF72A), nullptr);
}

TEST(KeyTableTest, KeyNames) {
  const struct {
    int code;
    unsigned flags;
    char32_t c;
    const wchar_t* name;
  } kCases[] = {
      {0, kShiftBit, U'A', L"SHIFT A"},
      {0, kControlBit, U'a', L"CTRL A"},
      {8, kCommandBit, U'j', L"COMMAND C"},  // the C position whatever the layout
      {8, 0, U'j', L"j"},
      {36, kShiftBit, U'\r', L"SHIFT ENTER"},
      {51, 0, 0x7f, L"BACK"},
      {6, kControlBit | kOptionBit | kShiftBit | kCommandBit, U'z', L"CTRL ALT SHIFT COMMAND Z"},
  };
  for (const auto& c : kCases) {
    KeyStroke key;
    key.keyCode = c.code;
    key.flags = c.flags;
    key.characters = key.charactersIgnoringModifiers = std::u32string(1, c.c);
    std::wstring prefix, text;
    // With Command the letter comes from the key's position, so code 8 typing j is named C;
    // without a modifier the typed j stands.
    ProcessKey(key, &prefix, &text);
    EXPECT_EQ(prefix + text, c.name);
  }
}

TEST(KeyTableTest, EditingCommands) {
  EXPECT_EQ(CommandForKey(GDK_KEY_Return, 0), "insertNewline:");
  EXPECT_EQ(CommandForKey(GDK_KEY_Left, kShiftBit), "moveLeftAndModifySelection:");
  // Two results that edit nothing must stay apart: empty for a plain letter, and "noop:" for
  // Command with a letter, a function key or a dead key.
  EXPECT_EQ(CommandForKey(GDK_KEY_a, 0), "");
  EXPECT_EQ(CommandForKey(GDK_KEY_a, kCommandBit), "noop:");
  EXPECT_EQ(CommandForKey(GDK_KEY_F5, 0), "noop:");
  EXPECT_EQ(CommandForKey(GDK_KEY_dead_acute, 0), "noop:");
}

}  // namespace
}  // namespace wndmac
