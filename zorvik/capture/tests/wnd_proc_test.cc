// The window bridge's pure parts: the key map, key flags and wheel deltas,
// the registry, and the handler interfaces' slot order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "testing/support/vtable_slot.h"
#include "zorvik/capture/liane.h"
#include "zorvik/capture/wnd_msg.h"
#include "zorvik/capture/wnd_proc.h"
#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/tests/log_test_support.h"
#include "zorvik/platform/key_codes.h"

namespace {

// Pins the numbers and the table behaviour that the window bridge relies on, without opening a
// window. Vtable slots are compared by index, key symbols are followed through
// PlatformKeyCodeFromKeyval and MapKeyCode, and wheel deltas are checked at their limits. The
// registry tests work on the global WndTable and WndCount with made-up pointers, so their fixture
// drains the table before and after each test and collects the log lines that report success or
// failure.
TEST(WndMsgInterfaceTest, SlotsStayInPlace) {
  EXPECT_EQ(0, VtableSlot(&IWndMsg::OnWmClose));
  EXPECT_EQ(1, VtableSlot(&IWndMsg::OnWmPaint));
  EXPECT_EQ(2, VtableSlot(&IWndMsg::OnWmSize));
  // Checked by number because a new virtual in the middle moves the rest: one added before
  // OnWmMouseMove would turn its 4 into 5.
  EXPECT_EQ(4, VtableSlot(&IWndMsg::OnWmMouseMove));
  EXPECT_EQ(5, VtableSlot(&IWndMsg::OnWmLButtonDown));
  EXPECT_EQ(7, VtableSlot(&IWndMsg::OnWmSetCursor));
  EXPECT_EQ(8, VtableSlot(&IWndMsg::OnWmKeyDown));
  EXPECT_EQ(10, VtableSlot(&IWndMsg::OnWmMouseWheel));
  EXPECT_EQ(15, VtableSlot(&IWndMsg::OnWmUserMsg));
  EXPECT_EQ(16, VtableSlot(&IWndMsg::OnWmKillFocus));
  EXPECT_EQ(0, VtableSlot(&IWmWndlet::OnWm2Close));
  EXPECT_EQ(6, VtableSlot(&IWmWndlet::OnWm2SetCursor));
  EXPECT_EQ(8, VtableSlot(&IWmWndlet::OnWm2DisplayChange));
  // The overlay's own operation follows the interface's slots.
  EXPECT_EQ(17, VtableSlot(&CLiane::HasAnnotation));
}

TEST(WndMsgInterfaceTest, DefaultsDoNothing) {
  // Deriving from both without overriding compiles only while neither interface has a pure
  // virtual; the casts choose which base the call goes through.
  struct Plain : IWndMsg, IWmWndlet {} plain;
  EXPECT_FALSE(static_cast<IWndMsg&>(plain).OnWmSetCursor());
  EXPECT_FALSE(static_cast<IWmWndlet&>(plain).OnWm2SetCursor());
}

// Platform key code -> virtual-key code, the table's rows by group.
TEST(WndProcKeysTest, PlatformCodesMapThroughTheTable) {
  const struct {
    unsigned code;
    unsigned key;
  } kCases[] = {
      {0x00, 0x41}, {0x0B, 0x42}, {0x2E, 0x4D},                // letters
      {0x12, 0x31}, {0x1D, 0x30}, {0x16, 0x36},                // digits
      {0x18, 0xBB}, {0x32, 0xC0}, {0x2F, 0xBE},                // punctuation
      {0x24, 0x0D}, {0x37, 0x5B}, {0x3E, 0xA3}, {0x79, 0x22},  // editing, modifiers
      {0x7B, 0x25}, {0x7C, 0x27}, {0x7D, 0x28}, {0x7E, 0x26},  // arrows
      {0x41, 0x6E}, {0x47, 0x0C}, {0x51, 0xBB}, {0x5C, 0x69},  // keypad
      {0x7A, 0x70}, {0x6A, 0x7F}, {0x40, 0x80}, {0x5A, 0x83},  // function keys
      // Codes without an entry.
      {0x0A, 0}, {0x34, 0}, {0x36, 0}, {0x3F, 0}, {0x42, 0}, {0x4A, 0}, {0x5D, 0}, {0x66, 0}, {0x70, 0},
      {0x7F, 0},
      // Beyond the table.
      {0x80, 0}, {0xFFFF, 0},
  };
  for (const auto& c : kCases) EXPECT_EQ(c.key, MapKeyCode(c.code)) << std::hex << "code 0x" << c.code;
  int mapped = 0;
  // The total catches a mapping added or dropped in a row that the table above does not list.
  for (uint16_t key : g_KeyMap) mapped += key != 0;
  EXPECT_EQ(108, mapped);
}

TEST(WndProcKeysTest, ToolkitKeysReachTheirPlatformCodes) {
  // X key symbols: a, A (shifted, lowered first by the window layer), Right,
  // F1, KP_0, Print (no code).
  EXPECT_EQ(0x00u, zorvik::PlatformKeyCodeFromKeyval(0x61));
  EXPECT_EQ(0x7Cu, zorvik::PlatformKeyCodeFromKeyval(0xFF53));
  EXPECT_EQ(0x7Au, zorvik::PlatformKeyCodeFromKeyval(0xFFBE));
  EXPECT_EQ(0x52u, zorvik::PlatformKeyCodeFromKeyval(0xFFB0));
  // Code 0x00 belongs to the letter a, so a key without a code cannot be given 0 at the first
  // step; the 0 has to come out of MapKeyCode.
  EXPECT_EQ(0u, MapKeyCode(zorvik::PlatformKeyCodeFromKeyval(0xFF61)));
}

TEST(WndProcKeysTest, FlagsAndWheel) {
  EXPECT_EQ(0, KeyFlags(false, false));
  EXPECT_EQ(1, KeyFlags(true, false));
  EXPECT_EQ(2, KeyFlags(false, true));
  EXPECT_EQ(3, KeyFlags(true, true));
  // Fractions are cut toward zero (-3.7 gives -3), then the low 16 bits count as a signed number:
  // 32768 is 0x8000 and becomes 0xFFFF8000, 65537 is 0x10001 and becomes 1. The huge values fit a
  // clamp to the int range first: 0x7FFFFFFF ends in 0xFFFF, thus -1, and 0x80000000 ends in 0.
  const struct {
    double delta;
    unsigned expected;
  } kWheel[] = {
      {-3.7, 0xFFFFFFFDu}, {-1, 0xFFFFFFFFu}, {1, 1}, {2.9, 2}, {0.4, 0}, {-0.9, 0},
      {32767, 32767}, {32768, 0xFFFF8000u}, {65537, 1}, {1e12, 0xFFFFFFFFu}, {-1e12, 0},
  };
  for (const auto& c : kWheel) EXPECT_EQ(c.expected, WheelDelta(c.delta)) << c.delta;
}

class WndRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Hooked up before the draining, whose messages then go to this sink. Removing entry 0 moves
    // the rest down, so the loop below can keep taking the first one.
    SetLogSink(&m_sink);
    while (WndCount > 0) UnregisterInterface(WndTable[0].window);
  }
  void TearDown() override {
    while (WndCount > 0) UnregisterInterface(WndTable[0].window);
    SetLogSink(nullptr);
  }
  // Made-up addresses, compared but not dereferenced here: window 1 is 0x10, its handler 0x1010.
  // Up to window 100, at 0x640, no window equals a handler.
  static NSWindow* Window(uintptr_t n) { return reinterpret_cast<NSWindow*>(n * 16); }
  static IWndMsg* Handler(uintptr_t n) { return reinterpret_cast<IWndMsg*>(n * 16 + 0x1000); }
  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : m_sink.Lines()) n += line.find(text) != std::string::npos;
    return n;
  }
  zorvik::testing_support::LineSink m_sink;
};

TEST_F(WndRegistryTest, RemovalMovesLaterEntriesDown) {
  for (uintptr_t i = 1; i <= 3; ++i) ASSERT_TRUE(RegisterInterface(Window(i), Handler(i), nullptr));
  EXPECT_EQ(3, Count("[WndProc] register interface 0x"));
  UnregisterInterface(Window(1));
  ASSERT_EQ(2, WndCount);
  EXPECT_EQ(Window(2), WndTable[0].window);
  EXPECT_EQ(Window(3), WndTable[1].window);
  // The vacated slot is cleared, not left with a second copy of window 3.
  EXPECT_EQ(nullptr, WndTable[2].window);
  EXPECT_EQ(Handler(3), GetIWndMsg(Window(3)));
  EXPECT_EQ(nullptr, GetIWndMsg(Window(1)));
  EXPECT_EQ(nullptr, GetIWndMsg(nullptr));
  EXPECT_EQ(nullptr, GetCWndProc(Window(1)));

  UnregisterInterface(Window(1));
  UnregisterInterface(nullptr);
  // One line for the window already removed, one for null; the count stays at 2.
  EXPECT_EQ(2, Count("[WndProc] Error! UnregisterInterface fail, pwnd: 0x"));
  EXPECT_EQ(2, WndCount);
}

TEST_F(WndRegistryTest, HoldsNinetyNineWindows) {
  for (uintptr_t i = 1; i <= 99; ++i) ASSERT_TRUE(RegisterInterface(Window(i), Handler(i), nullptr));
  EXPECT_FALSE(RegisterInterface(Window(100), Handler(100), nullptr));
  EXPECT_EQ(99, WndCount);
  EXPECT_EQ(1, Count("[WndProc] Error! RegisterInterface fail, 99 windows already"));
  // Index 99 is a real element, one past the last usable entry, and the refused window must not
  // have been written there.
  EXPECT_EQ(nullptr, WndTable[99].window);
  // The last entry moves down; the one beyond it stays clear.
  UnregisterInterface(Window(1));
  // Window 99 sat at index 98 and moves to 97, which leaves 98 free for window 100.
  EXPECT_EQ(Window(99), WndTable[97].window);
  EXPECT_EQ(nullptr, WndTable[98].window);
  EXPECT_TRUE(RegisterInterface(Window(100), Handler(100), nullptr));
}

}  // namespace
