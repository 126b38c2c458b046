// Native types the module's type table names before their own operations
// are bound; each gets its body with its binding.
#ifndef MODULES_WNDMAC_MODULE_TYPES_H_
#define MODULES_WNDMAC_MODULE_TYPES_H_

struct CGImage;
class CVeskEdit;
class IWinProcHook;
class CVeskMenuBase {
 public:
  virtual ~CVeskMenuBase() = default;
};
class CVeskMenuBar : public CVeskMenuBase {};
class CVeskMenu : public CVeskMenuBase {};
class CVeskMenuItem : public CVeskMenuBase {};
enum MenuItemClass { MenuItemClassNone = 0 };
enum MenuType { MenuBarType = 0 };

#endif  // MODULES_WNDMAC_MODULE_TYPES_H_
