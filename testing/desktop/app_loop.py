"""The window module's run loop for tests of the desktop modules: the
application's dummy window ends a loop once a condition holds (bounded),
and a window core records events and answers them."""
import time

import _wndmac as w

BOUND_SECONDS = 60
LOOP_ID = 7


class AppLoop:
    """Prepares the application with its dummy window; pump() serves the
    desktop until a condition holds."""

    def __init__(self):
        self.cond = None
        self.deadline = 0
        w.PrepareApp()
        self.wnd = w.new_MainWnd()
        w.MainWnd_CreateDummy(self.wnd, None)
        w.MainWnd_SetCore(self.wnd, self)

    def close(self):
        w.delete_MainWnd(self.wnd)

    def pump(self, cond, what):
        self.cond, self.deadline = cond, time.monotonic() + BOUND_SECONDS
        try:
            w.Run(LOOP_ID)
        finally:
            self.cond = None
        if not cond():
            raise AssertionError("timed out waiting for " + what)

    def onIdle(self):
        if self.cond and (self.cond() or time.monotonic() > self.deadline):
            w.LeaveLoop(LOOP_ID)

    def isIdle(self):
        return True

    def onFinishLaunch(self):
        pass

    def DefaultWinCallback(self, *args):
        return 0


class Core:
    """A window's core: records events, answers them from |answers| (default 1)."""

    def __init__(self, answers=None):
        self.events = []
        self.answers = dict(answers or {})

    def DefaultWinCallback(self, name, a=0, b=0):
        if name not in ("IDLE", "TIME CHANGE"):
            self.events.append((name, a, b))
        return self.answers.get(name, 1)

    def onSize(self, width, height):
        pass

    def onMouseMove(self, x, y, mods):
        pass

    def onMouseLUp(self, x, y, mods):
        pass

    def named(self, name):
        return [e for e in self.events if e[0] == name]


def open_window(title, x, y, width, height, loop, core=None):
    """A shown main window at (x, y) and its handle as a pointer object."""
    o = w.new_MainWnd()
    w.MainWnd_SetCore(o, core or Core())
    w.MainWnd_Create(o, None, title, x, y, width, height, {"show": True})
    try:
        loop.pump(lambda: w.MainWnd_GetWindowPos(o) == (x, y), "the window " + title)
    except AssertionError:
        raise AssertionError("the window %s stays at %s, not at %s" % (title, w.MainWnd_GetWindowPos(o), (x, y)))
    return o, w.MainWnd_Int2Hwnd(o, w.MainWnd_GetWindowHandle(o))
