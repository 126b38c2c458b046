// Native types the module's type table names: the edit field and menu
// classes, and those whose operations are bound elsewhere or not at all.
#ifndef MODULES_WNDMAC_MODULE_TYPES_H_
#define MODULES_WNDMAC_MODULE_TYPES_H_

#include "modules/wndmac/edit/vesk_edit.h"
#include "modules/wndmac/menu/vesk_menu.h"

struct CGImage;
class IWinProcHook;

#endif  // MODULES_WNDMAC_MODULE_TYPES_H_
