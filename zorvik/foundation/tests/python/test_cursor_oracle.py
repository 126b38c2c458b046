"""Cursor files made by icotool (DIB and embedded PNG forms) read by the
kernel: hot spot from the directory, pixels equal to the source PNG
premultiplied as PIL reads it; an icon file reports type 1."""
import os
import subprocess
import tempfile
import unittest

from PIL import Image

PROBE = os.environ["ZORVIK_CURSOR_PROBE"]


def probe(path):
    out = subprocess.run([PROBE, path], capture_output=True, text=True, check=True).stdout.split("\n")
    hot = [int(v) for v in out[0].split()[1:]]
    head = out[1].split()
    if head[1] == "none":
        return hot, None, None
    x, y, w, h = (int(v) for v in head[1:])
    rows = [bytes.fromhex(line) for line in out[2:2 + h]]
    return hot, (x, y, w, h), rows


def premultiplied_argb(png):
    img = Image.open(png).convert("RGBA")
    w, h = img.size
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            r, g, b, a = img.getpixel((x, y))
            row += bytes([a] + [(c * a + 127) // 255 for c in (r, g, b)])
        rows.append(bytes(row))
    return (w, h), rows


class CursorOracleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="zorvik_cur_")
        cls.png = os.path.join(cls.work.name, "src.png")
        # Colour and alpha gradients, so premultiplication and row order show.
        subprocess.run(["convert", "-size", "32x32", "gradient:red-blue", "(", "-size", "32x32",
                        "gradient:white-black", "-rotate", "90", ")", "-alpha", "off", "-compose",
                        "CopyOpacity", "-composite", "PNG32:" + cls.png], check=True)

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def make(self, name, *flags, raw=False):
        out = os.path.join(self.work.name, name)
        source = ["--raw=" + self.png] if raw else [self.png]
        subprocess.run(["icotool", "-c", *flags, "-o", out, *source], check=True)
        return out

    def test_cursor_forms_give_hot_spot_and_premultiplied_pixels(self):
        size, expected = premultiplied_argb(self.png)
        self.assertTrue(any(0 < row[i] < 255 for row in expected for i in range(0, len(row), 4)))
        for raw in (False, True):
            with self.subTest(raw=raw):
                path = self.make("c%d.cur" % raw, "--cursor", "--hotspot-x=3", "--hotspot-y=5", raw=raw)
                hot, info, rows = probe(path)
                self.assertEqual(hot, [0, 3, 5])
                self.assertEqual(info, (3, 5) + size)
                self.assertEqual(rows, expected)

    def test_icon_file_reports_its_type(self):
        hot, _, _ = probe(self.make("i.ico"))
        self.assertEqual(hot, [1, 0, 0])


if __name__ == "__main__":
    unittest.main()
