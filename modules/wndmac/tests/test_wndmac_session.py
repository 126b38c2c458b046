"""Screen, screen lock and clipboard on a private desktop."""
import os
import subprocess
import struct
import threading
import unittest
import zlib

from desktop_session import DesktopSession, wait_for

import _wndmac as w

session = None
APP_ID = "org.vx.WndmacTest"


def setUpModule():
    global session
    session = DesktopSession()
    os.environ.update(session.env)
    os.environ["WNDMAC_APPLICATION_ID"] = APP_ID
    w.PrepareApp()


def tearDownModule():
    session.stop()


def png_rgb(width, height, pixels):
    """A plain 8-bit RGB PNG from rows of (r, g, b) tuples."""
    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class Core:
    def __init__(self, done):
        self.done = done
        self.opened = []

    def onOpenFiles(self, paths, launched):
        self.opened.append((paths, launched))

    def onIdle(self):
        if self.done():
            w.LeaveLoop(11)

    def isIdle(self):
        return True

    def onFinishLaunch(self):
        pass

    def DefaultWinCallback(self, *args):
        return 0


def run_loop_until(done, core=None):
    """Serves the desktop from a run loop until |done| answers true."""
    core = core or Core(done)
    wnd = w.new_MainWnd()
    w.MainWnd_CreateDummy(wnd, None)
    w.MainWnd_SetCore(wnd, core)
    w.Run(11)
    w.delete_MainWnd(wnd)
    return core


class OpenFilesTest(unittest.TestCase):
    def test_files_opened_over_the_session_bus(self):
        answers = []
        uris = "['file:///tmp/a', 'file:///tmp/x*y', 'file:///tmp/b']"

        def open_files():
            answers.append(session.run("gdbus", "call", "--session", "--dest", APP_ID, "--object-path",
                                       "/" + APP_ID.replace(".", "/"), "--method",
                                       "org.freedesktop.Application.Open", uris, "{}"))

        core = Core(None)
        # The first loop entry registers the application; the call waits
        # for the name on the bus.
        wait_thread = threading.Thread(target=lambda: (session.run("gdbus", "wait", "--session", "--timeout",
                                                                   "60", APP_ID), open_files()))
        wait_thread.start()
        core.done = lambda: not wait_thread.is_alive()
        run_loop_until(None, core)
        wait_thread.join()
        self.assertEqual(answers, ["()\n"])
        self.assertEqual(core.opened, [("/tmp/a*/tmp/b*", 1)])


class ScreenTest(unittest.TestCase):
    def test_full_and_visible_rect_bottom_left_based(self):
        self.assertEqual(w.GetFullScreenRect(None, False), (0, 0, 1440, 900))
        self.assertEqual(w.GetFullScreenRect(None, True), (0, 0, 1440, 875))

    def test_screen_lock_follows_the_screen_saver(self):
        for locked in (True, False, True, False):
            session.set_screen_locked(locked)
            self.assertIs(w.IsScreenLocked(), locked)


class ClipboardTest(unittest.TestCase):
    def test_text_both_ways(self):
        xclip = session.spawn("xclip", "-quiet", "-selection", "clipboard", "-i", stdin=subprocess.PIPE,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        xclip.stdin.write("from xclip \u00e4".encode("utf-8"))
        xclip.stdin.close()
        wait_for(lambda: w.GetClipBoardUTF8String() == "from xclip \u00e4", "xclip's text")
        self.assertIsNone(w.GetClipBoardImageBuffer(None))

        self.assertEqual(w.SetClipBoardUTF8String(b"ours \xc3\xa4"), 1)
        self.assertEqual(w.SetClipBoardUTF8String(b"bad \xff"), 0)
        self.assertEqual(w.SetClipBoardUTF8String(None), 0)
        read = []
        reader = threading.Thread(target=lambda: read.append(session.run("xclip", "-selection", "clipboard", "-o")))
        reader.start()
        run_loop_until(lambda: not reader.is_alive())
        reader.join()
        self.assertEqual(read, ["ours \u00e4"])

    def test_image_from_xclip(self):
        path = os.path.join(session.dir.name, "two.png")
        with open(path, "wb") as f:
            f.write(png_rgb(2, 1, [[(10, 20, 30), (40, 50, 60)]]))
        session.spawn("xclip", "-quiet", "-selection", "clipboard", "-t", "image/png", "-i", path,
                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: w.GetClipBoardImageBuffer(None) is not None, "xclip's image")
        self.assertEqual(w.GetClipBoardImageBuffer(None),
                         (bytes([10, 20, 30, 255, 40, 50, 60, 255]), 2, 1, 8))
        self.assertIsNone(w.GetClipBoardUTF8String())


if __name__ == "__main__":
    unittest.main()
