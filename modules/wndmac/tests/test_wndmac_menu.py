"""Menus on a private desktop: the main menu as a bar in every main window,
opening and choosing through the keyboard, shortcuts, re-parenting, Quit,
and the menu functions' binding."""
import contextlib
import json
import os
import re
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

import test_wndmac_window as tw
from test_wndmac_window import WindowTest, pump

import _wndmac as w
import _wndmac_probe as probe


def setUpModule():
    os.environ.pop("NO_AT_BRIDGE", None)
    tw.DesktopSession = tw.AccessibleSession
    tw.setUpModule()


def accessible_bars():
    """{frame name: its menu bars' item names} of this process, read by a
    separate process while this one serves the accessibility bus."""
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_menu_bars.py")
    p = subprocess.Popen([sys.executable, script, str(os.getpid())], env=tw.session.helper_env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    pump(lambda: p.poll() is not None, "the accessibility reader")
    out, err = p.communicate()
    if p.returncode:
        raise AssertionError("the accessibility reader ended with %d: %s%s" % (p.returncode, err, out))
    return {f["frame"]: f["bars"] for f in json.loads(out)}


def tearDownModule():
    tw.tearDownModule()


class Recorder:
    """A menu object's callable: records its calls, runs |then| after each."""

    def __init__(self, then=None):
        self.calls = []
        self.then = then

    def __call__(self, *args):
        self.calls.append(args)
        if self.then:
            self.then()


@contextlib.contextmanager
def captured_output():
    """Standard output and error of the process, native writes included."""
    sys.stdout.flush()
    sys.stderr.flush()
    saved = os.dup(1), os.dup(2)
    text = []
    with tempfile.TemporaryFile() as f:
        os.dup2(f.fileno(), 1)
        os.dup2(f.fileno(), 2)
        try:
            yield text
        finally:
            sys.stdout.flush()
            sys.stderr.flush()
            os.dup2(saved[0], 1)
            os.dup2(saved[1], 2)
            os.close(saved[0])
            os.close(saved[1])
            f.seek(0)
            text.append(f.read().decode("utf-8", "replace"))


def key(*keys):
    tw.session.run("xdotool", "key", *keys)


class MenuTest(WindowTest):
    def setUp(self):
        super().setUp()
        self.objects = []

    def tearDown(self):
        # Items first, then menus, then bars; the reverse is tested below.
        for kind, o in reversed(self.objects):
            getattr(w, "delete_" + kind)(o)
        super().tearDown()

    def new(self, kind, *args):
        o = getattr(w, "new_" + kind)(*args)
        self.objects.append((kind, o))
        return o

    def shown_with_bar(self, title):
        o, core, top = self.make(title)
        handle = w.MainWnd_GetWindowHandle(o)
        pump(lambda: probe.menu_bar_height(handle) > 0 and w.MainWnd_IsFocused(o), "the menu bar and the focus")
        return o, core, handle

    def test_bar_in_every_window_open_choose_and_shortcut(self):
        bar = self.new("CVeskMenuBar", None)
        self.assertTrue(w.CVeskMenuBar_CreateAppleMenu(bar, True))
        chosen = Recorder()
        added = Recorder()
        added_items = []

        def add_on_open():
            # Opening the menu may change it: the change shows at once.
            if not added_items:
                item = self.new("CVeskMenuItem", added, file_menu, w.MenuItemClassNone)
                w.CVeskMenuItem_SetLabel(item, "Added")
                w.CVeskMenu_SetParent(file_menu, bar)  # the current parent: nothing changes
                added_items.append(item)
        opened = Recorder(add_on_open)
        file_menu = self.new("CVeskMenu", opened, bar)
        self.assertTrue(w.CVeskMenu_SetLabel(file_menu, "File"))
        item = self.new("CVeskMenuItem", chosen, file_menu, w.MenuItemClassCopy)
        self.assertTrue(w.CVeskMenuItem_SetLabel(item, "Open"))
        # Function keys are the content view's own: a letter.
        self.assertTrue(w.CVeskMenuItem_SetShortcut(item, "o", False, False, True, False))
        self.assertEqual(w.CVeskMenuBar_IndexofMenu(bar, file_menu), 1)

        a, core_a, handle_a = self.shown_with_bar("menus A")
        b, core_b, handle_b = self.shown_with_bar("menus B")
        bars = accessible_bars()
        self.assertEqual(bars.get("menus A"), [["testing", "File"]], bars)
        self.assertEqual(bars.get("menus B"), [["testing", "File"]], bars)
        self.assertEqual(probe.menu_bar_height(handle_a), probe.menu_bar_height(handle_b))
        # The bar lies above the content, which keeps its size.
        self.assertEqual(w.MainWnd_GetClientSize(a), (640, 480))
        frame = probe.frame(handle_a)
        pump(lambda: probe.frame(handle_a)[3] == frame[3], "the frame")

        # The shortcut, in the focused window B.
        with captured_output() as out:
            key("ctrl+o")
            pump(lambda: chosen.calls, "the shortcut")
        self.assertEqual(chosen.calls, [("Click",)])
        self.assertEqual(out[0], "MenuItemAction::onClick enter!\n"
                                 "CVeskMenuItem:: Handle the Vesk Menuitem onClick"
                                 "MenuItemAction::onClick leave!\n")

        # F10 opens the first menu; Right moves to "File", whose callable
        # adds "Added" at the end before the menu shows; Up (from the top,
        # wrapping, or from nothing) and Return choose it.
        with captured_output() as out:
            key("F10")
            key("Right")
            pump(lambda: opened.calls, "the File menu opening")
        self.assertEqual(opened.calls, [("Click",)])
        self.assertIn("CVeskMenu:: Handle the Vesk Menu onClick", out[0])
        key("Up", "Return")
        pump(lambda: added.calls, "the added item")
        self.assertEqual(added.calls, [("Click",)])
        self.assertEqual(chosen.calls, [("Click",)])

        # A disabled item takes no shortcut; another item's is the barrier.
        other = Recorder()
        other_item = self.new("CVeskMenuItem", other, file_menu, w.MenuItemClassNone)
        w.CVeskMenuItem_SetShortcut(other_item, "p", False, False, True, False)
        w.CVeskMenuItem_SetEnable(item, False)
        key("ctrl+o", "ctrl+p")
        pump(lambda: other.calls, "the other shortcut")
        self.assertEqual(len(chosen.calls), 1)
        # Changed at once: enabled again, Command-S.
        w.CVeskMenuItem_SetEnable(item, True)
        w.CVeskMenuItem_SetShortcut(item, "s", False, False, True, False)
        key("ctrl+s")
        pump(lambda: len(chosen.calls) == 2, "the changed shortcut")

    def test_moving_between_bars_and_parent_links(self):
        bar_a = self.new("CVeskMenuBar", None)
        w.CVeskMenuBar_CreateAppleMenu(bar_a)
        menu = self.new("CVeskMenu", None, bar_a)
        self.assertEqual(w.CVeskMenuBar_IndexofMenu(bar_a, menu), 1)
        bar_b = self.new("CVeskMenuBar", None)
        self.assertTrue(w.CVeskMenu_SetParent(menu, bar_b))
        self.assertEqual(w.CVeskMenuBar_IndexofMenu(bar_a, menu), -1)
        self.assertEqual(w.CVeskMenuBar_IndexofMenu(bar_b, menu), 0)
        self.assertTrue(w.CVeskMenu_SetParent(menu, bar_b))
        self.assertEqual(w.CVeskMenuBar_IndexofMenu(bar_b, menu), 0)
        self.assertEqual(w.CVeskMenuBar_IndexofMenu(bar_a, None), -2)
        # A submenu through an item; detaching and moving items.
        item = self.new("CVeskMenuItem", None, menu, w.MenuItemClassNone)
        sub = self.new("CVeskMenu", None, item)
        self.assertTrue(w.CVeskMenu_HasParent(sub))
        self.assertTrue(w.CVeskMenu_Create(sub))
        other = self.new("CVeskMenu", None)
        self.assertFalse(w.CVeskMenu_HasParent(other))
        self.assertTrue(w.CVeskMenuItem_SetParent(item, other))
        self.assertTrue(w.CVeskMenuItem_Remove(item))
        self.assertTrue(w.CVeskMenuItem_SetParent(item, None))
        self.assertFalse(w.CVeskMenuItem_HasParent(item))
        self.assertFalse(w.CVeskMenuItem_Remove(item))
        loose = self.new("CVeskMenuItem", None, None, w.MenuItemClassQuit)
        self.assertTrue(w.CVeskMenuItem_HasCreated(loose))
        self.assertFalse(w.CVeskMenuItem_Create(loose))
        self.assertTrue(w.CVeskMenuBar_RemoveFromMenubar(bar_b, menu))
        self.assertFalse(w.CVeskMenuBar_RemoveFromMenubar(bar_b, menu))
        self.assertTrue(w.CVeskMenuBar_AddToMenubar(bar_b, menu, 0))
        self.assertFalse(w.CVeskMenuBar_AddToMenubar(bar_b, other, 7))
        self.assertTrue(w.CVeskMenuBar_CreateWindowMenu(bar_b))
        self.assertFalse(w.CVeskMenuBar_SetWindowMenu(bar_b, other))
        self.assertFalse(w.CVeskMenuBar_AddWindowsItem(bar_b, 0))
        self.assertFalse(w.CVeskMenuBar_AddWindowsItem(bar_b, 4096))
        o, core, top = self.make("windows item")
        self.assertTrue(w.CVeskMenuBar_SetWindowMenu(bar_b, other, w.MainWnd_GetWindowHandle(o)))
        self.assertTrue(w.CVeskMenuBar_SetAppleMenu(bar_b, other))
        self.assertEqual(w.CVeskMenuBar_IndexofMenu(bar_b, other), 0)
        self.assertTrue(w.CVeskMenuBar_CreateDemoMenu(bar_b))
        self.assertFalse(w.CVeskMenu_SetShortcut(menu, "x"))

    def test_shortcut_texts(self):
        item = self.new("CVeskMenuItem", None, None, w.MenuItemClassNone)
        for text, ok in (("F0", True), ("F35", True), ("F36", False), ("f5", True), ("", True), ("F", True),
                         ("Fx", True), ("F-99999999999", False)):
            with self.subTest(text=text):
                self.assertEqual(w.CVeskMenuItem_SetShortcut(item, text, True, True, True, True), ok)
        before = self.new("CVeskMenuItem", None, None, w.MenuItemClassSeparator)
        self.assertTrue(w.CVeskMenuItem_SetSelect(before, True))

    def test_parents_destroyed_first(self):
        # Destroying a parent unlinks its children; then the children go.
        bar = w.new_CVeskMenuBar(None)
        menu = w.new_CVeskMenu(Recorder(), bar)
        item = w.new_CVeskMenuItem(Recorder(), menu, w.MenuItemClassNone)
        sub = w.new_CVeskMenu(None, item)
        w.delete_CVeskMenuBar(bar)
        self.assertFalse(w.CVeskMenu_HasParent(menu))
        w.delete_CVeskMenu(menu)
        self.assertFalse(w.CVeskMenuItem_HasParent(item))
        w.delete_CVeskMenuItem(item)
        self.assertFalse(w.CVeskMenu_HasParent(sub))
        w.delete_CVeskMenu(sub)
        self.assertIsNone(w.delete_CVeskMenu(None))


def served_call(*args, check=True):
    """A D-Bus call that this process itself answers: run while the loop serves."""
    p = subprocess.Popen(["gdbus", "call", "--session", "--timeout", BUS_SECONDS] + list(args),
                         env=tw.session.helper_env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    pump(lambda: p.poll() is not None, "gdbus " + " ".join(args[-3:]))
    out, err = p.communicate()
    if p.returncode and check:
        raise AssertionError(err)
    return out if not p.returncode else None


WATCHER = ("--dest", "org.kde.StatusNotifierWatcher", "--object-path", "/StatusNotifierWatcher")
# A call's own bound: a hang guard far above a loaded machine's answer.
BUS_SECONDS = "60"


def bus_call(*args, check=True):
    return tw.session.run("gdbus", "call", "--session", "--timeout", BUS_SECONDS, *args, check=check)


def start_watcher():
    """A recording watcher of status items. A mock whose bus connection
    fails (a busy bus may not answer its greeting in time) exits before its
    name shows; it is started again until the name shows or the bound ends."""
    s = tw.session
    log = os.path.join(s.dir.name, "watcher.log")
    deadline = time.monotonic() + tw.BOUND_SECONDS
    while True:
        with open(log, "ab") as err:
            mock = s.spawn(sys.executable, "-m", "dbusmock", "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                           "org.kde.StatusNotifierWatcher", stdout=subprocess.DEVNULL, stderr=err)
        while mock.poll() is None:
            owned = bus_call("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
                             "--method", "org.freedesktop.DBus.NameHasOwner", "org.kde.StatusNotifierWatcher",
                             check=False)
            if "true" in owned:
                return
            if time.monotonic() > deadline:
                break
            time.sleep(0.1)
        if time.monotonic() > deadline:
            with open(log, errors="replace") as f:
                raise AssertionError("the status-item watcher did not start:\n" + f.read()[-2000:])


class StatusItemTest(WindowTest):
    @classmethod
    def setUpClass(cls):
        start_watcher()
        bus_call(*WATCHER, "--method", "org.freedesktop.DBus.Mock.AddMethod", "org.kde.StatusNotifierWatcher",
                 "RegisterStatusNotifierItem", "s", "", "")
        for name, value in (("IsStatusNotifierHostRegistered", "<true>"), ("ProtocolVersion", "<0>"),
                            ("RegisteredStatusNotifierItems", "<@as []>")):
            bus_call(*WATCHER, "--method", "org.freedesktop.DBus.Mock.AddProperty", "org.kde.StatusNotifierWatcher",
                     name, value)

    def registrations(self):
        out = bus_call(*WATCHER, "--method", "org.freedesktop.DBus.Mock.GetCalls")
        return re.findall(r"'RegisterStatusNotifierItem', \[<'([^']*)'>\]", out)

    def test_each_call_registers_an_item_with_the_menu(self):
        menu = w.new_CVeskMenu(None)
        items = []
        try:
            for label in ("Open", "Mute"):
                item = w.new_CVeskMenuItem(None, menu, w.MenuItemClassNone)
                w.CVeskMenuItem_SetLabel(item, label)
                items.append(item)
            o, core, top = self.make("status")
            icon = os.path.join(tw.session.dir.name, "icon.png")
            w.MainWnd_SetStatusItem(o, icon, menu)
            pump(lambda: len(self.registrations()) == 1, "the first registration")
            w.MainWnd_SetStatusItem(o, icon, menu, True)
            pump(lambda: len(self.registrations()) == 2, "the second registration")
            paths = self.registrations()
            self.assertEqual(len(set(paths)), 2, paths)
            # The item's exported menu lists the menu's labels.
            names = bus_call("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                             "org.freedesktop.DBus.ListNames")
            ours = [n for n in re.findall(r"':[0-9.]+'", names)
                    if ("uint32 %d" % os.getpid()) in bus_call(
                        "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                        "org.freedesktop.DBus.GetConnectionUnixProcessID", n.strip("'"), check=False)]
            # This process has a connection or two besides the items' own,
            # and one of them is not served by the loop: asked on all at once,
            # the items' connection answers while that one's calls wait.
            asked = {}
            for name in ours:
                for path in paths:
                    asked[name.strip("'"), path] = subprocess.Popen(
                        ["gdbus", "call", "--session", "--timeout", BUS_SECONDS, "--dest", name.strip("'"),
                         "--object-path", path, "--method", "org.freedesktop.DBus.Properties.Get",
                         "org.kde.StatusNotifierItem", "Menu"],
                        env=tw.session.helper_env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)

            def found(path):
                return [key for key, p in asked.items() if key[1] == path and p.poll() == 0]
            try:
                pump(lambda: all(found(path) for path in paths)
                     or all(p.poll() is not None for p in asked.values()), "the items' menu properties")
            finally:
                answers = {}
                for key, p in asked.items():
                    if p.poll() is None:
                        p.kill()
                    answers[key] = p.communicate()[0]
            menus = [(key[0], re.search(r"objectpath '([^']+)'", answers[key]).group(1))
                     for path in paths for key in found(path)[:1]]
            layouts = [served_call("--dest", name, "--object-path", menu_path, "--method",
                                   "com.canonical.dbusmenu.GetLayout", "--", "0", "-1", "[]")
                       for name, menu_path in menus]
            self.assertEqual(len(layouts), 2)
            for layout in layouts:
                self.assertEqual(re.findall(r"'label': <'([^']*)'>", layout), ["Open", "Mute"])
        finally:
            for item in items:
                w.delete_CVeskMenuItem(item)
            w.delete_CVeskMenu(menu)


class BindingTest(unittest.TestCase):
    OVERLOADS = [
        (lambda b, m, i: w.CVeskMenuBar_CreateAppleMenu(b, True, 1),
         "Wrong number of arguments for overloaded function 'CVeskMenuBar_CreateAppleMenu'.\n"
         "  Possible C/C++ prototypes are:\n    CreateAppleMenu(bool)\n    CreateAppleMenu()\n"),
        (lambda b, m, i: w.CVeskMenuBar_AddToMenubar(b),
         "Wrong number of arguments for overloaded function 'CVeskMenuBar_AddToMenubar'.\n"
         "  Possible C/C++ prototypes are:\n    AddToMenubar(CVeskMenu *)\n    AddToMenubar(CVeskMenu *,int)\n"),
        (lambda b, m, i: w.CVeskMenuBar_SetWindowMenu(b, m, 0, 0),
         "Wrong number of arguments for overloaded function 'CVeskMenuBar_SetWindowMenu'.\n"
         "  Possible C/C++ prototypes are:\n    SetWindowMenu(CVeskMenu *,LONG)\n    SetWindowMenu(CVeskMenu *)\n"),
        (lambda b, m, i: w.new_CVeskMenu(None, None, None),
         "Wrong number of arguments for overloaded function 'new_CVeskMenu'.\n"
         "  Possible C/C++ prototypes are:\n    CVeskMenu(PyObject *,CVeskMenuBase *)\n    CVeskMenu(PyObject *)\n"),
        (lambda b, m, i: w.CVeskMenuItem_SetShortcut(i, "a", 1, 1, 1, 1, 1),
         "Wrong number of arguments for overloaded function 'CVeskMenuItem_SetShortcut'.\n"
         "  Possible C/C++ prototypes are:\n    SetShortcut(wchar_t *,bool,bool,bool,bool)\n"
         "    SetShortcut(wchar_t *,bool,bool,bool)\n    SetShortcut(wchar_t *,bool,bool)\n"
         "    SetShortcut(wchar_t *,bool)\n    SetShortcut(wchar_t *)\n"),
    ]

    def test_overload_texts_and_argument_errors(self):
        bar = w.new_CVeskMenuBar(None)
        menu = w.new_CVeskMenu(None)
        item = w.new_CVeskMenuItem(None, menu, 0)
        try:
            for call, text in self.OVERLOADS:
                with self.assertRaises(NotImplementedError) as ctx:
                    call(bar, menu, item)
                self.assertEqual(str(ctx.exception), text)
            errors = [
                (lambda: w.CVeskMenuBar_IndexofMenu(bar, bar), "CVeskMenuBar_IndexofMenu', argument 2 of type 'CVeskMenu *'"),
                (lambda: w.CVeskMenuBar_IndexofMenu(menu, menu), "CVeskMenuBar_IndexofMenu', argument 1 of type 'CVeskMenuBar *'"),
                (lambda: w.CVeskMenu_SetParent(menu, 3), "CVeskMenu_SetParent', argument 2 of type 'CVeskMenuBase *'"),
                (lambda: w.CVeskMenuItem_SetShortcut(item, "a", True, "x"), "CVeskMenuItem_SetShortcut', argument 4 of type 'bool'"),
                (lambda: w.new_CVeskMenuItem(None, bar, 0), "new_CVeskMenuItem', argument 2 of type 'CVeskMenu *'"),
                (lambda: w.new_CVeskMenuItem(None, None, -1), "new_CVeskMenuItem', argument 3 of type 'unsigned int'"),
                (lambda: w.CVeskMenuBar_AddWindowsItem(bar, None), "CVeskMenuBar_AddWindowsItem', argument 2 of type 'LONG'"),
                (lambda: w.CVeskMenuItem_SetEnable(None, True), "CVeskMenuItem_SetEnable', argument 1 of type 'CVeskMenuItem *'"),
            ]
            for call, text in errors:
                with self.subTest(text=text):
                    with self.assertRaises((TypeError, OverflowError)) as ctx:
                        call()
                    self.assertEqual(str(ctx.exception), "in method '" + text)
            # The base type takes all three; the menu type only menus.
            self.assertTrue(w.CVeskMenu_SetParent(menu, item))
            self.assertEqual(w.CVeskMenuBar_IndexofMenu(bar, None), -2)
            self.assertFalse(w.CVeskMenuBar_SetWindowMenu(bar, menu))
            self.assertEqual(w.CVeskMenuBar_CreateAppleMenu(bar), True)
        finally:
            w.delete_CVeskMenuItem(item)
            w.delete_CVeskMenu(menu)
            w.delete_CVeskMenuBar(bar)


QUIT_CHILD = """
import sys, time
import _wndmac as w

class Core:
    def __init__(self, name):
        self.name = name
    def DefaultWinCallback(self, name, a=0, b=0):
        if name == "WANT CLOSE":
            print("WANT CLOSE", self.name, flush=True)
        return 1

class Dummy:
    def __init__(self):
        self.sent = False
    def onIdle(self):
        if not self.sent and w.MainWnd_IsFocused(wins[1]):
            self.sent = True
            import subprocess, os
            env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
            # Command-Q is the content view's; the menu from the keyboard.
            subprocess.run(["xdotool", "key", "F10"], check=True, env=env)
            subprocess.run(["xdotool", "key", "Up", "Return"], check=True, env=env)
    def isIdle(self):
        return True
    def onFinishLaunch(self):
        pass
    def DefaultWinCallback(self, *args):
        return 0

w.PrepareApp()
d = w.new_MainWnd()
w.MainWnd_CreateDummy(d, None)
w.MainWnd_SetCore(d, Dummy())
bar = w.new_CVeskMenuBar(None)
w.CVeskMenuBar_CreateAppleMenu(bar, False)
wins = []
for i in range(2):
    o = w.new_MainWnd()
    w.MainWnd_SetCore(o, Core(str(i)))
    w.MainWnd_Create(o, None, "quit %d" % i, 100 + 50 * i, 100, 300, 200, {"show": True})
    wins.append(o)
w.Run(1)
print("NOT REACHED", flush=True)
"""


class QuitTest(unittest.TestCase):
    def test_quit_asks_every_window_then_ends(self):
        # The child registers under an application id of its own: under ours
        # it would find this process holding the id and ask it for its
        # actions, a question that waits out the bus's 25-s time-out while
        # this process waits for the child.
        env = dict(os.environ, WNDMAC_APPLICATION_ID="org.vx.WndmacMenuQuitChild")
        r = subprocess.run([sys.executable, "-c", QUIT_CHILD], capture_output=True, text=True, env=env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(sorted(l for l in r.stdout.splitlines() if l.startswith("WANT CLOSE")),
                         ["WANT CLOSE 0", "WANT CLOSE 1"])
        self.assertNotIn("NOT REACHED", r.stdout)


if __name__ == "__main__":
    unittest.main()
