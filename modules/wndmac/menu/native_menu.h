// The platform's menus, as the toolkit-free model the menu classes build:
// a menu is a titled list of items, an item has a title, a key equivalent,
// states, an action with its target, and perhaps a submenu. Views
// (menu_views.h) show a model in GTK and follow its changes. Main thread
// only.
#ifndef MODULES_WNDMAC_MENU_NATIVE_MENU_H_
#define MODULES_WNDMAC_MENU_NATIVE_MENU_H_

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wndmac {

class NativeMenu;
class NativeMenuItem;
using MenuRef = std::shared_ptr<NativeMenu>;
using MenuItemRef = std::shared_ptr<NativeMenuItem>;

// What an item does when chosen.
enum class MenuAction {
  kNone,
  kClick,          // the target's click handler
  kTerminate,      // ends the application when every window agrees
  kHide,           // hides the application's windows
  kHideOthers,     // nothing here: no other applications to hide
  kUnhideAll,      // nothing here
  kPerformClose,   // the key window's close button
  kMiniaturize,    // the key window's minimise button
  kArrangeInFront, // every visible window to the front
  kShowWindow,     // an entry of the windows menu: its window to the front
};

// Platform modifier bits of key equivalents.
constexpr unsigned long kShiftKeyMask = 0x20000;
constexpr unsigned long kControlKeyMask = 0x40000;
constexpr unsigned long kAlternateKeyMask = 0x80000;
constexpr unsigned long kCommandKeyMask = 0x100000;

// A click target: the menu item classes' action objects implement it.
class MenuTarget {
 public:
  virtual void OnClick() = 0;

 protected:
  ~MenuTarget() = default;
};

// Told before a menu opens.
class MenuDelegate {
 public:
  virtual void MenuWillOpen() = 0;

 protected:
  ~MenuDelegate() = default;
};

// A view of a menu, told when the menu changes.
class MenuObserver {
 public:
  virtual void MenuChanged() = 0;

 protected:
  ~MenuObserver() = default;
};

class NativeMenuItem {
 public:
  static MenuItemRef Make(const std::string& title, MenuAction action, const std::u32string& key);
  static MenuItemRef Separator();
  NativeMenuItem() = default;
  ~NativeMenuItem();
  NativeMenuItem(const NativeMenuItem&) = delete;
  NativeMenuItem& operator=(const NativeMenuItem&) = delete;

  const std::string& Title() const { return m_title; }
  void SetTitle(const std::string& title);
  bool IsSeparator() const { return m_separator; }
  const std::u32string& KeyEquivalent() const { return m_key; }
  void SetKeyEquivalent(const std::u32string& key);
  unsigned long KeyModifierMask() const { return m_keyMask; }
  void SetKeyModifierMask(unsigned long mask);
  bool Enabled() const { return m_enabled; }
  void SetEnabled(bool on);
  bool Hidden() const { return m_hidden; }
  void SetHidden(bool on);
  int State() const { return m_state; }
  void SetState(int state);
  MenuAction Action() const { return m_action; }
  void SetAction(MenuAction action) { m_action = action; }
  MenuTarget* Target() const { return m_target; }
  void SetTarget(MenuTarget* target) { m_target = target; }
  // The window an entry of the windows menu brings forward.
  const void* Window() const { return m_window; }
  void SetWindow(const void* window) { m_window = window; }
  const MenuRef& Submenu() const { return m_submenu; }
  void SetSubmenu(const MenuRef& submenu);
  // The menu that holds the item, or null.
  NativeMenu* Menu() const { return m_menu; }

 private:
  friend class NativeMenu;
  void Changed();

  std::string m_title;
  bool m_separator = false;
  std::u32string m_key;
  unsigned long m_keyMask = kCommandKeyMask;
  bool m_enabled = true;
  bool m_hidden = false;
  int m_state = 0;
  MenuAction m_action = MenuAction::kNone;
  MenuTarget* m_target = nullptr;
  const void* m_window = nullptr;
  MenuRef m_submenu;
  NativeMenu* m_menu = nullptr;
};

class NativeMenu {
 public:
  explicit NativeMenu(const std::string& title) : m_title(title) {}
  ~NativeMenu();
  NativeMenu(const NativeMenu&) = delete;
  NativeMenu& operator=(const NativeMenu&) = delete;
  static MenuRef Make(const std::string& title) { return std::make_shared<NativeMenu>(title); }

  const std::string& Title() const { return m_title; }
  void SetTitle(const std::string& title);
  bool AutoenablesItems() const { return m_autoenables; }
  void SetAutoenablesItems(bool on) { m_autoenables = on; }
  MenuDelegate* Delegate() const { return m_delegate; }
  void SetDelegate(MenuDelegate* delegate) { m_delegate = delegate; }

  const std::vector<MenuItemRef>& Items() const { return m_items; }
  // An item sits in one menu at a time; adding one held elsewhere fails.
  bool AddItem(const MenuItemRef& item) { return InsertItem(item, static_cast<int>(m_items.size())); }
  bool InsertItem(const MenuItemRef& item, int index);
  void RemoveItem(const MenuItemRef& item);
  void RemoveItemAt(int index);
  void RemoveAllItems();
  int IndexOfItem(const NativeMenuItem* item) const;
  int IndexOfItemWithSubmenu(const NativeMenu* submenu) const;
  // The item whose submenu this menu is, when it has one.
  NativeMenuItem* Supermenu() const { return m_superItem; }

  void AddObserver(MenuObserver* observer);
  void RemoveObserver(MenuObserver* observer);
  // Tells the views; also the views of the menus above.
  void Changed();
  // The delegate hears that the menu is about to open.
  void WillOpen();

 private:
  friend class NativeMenuItem;
  std::string m_title;
  bool m_autoenables = true;
  MenuDelegate* m_delegate = nullptr;
  std::vector<MenuItemRef> m_items;
  std::vector<MenuObserver*> m_observers;
  NativeMenuItem* m_superItem = nullptr;
};

// The application's menus, as the platform application keeps them.
struct ApplicationMenus {
  MenuRef main_menu;
  MenuRef apple_menu;
  MenuRef services_menu;
  MenuRef windows_menu;
  // Told when the main menu is replaced.
  std::function<void()> main_menu_changed;
};
ApplicationMenus& AppMenus();
void SetMainMenu(const MenuRef& menu);

}  // namespace wndmac

#endif  // MODULES_WNDMAC_MENU_NATIVE_MENU_H_
