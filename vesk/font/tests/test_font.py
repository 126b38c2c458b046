"""The font module against the font file itself (fontTools) and its
argument rules."""
import subprocess
import sys
import threading
import unittest

import _font as f

try:
    from fontTools.ttLib import TTFont
except ImportError:  # the advance check needs it
    TTFont = None

FACE = "DejaVu Sans"


def dejavu_path(pattern=FACE):
    return subprocess.run(["fc-match", "-f", "%{file}", pattern], capture_output=True, text=True).stdout


# Measures in a fresh interpreter and prints the font files it has mapped:
# FreeType maps the file of every face it opens.
MAPPED_FONTS = """
import sys, _font as f
f.GetFontImageSize(sys.argv[1], 20.0, 0.0, 0.0, 0.0, "Hello", f.Default, f.NoClearType)
print("\\n".join(sorted({line.split()[-1] for line in open("/proc/self/maps")
                         if line.rstrip().endswith((".ttf", ".otf"))})))
"""


class MeasureTest(unittest.TestCase):
    def measure(self, text, *extra, size=20.0, face=FACE):
        return f.GetFontImageSize(face, size, 0.0, 0.0, 0.0, text, f.Default, f.NoClearType, *extra)

    @unittest.skipIf(TTFont is None, "fontTools missing")
    def test_width_matches_the_font_advances(self):
        font = TTFont(dejavu_path())
        cmap, hmtx = font.getBestCmap(), font["hmtx"]
        units = font["head"].unitsPerEm
        advance = sum(hmtx[cmap[ord(c)]][0] for c in "Hello") * 20.0 / units
        width, height, (x, baseline, end, span) = self.measure("Hello")
        self.assertLessEqual(abs(width - advance), 2, (width, advance))
        self.assertGreater(height, 20)
        self.assertEqual(span, 0.0)
        self.assertGreater(baseline, 10)

    @unittest.skipIf(TTFont is None, "fontTools missing")
    def test_long_lines_keep_the_fractional_advances(self):
        # Glyphs placed on whole pixels would drift by up to half a pixel each.
        font = TTFont(dejavu_path())
        cmap, hmtx = font.getBestCmap(), font["hmtx"]
        units = font["head"].unitsPerEm
        for text, size in (("i" * 100, 13.0), ("Hello" * 20, 20.0), ("l" * 64, 11.0), ("mw" * 40, 17.0)):
            with self.subTest(text=text[:4], size=size):
                advance = sum(hmtx[cmap[ord(c)]][0] for c in text) * size / units
                width = self.measure(text, size=size)[0]
                self.assertLessEqual(abs(width - advance), 1, (width, advance))

    def test_styles_open_the_files_fc_match_names(self):
        for words, pattern in (("", ""), ("*bold", ":bold"), ("*italic", ":italic"),
                               ("*bold*italic", ":bold:italic"), ("*bolditalic", ":bold:italic")):
            with self.subTest(words):
                out = subprocess.run([sys.executable, "-c", MAPPED_FONTS, FACE + words], check=True,
                                     capture_output=True, text=True).stdout
                self.assertEqual(out.split(), [dejavu_path(FACE + pattern)])

    def test_ranges_and_empty_text(self):
        result = self.measure("AB", {"needRanges": True})
        self.assertEqual(len(result), 4)
        glyphs = result[3]
        self.assertEqual(len(glyphs), 2)
        self.assertLess(glyphs[0][0], glyphs[1][0])
        self.assertEqual(len(self.measure("AB", {"needRanges": 1})), 3)
        self.assertEqual(len(self.measure("AB", None)), 3)
        self.assertEqual(len(self.measure("AB", [1])), 3)
        self.assertEqual(self.measure(""), (0, 0, (0.0, 0.0, 0.0, 0.0)))
        self.assertEqual(self.measure("", {"needRanges": True}), (0, 0, (0.0, 0.0, 0.0, 0.0), []))
        self.assertEqual(self.measure("Hi", face=b"DejaVu Sans"), self.measure("Hi"))

    def test_multi_line_box(self):
        one = f.GetFontImageSizeML(FACE, 20.0, 1000.0, 1000.0, ord("L"), 0.0, 0.0, "Hello", f.Default, f.NoClearType)
        two = f.GetFontImageSizeML(FACE, 20.0, 60.0, 1000.0, ord("L"), 0.0, 0.0, "Hello world again", f.Default,
                                   f.NoClearType)
        self.assertGreater(two[1], one[1])
        self.assertGreater(two[2][3], 0.0)

    def test_argument_rules(self):
        with self.assertRaisesRegex(TypeError, "in method 'SetMaximumFontImageSize', argument 1 of type 'int'"):
            f.SetMaximumFontImageSize(2.5, 1)
        self.assertIsNone(f.SetMaximumFontImageSize(0, 0))
        with self.assertRaisesRegex(NotImplementedError, "Wrong number of arguments for overloaded function 'GetFontImageSize'"):
            f.GetFontImageSize(FACE, 20.0)
        with self.assertRaises(TypeError):
            f.InitialFontSystem(True, False)
        self.assertIsNone(f.InitialFontSystem(True))
        self.assertEqual((f.LineBreakByCharWrapping, f.AutoClearType), (524288, 2))

    def test_other_threads_run_while_measuring(self):
        done = threading.Event()
        ticks = []

        def count():
            while not done.is_set():
                ticks.append(1)

        other = threading.Thread(target=count)
        other.start()
        try:
            for _ in range(200):
                self.measure("The quick brown fox jumps over the lazy dog")
                if ticks:
                    break
        finally:
            done.set()
            other.join()
        self.assertTrue(ticks)


if __name__ == "__main__":
    unittest.main()
