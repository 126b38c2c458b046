"""The viewer's log methods against the real kernel's log engine."""
import locale
import os
import tempfile
import unittest

from viewer_testing import PyWebinarViewer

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

    def test_kernel_exports_the_player_factory(self):
        self.assertTrue(self.viewer.initialize(None))
        self.assertEqual(0.0, self.viewer.getDuration())
        self.viewer.close()


if __name__ == "__main__":
    unittest.main()
