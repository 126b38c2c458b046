// GetProxyForUrl: the caller's auto-configuration script, evaluated for one
// URL by the evaluator program beside the module.
#include <glib.h>

#include <string>

#include "modules/DeskOps/deskops_functions.h"
#include "modules/DeskOps/pac_runner.h"
#include "modules/DeskOps/pac_text.h"
#include "modules/common/debug_print.h"
#include "modules/gfxsupport/mac_util.h"

PyObject* GetProxyForUrl(WCHAR*, WCHAR* url, char* script) {
  PyObject* result = PyDict_New();
  if (!result || !script || !url) return result;
  MacUtil::Utf8 url_text(url);
  std::string host;
  if (!url_text || !g_utf8_validate(script, -1, nullptr) || !deskops::ReadPacUrl(static_cast<const char*>(url_text), &host)) {
    return result;
  }
  std::string list;
  // One evaluator for the module's life: the caller keeps its script and
  // asks again, so the evaluator keeps it loaded.
  static deskops::PacEvaluator evaluator(deskops::PacEvaluatorBesideModule());
  deskops::PacOutcome outcome = evaluator.Lookup(script, static_cast<const char*>(url_text), host);
  if (outcome.ok) {
    deskops::PacProxy proxy = deskops::FirstPacProxy(outcome.answer);
    if (!proxy.host.empty() && !proxy.port.empty() && proxy.type != deskops::PacProxyType::kNone) {
      dprintf("[GetProxyForUrl] proxy => %s:%s", proxy.host.c_str(), proxy.port.c_str());
      list = deskops::PacProxyList(proxy);
    }
  } else {
    dprintf("[GetProxyForUrl] no answer from the script: %s", outcome.error.c_str());
  }
  PyObject* value = PyUnicode_DecodeUTF8(list.data(), static_cast<Py_ssize_t>(list.size()), "replace");
  if (!value || PyDict_SetItemString(result, "Proxies", value) != 0) Py_CLEAR(result);
  Py_XDECREF(value);
  return result;
}
