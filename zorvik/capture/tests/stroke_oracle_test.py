"""Annotation strokes against Pillow's ImageDraw: the same polylines drawn
with round joints and round ends cover the same pixels, whether the kernel
paints them in one pass or point by point."""
import os
import random
import subprocess
import tempfile
import unittest

from PIL import Image, ImageDraw

PROBE = os.environ["ZORVIK_STROKE_PROBE"]
W, H = 1280, 720


def scripted_strokes():
    rng = random.Random(76)
    strokes = []
    for i in range(12):
        width = rng.choice([10, 12, 16, 20, 24])
        colour = rng.choice([0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF])
        x, y = rng.randrange(100, W - 100), rng.randrange(100, H - 100)
        points = [(x, y)]
        for _ in range(rng.randrange(0, 15)):
            x = min(W - 20, max(20, x + rng.randrange(-80, 81)))
            y = min(H - 20, max(20, y + rng.randrange(-80, 81)))
            points.append((x, y))
        strokes.append((colour, width, points))
    return strokes


def kernel_alpha(script):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "strokes.bgra")
        subprocess.run([PROBE, out], input=script.encode(), check=True, timeout=60)
        with open(out, "rb") as f:
            data = f.read()
    return Image.frombytes("RGBA", (W, H), data, "raw", "BGRA").getchannel("A")


def pillow_mask(strokes):
    mask = Image.new("L", (W, H), 0)
    draw = ImageDraw.Draw(mask)
    for _, width, points in strokes:
        # Pillow counts rows from the top, the kernel from the bottom.
        top = [(x, H - y) for x, y in points]
        if len(top) > 1:
            draw.line(top, fill=255, width=width, joint="curve")
        r = width / 2
        for x, y in (top[0], top[-1]):
            draw.ellipse((x - r, y - r, x + r, y + r), fill=255)
    return mask


def covered(image):
    return {i for i, v in enumerate(image.getdata()) if v >= 128}


class StrokeOracleTest(unittest.TestCase):
    def check(self, script, strokes):
        ours = covered(kernel_alpha(script))
        theirs = covered(pillow_mask(strokes))
        both = len(ours & theirs)
        print("covered: kernel %d, Pillow %d, both %d (%.2f %% of the kernel's, %.2f %% of Pillow's)"
              % (len(ours), len(theirs), both, 100.0 * both / len(ours), 100.0 * both / len(theirs)))
        self.assertGreater(len(theirs), 20000)
        # Edges differ by up to a pixel: Pillow does not smooth them.
        self.assertGreaterEqual(both / len(ours), 0.95)
        self.assertGreaterEqual(both / len(theirs), 0.95)

    def script(self, strokes, incremental):
        lines = ["canvas %d %d" % (W, H), "display %d %d" % (W, H)]
        for colour, width, points in strokes:
            lines.append("pen %d %d" % (colour, width))
            lines.append("move %d %d" % points[0])
            if incremental:
                lines.append("pass")
            for p in points[1:]:
                lines.append("line %d %d" % p)
                if incremental:
                    lines.append("pass")
        if not incremental:
            lines.append("redraw")
        return "\n".join(lines) + "\n"

    def test_full_pass_matches_pillow(self):
        strokes = scripted_strokes()
        self.check(self.script(strokes, False), strokes)

    def test_point_by_point_matches_pillow(self):
        strokes = scripted_strokes()
        self.check(self.script(strokes, True), strokes)

    def test_undo_removes_the_last_stroke(self):
        strokes = scripted_strokes()
        script = self.script(strokes, False).replace("redraw\n", "undo\nclear\n")
        # Cleared, then the first strokes again without the last one.
        script += self.script(strokes[:-1], False).split("\n", 2)[2]
        self.check(script, strokes[:-1])


if __name__ == "__main__":
    unittest.main()
