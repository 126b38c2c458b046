#include "modules/wndmac/platform/status_item.h"

#include <libayatana-appindicator/app-indicator.h>

#include <unistd.h>

#include <vector>

#include "modules/common/platform/system_log.h"
#include "modules/wndmac/menu/menu_views.h"
#include "modules/wndmac/platform/main_context.h"

namespace wndmac {
namespace {

struct StatusItem {
  AppIndicator* indicator;
  GtkWidget* menu;
};

std::vector<StatusItem>& StatusItems() {
  static auto* items = new std::vector<StatusItem>();
  return *items;
}

}  // namespace

void AddStatusItem(const std::string& icon_path, const MenuRef& menu, bool is_template) {
  if (!ToolkitStarted()) {
    PlatformSystemLog("wndmac: no status item without the toolkit");
    return;
  }
  // Ids differ per item, so each registers on its own.
  std::string id = "vx-status-" + std::to_string(getpid()) + "-" + std::to_string(StatusItems().size());
  AppIndicator* indicator = app_indicator_new(id.c_str(), icon_path.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  // The panel draws the icon as it is: no template images here.
  (void)is_template;
  GtkWidget* view = nullptr;
  if (menu) {
    view = NewMenuView(menu);
    g_object_ref_sink(view);
    gtk_widget_show_all(view);
    app_indicator_set_menu(indicator, GTK_MENU(view));
  }
  app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
  StatusItems().push_back(StatusItem{indicator, view});
}

}  // namespace wndmac
