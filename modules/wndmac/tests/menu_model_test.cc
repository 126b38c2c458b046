// The menu classes over their model, without a display: key equivalents,
// re-parenting, and what a destroyed parent leaves behind.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include "modules/wndmac/menu/menu_views.h"
#include "modules/wndmac/menu/vesk_menu.h"
#include "modules/wndmac/platform/chrome_helpers.h"

namespace {

using wndmac::AppMenus;

TEST(MenuModelTest, ShortcutTextsGiveKeyEquivalentsAndMasks) {
  CVeskMenuItem item(nullptr, nullptr, MenuItemClassNone);
  // Function key n becomes 0xF703 + n, so F35 gives 0xF703 + 0x23 = 0xF726. The letter F may be in
  // either case, as f5 shows.
  const struct {
    const wchar_t* text;
    bool ok;
    std::u32string key;
  } kCases[] = {
      {L"F0", true, std::u32string(1, 0xF703)}, {L"F1", true, std::u32string(1, 0xF704)},
      {L"F35", true, std::u32string(1, 0xF726)}, {L"f5", true, std::u32string(1, 0xF708)},
      {L"F", true, U"F"},  // one character: the text itself
      {L"Fx", true, std::u32string(1, 0xF703)},  // no digits read as 0
      {L"s", true, U"s"}, {L"", true, U""},
  };
  // One item goes through all the cases, so each call has to replace the key of the one before.
  // The last case leaves an empty key with the Command mask, which is the state that the refused
  // F36 must keep.
  for (const auto& c : kCases) {
    EXPECT_EQ(item.SetShortcut(c.text, false, false, true, false), c.ok);
    EXPECT_EQ(item.GetItem()->KeyEquivalent(), c.key);
    EXPECT_EQ(item.GetItem()->KeyModifierMask(), wndmac::kCommandKeyMask);
  }
  // F36 is refused and changes nothing.
  EXPECT_FALSE(item.SetShortcut(L"F36", true, true, true, true));
  EXPECT_EQ(item.GetItem()->KeyEquivalent(), U"");
  EXPECT_EQ(item.GetItem()->KeyModifierMask(), wndmac::kCommandKeyMask);
  // The third flag is Command. With it off and the other three on, the mask must be rebuilt from
  // nothing, or the Command bit of the earlier calls would remain.
  EXPECT_TRUE(item.SetShortcut(L"q", true, true, false, true));
  EXPECT_EQ(item.GetItem()->KeyModifierMask(),
            wndmac::kShiftKeyMask | wndmac::kAlternateKeyMask | wndmac::kControlKeyMask);
}

TEST(MenuModelTest, AcceleratorsOfKeyEquivalents) {
  unsigned key = 0, mods = 0;
  ASSERT_TRUE(wndmac::AcceleratorFor(std::u32string(1, 0xF708), wndmac::kCommandKeyMask, &key, &mods));
  EXPECT_EQ(key, static_cast<unsigned>(GDK_KEY_F5));
  EXPECT_EQ(mods, static_cast<unsigned>(GDK_CONTROL_MASK));
  // The capital S is split into a lower-case key and a Shift bit. Control becomes Super, because
  // Command has already taken the toolkit's Control, and Alternate becomes Mod1.
  ASSERT_TRUE(wndmac::AcceleratorFor(U"S", wndmac::kControlKeyMask | wndmac::kAlternateKeyMask, &key, &mods));
  EXPECT_EQ(key, static_cast<unsigned>(GDK_KEY_s));
  EXPECT_EQ(mods, static_cast<unsigned>(GDK_SHIFT_MASK | GDK_SUPER_MASK | GDK_MOD1_MASK));
  ASSERT_TRUE(wndmac::AcceleratorFor(std::u32string(1, 0xF703), wndmac::kCommandKeyMask, &key, &mods));
  EXPECT_EQ(key, static_cast<unsigned>(GDK_KEY_Right));
  // The toolkit takes no bare arrow key as a shortcut.
  EXPECT_FALSE(wndmac::AcceleratorFor(std::u32string(1, 0xF703), 0, &key, &mods));
  // A key equivalent must be exactly one character long to give an accelerator, so an empty one
  // and a pair both fail.
  EXPECT_FALSE(wndmac::AcceleratorFor(U"", wndmac::kCommandKeyMask, &key, &mods));
  EXPECT_FALSE(wndmac::AcceleratorFor(U"ab", wndmac::kCommandKeyMask, &key, &mods));
  // The way back: the toolkit's Control gives 0x100000, the Command bit, and Super gives 0x40000,
  // the Control bit. These are the bits that modifierFlagsToWChar in the window code turns into
  // words.
  EXPECT_EQ(wndmac::PlatformModifierFlags(GDK_CONTROL_MASK | GDK_SHIFT_MASK), 0x100000ul | 0x20000ul);
  EXPECT_EQ(wndmac::PlatformModifierFlags(GDK_SUPER_MASK | GDK_MOD1_MASK), 0x40000ul | 0x80000ul);
}

TEST(MenuModelTest, ApplicationMenuItemsAndIndexes) {
  CVeskMenuBar bar(nullptr);
  ASSERT_TRUE(bar.CreateAppleMenu(true));
  const wndmac::MenuRef& apple = AppMenus().apple_menu;
  ASSERT_TRUE(apple);
  std::vector<std::string> titles;
  for (const auto& item : apple->Items()) titles.push_back(item->IsSeparator() ? "-" : item->Title());
  EXPECT_EQ(titles, (std::vector<std::string>{"Preferences...", "-", "Services", "-", "Hide", "Hide Others",
                                              "Show All", "-", "Quit"}));
  EXPECT_EQ(apple->Items().back()->KeyEquivalent(), U"q");
  EXPECT_EQ(apple->Items().back()->Action(), wndmac::MenuAction::kTerminate);
  EXPECT_EQ(apple->Items()[2]->Submenu(), AppMenus().services_menu);
  CVeskMenu menu(nullptr, &bar);
  // The application menu holds index 0, so the first menu added after it gets 1. The window menu
  // below makes the third entry.
  EXPECT_EQ(bar.IndexofMenu(&menu), 1);
  ASSERT_TRUE(bar.CreateWindowMenu());
  EXPECT_EQ(AppMenus().main_menu->Items().size(), 3u);
  EXPECT_EQ(AppMenus().windows_menu->Title(), "Window");
  // A menu already in the bar is not added twice.
  EXPECT_FALSE(bar.AddToMenubar(&menu));
  EXPECT_FALSE(bar.AddToMenubar(nullptr, 0));
  // A null menu gives -2, while a menu that is not in the bar gives -1, as the re-parenting test
  // shows. A caller asking whether a menu was found should test for an index of 0 or more.
  EXPECT_EQ(bar.IndexofMenu(nullptr), -2);
}

TEST(MenuModelTest, DestroyingAttachedObjectsDetachesTheirNativeParts) {
  CVeskMenuBar bar(nullptr);
  auto* menu = new CVeskMenu(nullptr, &bar);
  auto* item = new CVeskMenuItem(nullptr, menu, MenuItemClassCopy);
  // This reference keeps the native menu alive after its wrapper is deleted, so that its items and
  // delegate can still be looked at.
  wndmac::MenuRef native = menu->GetMenu();
  EXPECT_EQ(native->Items().size(), 1u);
  EXPECT_EQ(bar.IndexofMenu(menu), 0);
  delete item;
  EXPECT_TRUE(native->Items().empty());
  delete menu;
  EXPECT_TRUE(AppMenus().main_menu->Items().empty());
  // The native menu can outlive its wrapper, so the wrapper has to clear the delegate when it
  // goes.
  EXPECT_EQ(native->Delegate(), nullptr);
  // A second Create replaces the native object and lets go of the first.
  CVeskMenu again(nullptr, &bar);
  // Holding the first object keeps its address in use, so the replacement cannot turn up at the
  // same address and upset the comparison below.
  wndmac::MenuRef first = again.GetMenu();
  EXPECT_TRUE(again.Create());
  EXPECT_NE(again.GetMenu(), first);
  EXPECT_EQ(first->Supermenu(), nullptr);
  // The new native menu takes the place of the old one in the bar: one entry, not two.
  EXPECT_EQ(AppMenus().main_menu->Items().size(), 1u);
}

TEST(MenuModelTest, ReparentingRules) {
  CVeskMenuBar bar_a(nullptr);
  CVeskMenu menu(nullptr, &bar_a);
  CVeskMenuBar bar_b(nullptr);
  EXPECT_TRUE(menu.SetParent(&bar_b));
  EXPECT_EQ(bar_a.IndexofMenu(&menu), -1);
  EXPECT_EQ(bar_b.IndexofMenu(&menu), 0);
  // Locals are destroyed in reverse order, so this item goes while menu is still its submenu, and
  // menu has to cope with a parent that went first.
  CVeskMenuItem item(nullptr, nullptr, MenuItemClassNone);
  // A menu has one parent at a time: becoming the item's submenu also takes it out of bar_b.
  EXPECT_TRUE(menu.SetParent(&item));
  EXPECT_EQ(item.GetItem()->Submenu(), menu.GetMenu());
  EXPECT_EQ(bar_b.IndexofMenu(&menu), -1);
  EXPECT_TRUE(item.SetParent(&menu));
  // Remove takes the native item out of the menu but keeps the parent link. SetParent with that
  // same parent therefore does not put the item back. Only SetParent(nullptr) drops the link, and
  // Remove then has nothing to work on and fails.
  EXPECT_TRUE(item.Remove());
  EXPECT_TRUE(item.HasParent());
  EXPECT_TRUE(item.SetParent(&menu));  // the same parent: nothing changes
  EXPECT_TRUE(menu.GetMenu()->Items().empty());
  EXPECT_TRUE(item.SetParent(nullptr));
  EXPECT_FALSE(item.Remove());
}

}  // namespace
