"""Screen tables on a live desktop of two monitors side by side: the primary
1920x1080 at the root's origin, a 1440x900 one to its right with their top
edges level, and openbox's 25-pixel top margin. Every figure is worked out
by hand from that layout."""
import os
import unittest

from desktop_session import DesktopSession, dummy_server_available

session = None
loop = None
d = m = w = None

PRIMARY = (0, 0, 1920, 1080)
RIGHT = (1920, 0, 3360, 900)
PRIMARY_WORK = (0, 25, 1920, 1080)


def setUpModule():
    global session, loop, d, m, w
    if not dummy_server_available():
        raise unittest.SkipTest("the dummy-driver X server needs root and xserver-xorg-video-dummy")
    session = DesktopSession(monitors=[(1920, 1080, 0, 0), (1440, 900, 1920, 0)])
    os.environ.update(session.env)
    import _DeskOps
    import _PyMacSys
    import _wndmac
    from app_loop import AppLoop
    d, m, w = _DeskOps, _PyMacSys, _wndmac
    loop = AppLoop()


def tearDownModule():
    if loop:
        loop.close()
    if session:
        session.stop()


class TwoScreensTest(unittest.TestCase):
    def test_all_displays_and_sizes(self):
        self.assertEqual(d.GetAllDisplaysRect(), [tuple(map(float, PRIMARY)), tuple(map(float, RIGHT))])
        self.assertEqual([m.get_NSScreen_screens_size(i) for i in (0, 1, 2, -1)],
                         [(1920.0, 1080.0), (1440.0, 900.0), (0.0, 0.0), (0.0, 0.0)])

    def test_screen_from_point(self):
        cases = [
            ((100, 100, False), PRIMARY),
            ((2000, 100, False), RIGHT),
            ((2000, 100, True), RIGHT),  # the margin narrows only the primary's work area
            ((100, 100, True), PRIMARY_WORK),
            # On the shared edge or the right screen's bottom edge: in neither, so the main one.
            ((1920, 100, False), PRIMARY),
            ((2000, 900, False), PRIMARY),
            # Below the shorter screen, off both.
            ((2000, 1000, False), PRIMARY),
            ((5000, 100, True), PRIMARY_WORK),
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(d.GetFullScreenRectFromPoint(*args), want)

    def test_nearest_work_area(self):
        cases = [
            ((10, 30, 20, 40), PRIMARY_WORK),
            ((2000, 10, 2100, 20), RIGHT),
            ((1920, 0, 3360, 900), RIGHT),  # edges count as inside
            ((1900, 100, 1950, 200), (1900, 100, 1950, 200)),  # straddling both: itself
            ((10, 10, 20, 20), (10, 10, 20, 20)),  # under the margin
            ((2000, 850, 2100, 950), (2000, 850, 2100, 950)),  # below the right screen
        ]
        for args, want in cases:
            with self.subTest(args=args):
                self.assertEqual(d.GetNearestMonitorWorkArea(*args), want)

    def test_main_screen_follows_the_key_window(self):
        self.assertEqual(d.GetFullScreenRect(None), PRIMARY)
        self.assertEqual(d.GetFullScreenRect(None, True), PRIMARY_WORK)
        from app_loop import open_window
        o, hwnd = open_window("right", 2100, 200, 400, 300, loop)
        try:
            w.MainWnd_SetActive(o)
            loop.pump(lambda: w.MainWnd_IsFocused(o), "the window on the right screen active")
            self.assertEqual(d.GetFullScreenRect(None), RIGHT)
            self.assertEqual(d.GetFullScreenRect(None, True), RIGHT)
            self.assertEqual(d.GetFullScreenRectFromPoint(5000, 100), RIGHT)
        finally:
            w.delete_MainWnd(o)

