// The application object on a private desktop (desktop_session.py: Xvfb,
// openbox, a session bus with a mock screen saver): loops ended by Exit,
// broadcasts to the application's native windows, URL events and the file
// dialogs. An embedded interpreter runs the core objects; their handlers
// call back into this program through the built-in module "drive".
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/common/py_callback.h"
#include "modules/wndmac/app/wndmac_app.h"
#include "modules/wndmac/module_functions.h"
#include "modules/wndmac/platform/app_windows.h"
#include "modules/wndmac/window/main_wnd.h"

namespace {

// Far beyond what any step takes on an idle machine; only a fault reaches it.
constexpr std::chrono::seconds kBound(60);

std::function<void()> g_step;
std::function<void(int, const std::string&)> g_event;

PyObject* DriveStep(PyObject*, PyObject*) {
  if (g_step) g_step();
  Py_RETURN_NONE;
}

PyObject* DriveEvent(PyObject*, PyObject* args) {
  int index = 0;
  const char* name = nullptr;
  if (!PyArg_ParseTuple(args, "is", &index, &name)) return nullptr;
  if (g_event) g_event(index, name);
  Py_RETURN_NONE;
}

PyMethodDef kDriveMethods[] = {
    {"step", DriveStep, METH_NOARGS, nullptr},
    {"event", DriveEvent, METH_VARARGS, nullptr},
    {nullptr, nullptr, 0, nullptr},
};

PyModuleDef kDriveModule = {PyModuleDef_HEAD_INIT, "drive", nullptr, -1, kDriveMethods,
                            nullptr, nullptr, nullptr, nullptr};

PyObject* InitDrive() { return PyModule_Create(&kDriveModule); }

const char kSetUp[] = R"(
import os, sys
sys.executable = os.environ["VX_PYTHON"]
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "testing", "desktop"))
import drive, desktop_session
session = desktop_session.DesktopSession()
os.environ.update(session.env)
os.environ["WNDMAC_APPLICATION_ID"] = "org.vx.WndmacDesktopTest"

class Dummy:
    def __init__(self):
        self.opened = []
    def onIdle(self):
        drive.step()
    def isIdle(self):
        return True
    def onFinishLaunch(self):
        pass
    def onOpenFiles(self, paths, launched):
        self.opened.append((paths, launched))
    def DefaultWinCallback(self, *args):
        return 0

class Recorder:
    def __init__(self, index):
        self.index = index
        self.events = []
    def DefaultWinCallback(self, *args):
        self.events.append(args)
        drive.event(self.index, args[0])
        return 0
)";

PyObject* MainDict() { return PyModule_GetDict(PyImport_AddModule("__main__")); }

// Runs |code| in __main__; the test fails on a Python error.
void Py(const std::string& code) {
  PyObject* r = PyRun_String(code.c_str(), Py_file_input, MainDict(), MainDict());
  if (!r) {
    PyErr_Print();
    ADD_FAILURE() << "Python failed: " << code;
  }
  Py_XDECREF(r);
}

PyObject* PyValue(const std::string& expression) {
  PyObject* r = PyRun_String(expression.c_str(), Py_eval_input, MainDict(), MainDict());
  if (!r) PyErr_Print();
  return r;
}

std::string PyText(const std::string& expression) {
  PyObject* r = PyValue("str(" + expression + ")");
  std::string text = r ? PyUnicode_AsUTF8(r) : "<error>";
  Py_XDECREF(r);
  return text;
}

#if defined(__SANITIZE_ADDRESS__)
struct LeakCheckPause {
  LeakCheckPause() { __lsan_disable(); }
  ~LeakCheckPause() { __lsan_enable(); }
};
#else
struct LeakCheckPause {
  LeakCheckPause() {}
};
#endif

class DesktopEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The dialogs' file names are not all ASCII: the interpreter and the
    // toolkit take their encoding from a UTF-8 locale, whatever the caller's.
    setenv("LC_ALL", "C.UTF-8", 1);
    PyImport_AppendInittab("drive", InitDrive);
    {
      // What the interpreter keeps from its start-up past its finalization
      // is not ours to check.
      LeakCheckPause pause;
      Py_InitializeEx(0);
      Py(kSetUp);
    }
    PrepareApp();
    dummy_ = std::make_unique<MainWnd>();
    dummy_->CreateDummy(nullptr);
    Py("dummy_core = Dummy()");
    PyObject* core = PyValue("dummy_core");
    // Without the desktop (its Python error is printed above) the loop below
    // would wait for an idle call that never comes: no test runs instead.
    if (!core) FAIL() << "the desktop session did not start";
    dummy_->SetCore(core);
    Py_XDECREF(core);
    // The first loop entry finishes the launch, which subscribes to the
    // desktop's notifications. A call over the same bus connection returns
    // only after the bus took the subscription.
    g_step = [] { LeaveLoop(1); };
    ::Run(1);
    g_step = nullptr;
    IsScreenLocked();
  }

  void TearDown() override {
    dummy_.reset();
    Py("session.stop()");
    Py_FinalizeEx();
  }

 private:
  std::unique_ptr<MainWnd> dummy_;
};

// A native window of the application linked to a window object whose core
// records its events; or, unlinked, a window the broadcasts must pass over.
struct NativeWindow {
  NativeWindow(int index, bool linked) : widget(gtk_window_new(GTK_WINDOW_TOPLEVEL)) {
    g_object_ref_sink(widget);
    gtk_window_set_default_size(GTK_WINDOW(widget), 200, 100);
    if (!linked) return;
    wnd = std::make_unique<MainWnd>();
    core = PyValue("Recorder(" + std::to_string(index) + ")");
    wnd->SetCore(core);
    wndmac::SetWindowObject(widget, wnd.get());
  }
  ~NativeWindow() { Close(); }
  NativeWindow(const NativeWindow&) = delete;
  NativeWindow& operator=(const NativeWindow&) = delete;

  // As a closing window does: the link goes first.
  void Close() {
    if (!widget) return;
    wndmac::SetWindowObject(widget, nullptr);
    gtk_widget_destroy(widget);
    g_object_unref(widget);
    widget = nullptr;
    wnd.reset();
    Py_CLEAR(core);
  }

  // The recorded events, each as Python prints its tuple.
  std::vector<std::string> Events() const {
    std::vector<std::string> out;
    if (!core) return out;
    PyObject* events = PyObject_GetAttrString(core, "events");
    for (Py_ssize_t i = 0; events && i < PyList_Size(events); ++i) {
      PyObject* text = PyObject_Str(PyList_GetItem(events, i));
      out.emplace_back(PyUnicode_AsUTF8(text));
      Py_DECREF(text);
    }
    Py_XDECREF(events);
    return out;
  }

  GtkWidget* widget;
  std::unique_ptr<MainWnd> wnd;
  PyObject* core = nullptr;
};

class AppDesktopTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_step = nullptr;
    g_event = nullptr;
  }

  // Runs loop 1, calling |step| on every idle report until |done| holds.
  static void RunUntil(const std::function<bool()>& done, const std::function<void()>& step = nullptr) {
    auto deadline = std::chrono::steady_clock::now() + kBound;
    bool timed_out = false;
    g_step = [&] {
      if (step) step();
      if (done()) {
        LeaveLoop(1);
      } else if (std::chrono::steady_clock::now() > deadline) {
        timed_out = true;
        LeaveLoop(1);
      }
    };
    ::Run(1);
    g_step = nullptr;
    EXPECT_FALSE(timed_out) << "the awaited state never came";
  }

  static size_t Count(const std::vector<std::string>& events, const std::string& event) {
    size_t n = 0;
    for (const std::string& e : events) n += e == event;
    return n;
  }
};

TEST_F(AppDesktopTest, ExitEndsThreeNestedLoopsAndALaterRunRuns) {
  std::vector<std::string> order;
  int loop = 0;
  int passes_in_three = 0;
  auto deadline = std::chrono::steady_clock::now() + kBound;
  auto run = [&](DWORD id) {
    order.push_back("run " + std::to_string(id));
    int outer = loop;
    loop = static_cast<int>(id);
    ::Run(id);
    loop = outer;
    order.push_back(std::to_string(id) + " returned");
  };
  g_step = [&] {
    order.push_back("pass in " + std::to_string(loop));
    if (std::chrono::steady_clock::now() > deadline) {
      theApp.Exit();
    } else if (loop == 1) {
      run(2);
    } else if (loop == 2) {
      run(3);
    } else if (loop == 3 && ++passes_in_three == 2) {
      order.push_back("exit");
      theApp.Exit();
    } else if (loop == 4) {
      LeaveLoop(4);
    }
  };
  run(1);
  // No loop runs another pass once Exit was called; the innermost returns first.
  EXPECT_EQ(order, (std::vector<std::string>{"run 1", "pass in 1", "run 2", "pass in 2", "run 3", "pass in 3",
                                             "pass in 3", "exit", "3 returned", "2 returned", "1 returned"}));
  order.clear();
  run(4);
  EXPECT_EQ(order, (std::vector<std::string>{"run 4", "pass in 4", "4 returned"}));
}

TEST_F(AppDesktopTest, ActivationReachesEveryLinkedWindow) {
  NativeWindow first(1, true), second(2, true), unlinked(3, false);
  const std::string active = "('ACTIVATE APP', 1, 0)";
  const std::string inactive = "('ACTIVATE APP', 0, 0)";
  // The window manager focuses a window it maps.
  gtk_widget_show(first.widget);
  RunUntil([&] { return Count(second.Events(), active) == 1; });
  gtk_widget_hide(first.widget);
  RunUntil([&] { return Count(second.Events(), inactive) == 1; });
  EXPECT_EQ(first.Events(), (std::vector<std::string>{active, inactive}));
  EXPECT_EQ(second.Events(), (std::vector<std::string>{active, inactive}));
}

TEST_F(AppDesktopTest, ScreenLockAndScreenChangeReachEveryLinkedWindow) {
  NativeWindow unlinked(0, false), first(1, true), second(2, true);
  Py("session.set_screen_locked(True)");
  RunUntil([&] { return Count(second.Events(), "('SESSION LOCK', 0, 0)") == 1; });
  // The toolkit tells a new screen size and new monitors apart; the windows
  // hear of the change once. Xvfb cannot resize its screen, so the toolkit's
  // own signals stand for it.
  GdkScreen* screen = gdk_screen_get_default();
  g_signal_emit_by_name(screen, "size-changed");
  g_signal_emit_by_name(screen, "monitors-changed");
  RunUntil([&] { return Count(second.Events(), "('SCREEN_CHANGE', 0, 0)") == 1; });
  EXPECT_EQ(second.Events(), (std::vector<std::string>{"('SESSION LOCK', 0, 0)", "('SCREEN_CHANGE', 0, 0)"}));
  // The first window closes the second while the unlock is handed round:
  // the walk passes over it.
  bool second_unlocked = false;
  g_event = [&](int index, const std::string& name) {
    if (index == 1 && name == "SESSION UNLOCK") second.Close();
    if (index == 2) second_unlocked = true;
  };
  Py("session.set_screen_locked(False)");
  RunUntil([&] { return Count(first.Events(), "('SESSION UNLOCK', 0, 0)") == 1; });
  EXPECT_EQ(first.Events(), (std::vector<std::string>{"('SESSION LOCK', 0, 0)", "('SCREEN_CHANGE', 0, 0)",
                                                      "('SESSION UNLOCK', 0, 0)"}));
  EXPECT_FALSE(second_unlocked);
}

TEST_F(AppDesktopTest, UrlReachesEveryLinkedWindowTwoSecondsLaterAndFilesTheDummy) {
  NativeWindow first(1, true), second(2, true);
  Py(R"(
import threading, time
opened_at = time.monotonic()
answers = []
app_id = os.environ["WNDMAC_APPLICATION_ID"]
def open_uris():
    session.run("gdbus", "wait", "--session", "--timeout", "60", app_id)
    answers.append(session.run("gdbus", "call", "--session", "--dest", app_id, "--object-path",
                               "/" + app_id.replace(".", "/"), "--method", "org.freedesktop.Application.Open",
                               "['vxmeet:join?room=7', 'file:///tmp/one']", "{}"))
opener = threading.Thread(target=open_uris)
opener.start()
)");
  const std::string url = "('URLSCHEME', 'vxmeet:join?room=7', '')";
  double url_at = 0;
  g_event = [&](int index, const std::string& name) {
    if (index == 2 && name == "URLSCHEME") {
      PyObject* now = PyValue("time.monotonic() - opened_at");
      url_at = PyFloat_AsDouble(now);
      Py_XDECREF(now);
    }
  };
  RunUntil([&] { return Count(second.Events(), url) == 1; });
  Py("opener.join()");
  EXPECT_EQ(PyText("answers"), "['()\\n']");
  EXPECT_EQ(first.Events(), std::vector<std::string>{url});
  EXPECT_GE(url_at, 2.0);
  EXPECT_EQ(PyText("dummy_core.opened"), "[('/tmp/one', 1)]");
}

// Finds the application's file chooser once it shows, checks how it was set
// up, prepares a choice through the chooser's own interface and answers with
// the dialog's own button once the chooser reports that choice.
struct DialogDriver {
  std::function<void(GtkFileChooser*)> prepare;
  std::string expected;  // empty: answer "Cancel" at once
  bool prepared = false;
  bool answered = false;
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  bool select_multiple = true;
  bool modal = false;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kBound;

  static gboolean Tick(gpointer self) { return static_cast<DialogDriver*>(self)->Drive(); }

  gboolean Drive() {
    GtkWidget* dialog = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* it = windows; it; it = it->next) {
      if (GTK_IS_FILE_CHOOSER_DIALOG(it->data) && gtk_widget_get_mapped(GTK_WIDGET(it->data)))
        dialog = GTK_WIDGET(it->data);
    }
    g_list_free(windows);
    if (!dialog) return G_SOURCE_CONTINUE;
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (!prepared) {
      action = gtk_file_chooser_get_action(chooser);
      select_multiple = gtk_file_chooser_get_select_multiple(chooser);
      modal = gtk_window_get_modal(GTK_WINDOW(dialog));
      if (prepare) prepare(chooser);
      prepared = true;
    }
    gchar* chosen = gtk_file_chooser_get_filename(chooser);
    bool ready = expected.empty() || (chosen && expected == chosen);
    g_free(chosen);
    bool late = std::chrono::steady_clock::now() > deadline;
    if (!ready && !late) return G_SOURCE_CONTINUE;
    int response = ready && !expected.empty() ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL;
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), response)));
    answered = true;
    return G_SOURCE_REMOVE;
  }
};

class FileDialogTest : public AppDesktopTest {
 protected:
  void SetUp() override {
    gchar* dir = g_dir_make_tmp("wndmac-dialog-XXXXXX", nullptr);
    ASSERT_NE(dir, nullptr);
    dir_ = dir;
    g_free(dir);
  }
  void TearDown() override {
    Py("import shutil; shutil.rmtree(" + Quoted(dir_) + ")");
    AppDesktopTest::TearDown();
  }

  static std::string Quoted(const std::string& text) { return "'" + text + "'"; }

  // Runs |dialog| with |driver| answering it; the result as Python prints it.
  static std::string Answer(PyObject* (*dialog)(), DialogDriver& driver) {
    guint tick = g_timeout_add(20, DialogDriver::Tick, &driver);
    PyObject* result = dialog();
    if (!driver.answered) g_source_remove(tick);
    EXPECT_TRUE(driver.answered);
    EXPECT_TRUE(driver.modal);
    EXPECT_FALSE(driver.select_multiple);
    PyObject* text = PyObject_Repr(result);
    std::string printed = PyUnicode_AsUTF8(text);
    Py_DECREF(text);
    Py_DECREF(result);
    return printed;
  }

  std::string dir_;
};

TEST_F(FileDialogTest, OpenAnswersTheChosenFileOrNone) {
  std::string path = dir_ + "/chosen \u00e4.txt";
  Py("open(" + Quoted(path) + ", 'w').close()");
  DialogDriver choose;
  choose.expected = path;
  choose.prepare = [&](GtkFileChooser* chooser) { gtk_file_chooser_set_filename(chooser, path.c_str()); };
  EXPECT_EQ(Answer(SHGetOpenFileName, choose), Quoted(path));
  EXPECT_EQ(choose.action, GTK_FILE_CHOOSER_ACTION_OPEN);

  DialogDriver cancel;
  EXPECT_EQ(Answer(SHGetOpenFileName, cancel), "None");
}

TEST_F(FileDialogTest, SaveAnswersTheNamedFileOrNone) {
  std::string path = dir_ + "/saved.txt";
  DialogDriver name;
  name.expected = path;
  name.prepare = [&](GtkFileChooser* chooser) {
    gtk_file_chooser_set_current_folder(chooser, dir_.c_str());
    gtk_file_chooser_set_current_name(chooser, "saved.txt");
  };
  EXPECT_EQ(Answer(SHGetSaveFileName, name), Quoted(path));
  EXPECT_EQ(name.action, GTK_FILE_CHOOSER_ACTION_SAVE);

  DialogDriver cancel;
  EXPECT_EQ(Answer(SHGetSaveFileName, cancel), "None");
}

TEST_F(AppDesktopTest, WheelDeltaAndModifierText) {
  Py("class Input:\n"
     "    def __init__(self): self.calls = []\n"
     "    def onMouseWheel(self, *a): self.calls.append(a)\n"
     "    def onMouseMove(self, *a): self.calls.append(a)\n"
     "input_core = Input()\n");
  PyObject* core = PyValue("input_core");
  MainWnd wnd;
  wnd.SetCore(core);
  Py_XDECREF(core);
  // The vertical delta unless it is 0; below one step a whole step; then
  // truncated towards zero.
  wnd.OnMouseWheel(0, 1, 2, -0.3f, 0.0f);
  wnd.OnMouseWheel(0, 1, 2, 5.0f, 2.7f);
  wnd.OnMouseWheel(0, 1, 2, 0.0f, 0.4f);
  wnd.OnMouseWheel(0, 1, 2, 0.0f, -1.9f);
  wnd.OnMouseMove(0x40000 | 0x100000, 3, 4);
  EXPECT_EQ(PyText("input_core.calls"),
            "[(1, 2, -1), (1, 2, 2), (1, 2, 1), (1, 2, -1), (3, 4, 'CTRL COMMAND ')]");
  EXPECT_EQ(std::wstring(modifierFlagsToWChar(0x1e0000)), L"CTRL SHIFT COMMAND ALT ");
  EXPECT_EQ(std::wstring(modifierFlagsToWChar(0)), L"");
  wnd.SetCore(nullptr);
}

::testing::Environment* const g_desktop = ::testing::AddGlobalTestEnvironment(new DesktopEnvironment);

}  // namespace
