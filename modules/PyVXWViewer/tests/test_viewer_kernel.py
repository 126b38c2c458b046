"""The viewer's log methods against the real kernel's log engine."""
import locale
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

import _PyVXWViewer
import _vxpresenter as P
from viewer_testing import PyWebinarViewer, yuv420_planes


BOM = b"\xef\xbb\xbf"


class KernelLog(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.viewer = PyWebinarViewer()

    def tearDown(self):
        self.viewer.delete()
        self.dir.cleanup()

    def test_log_file_ring_and_locale(self):
        v = self.viewer
        log = os.path.join(self.dir.name, "viewer.log")
        ring = os.path.join(self.dir.name, "ring.log")
        before = locale.setlocale(locale.LC_ALL)
        self.assertTrue(v.SetLogMode(log, True, False))
        self.assertEqual(before, locale.setlocale(locale.LC_ALL))
        v.UIdprintf("viewer marker \u00e9\u4e2d")
        v.CloseDebugLogToFile(ring)
        # A null path closes the log file.
        self.assertTrue(v.SetLogMode(None, True, False))
        with open(log, "rb") as f:
            written = f.read()
        self.assertTrue(written.startswith(BOM), written[:16])
        self.assertIn("viewer marker \u00e9\u4e2d".encode(), written)
        with open(ring, "rb") as f:
            kept = f.read()
        self.assertTrue(kept.startswith(BOM), kept[:16])
        self.assertIn("viewer marker \u00e9\u4e2d".encode(), kept)



class KernelPlayer(unittest.TestCase):
    """An ffmpeg-made FLV served by python3 -m http.server, played by the
    kernel's network player; the pictures the presenter pulls are pictures
    ffmpeg decodes from the same file."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="wviewer_flv_")
        ffmpeg = shutil.which("ffmpeg")
        self.assertIsNotNone(ffmpeg, "ffmpeg is missing")
        clip = os.path.join(self.dir, "clip.flv")
        subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=24",
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", "1", "-ac", "2",
                        "-c:v", "libx264", "-preset", "ultrafast", "-g", "24", "-pix_fmt", "yuv420p", "-c:a", "aac",
                        "-f", "flv", clip], check=True, timeout=120)
        self.decoded = os.path.join(self.dir, "decoded.yuv")
        subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-i", clip, "-pix_fmt", "yuv420p", "-f", "rawvideo",
                        self.decoded], check=True, timeout=120)
        self.server = subprocess.Popen([sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                        "--directory", self.dir], stdout=subprocess.PIPE,
                                       stderr=subprocess.DEVNULL, text=True)
        line = self.server.stdout.readline()
        found = re.search(r"port (\d+)", line)
        self.assertIsNotNone(found, line)
        self.port = int(found.group(1))
        self.viewer = PyWebinarViewer()
        self.events = []
        self.viewer.SetCallback(lambda *args: self.events.append(args))

    def tearDown(self):
        self.viewer.delete()
        self.server.terminate()
        self.server.wait(timeout=30)
        self.server.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_http_flv_pictures_reach_the_presenter(self):
        self.assertTrue(self.viewer.initialize(None))
        presenter = P.new_ProbePresenter(self.viewer.getVideoSource(), False)
        try:
            self.viewer.loadLive("127.0.0.1:%d\x00127.0.0.1\x00/clip.flv\x00\x00" % self.port, None)
            self.assertTrue(P.ProbePresenter_WaitFrames(presenter, 5, 60.0))
            layout, width, height, planes, _ = P.ProbePresenter_LastFrame(presenter)
            self.assertEqual((3, 320, 240), (layout, width, height))
            pictures = os.path.getsize(self.decoded) // (320 * 240 * 3 // 2)
            candidates = [yuv420_planes(self.decoded, 320, 240, i) for i in range(pictures)]
            self.assertIn((planes[0], planes[2], planes[1]), candidates)
            self.assertIn(("Start", 0, 0), self.events)
            self.assertIn(("First Paint",), self.events)
            self.viewer.stop()
        finally:
            P.delete_ProbePresenter(presenter)


if __name__ == "__main__":
    unittest.main()
