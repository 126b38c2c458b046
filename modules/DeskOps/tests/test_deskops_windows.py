"""Screens and window queries against the window module's windows on a
private desktop (Xvfb 1440x900, openbox with a 25-pixel top margin)."""
import os
import re
import unittest

from app_loop import AppLoop, Core, open_window
from desktop_session import DesktopSession, wait_for

import _DeskOps as d
import _wndmac as w

session = None
loop = None
SCREEN_HEIGHT = 900


def pump(cond, what):
    loop.pump(cond, what)


def setUpModule():
    global session, loop
    session = DesktopSession()
    os.environ.update(session.env)
    loop = AppLoop()


def tearDownModule():
    loop.close()
    session.stop()


def xid_of(title):
    found = session.run("xdotool", "search", "--name", "^%s$" % re.escape(title), check=False).split()
    return found[0] if found else None


def mapped(xid):
    return "IsViewable" in session.run("xwininfo", "-id", xid, check=False)


def pointer_window():
    """The top-level window the X server puts the pointer in: where a click goes."""
    found = re.search(r"WINDOW=(\d+)", session.run("xdotool", "getmouselocation", "--shell", check=False))
    return int(found.group(1)) if found else None


def frame_of(xid):
    """The window manager's frame around a client window (its root child)."""
    tree = session.run("xwininfo", "-tree", "-id", xid)
    parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
    root = int(re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1), 16)
    return int(xid, 0) if parent == root else frame_of(hex(parent))


class WindowQueryTest(unittest.TestCase):
    def setUp(self):
        self.windows = []
        self.helpers = []

    def tearDown(self):
        for o in self.windows:
            w.delete_MainWnd(o)
        for p in self.helpers:
            p.terminate()
            p.wait(timeout=60)

    def make(self, title, x, y, width, height):
        o, hwnd = open_window(title, x, y, width, height, loop)
        self.windows.append(o)
        pump(lambda: xid_of(title) and mapped(xid_of(title)), "the window " + title)
        return o, hwnd, xid_of(title)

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
        o, hwnd, xid = self.make("point", 100, 100, 400, 300)
        handle = w.MainWnd_GetWindowHandle(o)
        big, small = 2**31 - 1, -2**31
        cases = [
            ((200, SCREEN_HEIGHT - 250), handle),
            ((700, SCREEN_HEIGHT - 250), 0),
            # Points no window can hold, at the ends of the int range.
            ((big, small), 0),
            ((small, big), 0),
            ((200, small), 0),
            ((small, SCREEN_HEIGHT - 250), 0),
        ]
        for point, expected in cases:
            with self.subTest(point=point):
                self.assertEqual(d.GetWindowFromPoint(*point), expected)
        logo = self.xlogo("150x150+800+100")
        self.assertEqual(d.GetWindowFromPoint(850, SCREEN_HEIGHT - 150), 0)
        # Another client's window elsewhere leaves ours answering its points.
        self.assertEqual(d.GetWindowFromPoint(200, SCREEN_HEIGHT - 250), handle)

    def test_window_from_point_over_overlapping_windows(self):
        a, ha, xa = self.make("lower", 100, 100, 400, 300)
        b, hb, xb = self.make("upper", 300, 200, 400, 300)
        lower, upper = w.MainWnd_GetWindowHandle(a), w.MainWnd_GetWindowHandle(b)
        shared = (400, SCREEN_HEIGHT - 300)
        for raised, handle in ((xb, upper), (xa, lower), (xb, upper)):
            session.run("xdotool", "windowraise", raised)
            pump(lambda: d.GetWindowFromPoint(*shared) == handle, "the raised window at the shared point")
        # Each window still answers where only it lies.
        self.assertEqual(d.GetWindowFromPoint(150, SCREEN_HEIGHT - 150), lower)
        self.assertEqual(d.GetWindowFromPoint(650, SCREEN_HEIGHT - 450), upper)

    def test_close_button_kept_through_style_changes(self):
        o, hwnd, xid = self.make("caption", 100, 100, 300, 200)
        self.assertEqual(w.MainWnd_GetWndBtnState(o, 0), 1)
        d.enableSystemCaptionCloseButton(hwnd, False)
        self.assertEqual([w.MainWnd_GetWndBtnState(o, i) for i in range(3)], [0, 1, 1])
        style = w.MainWnd_GetWindowStyle(o)
        w.MainWnd_SetWindowStyle(o, style & ~8)
        w.MainWnd_SetWindowStyle(o, style)
        self.assertEqual(w.MainWnd_GetWndBtnState(o, 0), 0)
        d.enableSystemCaptionCloseButton(hwnd, True)
        w.MainWnd_SetWindowStyle(o, style & ~8)
        self.assertEqual(w.MainWnd_GetWndBtnState(o, 0), 1)
        # A window without a close button has nothing to change.
        w.MainWnd_SetWindowStyle(o, 1)
        d.enableSystemCaptionCloseButton(hwnd, False)
        w.MainWnd_SetWindowStyle(o, style)
        self.assertEqual(w.MainWnd_GetWndBtnState(o, 0), 1)

    def test_occlusion_and_spaces(self):
        o, hwnd, xid = self.make("covered", 200, 200, 300, 200)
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
        a, ha, xa = self.make("first", 100, 100, 300, 200)
        w.MainWnd_SetActive(a)
        pump(lambda: w.MainWnd_IsFocused(a), "the first window active")
        self.assertTrue(d.isTopWindow(ha))
        b, hb, xb = self.make("second", 500, 100, 300, 200)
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

    def test_ignored_mouse_events_pass_through(self):
        logo = self.xlogo("300x300+50+50")
        o, hwnd, xid = self.make("glass", 100, 100, 200, 150)
        session.run("xdotool", "mousemove", "--sync", "180", "200")
        ours, below = frame_of(xid), frame_of(logo)
        pump(lambda: pointer_window() == ours, "the pointer over the window")
        d.setIgnoresMouseEvents(hwnd, True)
        pump(lambda: pointer_window() == below, "the pointer through to xlogo")
        d.setIgnoresMouseEvents(hwnd, False)
        pump(lambda: pointer_window() == ours, "the window taking the pointer again")

    def test_unknown_handles_are_none(self):
        o, hwnd, xid = self.make("freed", 100, 100, 200, 100)
        handle = w.MainWnd_GetWindowHandle(o)
        foreign = w.MainWnd_Int2Hwnd(o, handle + 8)
        self.windows.remove(o)
        w.delete_MainWnd(o)
        freed = w.MainWnd_Int2Hwnd(loop.wnd, handle)
        for h in (None, freed, foreign):
            with self.subTest(handle=h):
                self.assertFalse(d.isTopWindow(h))
                self.assertFalse(d.isWindowOccluded(h))
                self.assertFalse(d.isOnActiveSpace(h))
                self.assertFalse(d.isFloatingWindow(h))
                self.assertIsNone(d.setIgnoresMouseEvents(h, True))
                self.assertIsNone(d.enableSystemCaptionCloseButton(h, False))
