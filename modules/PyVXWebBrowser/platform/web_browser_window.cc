#include "modules/PyVXWebBrowser/platform/web_browser_window.h"

#include <chrono>
#include <cstdio>

#include "modules/PyVXWebBrowser/new_window_policy.h"
#include "modules/common/desktop/native_windows.h"
#include "modules/common/desktop/screens.h"
#include "modules/common/platform/system_log.h"

namespace {

constexpr int kInitialWidth = 400;
constexpr int kInitialHeight = 300;
// Reading the page's bytes waits for the web process at most this long.
constexpr auto kReadTimeout = std::chrono::seconds(10);

void PrintLoad(const char* method, const std::string& address) {
  std::printf("\033[1;33m%s:\n\tURL=%s\033[0m\n", method, address.c_str());
  std::fflush(stdout);
}

// Shared with an asynchronous call's callback, which frees it when the
// caller gave up waiting.
struct ResourceRead {
  bool done = false;
  bool abandoned = false;
  std::string data;
};

// Runs the main context until the callback came or the time is up; false
// (and |read| left to the callback) when it did not come.
bool WaitFor(ResourceRead* read, const char* what) {
  auto deadline = std::chrono::steady_clock::now() + kReadTimeout;
  GMainContext* context = g_main_context_default();
  while (!read->done && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(context, FALSE);
  if (read->done) return true;
  PlatformSystemLogf("[WebBrowser] %s did not arrive", what);
  read->abandoned = true;
  return false;
}

void OnScriptResult(GObject* view, GAsyncResult* result, gpointer user_data) {
  auto* read = static_cast<ResourceRead*>(user_data);
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) {
    if (jsc_value_is_string(value)) {
      gchar* text = jsc_value_to_string(value);
      read->data = text ? text : "";
      g_free(text);
    }
    g_object_unref(value);
  }
  read->done = true;
  if (read->abandoned) delete read;
}

void OnResourceData(GObject* resource, GAsyncResult* result, gpointer user_data) {
  auto* read = static_cast<ResourceRead*>(user_data);
  gsize length = 0;
  guchar* bytes = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(resource), result, &length, nullptr);
  if (bytes) read->data.assign(reinterpret_cast<const char*>(bytes), length);
  g_free(bytes);
  read->done = true;
  if (read->abandoned) delete read;
}

}  // namespace

NSWebBrowserWindow* NSWebBrowserWindow::Create() {
  // The toolkit ends the process when a window is made without a display.
  if (!desktop::EnsureToolkit()) {
    PlatformSystemLogf("[WebBrowser] no display: the browser window is not created");
    return nullptr;
  }
  return new NSWebBrowserWindow;
}

NSWebBrowserWindow::NSWebBrowserWindow() {
  m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  g_object_ref_sink(m_window);
  gtk_window_set_decorated(GTK_WINDOW(m_window), FALSE);
  gtk_window_set_role(GTK_WINDOW(m_window), "web-browser");
  gtk_window_set_default_size(GTK_WINDOW(m_window), kInitialWidth, kInitialHeight);
  m_view = WEBKIT_WEB_VIEW(webkit_web_view_new());
  webkit_web_view_set_editable(m_view, FALSE);
  // Pages may ask for windows; the policy below decides where they go.
  webkit_settings_set_javascript_can_open_windows_automatically(webkit_web_view_get_settings(m_view), TRUE);
  gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
  g_signal_connect(m_view, "load-changed", G_CALLBACK(OnLoadChanged), this);
  g_signal_connect(m_view, "decide-policy", G_CALLBACK(OnDecidePolicy), this);
  g_signal_connect(m_view, "create", G_CALLBACK(OnCreate), this);
  g_signal_connect(m_window, "delete-event", G_CALLBACK(OnDeleteEvent), this);
}

NSWebBrowserWindow::~NSWebBrowserWindow() {
  std::puts("-[NSWebBrowserWindow dealloc]");
  std::fflush(stdout);
  m_owner = nullptr;
  DetachFromParent();
  g_signal_handlers_disconnect_by_data(m_view, this);
  g_signal_handlers_disconnect_by_data(m_window, this);
  gtk_widget_destroy(m_window);
  g_object_unref(m_window);
}

void NSWebBrowserWindow::setPosition(unsigned x, unsigned y, unsigned cx, unsigned cy) {
  m_x = x;
  m_y = y;
  m_cx = cx;
  m_cy = cy;
  setViewPosition();
}

void NSWebBrowserWindow::setViewPosition() {
  int px = 0, py = 0, pw = 0, ph = 0;
  void* parent = desktop::LiveWindow(m_parent);
  if (parent) desktop::NativeWindows()->frame(parent, &px, &py, &pw, &ph);
  desktop::PrimaryOrigin origin = desktop::QueryPrimaryOrigin();
  if (m_cx == 0 || m_cy == 0) return;
  gtk_window_move(GTK_WINDOW(m_window), origin.x + px + static_cast<int>(m_x), origin.y + py + static_cast<int>(m_y));
  gtk_window_resize(GTK_WINDOW(m_window), static_cast<int>(m_cx), static_cast<int>(m_cy));
}

void NSWebBrowserWindow::Show(bool show, bool as_child) {
  void* parent = desktop::LiveWindow(m_parent);
  if (show) {
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
    if (as_child && parent && !m_attached) m_attached = desktop::NativeWindows()->attach_child(parent, m_window);
    return;
  }
  gtk_widget_hide(m_window);
  if (as_child) DetachFromParent();
}

void NSWebBrowserWindow::DetachFromParent() {
  void* parent = desktop::LiveWindow(m_parent);
  if (m_attached && parent) desktop::NativeWindows()->detach_child(parent, m_window);
  m_attached = false;
}

void NSWebBrowserWindow::navigateURL(const std::string& address) { webkit_web_view_load_uri(m_view, address.c_str()); }

std::string NSWebBrowserWindow::Title() const {
  auto* read = new ResourceRead;
  webkit_web_view_evaluate_javascript(m_view, "document.title", -1, nullptr, nullptr, nullptr, OnScriptResult, read);
  if (!WaitFor(read, "the page's title")) return "";
  std::string title = read->data;
  delete read;
  return title;
}

std::string NSWebBrowserWindow::Address() const {
  const char* uri = webkit_web_view_get_uri(m_view);
  return uri ? uri : "";
}

std::string NSWebBrowserWindow::Body() const {
  WebKitWebResource* resource = webkit_web_view_get_main_resource(m_view);
  if (!resource) return "";
  auto* read = new ResourceRead;
  webkit_web_resource_get_data(resource, nullptr, OnResourceData, read);
  if (!WaitFor(read, "the page's data")) return "";
  // The page's bytes as UTF-8; invalid sequences are replaced.
  gchar* valid = g_utf8_make_valid(read->data.data(), static_cast<gssize>(read->data.size()));
  std::string text(valid);
  g_free(valid);
  delete read;
  return text;
}

void NSWebBrowserWindow::OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, NSWebBrowserWindow* self) {
  std::string address = self->Address();
  if (event == WEBKIT_LOAD_STARTED) {
    PrintLoad("webView:didStartProvisionalLoadForFrame:", address);
    if (self->m_owner) {
      self->m_owner->LoadStarted(address);
      self->setViewPosition();
    }
  } else if (event == WEBKIT_LOAD_FINISHED) {
    PrintLoad("webView:didFinishLoadForFrame:", address);
    if (self->m_owner) self->m_owner->LoadFinished(address);
  }
}

gboolean NSWebBrowserWindow::OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                            WebKitPolicyDecisionType type, NSWebBrowserWindow* self) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    webkit_policy_decision_use(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  // Never a second view: the request is loaded here, handed on, or dropped.
  webkit_policy_decision_ignore(decision);
  self->NewWindowRequested(webkit_navigation_action_get_request(action));
  return TRUE;
}

void NSWebBrowserWindow::NewWindowRequested(WebKitURIRequest* request) {
  const char* uri = webkit_uri_request_get_uri(request);
  std::string address = uri ? uri : "";
  std::printf("\033[1;33m%s\033[0m\n\033[1;33m\tURL=%s\033[0m\n",
              "webView:decidePolicyForNewWindowAction:request:newFrameName:decisionListener:", address.c_str());
  std::fflush(stdout);
  switch (webbrowser::ClassifyNewWindow(address, webbrowser::SignInPagesFromSetting())) {
    case webbrowser::NewWindowTarget::kSameView: webkit_web_view_load_request(m_view, request); return;
    case webbrowser::NewWindowTarget::kDefaultBrowser: {
      GError* error = nullptr;
      if (!g_app_info_launch_default_for_uri(address.c_str(), nullptr, &error)) {
        PlatformSystemLogf("[WebBrowser] cannot open %s: %s", address.c_str(), error ? error->message : "?");
      }
      if (error) g_error_free(error);
      return;
    }
    case webbrowser::NewWindowTarget::kDrop:
      PlatformSystemLogf("[WebBrowser] new window for %s dropped", address.c_str());
      return;
  }
}

GtkWidget* NSWebBrowserWindow::OnCreate(WebKitWebView*, WebKitNavigationAction* action, NSWebBrowserWindow* self) {
  // Requests that got past the policy still make no second view.
  self->NewWindowRequested(webkit_navigation_action_get_request(action));
  return nullptr;
}

gboolean NSWebBrowserWindow::OnDeleteEvent(GtkWidget*, GdkEvent*, NSWebBrowserWindow* self) {
  // Closing only hides: the window lives as long as its browser object.
  gtk_widget_hide(self->m_window);
  self->DetachFromParent();
  if (self->m_owner) self->m_owner->Closing();
  return TRUE;
}
