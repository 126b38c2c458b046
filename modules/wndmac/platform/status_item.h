// Status items: StatusNotifierItems (through the indicator library) whose
// menu is a view of a menu model. Each call adds one, held for the rest of
// the process.
#ifndef MODULES_WNDMAC_PLATFORM_STATUS_ITEM_H_
#define MODULES_WNDMAC_PLATFORM_STATUS_ITEM_H_

#include <string>

#include "modules/wndmac/menu/native_menu.h"

namespace wndmac {

void AddStatusItem(const std::string& icon_path, const MenuRef& menu, bool is_template);

}  // namespace wndmac

#endif  // MODULES_WNDMAC_PLATFORM_STATUS_ITEM_H_
