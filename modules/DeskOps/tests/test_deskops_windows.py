"""Screens and window queries against the window module's windows on a
private desktop (Xvfb 1440x900, openbox with a 25-pixel top margin)."""
import os
import re
import time
import unittest

from desktop_session import DesktopSession, wait_for

import _DeskOps as d
import _wndmac as w

session = None
dummy = None
BOUND_SECONDS = 60
SCREEN_HEIGHT = 900


class Dummy:
    """The application's dummy window: ends a loop once a condition holds."""

    def __init__(self):
        self.waits = []

    def onIdle(self):
        if not self.waits:
            return
        loop, cond, deadline, met = self.waits[-1]
        if cond():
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


def pump(cond, what):
    loop = 100 + len(dummy.waits)
    met = []
    dummy.waits.append((loop, cond, time.monotonic() + BOUND_SECONDS, met))
    try:
        w.Run(loop)
    finally:
        dummy.waits.pop()
    if not met:
        raise AssertionError("timed out waiting for " + what)


class Core:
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


def setUpModule():
    global session, dummy
    session = DesktopSession()
    os.environ.update(session.env)
    w.PrepareApp()
    dummy = Dummy()
    o = w.new_MainWnd()
    w.MainWnd_CreateDummy(o, None)
    w.MainWnd_SetCore(o, dummy)
    dummy.wnd = o


def tearDownModule():
    w.delete_MainWnd(dummy.wnd)
    session.stop()


def xid_of(title):
    found = session.run("xdotool", "search", "--name", "^%s$" % re.escape(title), check=False).split()
    return found[0] if found else None


def mapped(xid):
    return "IsViewable" in session.run("xwininfo", "-id", xid, check=False)


class WindowQueryTest(unittest.TestCase):
    def setUp(self):
        self.windows = []
        self.helpers = []

    def tearDown(self):
        for o in self.windows:
            w.delete_MainWnd(o)
        for p in self.helpers:
            p.terminate()
            p.wait(timeout=BOUND_SECONDS)

    def make(self, title, x, y, width, height, core=None):
        core = core or Core()
        o = w.new_MainWnd()
        self.windows.append(o)
        w.MainWnd_SetCore(o, core)
        w.MainWnd_Create(o, None, title, x, y, width, height, {"show": True})
        pump(lambda: xid_of(title) and mapped(xid_of(title)) and w.MainWnd_GetWindowPos(o) == (x, y),
             "the window " + title)
        return o, w.MainWnd_Int2Hwnd(o, w.MainWnd_GetWindowHandle(o)), xid_of(title), core

    def xlogo(self, geometry):
        title = "logo %d" % len(self.helpers)
        self.helpers.append(session.spawn("xlogo", "-title", title, "-geometry", geometry))
        wait_for(lambda: xid_of(title) and mapped(xid_of(title)), "xlogo")
        return xid_of(title)

    def test_screen_of_the_desktop(self):
        self.assertEqual(d.GetFullScreenRect(None), (0, 0, 1440, 900))
        self.assertEqual(d.GetFullScreenRect(None, True), (0, 25, 1440, 900))
        self.assertEqual(d.GetAllDisplaysRect(), [(0.0, 0.0, 1440.0, 900.0)])
        # Off the screen or on its edge: the main screen answers anyway.
        self.assertEqual(d.GetFullScreenRectFromPoint(0, 10, True), (0, 25, 1440, 900))
        self.assertEqual(d.GetFullScreenRectFromPoint(5000, 10), (0, 0, 1440, 900))
        self.assertEqual(d.GetNearestMonitorWorkArea(10, 30, 20, 40), (0, 25, 1440, 900))
        self.assertEqual(d.GetNearestMonitorWorkArea(10, 10, 20, 20), (10, 10, 20, 20))
        self.assertEqual(d.GetNearestMonitorWorkArea(1400, 30, 1500, 40), (1400, 30, 1500, 40))

    def test_window_from_point_is_the_topmost_of_any_client(self):
        o, hwnd, xid, _ = self.make("point", 100, 100, 400, 300)
        handle = w.MainWnd_GetWindowHandle(o)
        self.assertEqual(d.GetWindowFromPoint(200, SCREEN_HEIGHT - 250), handle)
        self.assertEqual(d.GetWindowFromPoint(700, SCREEN_HEIGHT - 250), 0)
        logo = self.xlogo("150x150+800+100")
        self.assertEqual(d.GetWindowFromPoint(850, SCREEN_HEIGHT - 150), 0)
        # Moved on top of ours, the other client's window answers the point.
        session.run("xdotool", "windowmove", "--sync", logo, "150", "150")
        session.run("xdotool", "windowraise", logo)
        pump(lambda: d.GetWindowFromPoint(200, SCREEN_HEIGHT - 200) == 0, "xlogo over the window")
        self.assertEqual(d.GetWindowFromPoint(450, SCREEN_HEIGHT - 350), handle)

    def test_occlusion_and_spaces(self):
        o, hwnd, xid, _ = self.make("covered", 200, 200, 300, 200)
        self.assertTrue(d.isOnActiveSpace(hwnd))
        self.assertFalse(d.isWindowOccluded(hwnd))
        logo = self.xlogo("100x100+900+500")
        session.run("xdotool", "windowmove", "--sync", logo, "150", "150")
        session.run("xdotool", "windowraise", logo)
        pump(lambda: d.GetWindowFromPoint(250, SCREEN_HEIGHT - 250) == 0, "xlogo over a corner")
        self.assertFalse(d.isWindowOccluded(hwnd))
        session.run("xdotool", "windowsize", "--sync", logo, "600", "600")
        pump(lambda: d.isWindowOccluded(hwnd), "the window covered")
        session.run("xdotool", "windowminimize", "--sync", logo)
        pump(lambda: not d.isWindowOccluded(hwnd), "the window uncovered")

        session.run("wmctrl", "-i", "-r", xid, "-t", "1")
        pump(lambda: not d.isOnActiveSpace(hwnd), "the window on desktop 2")
        self.assertFalse(d.isWindowOccluded(hwnd))
        session.run("wmctrl", "-s", "1")
        pump(lambda: d.isOnActiveSpace(hwnd), "desktop 2 current")

    def test_top_and_floating_windows(self):
        a, ha, xa, _ = self.make("first", 100, 100, 300, 200)
        w.MainWnd_SetActive(a)
        pump(lambda: w.MainWnd_IsFocused(a), "the first window active")
        self.assertTrue(d.isTopWindow(ha))
        b, hb, xb, _ = self.make("second", 500, 100, 300, 200)
        w.MainWnd_SetActive(b)
        pump(lambda: w.MainWnd_IsFocused(b), "the second window active")
        self.assertTrue(d.isTopWindow(hb))
        self.assertFalse(d.isTopWindow(ha))
        self.assertFalse(d.isTopWindow(None))

        self.assertFalse(d.isFloatingWindow(ha))
        w.MainWnd_Topmost(a, True)
        self.assertTrue(d.isFloatingWindow(ha))
        w.MainWnd_Topmost(a, False)
        self.assertFalse(d.isFloatingWindow(ha))

    def test_unknown_handles_are_none(self):
        o, hwnd, xid, _ = self.make("freed", 100, 100, 200, 100)
        handle = w.MainWnd_GetWindowHandle(o)
        foreign = w.MainWnd_Int2Hwnd(o, handle + 8)
        self.windows.remove(o)
        w.delete_MainWnd(o)
        freed = w.MainWnd_Int2Hwnd(dummy.wnd, handle)
        for h in (None, freed, foreign):
            with self.subTest(handle=h):
                self.assertFalse(d.isTopWindow(h))
                self.assertFalse(d.isWindowOccluded(h))
                self.assertFalse(d.isOnActiveSpace(h))
                self.assertFalse(d.isFloatingWindow(h))
                self.assertIsNone(d.setIgnoresMouseEvents(h, True))
                self.assertIsNone(d.enableSystemCaptionCloseButton(h, False))
