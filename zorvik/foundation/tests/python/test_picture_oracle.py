"""A red 400x200 PNG made by ImageMagick fitted into 300x300 by the kernel
and saved again: pngcheck accepts the file and PIL finds red exactly in the
fitted rectangle, transparent elsewhere."""
import os
import subprocess
import tempfile
import unittest

from PIL import Image

PROBE = os.environ["ZORVIK_PICTURE_PROBE"]


class PictureOracleTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="zorvik_pic_")
        self.src = os.path.join(self.work.name, "in.png")
        subprocess.run(["convert", "-size", "400x200", "xc:red", self.src], check=True)

    def tearDown(self):
        self.work.cleanup()

    def run_probe(self, mode, src, centre):
        out = os.path.join(self.work.name, "out_%s_%d.png" % (mode, centre))
        line = subprocess.run([PROBE, mode, src, out, "300", "300", str(centre)], capture_output=True, text=True,
                              check=True).stdout.split()
        return out, [int(v) for v in line[1:]]

    def assert_red_exactly_in(self, path, rect):
        subprocess.run(["pngcheck", "-q", path], check=True)
        img = Image.open(path).convert("RGBA")
        self.assertEqual(img.size, (300, 300))
        x0, y0, w, h = rect
        wrong = []
        for y in range(300):
            for x in range(300):
                inside = x0 <= x < x0 + w and y0 <= y < y0 + h
                want = (255, 0, 0, 255) if inside else (0, 0, 0, 0)
                if img.getpixel((x, y)) != want:
                    wrong.append((x, y, img.getpixel((x, y))))
        self.assertEqual(wrong[:5], [])

    def test_fitted_picture_lands_in_its_rectangle(self):
        cases = [("cxt", 1, [1, 300, 300], (0, 74, 300, 152)),
                 ("cxt", 0, [1, 300, 152], (0, 0, 300, 152)),
                 ("pb", 1, [1, 300, 300], (0, 74, 300, 152))]
        for mode, centre, result, rect in cases:
            with self.subTest(mode=mode, centre=centre):
                out, got = self.run_probe(mode, self.src, centre)
                self.assertEqual(got, result)
                self.assert_red_exactly_in(out, rect)

    def test_unreadable_file_reports_zero_sizes(self):
        bad = os.path.join(self.work.name, "bad.png")
        with open(bad, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\nnot really")
        out, got = self.run_probe("cxt", bad, 1)
        self.assertEqual(got, [0, 0, 0])
        self.assert_red_exactly_in(out, (0, 0, 0, 0))


if __name__ == "__main__":
    unittest.main()
