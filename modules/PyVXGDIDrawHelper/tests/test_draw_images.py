"""Image files of the drawing module: PNG output, fitted pictures and
thumbnails, with Pillow, pngcheck and djpeg as oracles."""
import os
import subprocess
import tempfile
import unittest

from oracle_import import import_oracle

Image = import_oracle("PIL.Image")

import _PyVXGDIDrawHelper as d
from drawhelper_testing import FAILED, Surface, new_surface, stroke


def pngcheck(path):
    out = subprocess.run(["pngcheck", path], capture_output=True, text=True)
    return out.returncode, out.stdout


def unpremultiply(bgra):
    """Cairo's bytes (premultiplied B, G, R, A) as straight R, G, B, A."""
    out = []
    for i in range(0, len(bgra), 4):
        b, g, r, a = bgra[i:i + 4]
        out.append(tuple((c * 255 + a // 2) // a if a else 0 for c in (r, g, b)) + (a,))
    return out


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)


class SaveGraphTest(TempDirTest):
    def drawn(self):
        s = new_surface(64, 48, pen=9, colour=(128, 40, 200, 90))
        stroke(s, [(5, 5), (60, 40), (10, 44)])
        return s

    def test_png_holds_the_surface_unpremultiplied(self):
        s = self.drawn()
        out = self.path("graph.png")
        self.assertEqual(d.PyVXGDIDrawHelper_SaveGraphToImage(s, out, ""), 0)
        rc, text = pngcheck(out)
        self.assertEqual(rc, 0, text)
        with Image.open(out) as img:
            self.assertEqual((img.mode, img.size), ("RGBA", (64, 48)))
            theirs = list(img.getdata())
        ours = unpremultiply(d.PyVXGDIDrawHelper_GetBuffer(s))
        self.assertTrue(any(p[3] == 128 for p in ours))
        worst = max(abs(x - y) for p, q in zip(ours, theirs) for x, y in zip(p, q))
        self.assertLessEqual(worst, 1)

    def test_relative_path_lands_under_home_and_failures_report(self):
        s = self.drawn()
        old = os.environ.get("HOME")
        os.environ["HOME"] = self.dir.name
        try:
            self.assertEqual(d.PyVXGDIDrawHelper_SaveGraphToImage(s, "rel.png", ""), 0)
        finally:
            os.environ["HOME"] = old
        self.assertEqual(pngcheck(self.path("rel.png"))[0], 0)
        self.assertEqual(d.PyVXGDIDrawHelper_SaveGraphToImage(s, self.path("no/such/dir.png"), ""), FAILED)
        self.assertEqual(d.PyVXGDIDrawHelper_SaveGraphToImage(s, "/" + "x" * 1100 + ".png", ""), FAILED)


class LoadImageTest(TempDirTest):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory()
        cls.wide = os.path.join(cls.tmp.name, "wide.png")
        img = Image.new("RGB", (4000, 1000))
        img.putdata([(x * 255 // 3999, y * 255 // 999, 128) for y in range(1000) for x in range(4000)])
        img.save(cls.wide)
        cls.wide_image = img

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def test_wide_picture_fits_the_box(self):
        data, w, h, label = d.LoadImageFromFile(self.wide, 1000, 1000, False)
        self.assertEqual((len(data), w, h, label), (1000000, 1000, 250, "ARGB"))
        ref = list(self.wide_image.resize((1000, 250)).getdata())
        worst = 0
        for i, (r, g, b) in enumerate(ref):
            px = data[4 * i:4 * i + 4]
            worst = max(worst, abs(px[0] - b), abs(px[1] - g), abs(px[2] - r), 255 - px[3])
        self.assertLessEqual(worst, 3)

    def test_jpeg_form_decodes(self):
        data, w, h, label = d.LoadImageFromFile(self.wide, 1000, 1000, True)
        self.assertEqual((w, h, label), (1000, 250, "ARGB"))
        self.assertEqual(data[:2], b"\xff\xd8")
        jpg = self.path("fitted.jpg")
        with open(jpg, "wb") as f:
            f.write(data)
        out = subprocess.run(["djpeg", "-pnm", jpg], capture_output=True, check=True).stdout
        self.assertEqual(out.split(b"\n")[:2], [b"P6", b"1000 250"])

    def test_sizes_and_failures(self):
        small = self.path("small.png")
        Image.new("RGBA", (30, 20), (10, 20, 30, 255)).save(small)
        deep = self.path("deep.png")
        Image.new("I;16", (33, 7), 40000).save(deep)
        with open(self.path("junk.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + b"\0" * 40)
        tall = self.path("tall.png")
        Image.new("RGB", (10, 400), (1, 2, 3)).save(tall)
        cases = [
            # path, box, width, height
            (small, (1000, 1000), 30, 20),
            (deep, (1000, 1000), 33, 7),
            (tall, (100, 100), 2, 100),
            (self.wide, (100, 10), 40, 10),
        ]
        for path, box, w, h in cases:
            with self.subTest(path=os.path.basename(path), box=box):
                data, rw, rh, label = d.LoadImageFromFile(path, box[0], box[1], False)
                self.assertEqual((len(data), rw, rh, label), (w * h * 4, w, h, "ARGB"))
        for path, box in [(self.path("missing.png"), (10, 10)), (self.path("junk.png"), (10, 10)),
                          (small, (0, 10)), (small, (-5, -5))]:
            with self.subTest(path=os.path.basename(path), box=box):
                self.assertEqual(d.LoadImageFromFile(path, box[0], box[1], False), (None, 0, 0, ""))

    def test_loaded_picture_round_trips_through_the_surface(self):
        picture = self.path("pic.png")
        Image.new("RGBA", (40, 30), (200, 100, 50, 128)).save(picture)
        result = d.LoadImageFromFile(picture, 1000, 1000, False)
        s = Surface()
        self.assertEqual(d.PyVXGDIDrawHelper_LoadBuffer(s, result, result[1], result[2]), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), result[0])


class ThumbnailTest(TempDirTest):
    def test_overlay_composed_over_stretched_background(self):
        back = Image.new("RGBA", (640, 360), (200, 100, 50, 255))
        back.paste((20, 180, 90, 255), (320, 0, 640, 360))
        over = Image.new("RGBA", (160, 90), (0, 0, 255, 128))
        over.paste((255, 255, 255, 64), (0, 45, 160, 90))
        back.save(self.path("back.png"))
        over.save(self.path("over.png"))
        out = self.path("thumb.png")
        s = Surface()
        self.assertEqual(d.PyVXGDIDrawHelper_GenerateThumbnail(
            s, out, self.path("back.png"), self.path("over.png"), 320, 180), 0)
        rc, text = pngcheck(out)
        self.assertEqual(rc, 0, text)
        self.assertIn("(320x180,", text)
        ref = Image.alpha_composite(back.resize((320, 180)), over.resize((320, 180)))
        with Image.open(out) as img:
            ours = img.convert("RGBA")
            worst = 0
            for y in range(180):
                for x in range(320):
                    # Filters differ right at the block edges.
                    if abs(x - 160) <= 3 or abs(y - 90) <= 3:
                        continue
                    p, q = ours.getpixel((x, y)), ref.getpixel((x, y))
                    worst = max(worst, max(abs(a - b) for a, b in zip(p, q)))
        self.assertLessEqual(worst, 2)

    def test_missing_picture_fails(self):
        Image.new("RGBA", (8, 8)).save(self.path("back.png"))
        s = Surface()
        out = self.path("thumb.png")
        self.assertEqual(d.PyVXGDIDrawHelper_GenerateThumbnail(
            s, out, self.path("back.png"), self.path("none.png"), 32, 18), FAILED)
        self.assertFalse(os.path.exists(out))
        self.assertEqual(d.PyVXGDIDrawHelper_GenerateThumbnail(
            s, self.path("x/y.png"), self.path("back.png"), self.path("back.png"), 32, 18), FAILED)
        for size in [(0, 18), (32, -1), (40000, 2)]:
            with self.subTest(size=size):
                self.assertEqual(d.PyVXGDIDrawHelper_GenerateThumbnail(
                    s, out, self.path("back.png"), self.path("back.png"), *size), FAILED)
        self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    unittest.main()
