// The system proxy settings: the desktop's proxy settings when their schema
// is installed, else the proxy variables of the environment.
#include <gio/gio.h>

#include <cstdlib>
#include <string>

#include "modules/DeskOps/deskops_functions.h"
#include "modules/DeskOps/system_proxy.h"
#include "modules/common/debug_print.h"

namespace deskops {

namespace {

constexpr char kProxySchema[] = "org.gnome.system.proxy";

bool SchemaInstalled(const char* id) {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return false;
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
  if (!schema) return false;
  g_settings_schema_unref(schema);
  return true;
}

std::string StringKey(GSettings* settings, const char* key) {
  gchar* value = g_settings_get_string(settings, key);
  std::string text = value ? value : "";
  g_free(value);
  return text;
}

ProxyEndpoint ManualProxy(GSettings* proxy, const char* child_name) {
  ProxyEndpoint endpoint;
  GSettings* child = g_settings_get_child(proxy, child_name);
  if (!child) return endpoint;
  endpoint.enabled = true;
  endpoint.host = StringKey(child, "host");
  int port = g_settings_get_int(child, "port");
  if (port > 0) endpoint.port = std::to_string(port);
  g_object_unref(child);
  return endpoint;
}

ProxySettings DesktopSettings() {
  ProxySettings settings;
  GSettings* proxy = g_settings_new(kProxySchema);
  std::string mode = StringKey(proxy, "mode");
  if (mode == "auto") {
    settings.auto_config = true;
    settings.auto_config_url = StringKey(proxy, "autoconfig-url");
  } else if (mode == "manual") {
    settings.http = ManualProxy(proxy, "http");
    settings.https = ManualProxy(proxy, "https");
  }
  g_object_unref(proxy);
  return settings;
}

ProxySettings EnvironmentSettings() {
  ProxySettings settings;
  settings.http = ParseProxyVariable(std::getenv("http_proxy"));
  settings.https = ParseProxyVariable(std::getenv("https_proxy"));
  return settings;
}

bool SetText(PyObject* dict, const char* key, const std::string& text) {
  PyObject* value = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "replace");
  if (!value) return false;
  int rc = PyDict_SetItemString(dict, key, value);
  Py_DECREF(value);
  return rc == 0;
}

}  // namespace

ProxySettings ReadSystemProxySettings() {
  return SchemaInstalled(kProxySchema) ? DesktopSettings() : EnvironmentSettings();
}

std::string ProxyList(const ProxySettings& settings) {
  std::string list;
  if (settings.http.enabled) {
    dprintf("System proxy http is enabled");
    if (!settings.http.host.empty() && !settings.http.port.empty()) {
      list += "http=" + settings.http.host + ":" + settings.http.port + ";";
      dprintf("http proxy -> %s", settings.http.host.c_str());
    }
  }
  if (settings.https.enabled) {
    dprintf("System proxy https is enabled");
    if (!settings.https.host.empty() && !settings.https.port.empty()) {
      std::string entry = "https=" + settings.https.host + ":" + settings.https.port;
      list += entry + ";";
      dprintf("https proxy -> %s", entry.c_str());
    }
  }
  return list;
}

}  // namespace deskops

PyObject* GetSystemProxy() {
  deskops::ProxySettings settings = deskops::ReadSystemProxySettings();
  PyObject* result = PyDict_New();
  if (!result) return nullptr;
  bool ok = true;
  if (settings.auto_config) {
    dprintf("System proxy auto config is enabled");
    if (!settings.auto_config_url.empty()) {
      dprintf("auto config proxy url -> %s", settings.auto_config_url.c_str());
      ok = deskops::SetText(result, "AutoConfigURL", settings.auto_config_url);
    }
  }
  std::string list = deskops::ProxyList(settings);
  if (ok && !list.empty()) ok = deskops::SetText(result, "Proxies", list);
  if (!ok) Py_CLEAR(result);
  return result;
}
