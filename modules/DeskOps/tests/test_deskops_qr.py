"""QR pictures: geometry, colours, and the files read back by outside tools."""
import os
import shutil
import subprocess
import tempfile
import unittest

from oracles import png_summary, qr_matrix

import _DeskOps as d


class QRFileTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.folder)

    def dump(self, rows, n, s, name="qr.png"):
        path = os.path.join(self.folder, name)
        return d.DumpQRCode2File(rows, n, s, path), path

    def test_hello_reads_back(self):
        rows = qr_matrix("hello")
        self.assertEqual(len(rows), 21)
        result, path = self.dump(rows, 21, 4)
        self.assertEqual(result, 1)
        env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
        subprocess.run(["pngcheck", path], check=True, capture_output=True, env=env, timeout=60)
        self.assertEqual(png_summary(path)["size"], [126, 126])
        read = subprocess.run(["zbarimg", "--quiet", "--raw", path], capture_output=True, text=True, timeout=60,
                              env=env)
        self.assertEqual(read.stdout.strip(), "hello")

    def test_geometry(self):
        # (n, s, side, quiet zone)
        for n, s, side, margin in [(21, 4, 126, 21), (25, 5, 187, 31), (3, 1, 3, 0)]:
            with self.subTest(n=n, s=s):
                result, path = self.dump([[True] * n for _ in range(n)], n, s)
                self.assertEqual(result, 1)
                summary = png_summary(path)
                self.assertEqual(summary["size"], [side, side])
                self.assertEqual(summary["black"], (n * s) ** 2)
                self.assertEqual(summary["black"] + summary["white"], side * side)
                self.assertEqual(summary["first"], [margin, margin])
                self.assertEqual(summary["last"], [margin + n * s - 1, margin + n * s - 1])

    def test_only_true_is_dark(self):
        for item in (1, False, None, "x"):
            with self.subTest(item=item):
                result, path = self.dump([[item] * 21 for _ in range(21)], 21, 4)
                self.assertEqual(result, 1)
                summary = png_summary(path)
                self.assertEqual(summary["white"], 126 * 126)

    def test_short_matrix_draws_light(self):
        result, path = self.dump([[True], []], 3, 2)
        self.assertEqual(result, 1)
        self.assertEqual(png_summary(path)["black"], 4)

    def test_refused_sizes_and_shapes_write_nothing(self):
        cases = [([[True]], 0, 4), ([[True]], 1, 0), ([[True]], -3, 4), ([[True]], 23170, 1), ([[True]], 15448, 1),
                 ("not a list", 1, 1), ([(True,)], 1, 1), (None, 1, 1)]
        for rows, n, s in cases:
            with self.subTest(n=n, s=s, rows=type(rows)):
                result, path = self.dump(rows, n, s)
                self.assertEqual(result, 0)
                self.assertFalse(os.path.exists(path))

    def test_unwritable_file_gives_zero(self):
        result, _ = self.dump([[True]], 1, 1, name="missing/qr.png")
        self.assertEqual(result, 0)

    def test_relative_path_goes_below_home(self):
        old = os.environ.get("HOME")
        os.environ["HOME"] = self.folder
        try:
            self.assertEqual(d.DumpQRCode2File([[True]], 1, 4, "rel.png"), 1)
        finally:
            if old is None:
                del os.environ["HOME"]
            else:
                os.environ["HOME"] = old
        self.assertTrue(os.path.exists(os.path.join(self.folder, "rel.png")))


if __name__ == "__main__":
    unittest.main()
