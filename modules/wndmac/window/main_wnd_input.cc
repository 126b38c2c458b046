// The window object's side of content-view input: mouse and key handlers,
// hot keys, mouse capture and the input-method clients.
#include <vector>

#include "modules/common/py_callback.h"
#include "modules/common/string_convert.h"
#include "modules/wndmac/app/wndmac_app.h"
#include "modules/wndmac/platform/k_view.h"
#include "modules/wndmac/window/main_wnd.h"

namespace {

std::string Utf8(const wchar_t* text) { return convertWideCharStringToCppStdString(text ? text : L""); }

// The items of an exact list that are unicode strings, as wide texts.
std::vector<std::wstring> KeyNames(PyObject* keys) {
  std::vector<std::wstring> out;
  if (!keys || !PyList_CheckExact(keys)) return out;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(keys); ++i) {
    PyObject* item = PyList_GET_ITEM(keys, i);
    if (!PyUnicode_Check(item)) continue;
    Py_ssize_t n = 0;
    wchar_t* text = PyUnicode_AsWideCharString(item, &n);
    if (!text) {
      PyErr_Clear();
      continue;
    }
    out.emplace_back(text, static_cast<size_t>(n));
    PyMem_Free(text);
  }
  return out;
}

}  // namespace

void MainWnd::OnLButtonDown(unsigned flags, long long x, long long y) {
  std::string mods = Utf8(modifierFlagsToWChar(flags));
  CallCore("onMouseLDown", true, "(iis)", static_cast<int>(x), static_cast<int>(y), mods.c_str());
}

void MainWnd::OnLButtonDblClk(unsigned flags, long long x, long long y) {
  std::string mods = Utf8(modifierFlagsToWChar(flags));
  CallCore("onMouseLDblClk", true, "(iis)", static_cast<int>(x), static_cast<int>(y), mods.c_str());
}

void MainWnd::OnRButtonDown(unsigned flags, long long x, long long y) {
  std::string mods = Utf8(modifierFlagsToWChar(flags));
  CallCore("onMouseRDown", true, "(iis)", static_cast<int>(x), static_cast<int>(y), mods.c_str());
}

void MainWnd::OnRButtonUp(unsigned flags, long long x, long long y) {
  std::string mods = Utf8(modifierFlagsToWChar(flags));
  CallCore("onMouseRUp", true, "(iis)", static_cast<int>(x), static_cast<int>(y), mods.c_str());
}

void MainWnd::OnMouseEnter() { FireWindowEventEx("(sii)", "Window Mouse Enter", 0, 0); }

void MainWnd::OnMouseLeave() { FireWindowEventEx("(sii)", "Window Mouse Leave", 0, 0); }

void MainWnd::OnChar(const wchar_t* key, int, unsigned flags) {
  std::string text = Utf8(key);
  FireWindowEventEx("(ssi)", "CHAR", text.c_str(), static_cast<int>(flags));
}

void MainWnd::OnKeyUp(const wchar_t* key, int, unsigned flags) {
  std::string text = Utf8(key);
  FireWindowEventEx("(ssi)", "KEYUP", text.c_str(), static_cast<int>(flags));
}

void MainWnd::OnGestureBegin() { CallCore("onGestureBegin", true, nullptr); }

void MainWnd::OnGestureEnd() { CallCore("onGestureEnd", true, nullptr); }

void MainWnd::OnGestureMagnify(unsigned flags, float magnification) {
  std::string mods = Utf8(modifierFlagsToWChar(flags));
  CallCore("onGestureMagnify", true, "(fs)", static_cast<double>(magnification), mods.c_str());
}

void MainWnd::OnGestureRotate(unsigned flags, float rotation) {
  std::string mods = Utf8(modifierFlagsToWChar(flags));
  CallCore("onGestureRotation", true, "(fs)", static_cast<double>(rotation), mods.c_str());
}

void MainWnd::AddHotKeys(PyObject* keys) {
  wndmac::KView* view = m_window ? m_window->View() : nullptr;
  for (const std::wstring& key : KeyNames(keys)) {
    if (view) view->AddHotKey(key.c_str());
  }
}

void MainWnd::RemoveHotKeys(PyObject* keys) {
  wndmac::KView* view = m_window ? m_window->View() : nullptr;
  for (const std::wstring& key : KeyNames(keys)) {
    if (view) view->RemoveHotKey(key.c_str());
  }
}

void MainWnd::SetCapture(bool on) {
  m_capture = on;
  if (m_window && m_window->View()) m_window->View()->UpdateTrackingAreas();
}

// --- input-method clients ---

void MainWnd::EnableIME(bool enable, PyObject* client) {
  PyAutoLock lock;
  if (client) {
    if (enable) {
      if (m_imeClients.insert(client).second) Py_INCREF(client);
    } else if (m_imeClients.erase(client)) {
      Py_DECREF(client);
    }
  }
  if (m_window && m_window->View()) m_window->View()->EnableIME(!m_imeClients.empty());
}

void MainWnd::DiscardIME() {
  if (m_window && m_window->View()) m_window->View()->DiscardIME();
}

void MainWnd::SendIMECommand(const char* format, const char* command, const char* text, int value) {
  PyAutoLock lock;
  // Clients may come and go meanwhile: the set as it was, each held until
  // it has been called.
  std::vector<PyObject*> clients(m_imeClients.begin(), m_imeClients.end());
  for (PyObject* c : clients) Py_INCREF(c);
  for (PyObject* c : clients) {
    PyObject* r = theApp.PyCallMethod(c, "onIMECommand", format, command, text, value);
    Py_XDECREF(r);
  }
  for (PyObject* c : clients) Py_DECREF(c);
}

void MainWnd::OnIMECommand(const char* command) { SendIMECommand("(s)", command, nullptr, 0); }

void MainWnd::OnIMECommand(const char* command, const char* text) { SendIMECommand("(ss)", command, text, 0); }

void MainWnd::OnIMECommand(const char* command, const char* text, int value) {
  SendIMECommand("(ssi)", command, text, value);
}

void MainWnd::GetIMEMarkedTextPosition(int& x, int& y) {
  PyAutoLock lock;
  if (m_imeClients.empty()) return;
  PyObject* first = *m_imeClients.begin();
  PyObject* r = theApp.PyCallMethod(first, "getIMEPosition", nullptr);
  if (!r) return;
  if (!PyArg_ParseTuple(r, "ii", &x, &y)) theApp.NoteHandlerError();
  Py_DECREF(r);
}
