#include "modules/wndmac/menu/menu_views.h"

#include <gtk/gtk.h>

#include <vector>

#include "modules/wndmac/app/k_application.h"
#include "modules/wndmac/platform/k_window.h"

namespace wndmac {
namespace {

constexpr char kViewKey[] = "vx-menu-view";
constexpr char kItemKey[] = "vx-menu-item";
constexpr char kAccelKey[] = "vx-menu-accel";
constexpr char kKeysKey[] = "vx-menu-keys";

KWindow* KeyWindow() {
  for (KWindow* w : KWindow::All()) {
    if (!w->Closed() && w->CWindow() && w->IsKeyWindow()) return w;
  }
  return nullptr;
}

// Whether a standard entry's action can be performed now.
bool CanPerform(MenuAction action) {
  switch (action) {
    case MenuAction::kPerformClose:
    case MenuAction::kMiniaturize:
      return KeyWindow() != nullptr;
    case MenuAction::kNone:
      return false;
    default:
      return true;
  }
}

// One GTK menu shell (a bar or a menu) showing one model menu.
class MenuView final : public MenuObserver {
 public:
  MenuView(GtkWidget* shell, const MenuRef& model, bool bar, GtkAccelGroup* accel)
      : m_shell(shell), m_model(model), m_bar(bar), m_accel(accel) {
    if (m_accel) g_object_ref(m_accel);
    m_model->AddObserver(this);
    g_object_set_data_full(G_OBJECT(shell), kViewKey, this, [](gpointer p) { delete static_cast<MenuView*>(p); });
    g_signal_connect(shell, "destroy", G_CALLBACK(OnDestroy), this);
    if (!bar) g_signal_connect(shell, "show", G_CALLBACK(OnShow), this);
    Rebuild();
  }
  ~MenuView() {
    Detach();
    if (m_accel) g_object_unref(m_accel);
  }
  MenuView(const MenuView&) = delete;
  MenuView& operator=(const MenuView&) = delete;

  const MenuRef& Model() const { return m_model; }

  void MenuChanged() override {
    if (!m_shell) return;
    if (SameStructure()) {
      for (Entry& e : m_entries) Refresh(e);
    } else {
      Rebuild();
    }
  }

 private:
  struct Entry {
    MenuItemRef item;
    NativeMenu* submenu;
    bool separator;
    bool check;
    GtkWidget* widget;
    unsigned keyval;
    unsigned modifiers;
  };

  static void OnDestroy(GtkWidget*, MenuView* self) {
    self->Detach();
    self->m_shell = nullptr;
  }

  static void OnShow(GtkWidget*, MenuView* self) {
    MenuRef keep = self->m_model;
    // The delegate may change the menu: the view follows at once, before
    // the menu maps.
    keep->WillOpen();
    if (self->m_shell && keep->AutoenablesItems()) {
      for (Entry& e : self->m_entries) self->Refresh(e);
    }
  }

  static void OnActivate(GtkWidget* widget, gpointer) {
    auto* weak = static_cast<std::weak_ptr<NativeMenuItem>*>(g_object_get_data(G_OBJECT(widget), kItemKey));
    MenuItemRef item = weak ? weak->lock() : nullptr;
    if (!item || item->Submenu()) return;
    if (GTK_IS_CHECK_MENU_ITEM(widget)) {
      // The model decides the check mark, not the click.
      GtkCheckMenuItem* check = GTK_CHECK_MENU_ITEM(widget);
      if (gtk_check_menu_item_get_active(check) != (item->State() != 0)) {
        gtk_check_menu_item_set_active(check, item->State() != 0);
      }
    }
    PerformMenuAction(item.get());
  }

  void Detach() {
    if (m_model) m_model->RemoveObserver(this);
  }

  bool SameStructure() const {
    const auto& items = m_model->Items();
    if (items.size() != m_entries.size()) return false;
    for (size_t i = 0; i < items.size(); ++i) {
      const Entry& e = m_entries[i];
      if (items[i] != e.item || items[i]->Submenu().get() != e.submenu || items[i]->IsSeparator() != e.separator ||
          (items[i]->State() != 0) != e.check) {
        return false;
      }
    }
    return true;
  }

  void Rebuild() {
    for (Entry& e : m_entries) gtk_widget_destroy(e.widget);
    m_entries.clear();
    for (const MenuItemRef& item : m_model->Items()) {
      Entry e{item, item->Submenu().get(), item->IsSeparator(), !m_bar && item->State() != 0, nullptr, 0, 0};
      if (e.separator) {
        e.widget = gtk_separator_menu_item_new();
      } else if (e.check) {
        e.widget = gtk_check_menu_item_new_with_label("");
      } else {
        e.widget = gtk_menu_item_new_with_label("");
      }
      g_object_set_data_full(G_OBJECT(e.widget), kItemKey, new std::weak_ptr<NativeMenuItem>(item),
                             [](gpointer p) { delete static_cast<std::weak_ptr<NativeMenuItem>*>(p); });
      g_signal_connect(e.widget, "activate", G_CALLBACK(OnActivate), nullptr);
      if (e.submenu) {
        GtkWidget* sub = gtk_menu_new();
        new MenuView(sub, item->Submenu(), false, m_accel);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(e.widget), sub);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(m_shell), e.widget);
      m_entries.push_back(e);
      Refresh(m_entries.back());
    }
  }

  void Refresh(Entry& e) {
    NativeMenuItem* item = e.item.get();
    gtk_widget_set_visible(e.widget, !item->Hidden());
    if (e.separator) return;
    // A bar shows its menus' titles.
    const std::string& label = e.submenu && (m_bar || item->Title().empty()) ? e.submenu->Title() : item->Title();
    gtk_menu_item_set_label(GTK_MENU_ITEM(e.widget), label.c_str());
    bool enabled = item->Enabled();
    NativeMenu* menu = item->Menu();
    if (menu && menu->AutoenablesItems() && !item->Submenu()) {
      enabled = enabled && (item->Action() == MenuAction::kClick || CanPerform(item->Action()));
    }
    gtk_widget_set_sensitive(e.widget, enabled);
    if (e.check) gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(e.widget), item->State() != 0);
    unsigned keyval = 0, modifiers = 0;
    bool has_key = !e.submenu && AcceleratorFor(item->KeyEquivalent(), item->KeyModifierMask(), &keyval, &modifiers);
    if (m_accel && (keyval != e.keyval || modifiers != e.modifiers)) {
      if (e.keyval) {
        gtk_widget_remove_accelerator(e.widget, m_accel, e.keyval, static_cast<GdkModifierType>(e.modifiers));
      }
      if (has_key) {
        gtk_widget_add_accelerator(e.widget, "activate", m_accel, keyval, static_cast<GdkModifierType>(modifiers),
                                   GTK_ACCEL_VISIBLE);
      }
      e.keyval = has_key ? keyval : 0;
      e.modifiers = has_key ? modifiers : 0;
    }
  }

  GtkWidget* m_shell;
  MenuRef m_model;
  bool m_bar;
  GtkAccelGroup* m_accel;
  std::vector<Entry> m_entries;
};

MenuRef ModelOfBar(GtkWidget* bar) {
  auto* view = bar ? static_cast<MenuView*>(g_object_get_data(G_OBJECT(bar), kViewKey)) : nullptr;
  return view ? view->Model() : nullptr;
}

// The menus' shortcuts straight from the accelerator groups: the window's
// own key table is refreshed only on a later idle turn, so a key typed right
// after a change would miss it.
int OnWindowKey(GtkWidget* window, GdkEventKey* event, gpointer) {
  GdkModifierType mods =
      static_cast<GdkModifierType>(event->state & gtk_accelerator_get_default_mod_mask());
  return gtk_accel_groups_activate(G_OBJECT(window), gdk_keyval_to_lower(event->keyval), mods);
}

void InstallMainMenuBars() {
  for (KWindow* w : KWindow::All()) {
    if (!w->Closed() && w->CWindow()) AttachMainMenuBar(w);
  }
}

}  // namespace

bool AcceleratorFor(const std::u32string& key, unsigned long mask, unsigned* keyval, unsigned* modifiers) {
  if (key.size() != 1) return false;
  char32_t c = key[0];
  unsigned mods = 0;
  if (c >= 0xF704 && c <= 0xF726) {
    *keyval = GDK_KEY_F1 + (c - 0xF704);
  } else if (c == 0xF703) {
    *keyval = GDK_KEY_Right;
  } else {
    if (g_unichar_isupper(c)) mods |= GDK_SHIFT_MASK;
    *keyval = gdk_unicode_to_keyval(g_unichar_tolower(c));
  }
  if (mask & kShiftKeyMask) mods |= GDK_SHIFT_MASK;
  if (mask & kCommandKeyMask) mods |= GDK_CONTROL_MASK;
  if (mask & kAlternateKeyMask) mods |= GDK_MOD1_MASK;
  if (mask & kControlKeyMask) mods |= GDK_SUPER_MASK;
  *modifiers = mods;
  return *keyval != 0 && gtk_accelerator_valid(*keyval, static_cast<GdkModifierType>(mods));
}

GtkWidget* NewMenuView(const MenuRef& menu) {
  GtkWidget* shell = gtk_menu_new();
  new MenuView(shell, menu, false, nullptr);
  return shell;
}

void AttachMainMenuBar(KWindow* window) {
  if (!window || !window->Gtk()) return;
  ApplicationMenus& app = AppMenus();
  if (!app.main_menu_changed) app.main_menu_changed = InstallMainMenuBars;
  const MenuRef& main = app.main_menu;
  if (main && ModelOfBar(window->MenuBar()) == main) return;
  GtkWidget* bar = nullptr;
  if (main) {
    bar = gtk_menu_bar_new();
    GtkAccelGroup* accel = gtk_accel_group_new();
    g_object_set_data_full(G_OBJECT(bar), kAccelKey, accel, g_object_unref);
    new MenuView(bar, main, true, accel);
  }
  GtkWidget* old = window->MenuBar();
  if (old) {
    auto* accel = static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(old), kAccelKey));
    if (accel) gtk_window_remove_accel_group(window->Gtk(), accel);
  }
  if (bar) gtk_window_add_accel_group(window->Gtk(), static_cast<GtkAccelGroup*>(g_object_get_data(G_OBJECT(bar), kAccelKey)));
  if (bar && !g_object_get_data(G_OBJECT(window->Gtk()), kKeysKey)) {
    g_object_set_data(G_OBJECT(window->Gtk()), kKeysKey, GINT_TO_POINTER(1));
    g_signal_connect(window->Gtk(), "key-press-event", G_CALLBACK(OnWindowKey), nullptr);
  }
  window->SetMenuBar(bar);
}

void PerformMenuAction(NativeMenuItem* item) {
  if (!item) return;
  switch (item->Action()) {
    case MenuAction::kClick:
      if (item->Target()) item->Target()->OnClick();
      break;
    case MenuAction::kTerminate:
      KApplication::Shared()->Terminate();
      break;
    case MenuAction::kHide:
      for (KWindow* w : KWindow::All()) {
        if (!w->Closed() && w->CWindow()) w->OrderOut();
      }
      break;
    case MenuAction::kPerformClose:
      if (KWindow* w = KeyWindow()) w->PerformClose();
      break;
    case MenuAction::kMiniaturize:
      if (KWindow* w = KeyWindow()) w->Miniaturize();
      break;
    case MenuAction::kArrangeInFront:
      for (KWindow* w : KWindow::All()) {
        if (!w->Closed() && w->CWindow() && w->IsVisible()) w->OrderFront();
      }
      break;
    case MenuAction::kShowWindow:
      if (KWindow::IsWindow(item->Window())) {
        static_cast<KWindow*>(const_cast<void*>(item->Window()))->MakeKeyAndOrderFront();
      }
      break;
    case MenuAction::kNone:
    case MenuAction::kHideOthers:
    case MenuAction::kUnhideAll:
      break;
  }
}

}  // namespace wndmac
