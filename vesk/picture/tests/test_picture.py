"""The picture module: sizes of pictures Pillow writes, and the object's
life without a picture."""
import os
import tempfile
import unittest

from oracle_import import import_oracle

Image = import_oracle("PIL.Image")

import _PyPicture as p


class PictureTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        self.bitmap = p.new_PyBitmap()
        self.addCleanup(p.delete_PyBitmap, self.bitmap)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_sizes_of_png_and_jpeg(self):
        for name, size in (("a.png", (640, 480)), ("b.jpg", (3, 7))):
            Image.new("RGB", size, (10, 200, 30)).save(self.path(name))
            self.assertIs(p.PyBitmap_Load(self.bitmap, self.path(name)), True)
            self.assertEqual(p.PyBitmap_GetSize(self.bitmap), size)

    def test_without_a_picture(self):
        self.assertIsNone(p.PyBitmap_GetSize(self.bitmap))
        Image.new("RGBA", (5, 4)).save(self.path("c.png"))
        self.assertTrue(p.PyBitmap_Load(self.bitmap, self.path("c.png")))
        # A failed load leaves no picture, and says so.
        self.assertIs(p.PyBitmap_Load(self.bitmap, self.path("missing.png")), False)
        self.assertIsNone(p.PyBitmap_GetSize(self.bitmap))
        with open(self.path("text.png"), "w") as f:
            f.write("not a picture")
        self.assertIs(p.PyBitmap_Load(self.bitmap, self.path("text.png")), False)
        self.assertIs(p.PyBitmap_Load(self.bitmap, None), False)
        self.assertTrue(p.PyBitmap_Load(self.bitmap, self.path("c.png")))
        p.PyBitmap_Close(self.bitmap)
        self.assertIsNone(p.PyBitmap_GetSize(self.bitmap))
        p.PyBitmap_Close(self.bitmap)

    def test_conversion_errors(self):
        with self.assertRaisesRegex(TypeError, r"in method 'PyBitmap_Load', argument 2 of type 'WCHAR \*'"):
            p.PyBitmap_Load(self.bitmap, 5)
        with self.assertRaisesRegex(TypeError, r"in method 'PyBitmap_GetSize', argument 1 of type 'PyBitmap \*'"):
            p.PyBitmap_GetSize(None)


if __name__ == "__main__":
    unittest.main()
