"""Clipboard text, images and the QR picture against xclip on a private desktop."""
import os
import subprocess
import threading
import time
import unittest

from gi.repository import GLib
from oracles import png_of_pixels, png_summary, qr_matrix

from desktop_session import DesktopSession, wait_for

import _DeskOps as d

session = None


def setUpModule():
    global session
    session = DesktopSession()
    os.environ.update(session.env)


def tearDownModule():
    session.stop()


def xclip_output(*target):
    """xclip's reading of the clipboard, while this process serves it from the main context."""
    read = []
    reader = threading.Thread(target=lambda: read.append(subprocess.run(
        ["xclip", "-selection", "clipboard", "-o", *target], env=session.helper_env, capture_output=True,
        timeout=60).stdout))
    reader.start()
    context = GLib.MainContext.default()
    deadline = time.monotonic() + 60
    while reader.is_alive() and time.monotonic() < deadline:
        context.iteration(False)
        reader.join(0.01)
    reader.join()
    return read[0]


def offer(*args, data=None):
    xclip = session.spawn("xclip", "-quiet", "-selection", "clipboard", *args, stdin=subprocess.PIPE,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    xclip.stdin.write(data or b"")
    xclip.stdin.close()


class ClipboardTest(unittest.TestCase):
    def test_text_both_ways(self):
        offer("-i", data="from xclip \u00e4\U0001F600".encode("utf-8"))
        wait_for(lambda: d.GetClipBoardString(None) == "from xclip \u00e4\U0001F600", "xclip's text")
        self.assertIsNone(d.GetClipBoardBMP(None))

        self.assertEqual(d.SetClipBoardString(None, "wide \u00e4\U0001F600"), 1)
        self.assertEqual(xclip_output(), "wide \u00e4\U0001F600".encode("utf-8"))
        self.assertEqual(d.SetClipBoardUTF8String(None, b"bytes \xc3\xa4"), 1)
        # Invalid UTF-8 and None leave the clipboard as it was.
        self.assertEqual(d.SetClipBoardUTF8String(None, b"bad \xff"), 0)
        self.assertEqual(d.SetClipBoardUTF8String(None, None), 0)
        self.assertEqual(d.SetClipBoardString(None, None), 0)
        self.assertEqual(xclip_output(), "bytes \u00e4".encode("utf-8"))
        self.assertEqual(d.GetClipBoardString(None), "bytes \u00e4")

    def test_image_from_xclip(self):
        png = png_of_pixels(3, 2, [(1, 2, 3), (4, 5, 6), (7, 8, 9), (10, 11, 12), (13, 14, 15), (16, 17, 18)])
        offer("-t", "image/png", "-i", data=png)
        wait_for(lambda: d.GetClipBoardBMP(None) is not None, "xclip's image")
        pixels, width, height, stride = d.GetClipBoardBMP(None)
        self.assertEqual((len(pixels), width, height, stride), (24, 3, 2, 12))
        self.assertEqual(pixels[3::4], bytes([255] * 6))
        self.assertEqual(pixels[0:3] + pixels[20:23], bytes([1, 2, 3, 16, 17, 18]))
        self.assertIsNone(d.GetClipBoardString(None))

    def test_qr_picture_on_the_clipboard(self):
        self.assertEqual(d.CopyQRCode2ClipBoard(None, qr_matrix("hello"), 21), 1)
        summary = png_summary(data=xclip_output("-t", "image/png"))
        self.assertEqual(summary["size"], [126, 126])
        self.assertEqual(summary["first"], [21, 21])
        self.assertEqual(summary["black"] + summary["white"], 126 * 126)
        self.assertEqual(d.CopyQRCode2ClipBoard(None, [[True]], 0), 0)


if __name__ == "__main__":
    unittest.main()
