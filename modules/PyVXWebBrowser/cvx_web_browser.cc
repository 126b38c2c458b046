/*
 * Passes Python's calls on to a native web window and turns that window's load events into calls
 * of the Python callable. Text crosses the border in both directions: wide strings from Python
 * become UTF-8 for the window, and the window's UTF-8 becomes Python strings. The object links
 * itself to the window when constructed and owns it until the destructor unlinks, hides and
 * deletes it. Events with an address all pass through RaiseWithAddress.
 */
#include "modules/PyVXWebBrowser/cvx_web_browser.h"

#include <glib.h>

#include <cstdio>

#include "modules/common/debug_print.h"
#include "modules/common/string_convert.h"

namespace {

// Invalid UTF-8 makes the conversion return null, which gives an empty string here. The cast
// relies on wchar_t being four bytes wide, as on Linux, so that one code point fills one wchar_t.
std::wstring Wide(const std::string& utf8) {
  glong count = 0;
  gunichar* chars = g_utf8_to_ucs4(utf8.data(), static_cast<glong>(utf8.size()), nullptr, &count, nullptr);
  std::wstring wide = chars ? std::wstring(reinterpret_cast<const wchar_t*>(chars), static_cast<size_t>(count))
                            : std::wstring();
  g_free(chars);
  return wide;
}

PyObject* Unicode(const std::wstring& text) {
  PyAutoLock lock;
  return PyUnicode_FromWideChar(text.data(), static_cast<Py_ssize_t>(text.size()));
}

}  // namespace

CVXWebBrowser* CVXWebBrowser::Create(bool, HWND parent) {
  NSWebBrowserWindow* window = NSWebBrowserWindow::Create();
  return window ? new CVXWebBrowser(window, parent) : nullptr;
}

CVXWebBrowser::CVXWebBrowser(NSWebBrowserWindow* window, HWND parent) : m_window(window), m_parent(parent) {
  m_window->set_webBrowser(this);
  m_window->SetParent(parent);
}

CVXWebBrowser::~CVXWebBrowser() {
  std::puts("virtual CVXWebBrowser::~CVXWebBrowser()");
  std::fflush(stdout);
  // Unlinked first, so that no late window event reaches this object.
  m_window->set_webBrowser(nullptr);
  m_window->Show(false, false);
  delete m_window;
}

int CVXWebBrowser::SetCallback(PyObject* callable) {
  PyCallback::SetCallback(callable);
  return 1;
}

// Without a parent the window is not moved, and the result is still 0.
int CVXWebBrowser::SendWindowPos(int x, int y, int cx, int cy) {
  if (m_parent) {
    m_window->setPosition(static_cast<unsigned>(x), static_cast<unsigned>(y), static_cast<unsigned>(cx),
                          static_cast<unsigned>(cy));
  }
  return 0;
}

int CVXWebBrowser::ShowCurrentExtensionWnd(BOOL show) {
  m_window->Show(show != 0, false);
  return 0;
}

int CVXWebBrowser::ShowExtensionWndNoActivate(BOOL show) {
  m_window->Show(show != 0, true);
  return 0;
}

int CVXWebBrowser::NavigateURL(wchar_t* address) {
  m_window->navigateURL(convertWideCharStringToCppStdString(address));
  return 1;
}

int CVXWebBrowser::NavigateFile(wchar_t* path) {
  std::string file = convertWideCharStringToCppStdString(path);
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(file.c_str(), nullptr, &error);
  if (uri) {
    m_window->navigateURL(uri);
  } else {
    dprintf("[WebBrowser] %s is no absolute file path: %s", file.c_str(), error ? error->message : "?");
  }
  g_free(uri);
  // g_free accepts null, but g_error_free does not, hence the test.
  if (error) g_error_free(error);
  return 1;
}

PyObject* CVXWebBrowser::GetHTMLHeaderTitle() { return Unicode(Wide(m_window->Title())); }

PyObject* CVXWebBrowser::GetHTMLDocBody() { return Unicode(Wide(m_window->Body())); }

PyObject* CVXWebBrowser::GetCurNavURL() { return Unicode(Wide(m_window->Address())); }

// The interpreter lock covers the string's whole life, from its creation to the release of this
// method's reference. If the string cannot be made, PyErr_Print also clears the Python error, so
// it does not surface in some later call.
void CVXWebBrowser::RaiseWithAddress(const char* event, const std::wstring& address) {
  m_url = address;
  PyAutoLock lock;
  PyObject* text = PyUnicode_FromWideChar(address.data(), static_cast<Py_ssize_t>(address.size()));
  if (!text) {
    PyErr_Print();
    return;
  }
  CallBack("sO", event, text);
  Py_DECREF(text);
}

void CVXWebBrowser::OnNavigateComplete(wchar_t* address) {
  RaiseWithAddress("OnNavigateComplete2", address ? address : L"");
}

void CVXWebBrowser::OnDocumentComplete(wchar_t* address) {
  RaiseWithAddress("DocumentComplete", address ? address : L"");
}

void CVXWebBrowser::OnNavigateAbort() { CallBack("s", "OnNavigateAbort"); }

// The window's start of a load reaches Python as OnNavigateComplete2, and its end as
// DocumentComplete.
void CVXWebBrowser::LoadStarted(const std::string& address) { RaiseWithAddress("OnNavigateComplete2", Wide(address)); }

void CVXWebBrowser::LoadFinished(const std::string& address) { RaiseWithAddress("DocumentComplete", Wide(address)); }

void CVXWebBrowser::Closing() { OnNavigateAbort(); }
