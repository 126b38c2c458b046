#include "modules/wndmac/menu/native_menu.h"

#include <algorithm>

namespace wndmac {

MenuItemRef NativeMenuItem::Make(const std::string& title, MenuAction action, const std::u32string& key) {
  auto item = std::make_shared<NativeMenuItem>();
  item->m_title = title;
  item->m_action = action;
  item->m_key = key;
  return item;
}

MenuItemRef NativeMenuItem::Separator() {
  auto item = std::make_shared<NativeMenuItem>();
  item->m_separator = true;
  item->m_enabled = false;
  return item;
}

NativeMenuItem::~NativeMenuItem() {
  if (m_submenu) m_submenu->m_superItem = nullptr;
}

void NativeMenuItem::Changed() {
  if (m_menu) m_menu->Changed();
}

void NativeMenuItem::SetTitle(const std::string& title) {
  m_title = title;
  Changed();
}

void NativeMenuItem::SetKeyEquivalent(const std::u32string& key) {
  m_key = key;
  Changed();
}

void NativeMenuItem::SetKeyModifierMask(unsigned long mask) {
  m_keyMask = mask;
  Changed();
}

void NativeMenuItem::SetEnabled(bool on) {
  m_enabled = on;
  Changed();
}

void NativeMenuItem::SetHidden(bool on) {
  m_hidden = on;
  Changed();
}

void NativeMenuItem::SetState(int state) {
  m_state = state;
  Changed();
}

void NativeMenuItem::SetSubmenu(const MenuRef& submenu) {
  if (submenu == m_submenu) return;
  // A menu is the submenu of one item at a time.
  if (submenu && submenu->m_superItem) submenu->m_superItem->SetSubmenu(nullptr);
  if (m_submenu) m_submenu->m_superItem = nullptr;
  m_submenu = submenu;
  if (m_submenu) m_submenu->m_superItem = this;
  Changed();
}

NativeMenu::~NativeMenu() {
  for (const MenuItemRef& item : m_items) item->m_menu = nullptr;
}

void NativeMenu::SetTitle(const std::string& title) {
  m_title = title;
  Changed();
  // The item above shows the title.
  if (m_superItem) m_superItem->Changed();
}

bool NativeMenu::InsertItem(const MenuItemRef& item, int index) {
  if (!item || item->m_menu || index < 0 || index > static_cast<int>(m_items.size())) return false;
  m_items.insert(m_items.begin() + index, item);
  item->m_menu = this;
  Changed();
  return true;
}

void NativeMenu::RemoveItem(const MenuItemRef& item) {
  int index = IndexOfItem(item.get());
  if (index >= 0) RemoveItemAt(index);
}

void NativeMenu::RemoveItemAt(int index) {
  if (index < 0 || index >= static_cast<int>(m_items.size())) return;
  MenuItemRef item = m_items[index];
  m_items.erase(m_items.begin() + index);
  item->m_menu = nullptr;
  Changed();
}

void NativeMenu::RemoveAllItems() {
  std::vector<MenuItemRef> items;
  items.swap(m_items);
  for (const MenuItemRef& item : items) item->m_menu = nullptr;
  Changed();
}

int NativeMenu::IndexOfItem(const NativeMenuItem* item) const {
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (m_items[i].get() == item) return static_cast<int>(i);
  }
  return -1;
}

int NativeMenu::IndexOfItemWithSubmenu(const NativeMenu* submenu) const {
  for (size_t i = 0; i < m_items.size(); ++i) {
    if (submenu && m_items[i]->Submenu().get() == submenu) return static_cast<int>(i);
  }
  return -1;
}

void NativeMenu::AddObserver(MenuObserver* observer) { m_observers.push_back(observer); }

void NativeMenu::RemoveObserver(MenuObserver* observer) {
  m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer), m_observers.end());
}

void NativeMenu::Changed() {
  // A view may go while the others are told: each is looked up again.
  std::vector<MenuObserver*> snapshot = m_observers;
  for (MenuObserver* o : snapshot) {
    if (std::find(m_observers.begin(), m_observers.end(), o) != m_observers.end()) o->MenuChanged();
  }
}

void NativeMenu::WillOpen() {
  if (m_delegate) m_delegate->MenuWillOpen();
}

ApplicationMenus& AppMenus() {
  static auto* menus = new ApplicationMenus();
  return *menus;
}

void SetMainMenu(const MenuRef& menu) {
  ApplicationMenus& app = AppMenus();
  app.main_menu = menu;
  if (app.main_menu_changed) app.main_menu_changed();
}

}  // namespace wndmac
