#include "modules/wndmac/platform/drag_drop.h"

#include <gtk/gtk.h>

#include "modules/common/platform/system_log.h"
#include "modules/wndmac/platform/k_view.h"
#include "modules/wndmac/platform/k_window.h"
#include "modules/wndmac/window/main_wnd.h"
#include "modules/wndmac/window/path_lists.h"

namespace wndmac {
namespace {

const char kSiteKey[] = "vx-drop-site";
const char kSourceKey[] = "vx-drag-source";
const char kUriList[] = "text/uri-list";
const char kTiff[] = "image/tiff";
const GdkDragAction kAllActions = static_cast<GdkDragAction>(GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);

// The entry waits for the drag's file list (its item count); a drop waits
// for the data it takes.
enum Phase { kIdle, kEntering, kDropping };

struct DropSite {
  KWindow* window = nullptr;
  bool inside = false;
  bool offered = false;
  Phase phase = kIdle;
  int x = 0, y = 0;
};

GdkAtom Atom(const char* name) { return gdk_atom_intern_static_string(name); }

bool Offers(GdkDragContext* context, const char* type) {
  GdkAtom target = Atom(type);
  for (GList* l = gdk_drag_context_list_targets(context); l; l = l->next) {
    if (GDK_POINTER_TO_ATOM(l->data) == target) return true;
  }
  return false;
}

unsigned long long SourceMask(GdkDragContext* context) {
  GdkDragAction actions = gdk_drag_context_get_actions(context);
  unsigned long long mask = kDragOperationNone;
  // The toolkit has no generic operation: copying stands for it.
  if (actions & GDK_ACTION_COPY) mask |= kDragOperationCopy | kDragOperationGeneric;
  if (actions & GDK_ACTION_MOVE) mask |= kDragOperationMove;
  if (actions & GDK_ACTION_LINK) mask |= kDragOperationLink;
  return mask;
}

GdkDragAction ToAction(unsigned long long operation) {
  switch (operation) {
    case kDragOperationCopy:
    case kDragOperationGeneric:
      return GDK_ACTION_COPY;
    case kDragOperationMove:
      return GDK_ACTION_MOVE;
    case kDragOperationLink:
      return GDK_ACTION_LINK;
    default:
      return static_cast<GdkDragAction>(0);
  }
}

class ToolkitDraggingInfo : public DraggingInfo {
 public:
  ToolkitDraggingInfo(const DropSite& site, GdkDragContext* context) : m_site(site), m_context(context) {}

  void SetValidItems(int count) { m_count = count; }
  void SetData(DragType type, std::vector<std::string> names) {
    m_type = type;
    m_names = std::move(names);
  }

  bool NumberOfValidItems(int* count) const override {
    if (m_count < 0) return false;
    *count = m_count;
    return true;
  }
  void Location(double* x, double* y) const override {
    // The view's top-left origin to the window's bottom-left one.
    double height = m_site.window->ContentRectForFrameRect(m_site.window->Frame()).height;
    *x = m_site.x;
    *y = height - m_site.y;
  }
  unsigned long long SourceOperationMask() const override { return SourceMask(m_context); }
  DragType AvailableTypeWithData() const override { return m_type; }
  std::vector<std::string> Filenames() const override { return m_names; }

 private:
  const DropSite& m_site;
  GdkDragContext* m_context;
  int m_count = -1;
  DragType m_type = kDragTypeNone;
  std::vector<std::string> m_names;
};

MainWnd* Answerer(const DropSite* site) { return site->window ? site->window->CWindow() : nullptr; }

void Enter(DropSite* site, GdkDragContext* context, int count, guint time) {
  ToolkitDraggingInfo info(*site, context);
  info.SetValidItems(count);
  MainWnd* wnd = Answerer(site);
  unsigned long long op = wnd ? wnd->DragEnter(info) : kDragOperationNone;
  gdk_drag_status(context, ToAction(op), time);
}

gboolean OnMotion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, DropSite* site) {
  site->x = x;
  site->y = y;
  if (!site->inside) {
    site->inside = true;
    site->offered = Offers(context, kUriList) || Offers(context, kTiff);
    if (Offers(context, kUriList)) {
      // The entry's item count comes with the file list.
      site->phase = kEntering;
      gtk_drag_get_data(widget, context, Atom(kUriList), time);
      return TRUE;
    }
    if (site->offered) {
      Enter(site, context, 1, time);
      return TRUE;
    }
  }
  if (site->phase == kEntering) return TRUE;
  MainWnd* wnd = Answerer(site);
  unsigned long long op = kDragOperationNone;
  if (site->offered && wnd) {
    ToolkitDraggingInfo info(*site, context);
    op = wnd->DragOver(info);
  }
  gdk_drag_status(context, ToAction(op), time);
  return TRUE;
}

void OnLeave(GtkWidget*, GdkDragContext* context, guint, DropSite* site) {
  site->inside = false;
  if (site->phase == kEntering) site->phase = kIdle;
  if (MainWnd* wnd = Answerer(site)) wnd->DragLeave(ToolkitDraggingInfo(*site, context));
}

gboolean OnDrop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, DropSite* site) {
  site->x = x;
  site->y = y;
  // File names win over an image: a drop offering both delivers them.
  const char* type = Offers(context, kUriList) ? kUriList : Offers(context, kTiff) ? kTiff : nullptr;
  if (!type) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  site->phase = kDropping;
  gtk_drag_get_data(widget, context, Atom(type), time);
  return TRUE;
}

void OnDataReceived(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* data, guint, guint time,
                    DropSite* site) {
  Phase phase = site->phase;
  site->phase = kIdle;
  if (phase == kIdle) return;
  int length = gtk_selection_data_get_length(data);
  const guchar* bytes = gtk_selection_data_get_data(data);
  bool is_list = gtk_selection_data_get_target(data) == Atom(kUriList);
  std::vector<std::string> names;
  if (is_list && length > 0 && bytes) {
    names = PathsFromUriList(std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(length)));
  }
  if (phase == kEntering) {
    Enter(site, context, static_cast<int>(names.size()), time);
    return;
  }
  ToolkitDraggingInfo info(*site, context);
  if (length > 0 && bytes) info.SetData(is_list ? kDragTypeFilenames : kDragTypeTIFF, std::move(names));
  MainWnd* wnd = Answerer(site);
  bool done = wnd && wnd->Drop(info);
  gtk_drag_finish(context, done, FALSE, time);
}

GtkWidget* ContentWidget(KWindow* window) {
  return window && window->View() ? window->View()->Widget() : nullptr;
}

std::vector<std::string>& Pasteboard() {
  static std::vector<std::string> paths;
  return paths;
}

void OnDragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
  std::vector<gchar*> uris;
  for (const std::string& path : Pasteboard()) {
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
    if (!uri) {
      PlatformSystemLog("wndmac: a dragged path that is not absolute is left out: " + path);
      continue;
    }
    uris.push_back(uri);
  }
  uris.push_back(nullptr);
  gtk_selection_data_set_uris(data, uris.data());
  for (gchar* uri : uris) g_free(uri);
}

}  // namespace

void RegisterForDraggedTypes(KWindow* window) {
  GtkWidget* view = ContentWidget(window);
  if (!view || g_object_get_data(G_OBJECT(view), kSiteKey)) return;
  GtkTargetEntry targets[] = {
      {const_cast<gchar*>(kTiff), 0, 0},
      {const_cast<gchar*>(kUriList), 0, 1},
  };
  gtk_drag_dest_set(view, static_cast<GtkDestDefaults>(0), targets, G_N_ELEMENTS(targets), kAllActions);
  DropSite* site = new DropSite();
  site->window = window;
  g_object_set_data_full(G_OBJECT(view), kSiteKey, site, [](gpointer p) { delete static_cast<DropSite*>(p); });
  g_signal_connect(view, "drag-motion", G_CALLBACK(OnMotion), site);
  g_signal_connect(view, "drag-leave", G_CALLBACK(OnLeave), site);
  g_signal_connect(view, "drag-drop", G_CALLBACK(OnDrop), site);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(OnDataReceived), site);
}

void UnregisterDraggedTypes(KWindow* window) {
  GtkWidget* view = ContentWidget(window);
  if (!view) return;
  gpointer site = g_object_get_data(G_OBJECT(view), kSiteKey);
  if (!site) return;
  gtk_drag_dest_unset(view);
  g_signal_handlers_disconnect_by_data(view, site);
  g_object_set_data(G_OBJECT(view), kSiteKey, nullptr);
}

void SetDragPasteboard(const std::vector<std::string>& paths) { Pasteboard() = paths; }

const std::vector<std::string>& DragPasteboard() { return Pasteboard(); }

bool BeginFileDrag(KWindow* window, cairo_surface_t* icon) {
  GtkWidget* view = ContentWidget(window);
  if (!view) return false;
  if (!g_object_get_data(G_OBJECT(view), kSourceKey)) {
    g_signal_connect(view, "drag-data-get", G_CALLBACK(OnDragDataGet), nullptr);
    g_object_set_data(G_OBJECT(view), kSourceKey, GINT_TO_POINTER(1));
  }
  GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
  gtk_target_list_add(targets, Atom(kUriList), 0, 0);
  GdkEvent* event = gtk_get_current_event();
  guint button = 1;
  if (event) gdk_event_get_button(event, &button);
  GdkDragContext* context = gtk_drag_begin_with_coordinates(view, targets, kAllActions, static_cast<gint>(button),
                                                            event, -1, -1);
  gtk_target_list_unref(targets);
  if (event) gdk_event_free(event);
  if (!context) {
    PlatformSystemLog("wndmac: the toolkit started no drag");
    return false;
  }
  if (icon && cairo_image_surface_get_width(icon) > 0 && cairo_image_surface_get_height(icon) > 0) {
    // The image's bottom-left corner at the pointer.
    cairo_surface_set_device_offset(icon, 0, -cairo_image_surface_get_height(icon));
    gtk_drag_set_icon_surface(context, icon);
  } else {
    gtk_drag_set_icon_default(context);
  }
  return true;
}

}  // namespace wndmac
