#include "modules/wndmac/window/path_lists.h"

#include <glib.h>

#include "modules/common/platform/system_log.h"

namespace {

std::vector<const std::string*> StarFree(const std::vector<std::string>& paths) {
  std::vector<const std::string*> kept;
  for (const std::string& p : paths) {
    if (p.find('*') != std::string::npos) {
      PlatformSystemLog("wndmac: left out a path holding '*': " + p);
      continue;
    }
    kept.push_back(&p);
  }
  return kept;
}

// "file:///p", "file://localhost/p" and this machine's own name name a local
// file; any other host's file is not here, whatever its path says.
bool LocalHost(const char* host) {
  return !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0 ||
         g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

}  // namespace

std::string JoinOpenedPaths(const std::vector<std::string>& paths) {
  std::vector<const std::string*> kept = StarFree(paths);
  if (paths.size() == 1) return kept.empty() ? std::string() : *kept[0];
  std::string text;
  for (const std::string* p : kept) text += *p + "*";
  return text;
}

std::string JoinDroppedPaths(const std::vector<std::string>& paths) {
  std::string text;
  for (const std::string* p : StarFree(paths)) text += *p + "*";
  return text;
}

std::vector<std::string> PathsFromUriList(const std::string& uri_list) {
  std::vector<std::string> paths;
  // The list is text: it ends at the first NUL, as the toolkit reads it.
  gchar** uris = g_uri_list_extract_uris(uri_list.c_str());
  if (!uris) return paths;
  for (gchar** uri = uris; *uri; ++uri) {
    gchar* host = nullptr;
    gchar* name = g_filename_from_uri(*uri, &host, nullptr);
    bool local = LocalHost(host);
    g_free(host);
    if (name && !local) {
      g_free(name);
      name = nullptr;
    }
    if (!name) {
      PlatformSystemLog(std::string("wndmac: left out a dropped item that is no local file: ") + *uri);
      continue;
    }
    paths.emplace_back(name);
    g_free(name);
  }
  g_strfreev(uris);
  return paths;
}
