// The web browser object Python holds: one borderless web window placed over
// a parent window, navigation events to one Python callable.
#ifndef MODULES_PYVXWEBBROWSER_CVX_WEB_BROWSER_H_
#define MODULES_PYVXWEBBROWSER_CVX_WEB_BROWSER_H_

#include <string>

#include "modules/PyVXWebBrowser/platform/web_browser_window.h"
#include "modules/common/py_callback.h"

typedef void* HWND;
typedef int BOOL;

class CVXWebBrowser : public PyCallback, private NSWebBrowserWindow::Owner {
 public:
  // Null when the window cannot be made (no display).
  static CVXWebBrowser* Create(bool flag = true, HWND parent = nullptr);
  ~CVXWebBrowser() override;

  int SetCallback(PyObject* callable);
  NSWebBrowserWindow* GetCurrentExtensionWnd() { return m_window; }
  int SendWindowPos(int x, int y, int cx, int cy);
  int ShowCurrentExtensionWnd(BOOL show);
  int ShowExtensionWndNoActivate(BOOL show);
  int NavigateURL(wchar_t* address);
  int NavigateFile(wchar_t* path);
  PyObject* GetHTMLHeaderTitle();
  PyObject* GetHTMLDocBody();
  PyObject* GetCurNavURL();
  void OnNavigateComplete(wchar_t* address);
  void OnDocumentComplete(wchar_t* address);
  void OnNavigateAbort();

  // Rows that do nothing here.
  int StopNavigate() { return 1; }
  int PageDown() { return 1; }
  int PageUp() { return 1; }
  int SetFocusView() { return 1; }
  int ShowView() { return 1; }
  int HideView() { return 1; }
  int Zoom(int) { return 1; }
  int LostFocusView(HWND = nullptr) { return 1; }
  void AllowNewWindow() {}
  void SetSilentMode(BOOL) {}

 private:
  CVXWebBrowser(NSWebBrowserWindow* window, HWND parent);
  void LoadStarted(const std::string& address) override;
  void LoadFinished(const std::string& address) override;
  void Closing() override;
  void RaiseWithAddress(const char* event, const std::wstring& address);

  NSWebBrowserWindow* m_window;
  std::wstring m_url;
  HWND m_parent;
};

#endif  // MODULES_PYVXWEBBROWSER_CVX_WEB_BROWSER_H_
