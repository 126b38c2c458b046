#include "modules/wndmac/menu/vesk_menu.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <set>
#include <string>

#include "modules/common/platform/system_log.h"
#include "modules/common/string_convert.h"
#include "modules/wndmac/platform/k_window.h"

using wndmac::MenuAction;
using wndmac::MenuItemRef;
using wndmac::MenuRef;
using wndmac::NativeMenu;
using wndmac::NativeMenuItem;

namespace {

// Live menu objects, so that a parent going away can unlink its children.
std::set<CVeskMenuBase*>& LiveObjects() {
  static auto* live = new std::set<CVeskMenuBase*>();
  return *live;
}

void ForgetParentEverywhere(const CVeskMenuBase* parent) {
  std::set<CVeskMenuBase*> snapshot = LiveObjects();
  for (CVeskMenuBase* o : snapshot) {
    if (auto* menu = dynamic_cast<CVeskMenu*>(o)) menu->ForgetParent(parent);
    if (auto* item = dynamic_cast<CVeskMenuItem*>(o)) item->ForgetParent(parent);
  }
}

std::string Utf8(const wchar_t* text) { return convertWideCharStringToCppStdString(text); }

std::u32string Utf32(const wchar_t* text) {
  std::u32string out;
  for (const wchar_t* p = text; p && *p; ++p) out.push_back(static_cast<char32_t>(*p));
  return out;
}

MenuItemRef PlainItem(const std::string& title, MenuAction action, const char32_t* key) {
  return NativeMenuItem::Make(title, action, key);
}

// The standard entries but Services, wired to the platform's actions.
struct StandardEntry {
  MenuItemClass item_class;
  const char* title;
  MenuAction action;
};
const StandardEntry kStandardEntries[] = {
    {MenuItemClassQuit, "Quit", MenuAction::kTerminate},
    {MenuItemClassHide, "Hide", MenuAction::kHide},
    {MenuItemClassHideOthers, "Hide Others", MenuAction::kHideOthers},
    {MenuItemClassShowAll, "Show All", MenuAction::kUnhideAll},
    {MenuItemClassClose, "Close Window", MenuAction::kPerformClose},
    {MenuItemClassMinimize, "", MenuAction::kMiniaturize},
    {MenuItemClassBringAlltoFront, "Bring All to Front", MenuAction::kArrangeInFront},
};

// The platform's integer reading of a text: optional sign, leading digits.
long long IntValue(const std::u32string& text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == U' ' || text[i] == U'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == U'+' || text[i] == U'-')) negative = text[i++] == U'-';
  long long n = 0;
  for (; i < text.size() && text[i] >= U'0' && text[i] <= U'9'; ++i) {
    n = n * 10 + (text[i] - U'0');
    if (n > INT_MAX) n = INT_MAX;
  }
  return negative ? -n : n;
}

}  // namespace

// --- menu bar ---

CVeskMenuBar::CVeskMenuBar(PyObject* callable) {
  SetCallback(callable);
  LiveObjects().insert(this);
  Create();
}

CVeskMenuBar::~CVeskMenuBar() {
  LiveObjects().erase(this);
  ForgetParentEverywhere(this);
}

bool CVeskMenuBar::Create() {
  m_mainMenu = NativeMenu::Make("");
  wndmac::SetMainMenu(m_mainMenu);
  return true;
}

bool CVeskMenuBar::InsertSubmenu(const MenuRef& submenu, int index) {
  if (!m_mainMenu || !submenu) return false;
  if (submenu->Supermenu()) {
    PlatformSystemLog("wndmac: a menu already attached elsewhere is not added to the menu bar");
    return false;
  }
  MenuItemRef item = PlainItem("", MenuAction::kNone, U"");
  item->SetSubmenu(submenu);
  if (!m_mainMenu->InsertItem(item, index)) {
    item->SetSubmenu(nullptr);
    return false;
  }
  return true;
}

bool CVeskMenuBar::CreateAppleMenu(bool with_items) {
  wndmac::ApplicationMenus& app = wndmac::AppMenus();
  app.apple_menu = nullptr;
  wndmac::SetMainMenu(nullptr);
  MenuRef menu = NativeMenu::Make("testing");
  if (with_items) {
    MenuRef services = NativeMenu::Make("Services");
    app.services_menu = services;
    m_preferencesItem = PlainItem("Preferences...", MenuAction::kNone, U",");
    menu->AddItem(m_preferencesItem);
    menu->AddItem(NativeMenuItem::Separator());
    MenuItemRef services_item = PlainItem("Services", MenuAction::kNone, U"");
    services_item->SetSubmenu(services);
    menu->AddItem(services_item);
    menu->AddItem(NativeMenuItem::Separator());
    menu->AddItem(PlainItem("Hide", MenuAction::kHide, U""));
    menu->AddItem(PlainItem("Hide Others", MenuAction::kHideOthers, U""));
    menu->AddItem(PlainItem("Show All", MenuAction::kUnhideAll, U""));
    menu->AddItem(NativeMenuItem::Separator());
  }
  m_quitItem = PlainItem("Quit", MenuAction::kTerminate, U"q");
  menu->AddItem(m_quitItem);
  app.apple_menu = menu;
  InsertSubmenu(menu, 0);
  wndmac::SetMainMenu(m_mainMenu);
  return true;
}

bool CVeskMenuBar::CreateWindowMenu() {
  MenuRef menu = NativeMenu::Make("Window");
  menu->AddItem(PlainItem("Minimize", MenuAction::kMiniaturize, U""));
  menu->AddItem(NativeMenuItem::Separator());
  menu->AddItem(PlainItem("Bring All to Front", MenuAction::kArrangeInFront, U""));
  wndmac::AppMenus().windows_menu = menu;
  InsertSubmenu(menu, m_mainMenu ? static_cast<int>(m_mainMenu->Items().size()) : 0);
  return true;
}

bool CVeskMenuBar::CreateDemoMenu() {
  wndmac::ApplicationMenus& app = wndmac::AppMenus();
  MenuRef main = NativeMenu::Make("MainMenu");
  MenuItemRef apple = PlainItem("Apple", MenuAction::kNone, U"");
  apple->SetSubmenu(NativeMenu::Make("Apple"));
  main->AddItem(apple);
  app.apple_menu = apple->Submenu();
  // No localized titles here: the empty text.
  for (const char* title : {"File", "Edit", "Window", "Helloworld"}) {
    MenuItemRef item = PlainItem(title, MenuAction::kNone, U"");
    item->SetSubmenu(NativeMenu::Make(""));
    main->AddItem(item);
    if (std::string(title) == "Window") app.windows_menu = item->Submenu();
  }
  wndmac::SetMainMenu(main);
  return true;
}

bool CVeskMenuBar::AddToMenubar(CVeskMenu* menu) {
  if (!menu || !menu->GetMenu() || !m_mainMenu) return false;
  return InsertSubmenu(menu->GetMenu(), static_cast<int>(m_mainMenu->Items().size()));
}

bool CVeskMenuBar::AddToMenubar(CVeskMenu* menu, int index) {
  if (!menu || !menu->GetMenu()) return false;
  return InsertSubmenu(menu->GetMenu(), index);
}

bool CVeskMenuBar::RemoveFromMenubar(CVeskMenu* menu) {
  if (!menu || !menu->GetMenu() || !m_mainMenu) return false;
  int index = m_mainMenu->IndexOfItemWithSubmenu(menu->GetMenu().get());
  if (index < 0) return false;
  MenuItemRef item = m_mainMenu->Items()[index];
  item->SetSubmenu(nullptr);
  m_mainMenu->RemoveItemAt(index);
  return true;
}

bool CVeskMenuBar::SetAppleMenu(CVeskMenu* menu) {
  if (!menu || !menu->GetMenu()) return false;
  wndmac::ApplicationMenus& app = wndmac::AppMenus();
  app.apple_menu = nullptr;
  wndmac::SetMainMenu(nullptr);
  app.apple_menu = menu->GetMenu();
  InsertSubmenu(menu->GetMenu(), 0);
  wndmac::SetMainMenu(m_mainMenu);
  return true;
}

bool CVeskMenuBar::SetWindowMenu(CVeskMenu* menu, LONG window) {
  if (!menu || !menu->GetMenu()) return false;
  wndmac::ApplicationMenus& app = wndmac::AppMenus();
  app.windows_menu = nullptr;
  app.windows_menu = menu->GetMenu();
  if (window == 0) return false;
  return AddWindowsItem(window);
}

bool CVeskMenuBar::AddWindowsItem(LONG window) {
  if (window == 0) return false;
  const void* handle = reinterpret_cast<const void*>(static_cast<intptr_t>(window));
  // Handles from Python are checked against the live windows.
  if (!wndmac::KWindow::IsWindow(handle)) {
    PlatformSystemLog("wndmac: AddWindowsItem with an unknown window handle");
    return false;
  }
  const MenuRef& menu = wndmac::AppMenus().windows_menu;
  if (!menu) return true;
  auto* k = static_cast<const wndmac::KWindow*>(handle);
  MenuItemRef item = PlainItem(k->Title(), MenuAction::kShowWindow, U"");
  item->SetWindow(handle);
  menu->AddItem(item);
  return true;
}

int CVeskMenuBar::IndexofMenu(CVeskMenu* menu) {
  if (!menu || !menu->GetMenu()) return -2;
  return m_mainMenu ? m_mainMenu->IndexOfItemWithSubmenu(menu->GetMenu().get()) : -1;
}

// --- menu ---

void KMenuController::MenuWillOpen() {
  if (_owner) _owner->HandleCommand();
}

CVeskMenu::CVeskMenu(PyObject* callable, CVeskMenuBase* parent) : m_parent(parent) {
  SetCallback(callable);
  LiveObjects().insert(this);
  m_controller.reset(new KMenuController());
  m_controller->setOwner(this);
  Create();
}

CVeskMenu::~CVeskMenu() {
  LiveObjects().erase(this);
  Release();
  m_controller.reset();
  ForgetParentEverywhere(this);
}

void CVeskMenu::Release() {
  if (!m_menu) return;
  // Detached first: the native menu must not outlive its delegate in a bar.
  auto* bar = dynamic_cast<CVeskMenuBar*>(m_parent);
  if (bar) bar->RemoveFromMenubar(this);
  if (NativeMenuItem* super = m_menu->Supermenu()) super->SetSubmenu(nullptr);
  m_menu->SetDelegate(nullptr);
  m_menu.reset();
}

bool CVeskMenu::Create() {
  Release();
  m_menu = NativeMenu::Make("");
  m_menu->SetAutoenablesItems(false);
  m_menu->SetDelegate(m_controller.get());
  if (!m_parent) return true;
  switch (m_parent->GetType()) {
    case MenuBar:
      return static_cast<CVeskMenuBar*>(m_parent)->AddToMenubar(this);
    case MenuItem: {
      auto* item = static_cast<CVeskMenuItem*>(m_parent);
      if (!item->GetItem()) return false;
      item->GetItem()->SetSubmenu(m_menu);
      return true;
    }
    case Menu:
      return true;
  }
  return true;
}

bool CVeskMenu::SetParent(CVeskMenuBase* parent) {
  if (parent == m_parent) return true;
  if (m_parent && m_parent->HasCreated() && m_menu) {
    if (m_parent->GetType() == MenuBar) {
      static_cast<CVeskMenuBar*>(m_parent)->RemoveFromMenubar(this);
    } else if (m_parent->GetType() == MenuItem) {
      const MenuItemRef& item = static_cast<CVeskMenuItem*>(m_parent)->GetItem();
      if (item && item->Submenu() == m_menu) item->SetSubmenu(nullptr);
    }
  }
  m_parent = parent;
  if (!parent) return true;
  if (!parent->HasCreated()) {
    m_parent = nullptr;
    return false;
  }
  if (!m_menu) return true;
  switch (parent->GetType()) {
    case MenuBar: {
      auto* bar = static_cast<CVeskMenuBar*>(parent);
      return bar->IndexofMenu(this) == -1 ? bar->AddToMenubar(this) : true;
    }
    case MenuItem: {
      const MenuItemRef& item = static_cast<CVeskMenuItem*>(parent)->GetItem();
      if (!item) return false;
      item->SetSubmenu(m_menu);
      return true;
    }
    case Menu:
      return true;
  }
  return true;
}

bool CVeskMenu::SetLabel(const wchar_t* text) {
  if (!m_menu) return false;
  m_menu->SetTitle(Utf8(text));
  return true;
}

bool CVeskMenu::AddMenuItem(const MenuItemRef& item) {
  return m_menu && item && m_menu->AddItem(item);
}

bool CVeskMenu::AddMenuItem(const MenuItemRef& item, int index) {
  return m_menu && item && m_menu->InsertItem(item, index);
}

bool CVeskMenu::RemoveMenuItem(const MenuItemRef& item) {
  if (!item || !m_menu) return false;
  m_menu->RemoveItem(item);
  return true;
}

void CVeskMenu::HandleCommand() {
  std::fputs("CVeskMenu:: Handle the Vesk Menu onClick", stdout);
  std::fflush(stdout);
  CallBack("s", "Click");
}

void CVeskMenu::ForgetParent(const CVeskMenuBase* parent) {
  if (m_parent == parent) m_parent = nullptr;
}

// --- item ---

void CVeskMenuItemAction::OnClick() {
  PlatformSystemLog("MenuItemAction::onClick enter!");
  if (m_handler) m_handler->HandleCommand();
  PlatformSystemLog("MenuItemAction::onClick leave!");
}

CVeskMenuItem::CVeskMenuItem(PyObject* callable, CVeskMenu* parent, unsigned int item_class)
    : m_parent(parent), m_class(static_cast<MenuItemClass>(item_class)) {
  SetCallback(callable);
  LiveObjects().insert(this);
  Create();
}

CVeskMenuItem::~CVeskMenuItem() {
  LiveObjects().erase(this);
  Release();
  ForgetParentEverywhere(this);
}

void CVeskMenuItem::Release() {
  if (!m_item) return;
  // Out of its menu first: the native item must not outlive its target.
  if (NativeMenu* menu = m_item->Menu()) menu->RemoveItem(m_item);
  m_item->SetTarget(nullptr);
  m_item.reset();
  m_action.reset();
}

bool CVeskMenuItem::Create() {
  Release();
  bool standard = false;
  if (m_class == MenuItemClassSeparator) {
    m_item = NativeMenuItem::Separator();
  } else if (m_class == MenuItemClassServices) {
    standard = true;
    m_item = PlainItem("", MenuAction::kNone, U"");
    MenuRef services = NativeMenu::Make("Services");
    wndmac::AppMenus().services_menu = nullptr;
    wndmac::AppMenus().services_menu = services;
    m_item->SetSubmenu(services);
  } else {
    for (const StandardEntry& e : kStandardEntries) {
      if (e.item_class == m_class) {
        m_item = PlainItem(e.title, e.action, U"");
        standard = true;
      }
    }
    if (!m_item) m_item = PlainItem("", MenuAction::kClick, U"");
  }
  if (!standard) {
    m_action.reset(new CVeskMenuItemAction());
    m_action->setHandler(this);
    m_item->SetTarget(m_action.get());
    m_item->SetAction(MenuAction::kClick);
  }
  if (m_parent && m_parent->GetMenu()) {
    m_parent->AddMenuItem(m_item);
    if (standard) m_parent->GetMenu()->SetAutoenablesItems(true);
    return true;
  }
  return false;
}

bool CVeskMenuItem::SetParent(CVeskMenu* parent) {
  if (parent == m_parent) return true;
  if (m_parent && m_parent->HasCreated() && m_item) Remove();
  m_parent = parent;
  if (!parent) return true;
  if (!parent->HasCreated()) {
    m_parent = nullptr;
    return false;
  }
  if (m_item) parent->AddMenuItem(m_item);
  return true;
}

bool CVeskMenuItem::Remove() {
  if (!m_parent) return false;
  return m_parent->RemoveMenuItem(m_item);
}

bool CVeskMenuItem::SetLabel(const wchar_t* text) {
  if (!m_item) return false;
  m_item->SetTitle(Utf8(text));
  return true;
}

bool CVeskMenuItem::SetShortcut(const wchar_t* text, bool shift, bool option, bool command, bool control) {
  if (!m_item) return false;
  std::u32string key = Utf32(text);
  if (key.size() >= 2 && (key[0] == U'F' || key[0] == U'f')) {
    long long n = IntValue(key.substr(1));
    // Beyond F35 there is no key; below F0 no character.
    if (n > 35 || 0xF704 + n - 1 < 1) return false;
    key = std::u32string(1, static_cast<char32_t>(0xF704 + n - 1));
  }
  unsigned long mask = 0;
  if (shift) mask |= wndmac::kShiftKeyMask;
  if (option) mask |= wndmac::kAlternateKeyMask;
  if (command) mask |= wndmac::kCommandKeyMask;
  if (control) mask |= wndmac::kControlKeyMask;
  m_item->SetKeyModifierMask(mask);
  m_item->SetKeyEquivalent(key);
  return true;
}

bool CVeskMenuItem::SetEnable(bool on) {
  if (!m_item) return false;
  m_item->SetEnabled(on);
  return true;
}

bool CVeskMenuItem::SetHidden(bool on) {
  if (!m_item) return false;
  m_item->SetHidden(on);
  return true;
}

bool CVeskMenuItem::SetSelect(bool on) {
  if (!m_item) return false;
  m_item->SetState(on ? 1 : 0);
  return true;
}

void CVeskMenuItem::HandleCommand() {
  std::fputs("CVeskMenuItem:: Handle the Vesk Menuitem onClick", stdout);
  std::fflush(stdout);
  CallBack("s", "Click");
}

void CVeskMenuItem::ForgetParent(const CVeskMenuBase* parent) {
  if (m_parent == parent) m_parent = nullptr;
}
