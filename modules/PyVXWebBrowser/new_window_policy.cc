/*
 * Sorts an address by its parsed parts rather than its text. Parse brings addresses to one form,
 * with lower-case scheme and host, a path that is never empty and the default port filled in, so
 * that IsSignInPage can compare field by field. ClassifyNewWindow parses each listed page again,
 * and an entry that does not parse is skipped.
 */
#include "modules/PyVXWebBrowser/new_window_policy.h"

#include <glib.h>

#include <cstdlib>
#include <sstream>

namespace webbrowser {
namespace {

struct Address {
  std::string scheme, host, path;
  int port = -1;
};

bool Parse(const std::string& text, Address* out) {
  // g_uri_parse reads up to the first zero byte, so text containing one would be judged by its
  // beginning alone.
  if (text.empty() || text.find('\0') != std::string::npos) return false;
  GUri* uri = g_uri_parse(text.c_str(), G_URI_FLAGS_NONE, nullptr);
  if (!uri) return false;
  const char* scheme = g_uri_get_scheme(uri);
  const char* host = g_uri_get_host(uri);
  const char* path = g_uri_get_path(uri);
  out->scheme = scheme ? scheme : "";
  out->host = host ? host : "";
  out->path = path && *path ? path : "/";
  out->port = g_uri_get_port(uri);
  g_uri_unref(uri);
  for (char& c : out->scheme) c = static_cast<char>(g_ascii_tolower(c));
  for (char& c : out->host) c = static_cast<char>(g_ascii_tolower(c));
  if (out->port < 0 && out->scheme == "https") out->port = 443;
  if (out->port < 0 && out->scheme == "http") out->port = 80;
  // Addresses without a host, such as "about:blank", fail here and end up as kDrop.
  return !out->host.empty();
}

bool IsSignInPage(const Address& a, const Address& page) {
  return a.scheme == "https" && a.host == page.host && a.port == page.port &&
         a.path.compare(0, page.path.size(), page.path) == 0;
}

}  // namespace

std::vector<std::string> SignInPagesFromSetting() {
  std::vector<std::string> pages;
  const char* setting = std::getenv(kSignInPagesSetting);
  std::istringstream in(setting ? setting : "");
  std::string page;
  Address parsed;
  while (in >> page) {
    if (Parse(page, &parsed) && parsed.scheme == "https") pages.push_back(page);
  }
  return pages;
}

NewWindowTarget ClassifyNewWindow(const std::string& address, const std::vector<std::string>& sign_in_pages) {
  Address a;
  if (!Parse(address, &a) || (a.scheme != "https" && a.scheme != "http")) return NewWindowTarget::kDrop;
  Address page;
  for (const std::string& text : sign_in_pages) {
    if (Parse(text, &page) && IsSignInPage(a, page)) return NewWindowTarget::kSameView;
  }
  return NewWindowTarget::kDefaultBrowser;
}

}  // namespace webbrowser
