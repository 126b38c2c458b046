"""Main windows on a private desktop: creation and styles, the content view
and the renderer's glue, closing, events, geometry and window states."""
import ctypes
import os
import re
import signal
import subprocess
import sys
import textwrap
import time
import unittest

from desktop_session import DesktopSession

import _wndmac as w
import _wndmac_probe as probe

session = None
dummy = None
BOUND_SECONDS = 60


class Dummy:
    """The application's dummy window: ends a loop when a condition holds."""

    def __init__(self):
        self.waits = []

    def onIdle(self):
        if not self.waits:
            return
        loop, cond, deadline, met = self.waits[-1]
        try:
            held = cond()
        except Exception as error:  # raised again by pump(), outside the loop
            met.append(error)
            w.LeaveLoop(loop)
            return
        if held:
            met.append(True)
            w.LeaveLoop(loop)
        elif time.monotonic() > deadline:
            w.LeaveLoop(loop)

    def isIdle(self):
        return True

    def onFinishLaunch(self):
        pass

    def DefaultWinCallback(self, *args):
        return 0


class AccessibleSession(DesktopSession):
    """The window tests' desktop with an accessibility bus of its own (its
    socket in the session's folder, so desktops at once keep theirs apart),
    for tests that read what the windows show through it."""

    def _start(self):
        super()._start()
        runtime = os.path.join(self.dir.name, "runtime")
        os.mkdir(runtime, 0o700)
        for env in (self.env, self.helper_env):
            env.pop("NO_AT_BRIDGE", None)
            env["XDG_RUNTIME_DIR"] = runtime
        self.a11y = self._spawn(["/usr/libexec/at-spi-bus-launcher"], start_new_session=True,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.run("gdbus", "wait", "--session", "--timeout", str(BOUND_SECONDS), "org.a11y.Bus")

    def stop(self):
        # The launcher's own bus and registry go with its process group.
        launcher = getattr(self, "a11y", None)
        if launcher and launcher.poll() is None:
            os.killpg(launcher.pid, signal.SIGTERM)
            launcher.wait(timeout=BOUND_SECONDS)
        super().stop()


def pump(cond, what, detail=None):
    """Serves the desktop from a run loop until |cond| holds (bounded); a
    condition that raises ends the wait with its error. |detail| says what
    stood at a time-out."""
    loop = 100 + len(dummy.waits)
    met = []
    dummy.waits.append((loop, cond, time.monotonic() + BOUND_SECONDS, met))
    try:
        w.Run(loop)
    finally:
        dummy.waits.pop()
    if met and isinstance(met[0], Exception):
        raise met[0]
    if not met:
        raise AssertionError("timed out waiting for " + what + (": " + detail() if detail else ""))


def run_until_exit(action):
    """Runs |action| inside a loop, which the application then ends."""
    loop = 100 + len(dummy.waits)
    started = []

    def cond():
        if not started:
            started.append(True)
            action()
        return False
    deadline = time.monotonic() + BOUND_SECONDS
    dummy.waits.append((loop, cond, deadline, []))
    try:
        w.Run(loop)
    finally:
        dummy.waits.pop()
    if time.monotonic() > deadline:
        raise AssertionError("the application did not end the loop")


def pump_passes(n):
    count = [0]

    def enough():
        count[0] += 1
        return count[0] > n
    pump(enough, "%d passes" % n)


class Core:
    """Records window events; answers them from |answers| (default 1)."""

    def __init__(self, answers=None):
        self.events = []
        self.sizes = []
        self.calls = []
        self.pointer = []
        self.answers = dict(answers or {})
        self.on_event = {}

    def DefaultWinCallback(self, name, a=0, b=0):
        if name not in ("IDLE", "TIME CHANGE"):
            self.events.append((name, a, b))
        if name in self.on_event:
            self.on_event[name]()
        return self.answers.get(name, 1)

    def onSize(self, width, height):
        self.sizes.append((width, height))

    def onMouseLUp(self, x, y, mods):
        self.calls.append(("onMouseLUp", x, y, mods))

    def onMouseMove(self, x, y, mods):
        self.calls.append(("onMouseMove", x, y, mods))

    # The other pointer calls of the content view, kept apart.
    def onMouseLDown(self, *args):
        self.pointer.append(("onMouseLDown",) + args)

    def onMouseLDblClk(self, *args):
        self.pointer.append(("onMouseLDblClk",) + args)

    def named(self, name):
        return [e for e in self.events if e[0] == name]


def setUpModule():
    global session, dummy
    session = DesktopSession()
    os.environ.update(session.env)
    w.PrepareApp()
    dummy = Dummy()
    d = w.new_MainWnd()
    w.MainWnd_CreateDummy(d, None)
    w.MainWnd_SetCore(d, dummy)
    dummy.wnd = d


def tearDownModule():
    w.delete_MainWnd(dummy.wnd)
    session.stop()


def xid_of(title):
    found = session.run("xdotool", "search", "--name", "^%s$" % re.escape(title), check=False).split()
    return found[0] if found else None


def map_state(xid):
    """xwininfo's answer for an X window, its error text when it fails."""
    return session.answer("xwininfo", "-id", xid)


def geometry(xid):
    """(x, y, width, height) of an X window in root coordinates, or None."""
    text = session.run("xwininfo", "-id", xid, check=False)
    if "Absolute" not in text:
        return None
    v = {k: int(re.search(k + r":\s+(-?\d+)", text).group(1))
         for k in ("Absolute upper-left X", "Absolute upper-left Y", "Width", "Height")}
    return (v["Absolute upper-left X"], v["Absolute upper-left Y"], v["Width"], v["Height"])


def view_of(top):
    """The content view's X window: the toplevel's largest child."""
    children = re.findall(r"(0x[0-9a-f]+) \(has no name\): \(\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)",
                          session.run("xwininfo", "-children", "-id", top))
    best = max(children, key=lambda c: int(c[1]) * int(c[2]))
    return best[0], int(best[1]), int(best[2]), int(best[3]), int(best[4])


def pixels(xid):
    """The window's pixels as a set of (r, g, b) and its size."""
    raw = subprocess.run(["import", "-window", xid, "-depth", "8", "rgb:-"], env=session.helper_env,
                         capture_output=True, check=True, timeout=BOUND_SECONDS).stdout
    return {raw[i:i + 3] for i in range(0, len(raw), 3)}


def xprop(xid, name):
    return session.run("xprop", "-id", xid, name, check=False)


# The largest window: twice the 1440 x 900 screen, below the surface's own limit.
LIMIT = (2880, 1800)

CHILD_WINDOW = """
import os, subprocess, _wndmac as w
class Core:
    def __init__(self): self.n = 0
    def isIdle(self): return True
    def onFinishLaunch(self): pass
    def onSize(self, *a): pass
    def onIdle(self):
        self.n += 1
        if self.n == 5:
            %s
        if self.n >= 40:
            w.LeaveLoop(1)
    def DefaultWinCallback(self, name, *a): return 0
w.PrepareApp()
core = Core()
d = w.new_MainWnd(); w.MainWnd_CreateDummy(d, None); w.MainWnd_SetCore(d, core)
o = w.new_MainWnd(); w.MainWnd_SetCore(o, core)
w.MainWnd_Create(o, None, "huge", 10, 10, 200, 100, {"show": True})
w.Run(1)
print(w.MainWnd_GetWindowSize(o), flush=True)
# The X tools run without the sanitizer's preload.
env = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "PYTHONMALLOC")}
xid = subprocess.run(["xdotool", "search", "--name", "^huge$"], capture_output=True, text=True,
                     env=env).stdout.split()[0]
print(subprocess.run(["xprop", "-id", xid, "WM_NORMAL_HINTS"], capture_output=True, text=True, env=env).stdout,
      flush=True)
w.delete_MainWnd(o)
"""


def child_env():
    """A child window process's environment, with an application id of its
    own. Under ours the child would find this process holding the id and ask
    it for its actions; this process waits for the child meanwhile, so the
    question would wait out the bus's 25-s time-out."""
    return dict(os.environ, WNDMAC_APPLICATION_ID="org.vx.WndmacWindowChild")


def run_child_window(call):
    """A child process with one shown window that makes |call| a few loop passes in."""
    return subprocess.run([sys.executable, "-c", CHILD_WINDOW % call], capture_output=True, text=True,
                          env=child_env(), timeout=BOUND_SECONDS * 2)


class WindowTest(unittest.TestCase):
    def setUp(self):
        self.windows = []

    def tearDown(self):
        for o in self.windows:
            w.delete_MainWnd(o)

    def make(self, title, x=100, y=50, width=640, height=480, styles=None, core=None, show=True):
        core = core or Core()
        o = w.new_MainWnd()
        self.windows.append(o)
        w.MainWnd_SetCore(o, core)
        styles = dict(styles or {})
        styles.setdefault("show", show)
        w.MainWnd_Create(o, None, title, x, y, width, height, styles)
        top = None
        if show:
            pump(lambda: xid_of(title) and geometry(xid_of(title)), "the window " + title)
            top = xid_of(title)
        return o, core, top


class CreateTest(WindowTest):
    def test_title_view_size_and_frame_corner(self):
        o, core, top = self.make("T\u00e9st")
        self.assertIn('_NET_WM_NAME(UTF8_STRING) = "T\u00e9st"', xprop(top, "_NET_WM_NAME"))
        # The toolkit learns the frame's place from the server a little later.
        pump(lambda: geometry(top)[:2] == (100, 50) and w.MainWnd_GetWindowPos(o) == (100, 50),
             "the frame at (100, 50)")
        xid, vw, vh, vx, vy = view_of(top)
        self.assertEqual((vw, vh, vx), (640, 480, 0))
        self.assertEqual(geometry(top), (100, 50, 640, 480 + vy))
        self.assertEqual(w.MainWnd_GetWindowPos(o), (100, 50))
        self.assertEqual(w.MainWnd_GetClientSize(o), (640, 480))
        self.assertEqual(w.MainWnd_GetWindowSize(o), (640, 480 + vy))
        self.assertEqual(core.sizes[0], (640, 480))
        self.assertEqual(core.named("WINDOW VISIBLE CHANGE"), [("WINDOW VISIBLE CHANGE", 1, 0)])
        handle = w.MainWnd_GetWindowHandle(o)
        self.assertTrue(probe.is_window(handle))
        self.assertEqual(probe.frame(handle), (100, 50, 640, 480 + vy))
        self.assertEqual(probe.pixel_size(handle), (640, 480))
        self.assertFalse(probe.is_window(handle + 8))

    def test_style_dictionaries(self):
        # (styles, header bar, resizable)
        table = [
            ({}, True, True),
            ({"border": False, "caption": True}, False, False),
            ({"caption": 1}, False, True),
            ({"resize": False}, True, False),
            ({"minmax": False, "resize": 1}, True, False),
            ("not a dictionary", True, True),
        ]
        for i, (styles, header, resizable) in enumerate(table):
            with self.subTest(styles=styles):
                title = "style %d" % i
                o, core, top = self.make(title, 60 + 20 * i, 80, 320, 200,
                                         styles if isinstance(styles, dict) else None)
                if not isinstance(styles, dict):
                    w.MainWnd_Close(o)
                    o = w.new_MainWnd()
                    self.windows.append(o)
                    w.MainWnd_Create(o, None, title + "b", 60, 80, 320, 200, styles)
                    w.MainWnd_Show(o)
                    pump(lambda: xid_of(title + "b"), "the window")
                    top = xid_of(title + "b")
                pump(lambda: view_of(top)[1:3] == (320, 200), "the view's size")
                self.assertEqual(view_of(top)[4] > 0, header)
                hints = xprop(top, "WM_NORMAL_HINTS")
                fixed = re.search(r"minimum size: (\d+) by (\d+)", hints)
                fixed = fixed and ("maximum size: %s by %s" % fixed.groups()) in hints
                self.assertEqual(not fixed, resizable, hints)
                self.assertEqual(w.MainWnd_GetClientSize(o), (320, 200))

    def test_handles_before_creation_and_conversions(self):
        o = w.new_MainWnd()
        self.windows.append(o)
        self.assertEqual(w.MainWnd_GetWindowHandle(o), 0)
        self.assertIsNone(w.MainWnd_GetWnd(o))
        self.assertIsNone(w.MainWnd_Int2Hwnd(o, 0))
        # Handles are 64-bit: nothing is cut.
        self.assertEqual(int(w.MainWnd_Int2Hwnd(o, -1)), 2 ** 64 - 1)
        self.assertEqual(int(w.MainWnd_Int2Hwnd(o, 2 ** 40 + 5)), 2 ** 40 + 5)
        # Beyond 64 bits the runtime refuses the value as no 'long long'.
        with self.assertRaisesRegex(TypeError, "argument 2 of type 'long long'"):
            w.MainWnd_Int2Hwnd(o, 2 ** 64)
        # The cell owned by the result holds the handle's value.
        for handle, value in ((None, 0), (w.MainWnd_Int2Hwnd(o, 2 ** 40 + 5), 2 ** 40 + 5)):
            cell = w.MainWnd_Hwnd2Int(o, handle)
            self.assertEqual(ctypes.c_int64.from_address(int(cell)).value, value)
        self.assertEqual(w.MainWnd_GetWindowPos(o), (0, 0))
        self.assertFalse(w.MainWnd_IsVisible(o))
        self.assertTrue(w.MainWnd_IsMainWindow(o))
        self.assertFalse(w.MainWnd_toggleFullScreen(o))
        with self.assertRaises(TypeError):
            w.MainWnd_ShowWindow(o, 5, True)
        with self.assertRaises(NotImplementedError):
            w.MainWnd_Show(o, True, True, True)
        with self.assertRaises(TypeError):
            w.MainWnd_Create(o, None, None, 0, 0, 10, 10, {})


class TitleButtonTest(WindowTest):
    def click(self, o, button):
        handle = w.MainWnd_GetWindowHandle(o)
        pump(lambda: probe.title_button_centre(handle, button), "the button")
        x, y = probe.title_button_centre(handle, button)
        session.run("xdotool", "mousemove", str(x), str(y), "click", "1")

    def test_overridden_buttons_report_their_clicks(self):
        o, core, top = self.make("overrides", styles={"closeoverride": True, "zoomoverride": True,
                                                      "minioverride": True})
        for button, name in ((0, "close"), (2, "zoom"), (1, "mini")):
            self.click(o, button)
            pump(lambda: ("OnSystemButtonClicked", name, 0) in core.events, name)
        self.assertEqual(core.named("OnSystemButtonClicked"),
                         [("OnSystemButtonClicked", n, 0) for n in ("close", "zoom", "mini")])
        self.assertEqual(core.named("WANT CLOSE"), [])
        self.assertEqual(core.named("MINIMIZED"), [])
        self.assertEqual(w.MainWnd_GetClientSize(o), (640, 480))

    def test_buttons_close_zoom_and_minimise(self):
        o, core, top = self.make("buttons", core=Core({"WANT CLOSE": 0}))
        self.click(o, 2)
        pump(lambda: w.MainWnd_IsMaximize(o), "the zoom")
        self.click(o, 0)
        pump(lambda: core.named("WANT CLOSE"), "WANT CLOSE")
        self.assertTrue(w.MainWnd_IsVisible(o))
        self.click(o, 1)
        pump(lambda: core.named("MINIMIZED"), "MINIMIZED")
        no_buttons, _, _ = self.make("no buttons", styles={"minmax": False, "resize": False})
        handle = w.MainWnd_GetWindowHandle(no_buttons)
        self.assertIsNone(probe.title_button_centre(handle, 1))
        self.assertIsNone(probe.title_button_centre(handle, 2))
        self.assertIsNotNone(probe.title_button_centre(handle, 0))


class DrawingTest(WindowTest):
    def test_background_then_probe_frames_also_after_a_resize(self):
        green = b"\x00\xff\x00"
        o, core, top = self.make("paint", styles={"bgColor": 0xFF00FF00})
        view = view_of(top)[0]
        pump(lambda: pixels(view) == {green}, "the background colour")
        handle = w.MainWnd_GetWindowHandle(o)
        self.assertTrue(probe.fill(handle, 1.0, 0.0, 0.0))
        self.assertEqual(pixels(view), {b"\xff\x00\x00"})
        self.assertEqual(probe.post(handle, 1123, 6, 0, 1), 1)
        pump(lambda: core.named("FIRST PAINT"), "FIRST PAINT")
        w.MainWnd_SetClientSize(o, 400, 300)
        pump(lambda: view_of(top)[1:3] == (400, 300) and probe.pixel_size(handle) == (400, 300), "the new size")
        self.assertTrue(probe.fill(handle, 1.0, 0.0, 0.0))
        self.assertEqual(pixels(view), {b"\xff\x00\x00"})

    def test_default_background_is_light_grey(self):
        o, core, top = self.make("grey", width=200, height=100)
        view = view_of(top)[0]
        pump(lambda: len(pixels(view)) == 1, "one colour")
        (colour,) = pixels(view)
        self.assertEqual(colour[0], colour[1])
        self.assertGreater(colour[0], 200)


class CloseTest(WindowTest):
    def test_wmctrl_close_asks_and_closes(self):
        core = Core({"WANT CLOSE": 0})
        o, core, top = self.make("closing", core=core)
        second = []

        def ask_again():
            # A second request while the first is being answered: the WM
            # asks us again, and a later request to the WM shows it was sent.
            if second:
                return
            second.append(True)
            session.run("wmctrl", "-c", "closing")
            session.run("wmctrl", "-r", "closing", "-b", "add,above")
            pump(lambda: "ABOVE" in xprop(top, "_NET_WM_STATE") and w.MainWnd_GetWindowFromPoint(o) is not None,
                 "the window manager's reply")
            pump_passes(3)
        core.on_event["WANT CLOSE"] = ask_again
        session.run("wmctrl", "-c", "closing")
        pump(lambda: core.named("WANT CLOSE") and second and not core.on_event.clear(), "WANT CLOSE")
        pump_passes(3)
        self.assertEqual(core.named("WANT CLOSE"), [("WANT CLOSE", 0, 0)])
        self.assertTrue(w.MainWnd_IsVisible(o))
        self.assertEqual(core.named("CLOSE"), [])

        core.answers["WANT CLOSE"] = 1
        # The last main window closing ends the loop by itself.
        run_until_exit(lambda: session.run("wmctrl", "-c", "closing"))
        self.assertEqual(core.named("CLOSE"), [("CLOSE", 1, 0)])
        self.assertEqual(w.MainWnd_GetWindowHandle(o), 0)
        self.assertIsNone(geometry(top))

    def test_close_refused_keeps_links_then_delete_while_open(self):
        o, core, top = self.make("refused", core=Core({"CLOSE": 0}))
        handle = w.MainWnd_GetWindowHandle(o)
        w.MainWnd_Close(o)
        self.assertEqual(core.named("CLOSE"), [("CLOSE", 1, 0)])
        self.assertEqual(w.MainWnd_GetWindowHandle(o), handle)
        pump(lambda: "IsUnMapped" in map_state(top), "the window hidden", lambda: map_state(top))
        self.assertTrue(probe.is_window(handle))
        self.windows.remove(o)
        w.delete_MainWnd(o)
        self.assertFalse(probe.is_window(handle))
        pump(lambda: geometry(top) is None, "the X window gone")
        self.assertEqual(core.named("CLOSE"), [("CLOSE", 1, 0)])

    def test_closing_one_of_two_keeps_the_application(self):
        a, core_a, _ = self.make("first of two")
        b, core_b, _ = self.make("second of two", x=300)
        passes = []

        def close_first():
            if not passes:
                w.MainWnd_Close(a)
            passes.append(True)
            return len(passes) > 3
        # The loop still runs: the condition ends it, not the application.
        pump(close_first, "passes after the close")
        self.assertEqual(core_a.named("CLOSE"), [("CLOSE", 1, 0)])
        run_until_exit(lambda: w.MainWnd_Close(b))
        self.assertEqual(core_b.named("CLOSE"), [("CLOSE", 1, 0)])


class HandlerErrorTest(unittest.TestCase):
    def test_want_close_answered_none_keeps_the_window_and_asks_to_terminate_once(self):
        # The error is printed where it is raised; the pass then asks every
        # window whether the application may end, which fails the same way
        # and asks nothing further.
        code = textwrap.dedent("""
            import subprocess, _wndmac as w
            class Core:
                def __init__(self): self.n = 0; self.asked = 0; self.closed = False
                def isIdle(self): return True
                def onFinishLaunch(self): pass
                def onSize(self, *a): pass
                def onIdle(self):
                    self.n += 1
                    # wmctrl fails until the window manager holds the window:
                    # on a loaded machine that can take more than a few passes.
                    if self.n >= 3 and not self.closed:
                        self.closed = subprocess.run(["wmctrl", "-c", "errors"]).returncode == 0
                    if self.asked >= 2 and self.n > 60:
                        w.LeaveLoop(1)
                def DefaultWinCallback(self, name, *a):
                    if name == "WANT CLOSE":
                        self.asked += 1
                        print("asked", flush=True)
                        return None
                    return 1 if name == "CLOSE" else 0
            w.PrepareApp()
            core = Core()
            d = w.new_MainWnd(); w.MainWnd_CreateDummy(d, None); w.MainWnd_SetCore(d, core)
            o = w.new_MainWnd(); w.MainWnd_SetCore(o, core)
            w.MainWnd_Create(o, None, "errors", 10, 10, 200, 100, {"show": True})
            w.Run(1)
            print("visible", w.MainWnd_IsVisible(o))
            """)
        done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=child_env(),
                              timeout=BOUND_SECONDS * 2)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.splitlines(), ["asked", "asked", "visible True"], done.stderr)
        self.assertEqual(done.stderr.count("TypeError"), 2, done.stderr)


class EventTest(WindowTest):
    def test_posts_in_order_and_none_after_close(self):
        o, core, top = self.make("posts")
        handle = w.MainWnd_GetWindowHandle(o)
        self.assertEqual(probe.post(handle, 1123, 6, 0, 100), 100)
        self.assertEqual(probe.post(handle, 1123, 5, 0, 1), 1)
        pump(lambda: len(core.named("FIRST PAINT")) == 100, "100 FIRST PAINT")
        pump_passes(3)
        self.assertEqual(core.named("FIRST PAINT"), [("FIRST PAINT", 0, 0)] * 100)
        self.assertEqual(probe.post(handle, 1123, 6, 0, 5), 5)
        w.MainWnd_Close(o)
        self.assertEqual(probe.post(handle, 1123, 6, 0, 5), 0)
        pump_passes(3)
        self.assertEqual(len(core.named("FIRST PAINT")), 100)

    def test_three_dirty_calls_give_one_refresh(self):
        o, core, top = self.make("dirty")
        for _ in range(3):
            w.MainWnd_Dirty(o)
        pump(lambda: core.named("REFRESH"), "REFRESH")
        pump_passes(3)
        self.assertEqual(core.named("REFRESH"), [("REFRESH", 0, 0)])

    def test_move_focus_minimise_and_visibility(self):
        o, core, top = self.make("states")
        pump(lambda: core.named("WINDOW FOCUS CHANGED"), "focus")
        self.assertEqual(core.named("WINDOW FOCUS CHANGED")[-1], ("WINDOW FOCUS CHANGED", 1, 0))
        self.assertEqual(core.named("ACTIVATE WND")[-1], ("ACTIVATE WND", 1, 0))
        self.assertTrue(w.MainWnd_IsFocused(o))
        session.run("xdotool", "windowmove", top, "300", "200")
        pump(lambda: ("MOVE", 300, 200) in core.events, "MOVE")
        self.assertEqual(w.MainWnd_GetWindowPos(o), (300, 200))
        session.run("xdotool", "windowminimize", top)
        pump(lambda: core.named("MINIMIZED"), "MINIMIZED")
        self.assertEqual(core.named("MINIMIZED"), [("MINIMIZED", 1, 0)])
        self.assertTrue(w.MainWnd_IsMinimize(o))
        self.assertIn("IsUnMapped", session.run("xwininfo", "-id", top))
        w.MainWnd_MinimizeScreen(o, False)
        pump(lambda: len(core.named("MINIMIZED")) == 2, "restored")
        self.assertEqual(core.named("MINIMIZED")[-1], ("MINIMIZED", 0, 0))
        w.MainWnd_Hide(o)
        w.MainWnd_Hide(o)
        pump(lambda: "IsUnMapped" in map_state(top), "hidden", lambda: map_state(top))
        w.MainWnd_Show(o, False)
        w.MainWnd_Show(o, False)
        pump(lambda: "IsViewable" in map_state(top), "shown", lambda: map_state(top))
        self.assertEqual([e[1] for e in core.named("WINDOW VISIBLE CHANGE")], [1, 0, 1])


    def test_disabled_window_never_becomes_key(self):
        a, core_a, top_a = self.make("holder", 100, 50, 300, 200)
        pump(lambda: w.MainWnd_IsFocused(a), "the first window key")
        b, core_b, _ = self.make("disabled", 500, 50, 300, 200, show=False)
        self.assertTrue(w.MainWnd_Enable(b, False))
        w.MainWnd_Show(b)
        pump(lambda: xid_of("disabled") and "IsViewable" in session.run("xwininfo", "-id", xid_of("disabled")),
             "the disabled window")
        top_b = xid_of("disabled")
        self.assertIn("accepts input or input focus: False", xprop(top_b, "WM_HINTS"))
        # Every way the focus is offered: the application's own, the window
        # manager's activation, a click, and a client setting it directly.
        w.MainWnd_Focus(b)
        session.run("xdotool", "windowactivate", top_b, check=False)
        x, y, width, height = geometry(top_b)
        session.run("xdotool", "mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
        session.run("xdotool", "windowfocus", top_b)
        pump(lambda: ("WINDOW FOCUS CHANGED", 0, 0) in core_a.events, "the first window losing the focus")
        # The focus back on the first window: what the disabled one was sent
        # before has been handled.
        seen = len(core_a.named("ACTIVATE WND"))
        session.run("xdotool", "windowactivate", top_a, check=False)
        pump(lambda: len(core_a.named("ACTIVATE WND")) > seen and w.MainWnd_IsFocused(a), "the first window key again")
        self.assertFalse(w.MainWnd_IsFocused(b))
        self.assertEqual(core_b.named("ACTIVATE WND") + core_b.named("WINDOW FOCUS CHANGED"), [])
        # Enabled again, it becomes key as any window does.
        self.assertTrue(w.MainWnd_Enable(b, True))
        pump(lambda: "accepts input or input focus: True" in xprop(top_b, "WM_HINTS"), "the input hint")
        w.MainWnd_Focus(b)
        pump(lambda: w.MainWnd_IsFocused(b), "the enabled window key")
        self.assertEqual(core_b.named("ACTIVATE WND"), [("ACTIVATE WND", 1, 0)])
        self.assertEqual(core_b.named("WINDOW FOCUS CHANGED"), [("WINDOW FOCUS CHANGED", 1, 0)])

class GeometryTest(WindowTest):
    def test_placement_and_conversions(self):
        o, core, top = self.make("place", width=640, height=480)
        header = w.MainWnd_GetWindowSize(o)[1] - 480
        self.assertTrue(w.MainWnd_SetWindowPos(o, 100, 50))
        self.assertEqual(w.MainWnd_GetWindowPos(o), (100, 50))
        w.MainWnd_SetWindowSize(o, 800, 600)
        self.assertEqual(w.MainWnd_GetWindowPos(o), (100, 50))
        self.assertEqual(w.MainWnd_GetWindowSize(o), (800, 600))
        self.assertEqual(w.MainWnd_GetClientSize(o), (800, 600 - header))
        pump(lambda: geometry(top) == (100, 50, 800, 600), "the X window's new frame")
        w.MainWnd_SetWindowPos(o, 10.9, -3.7)
        self.assertEqual(w.MainWnd_GetWindowPos(o), (10, -3))
        w.MainWnd_SetWindowPos(o, 100, 50)
        self.assertEqual(w.MainWnd_ClientToDesktop(o, 0, 0), (100, 50 + header))
        self.assertEqual(w.MainWnd_DesktopToClient(o, 110, 60 + header), (10, 10))
        self.assertEqual(w.MainWnd_MapWindowPoint(o, w.MainWnd_GetWnd(o), 5, 7), (5, 7))
        self.assertIsNone(w.MainWnd_MapWindowRectangle(o, None, 1, 2, 3, 4))
        self.assertEqual(w.MainWnd_GetDesktopSize(o), (1440, 900))
        w.MainWnd_SetClientSize(o, 500, 400)
        self.assertEqual((w.MainWnd_GetWindowPos(o), w.MainWnd_GetClientSize(o)), ((100, 50), (500, 400)))
        pump(lambda: view_of(top)[1:3] == (500, 400), "the view at 500 x 400")

    def test_shape_limits_in_size_hints(self):
        o, core, top = self.make("limits", width=640, height=480)
        header = w.MainWnd_GetWindowSize(o)[1] - 480
        w.MainWnd_SetRatio(o, 1.5, 300)
        pump(lambda: "aspect" in xprop(top, "WM_NORMAL_HINTS"), "the aspect hint")
        hints = xprop(top, "WM_NORMAL_HINTS")
        self.assertIn("minimum size: 300 by %d" % (200 + header), hints)
        for kind in ("minimum", "maximum"):
            x, y = re.search(kind + r" aspect ratio: (\d+)/(\d+)", hints).groups()
            self.assertAlmostEqual(int(x) / int(y), 1.5, places=3)
        w.MainWnd_SetRatio(o, 0, 300, 1200)
        pump(lambda: "aspect" not in xprop(top, "WM_NORMAL_HINTS"), "no aspect hint")
        self.assertRegex(xprop(top, "WM_NORMAL_HINTS"), r"maximum size: 1200 by \d+")
        # Larger than the usable area: cut to the content that fills it.
        w.MainWnd_SetRatio(o, 0, 0, 0)
        w.MainWnd_SetMinimalSize(o, 5000, 5000)
        pump(lambda: "minimum size: 1440 by 875" in xprop(top, "WM_NORMAL_HINTS"), "the cut minimum")

    def test_sizes_beyond_the_display_are_cut_and_the_process_lives(self):
        # Each in a child of its own: a size the X server or the surface
        # cannot take would end the whole process.
        cases = [
            ("w.MainWnd_SetClientSize(o, 30000, 30000)", "a window size of 30000 x ",
             "cut to %d x %d" % LIMIT, None),
            ("w.MainWnd_SetRatio(o, 1.5, 40000, 0)", "a minimum content size of 40000 x 26667",
             "cut to ", True),
            ("w.MainWnd_SetRatio(o, 1e-9, 0, 0)", "an aspect ratio of 1e-09", "cut to ", False),
            ("w.MainWnd_SetRatio(o, 1e9, 0, 0)", "an aspect ratio of 1e+09", "cut to ", False),
        ]
        for call, logged, cut, minimum in cases:
            with self.subTest(call=call):
                done = run_child_window(call)
                self.assertEqual(done.returncode, 0, done.stderr[-2000:])
                size = eval(done.stdout.splitlines()[0])  # noqa: S307: our own child's repr of two ints
                # The window manager may follow a ratio a little past its
                # maximum hint; the surface's pixels stay within the limit.
                self.assertTrue(size[0] > 0 and size[1] > 0 and size[0] * size[1] <= LIMIT[0] * LIMIT[1], size)
                lines = [line for line in done.stderr.splitlines() if "more than the display takes" in line]
                self.assertEqual(len(lines), 1, done.stderr[-2000:])
                self.assertIn(logged, lines[0])
                self.assertIn(cut, lines[0])
                # The hints the window manager gets stay within the limit too.
                hints = dict((kind, tuple(int(v) for v in re.search(kind + r" size: (\d+) by (\d+)", done.stdout).groups()))
                             for kind in ("minimum", "maximum") if kind + " size" in done.stdout)
                self.assertLessEqual(hints.get("maximum", LIMIT), LIMIT, done.stdout)
                if minimum:
                    self.assertTrue(hints["minimum"][0] <= LIMIT[0] and hints["minimum"][1] <= LIMIT[1], hints)

    def test_coordinates_at_the_int_limits(self):
        o, core, top = self.make("limits of int", width=640, height=480)
        header = w.MainWnd_GetWindowSize(o)[1] - 480
        big, small = 2**31 - 1, -2**31
        cases = [
            ("SetWindowPos", (big, small), "GetWindowPos", (32767, -32768)),
            ("SetWindowPos", (small, big), "GetWindowPos", (-32768, 32767)),
            ("SetWindowPos", (float(big), float(small)), "GetWindowPos", (32767, -32768)),
            ("SetClientSize", (big, big), "GetWindowSize", LIMIT),
            ("SetClientSize", (big, big), "GetClientSize", (LIMIT[0], LIMIT[1] - header)),
            ("SetWindowSize", (big, big), "GetWindowSize", LIMIT),
            ("SetWindowSize", (small, small), "GetWindowSize", (1, 1)),
        ]
        for setter, args, getter, expected in cases:
            with self.subTest(setter=setter, args=args):
                w.MainWnd_SetWindowPos(o, 100, 50)
                w.MainWnd_SetClientSize(o, 640, 480)
                getattr(w, "MainWnd_" + setter)(o, *args)
                self.assertEqual(getattr(w, "MainWnd_" + getter)(o), expected)
        w.MainWnd_SetWindowPos(o, 100, 50)
        w.MainWnd_SetClientSize(o, 640, 480)
        cx, cy = w.MainWnd_ClientToDesktop(o, 0, 0)
        clamp = lambda v: max(small, min(big, v))  # noqa: E731
        points = [(big, small), (small, big), (big, big), (small, small)]
        for x, y in points:
            with self.subTest(point=(x, y)):
                self.assertEqual(w.MainWnd_ClientToDesktop(o, x, y), (clamp(x + cx), clamp(y + cy)))
                self.assertEqual(w.MainWnd_DesktopToClient(o, x, y), (clamp(x - cx), clamp(y - cy)))
                self.assertEqual(w.MainWnd_MapWindowPoint(o, w.MainWnd_GetWnd(o), x, y),
                                 (clamp(clamp(x + cx) - cx), clamp(clamp(y + cy) - cy)))
        child, _, _ = self.make("child at the limits", 150, 100, 200, 100, styles={"border": False})
        w.MainWnd_SetChildPos(o, w.MainWnd_GetWnd(child), 0, big, 10, big)
        self.assertEqual(w.MainWnd_GetWindowSize(child), (10, LIMIT[1]))
        w.MainWnd_SetChildPos(o, w.MainWnd_GetWnd(child), small, small, small, small)
        self.assertEqual(w.MainWnd_GetWindowSize(child), (1, 1))

    def test_full_screen_and_refit_on_screen_change(self):
        o, core, top = self.make("full")
        w.MainWnd_FullScreen(o, True)
        w.MainWnd_FullScreen(o, True)
        self.assertTrue(w.MainWnd_IsFullScreen(o))
        pump(lambda: core.named("Fullscreen Change"), "entering full screen")
        self.assertIn("_NET_WM_STATE_FULLSCREEN", xprop(top, "_NET_WM_STATE"))
        pump(lambda: geometry(top) == (0, 0, 1440, 900), "the whole screen")
        pump_passes(3)
        self.assertEqual(core.named("Fullscreen Change"), [("Fullscreen Change", 1, 0)])
        # Pushed off its screen, the window refits to it when the screens
        # change, before it hears of the change.
        w.MainWnd_SetWindowSize(o, 500, 400)
        self.assertEqual(w.MainWnd_GetWindowSize(o), (500, 400))
        sizes = []
        core.on_event["SCREEN_CHANGE"] = lambda: sizes.append(w.MainWnd_GetWindowSize(o))
        self.assertTrue(probe.emit_screen_change())
        pump(lambda: core.named("SCREEN_CHANGE"), "SCREEN_CHANGE")
        self.assertEqual(sizes, [(1440, 900)])
        pump(lambda: geometry(top) == (0, 0, 1440, 900), "the whole screen again")
        w.MainWnd_FullScreen(o, False)
        pump(lambda: len(core.named("Fullscreen Change")) == 2, "leaving full screen")
        self.assertEqual(core.named("Fullscreen Change")[-1], ("Fullscreen Change", 0, 0))
        self.assertFalse(w.MainWnd_IsFullScreen(o))
        w.MainWnd_FullScreen(o, False)
        pump_passes(3)
        self.assertEqual(len(core.named("Fullscreen Change")), 2)

    def test_zoom_reports_one_size_and_returns(self):
        o, core, top = self.make("zoom")
        header = w.MainWnd_GetWindowSize(o)[1] - 480
        core.sizes.clear()
        w.MainWnd_MaximizeScreen(o, True)
        # The work area below the 25-pixel margin, its bottom one pixel up.
        self.assertEqual(w.MainWnd_GetWindowPos(o), (0, 25))
        self.assertEqual(core.sizes, [(1440, 874 - header)])
        self.assertTrue(w.MainWnd_IsMaximize(o))
        pump(lambda: geometry(top) == (0, 25, 1440, 874), "the zoomed frame")
        pump_passes(3)
        self.assertEqual(core.sizes, [(1440, 874 - header)])
        w.MainWnd_MaximizeScreen(o, True)
        # The window manager places the restored frame in its own time.
        pump(lambda: (w.MainWnd_GetWindowPos(o), w.MainWnd_GetClientSize(o)) == ((100, 50), (640, 480)),
             "the frame restored")
        self.assertFalse(w.MainWnd_IsMaximize(o))

    def test_children_follow_their_parent(self):
        a, core_a, top_a = self.make("parent")
        b, core_b, top_b = self.make("child", 150, 100, 200, 100, styles={"border": False})
        # Children keep their offset from where the parent is: both in place first.
        pump(lambda: (w.MainWnd_GetWindowPos(a), w.MainWnd_GetWindowPos(b)) == ((100, 50), (150, 100)),
             "both windows in place")
        w.MainWnd_AttachChild(a, w.MainWnd_GetWnd(b))
        self.assertEqual(core_a.named("CHILD WINDOW ATTACH"), [("CHILD WINDOW ATTACH", 0, 0)])
        pump(lambda: re.search(r"# (0x[0-9a-f]+)", xprop(top_b, "WM_TRANSIENT_FOR")), "transient-for")
        self.assertEqual(int(re.search(r"# (0x[0-9a-f]+)", xprop(top_b, "WM_TRANSIENT_FOR")).group(1), 16),
                         int(top_a))
        # Both places known to the toolkit before the parent moves.
        pump(lambda: (w.MainWnd_GetWindowPos(a), w.MainWnd_GetWindowPos(b)) == ((100, 50), (150, 100)),
             "both windows placed")
        w.MainWnd_SetWindowPos(a, 150, 80)
        self.assertEqual(w.MainWnd_GetWindowPos(b), (200, 130))
        pump(lambda: geometry(top_b)[:2] == (200, 130), "the child moved")
        w.MainWnd_SetChildPos(a, w.MainWnd_GetWnd(b), 0, 0, 200, 100)
        header = w.MainWnd_GetWindowSize(a)[1] - 480
        self.assertEqual(w.MainWnd_GetWindowPos(b), (150, 80 + header))
        w.MainWnd_DetachChild(a, w.MainWnd_GetWnd(b))
        w.MainWnd_DetachChild(a, w.MainWnd_GetWnd(b))
        self.assertEqual(len(core_a.named("CHILD WINDOW DETACH")), 1)
        w.MainWnd_SetWindowPos(a, 100, 50)
        self.assertEqual(w.MainWnd_GetWindowPos(b), (150, 80 + header))

    def test_topmost_owner_and_focus_through_the_child(self):
        a, core_a, top_a = self.make("owner")
        w.MainWnd_Topmost(a, True)
        pump(lambda: "_NET_WM_STATE_ABOVE" in xprop(top_a, "_NET_WM_STATE"), "above")
        w.MainWnd_Topmost(a, False)
        pump(lambda: "_NET_WM_STATE_ABOVE" not in xprop(top_a, "_NET_WM_STATE"), "no longer above")
        b, core_b, top_b = self.make("owned", 150, 100, 200, 100, show=False,
                                     styles={"owner": w.MainWnd_GetWindowHandle(a)})
        w.MainWnd_Show(b)
        pump(lambda: xid_of("owned") and "0x" in xprop(xid_of("owned"), "WM_TRANSIENT_FOR"), "the owned window")
        top_b = xid_of("owned")
        self.assertEqual(int(re.search(r"# (0x[0-9a-f]+)", xprop(top_b, "WM_TRANSIENT_FOR")).group(1), 16),
                         int(top_a))
        pump(lambda: w.MainWnd_IsFocused(b), "the owned window key")
        self.assertTrue(w.MainWnd_IsFocused(a))
        w.MainWnd_Hide(b)
        pump(lambda: "0x" not in xprop(top_b, "WM_TRANSIENT_FOR"), "the owner let go")

    def test_window_from_point_is_ours_only(self):
        o, core, top = self.make("under", 100, 100, 600, 500)
        xlogo = session.spawn("xlogo", "-geometry", "200x200+300+300", stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
        try:
            pump(lambda: xid_of("xlogo") and geometry(xid_of("xlogo")), "xlogo")
            session.run("xdotool", "mousemove", "400", "400")
            self.assertEqual(w.MainWnd_GetWindowFromPoint(o), 0)
            session.run("xdotool", "mousemove", "150", "400")
            self.assertEqual(w.MainWnd_GetWindowFromPoint(o), w.MainWnd_GetWindowHandle(o))
            self.assertEqual(w.MainWnd_GetHoverWnd(o), w.MainWnd_GetWindowHandle(o))
        finally:
            xlogo.terminate()
            xlogo.wait()

    def test_sizing_left_by_the_mouse(self):
        o, core, top = self.make("sizing", 200, 200, 400, 300, styles={"border": False})
        pump(lambda: geometry(top) == (200, 200, 400, 300), "the frame")
        session.run("xdotool", "mousemove", "210", "350", "mousedown", "1")
        w.MainWnd_EnterSizingMode(o, w.SizingLeft)
        session.run("xdotool", "mousemove", "240", "350")
        pump(lambda: w.MainWnd_GetWindowSize(o) == (370, 300), "30 narrower")
        self.assertEqual(w.MainWnd_GetWindowPos(o), (230, 200))
        pump(lambda: geometry(top) == (230, 200, 370, 300), "the X window 30 narrower")
        # Past the opposite edge: one pixel at the right edge, no X error.
        session.run("xdotool", "mousemove", "700", "350")
        pump(lambda: w.MainWnd_GetWindowSize(o) == (1, 300), "one pixel wide")
        self.assertEqual(w.MainWnd_GetWindowPos(o), (599, 200))
        session.run("xdotool", "mouseup", "1")
        pump(lambda: [c for c in core.calls if c[0] == "onMouseLUp"], "the release")
        session.run("xdotool", "mousemove", "100", "100")
        pump_passes(3)
        self.assertEqual(w.MainWnd_GetWindowSize(o), (1, 300))


if __name__ == "__main__":
    unittest.main()
