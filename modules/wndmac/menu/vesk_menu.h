// The application's menus from Python: the menu bar with its application
// and Window menus, menus (bar titles, submenus, free menus such as a status
// item's) and their items. A click on a custom item and the opening of a
// menu call the object's callable with ("Click",).
#ifndef MODULES_WNDMAC_MENU_VESK_MENU_H_
#define MODULES_WNDMAC_MENU_VESK_MENU_H_

#include <memory>

#include "modules/common/py_callback.h"
#include "modules/wndmac/menu/native_menu.h"

enum MenuType { MenuBar = 0, Menu = 1, MenuItem = 2 };

enum MenuItemClass : unsigned {
  MenuItemClassNone = 0,
  MenuItemClassSeparator = 1,
  MenuItemClassQuit = 2,
  MenuItemClassServices = 3,
  MenuItemClassHide = 4,
  MenuItemClassHideOthers = 5,
  MenuItemClassShowAll = 6,
  MenuItemClassClose = 7,
  MenuItemClassMinimize = 8,
  MenuItemClassBringAlltoFront = 9,
  MenuItemClassSave = 10,
  MenuItemClassSaveAs = 11,
  MenuItemClassPageSetup = 12,
  MenuItemClassPrint = 13,
  MenuItemClassCut = 14,
  MenuItemClassCopy = 15,
  MenuItemClassPaste = 16,
  MenuItemClassClear = 17,
  MenuItemClassSelectAll = 18,
};

typedef long LONG;
class CVeskMenu;
class CVeskMenuItem;

class CVeskMenuBase : public PyCallback {
 public:
  ~CVeskMenuBase() override = default;
  virtual bool Create() = 0;
  virtual MenuType GetType() = 0;
  virtual bool HasCreated() = 0;
};

class CVeskMenuBar : public CVeskMenuBase {
 public:
  explicit CVeskMenuBar(PyObject* callable);
  ~CVeskMenuBar() override;

  bool Create() override;
  MenuType GetType() override { return MenuBar; }
  bool HasCreated() override { return m_mainMenu != nullptr; }

  bool CreateAppleMenu(bool with_items = false);
  bool CreateWindowMenu();
  bool CreateDemoMenu();
  bool AddToMenubar(CVeskMenu* menu);
  bool AddToMenubar(CVeskMenu* menu, int index);
  bool RemoveFromMenubar(CVeskMenu* menu);
  bool SetAppleMenu(CVeskMenu* menu);
  bool SetWindowMenu(CVeskMenu* menu, LONG window = 0);
  bool AddWindowsItem(LONG window);
  int IndexofMenu(CVeskMenu* menu);

 private:
  bool InsertSubmenu(const wndmac::MenuRef& submenu, int index);

  wndmac::MenuRef m_mainMenu;
  wndmac::MenuItemRef m_preferencesItem;
  wndmac::MenuItemRef m_quitItem;
};

// The platform's delegate of a menu: its opening runs the owner's command.
class KMenuController : public wndmac::MenuDelegate {
 public:
  void setOwner(CVeskMenu* owner) { _owner = owner; }
  CVeskMenu* owner() const { return _owner; }
  void MenuWillOpen() override;
  void updateHandleCommand() {}

 private:
  CVeskMenu* _owner = nullptr;
};

class CVeskMenu : public CVeskMenuBase {
 public:
  explicit CVeskMenu(PyObject* callable, CVeskMenuBase* parent = nullptr);
  ~CVeskMenu() override;

  bool Create() override;
  MenuType GetType() override { return Menu; }
  bool HasCreated() override { return m_menu != nullptr; }

  bool SetParent(CVeskMenuBase* parent);
  bool SetLabel(const wchar_t* text);
  bool SetShortcut(const wchar_t*) { return false; }
  bool HasParent() const { return m_parent != nullptr; }
  const wndmac::MenuRef& GetMenu() const { return m_menu; }
  bool AddMenuItem(const wndmac::MenuItemRef& item);
  bool AddMenuItem(const wndmac::MenuItemRef& item, int index);
  bool RemoveMenuItem(const wndmac::MenuItemRef& item);
  void HandleCommand();
  // The parent is going away: forget it.
  void ForgetParent(const CVeskMenuBase* parent);

 private:
  void Release();

  CVeskMenuBase* m_parent;
  wndmac::MenuRef m_menu;
  std::unique_ptr<KMenuController> m_controller;
};

// The target of custom items and separators.
class CVeskMenuItemAction : public wndmac::MenuTarget {
 public:
  void setHandler(CVeskMenuItem* handler) { m_handler = handler; }
  void OnClick() override;

 private:
  CVeskMenuItem* m_handler = nullptr;
};

class CVeskMenuItem : public CVeskMenuBase {
 public:
  CVeskMenuItem(PyObject* callable, CVeskMenu* parent, unsigned int item_class);
  ~CVeskMenuItem() override;

  bool Create() override;
  MenuType GetType() override { return MenuItem; }
  bool HasCreated() override { return m_item != nullptr; }

  bool SetParent(CVeskMenu* parent);
  bool Remove();
  bool SetLabel(const wchar_t* text);
  bool SetShortcut(const wchar_t* text, bool shift = false, bool option = false, bool command = false,
                   bool control = false);
  bool SetEnable(bool on);
  bool SetHidden(bool on);
  bool SetSelect(bool on);
  bool HasParent() const { return m_parent != nullptr; }
  MenuItemClass GetClass() const { return m_class; }
  const wndmac::MenuItemRef& GetItem() const { return m_item; }
  void HandleCommand();
  // The parent is going away: forget it.
  void ForgetParent(const CVeskMenuBase* parent);

 private:
  void Release();

  CVeskMenu* m_parent;
  wndmac::MenuItemRef m_item;
  std::unique_ptr<CVeskMenuItemAction> m_action;
  MenuItemClass m_class;
};

#endif  // MODULES_WNDMAC_MENU_VESK_MENU_H_
