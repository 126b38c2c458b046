// GTK views of the menu model: the application's main menu as a bar at the
// top of every main window (X11 has no global menu bar), and free menus
// (a status item's). Views follow their model's changes; opening a menu
// tells its delegate before it maps; choosing an item performs its action.
#ifndef MODULES_WNDMAC_MENU_MENU_VIEWS_H_
#define MODULES_WNDMAC_MENU_MENU_VIEWS_H_

#include "modules/wndmac/menu/native_menu.h"

typedef struct _GtkWidget GtkWidget;

namespace wndmac {

class KWindow;

// A floating reference, as GTK widgets come.
GtkWidget* NewMenuView(const MenuRef& menu);
// Gives the window a bar of the application's main menu (none without one).
void AttachMainMenuBar(KWindow* window);
// Performs the item's action as the platform would on a click.
void PerformMenuAction(NativeMenuItem* item);
// The toolkit's key and modifiers for a key equivalent; false when none.
bool AcceleratorFor(const std::u32string& key, unsigned long mask, unsigned* keyval, unsigned* modifiers);

}  // namespace wndmac

#endif  // MODULES_WNDMAC_MENU_MENU_VIEWS_H_
