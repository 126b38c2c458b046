#include "skyvane/platform/workspace.h"

#include <gio/gio.h>

namespace skyvane {
namespace platform {

bool openURL(const std::string& url) {
  GError* error = nullptr;
  const gboolean opened =
      g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error);
  if (error) g_error_free(error);
  return opened;
}

bool openFolder(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  if (!uri) return false;
  const bool opened = openURL(uri);
  g_free(uri);
  return opened;
}

}  // namespace platform
}  // namespace skyvane
