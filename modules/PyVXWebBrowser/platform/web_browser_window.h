// The browser's window: a borderless toplevel holding one web view, placed
// over a window of the window module. Main thread only.
#ifndef MODULES_PYVXWEBBROWSER_PLATFORM_WEB_BROWSER_WINDOW_H_
#define MODULES_PYVXWEBBROWSER_PLATFORM_WEB_BROWSER_WINDOW_H_

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

class NSWebBrowserWindow {
 public:
  // What the owner hears of the main frame's loads and of closing.
  class Owner {
   public:
    virtual void LoadStarted(const std::string& main_frame_address) = 0;
    virtual void LoadFinished(const std::string& main_frame_address) = 0;
    virtual void Closing() = 0;

   protected:
    ~Owner() = default;
  };

  // Hidden, 400 x 300, borderless; null without a display to show it on.
  static NSWebBrowserWindow* Create();
  ~NSWebBrowserWindow();
  NSWebBrowserWindow(const NSWebBrowserWindow&) = delete;
  NSWebBrowserWindow& operator=(const NSWebBrowserWindow&) = delete;

  void set_webBrowser(Owner* owner) { m_owner = owner; }
  void SetParent(void* hwnd) { m_parent = hwnd; }

  // Offsets inside the parent from its top-left corner, and the size.
  void setPosition(unsigned x, unsigned y, unsigned cx, unsigned cy);
  void setViewPosition();
  void Show(bool show, bool as_child);

  void navigateURL(const std::string& address);
  // The page's title, its main resource as UTF-8 text, its address.
  std::string Title() const;
  std::string Body() const;
  std::string Address() const;

 private:
  NSWebBrowserWindow();
  static void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, NSWebBrowserWindow* self);
  static gboolean OnDecidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, NSWebBrowserWindow* self);
  static GtkWidget* OnCreate(WebKitWebView* view, WebKitNavigationAction* action, NSWebBrowserWindow* self);
  static gboolean OnDeleteEvent(GtkWidget* window, GdkEvent* event, NSWebBrowserWindow* self);
  void NewWindowRequested(WebKitURIRequest* request);
  void DetachFromParent();

  GtkWidget* m_window = nullptr;
  WebKitWebView* m_view = nullptr;
  Owner* m_owner = nullptr;
  void* m_parent = nullptr;
  bool m_attached = false;
  unsigned m_x = 0, m_y = 0, m_cx = 0, m_cy = 0;
};

#endif  // MODULES_PYVXWEBBROWSER_PLATFORM_WEB_BROWSER_WINDOW_H_
