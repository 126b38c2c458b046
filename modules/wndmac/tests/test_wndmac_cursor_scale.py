"""Cursor files on a doubled screen (GDK_SCALE=2, set before the toolkit
starts): the "@2x" companion is what the X server shows, and a folder
whose name holds ".cur" never leads to a companion outside it."""
import os
import tempfile
import unittest

import test_wndmac_input as ti
import test_wndmac_window as tw
from test_wndmac_window import pump

import _wndmac as w

RED, GREEN, BLUE = (200, 40, 20, 255), (20, 180, 40, 255), (30, 60, 210, 255)


def setUpModule():
    os.environ["GDK_SCALE"] = "2"
    ti.setUpModule()


def tearDownModule():
    ti.tearDownModule()


class DoubledScreenCursorTest(ti.InputTest):
    def setUp(self):
        super().setUp()
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)

    def path(self, *names):
        return os.path.join(self.tmp.name, *names)

    def test_companion_drawn_and_folder_names_ignored(self):
        o, core = self.shown("doubled", 200, 150)
        x, y, width, height = tw.geometry(tw.xid_of("doubled"))
        ti.xdo("mousemove", "--sync", str(x + width // 2), str(y + height * 2 // 3))

        ti.make_png(self.path("x.png"), 32, RED)
        ti.make_png(self.path("x@2x.png"), 64, GREEN)
        ti.make_cursor(self.path("x.cur"), self.path("x.png"), hot=(5, 7))
        # The companion of x.cur, and what cutting "x.cursors/h.cur" at its
        # first ".cur" would name.
        ti.make_cursor(self.path("x@2x.cur"), self.path("x@2x.png"), hot=(10, 14))
        os.mkdir(self.path("x.cursors"))
        ti.make_png(self.path("x.cursors", "h.png"), 32, BLUE)
        ti.make_cursor(self.path("x.cursors", "h.cur"), self.path("x.cursors", "h.png"), hot=(5, 7))

        self.assertTrue(w.MainWnd_LoadCursor(o, "x", self.path("x.cur")))
        self.assertEqual(w.MainWnd_GetCursorHotspot(o, "x"), (5, 7))
        self.assertTrue(w.MainWnd_SetCursor(o, "x"))
        pump(lambda: ti.cursor_image()[:4] == (10, 14, 64, 64), "the doubled cursor on the server")
        self.assertEqual(ti.cursor_image()[4], ti.premultiplied_argb(self.path("x@2x.png")))

        self.assertTrue(w.MainWnd_LoadCursor(o, "h", self.path("x.cursors", "h.cur")))
        self.assertTrue(w.MainWnd_SetCursor(o, "h"))
        blue = ti.premultiplied_argb(self.path("x.cursors", "h.png"))[0]
        # No companion: the 32-pixel image drawn at 64 pixels, still blue.
        pump(lambda: ti.cursor_image()[:4] == (10, 14, 64, 64) and ti.cursor_image()[4][32 * 64 + 10] == blue,
             "the blue cursor doubled")
        green = ti.premultiplied_argb(self.path("x@2x.png"))[0]
        self.assertNotIn(green, ti.cursor_image()[4])


if __name__ == "__main__":
    unittest.main()
