"""The drawing surface: strokes, codes, replay, with Pillow as the oracle."""
import unittest

from oracle_import import import_oracle

Image = import_oracle("PIL.Image")
ImageDraw = import_oracle("PIL.ImageDraw")

import _PyVXGDIDrawHelper as d
from drawhelper_testing import FAILED, NO_SURFACE, RED, Surface, covered, new_surface, pixel, stroke

SUPERSAMPLE = 8


def pillow_polyline(points, width, size=(100, 100)):
    """Pillow's drawing of a round-joined, round-capped polyline: drawn
    supersampled (its single-pixel wide lines run thin on diagonals), with
    pixel centres at half-pixel positions as the surface has them, then
    reduced to coverage."""
    k = SUPERSAMPLE
    big = Image.new("L", (size[0] * k, size[1] * k), 0)
    draw = ImageDraw.Draw(big)
    pts = [(x * k - 0.5, y * k - 0.5) for x, y in points]
    draw.line(pts, fill=255, width=width * k)
    r = width * k / 2
    for x, y in pts:
        draw.ellipse([x - r, y - r, x + r, y + r], fill=255)
    return big.reduce(k)

class DrawingTest(unittest.TestCase):
    def test_polyline_matches_pillow(self):
        s = new_surface()
        stroke(s, [(10, 10), (50, 50), (90, 20)])
        buf = d.PyVXGDIDrawHelper_GetBuffer(s)
        self.assertEqual(len(buf), 100 * 100 * 4)
        self.assertEqual(pixel(buf, 100, 30, 30), bytes.fromhex("0000ffff"))
        self.assertEqual(pixel(buf, 100, 90, 90), bytes.fromhex("00000000"))
        ref = pillow_polyline([(10, 10), (50, 50), (90, 20)], 6)
        theirs = {i for i, v in enumerate(ref.getdata()) if v >= 128}
        ours = covered(buf)
        overlap = len(ours & theirs) / len(ours | theirs)
        self.assertGreaterEqual(overlap, 0.95, "overlap %.3f" % overlap)
        self.assertEqual(d.PyVXGDIDrawHelper_GetPathCountEx(s), 1)

    def test_one_point_stroke_fills_a_circle(self):
        for pen in (10, 21):
            with self.subTest(pen=pen):
                s = new_surface(pen=pen)
                stroke(s, [(50, 50), (50, 50)])
                area = len(covered(d.PyVXGDIDrawHelper_GetBuffer(s)))
                expected = 3.14159265 * (pen / 2) ** 2
                self.assertLess(abs(area - expected) / expected, 0.08, (area, expected))
                self.assertEqual(d.PyVXGDIDrawHelper_GetPathCountEx(s), 1)

    def test_cursor_is_a_pen_circle(self):
        s = new_surface(pen=10)
        side, side2, data = d.PyVXGDIDrawHelper_GetCursor(s, 1.5)
        self.assertEqual((side, side2, len(data)), (15, 15, 15 * 15 * 4))
        self.assertEqual(pixel(data, 15, 7, 7), bytes.fromhex("0000ffff"))
        self.assertEqual(pixel(data, 15, 0, 0), bytes.fromhex("00000000"))


class CodeTableTest(unittest.TestCase):
    def test_codes(self):
        empty = new_surface(0)
        drawn = new_surface()
        with_strokes_no_buffer = new_surface()
        d.PyVXGDIDrawHelper_PushPath(with_strokes_no_buffer, [1, 2, 3, 4], 4, 2, (255, 0, 0, 0))
        d.PyVXGDIDrawHelper_ReleaseBuffer(with_strokes_no_buffer)
        cases = [
            ("draw without surface", lambda: d.PyVXGDIDrawHelper_DrawPathToPaths(empty, 1, 1, True, False),
             NO_SURFACE),
            ("refresh without surface", lambda: d.PyVXGDIDrawHelper_Refresh(empty), NO_SURFACE),
            ("undo without surface", lambda: d.PyVXGDIDrawHelper_UndoPath(empty), NO_SURFACE),
            ("undo with strokes, no buffer", lambda: d.PyVXGDIDrawHelper_UndoPath(with_strokes_no_buffer),
             NO_SURFACE),
            ("undo with buffer, no strokes", lambda: d.PyVXGDIDrawHelper_UndoPath(drawn), 0),
            ("save without surface", lambda: d.PyVXGDIDrawHelper_SaveGraphToImage(empty, "/tmp/x.png", ""),
             NO_SURFACE),
            ("save without path", lambda: d.PyVXGDIDrawHelper_SaveGraphToImage(drawn, None, None), FAILED),
            ("thumbnail without path",
             lambda: d.PyVXGDIDrawHelper_GenerateThumbnail(drawn, None, "a", "b", 4, 4), NO_SURFACE),
            ("huge buffer", lambda: d.PyVXGDIDrawHelper_InitBuffer(new_surface(0), 70000, 70000), FAILED),
            ("negative width", lambda: d.PyVXGDIDrawHelper_InitBuffer(new_surface(0), -1, 5), FAILED),
            ("zero height", lambda: d.PyVXGDIDrawHelper_InitBuffer(new_surface(0), 5, 0), FAILED),
            ("short picture", lambda: d.PyVXGDIDrawHelper_LoadBuffer(new_surface(0), (b"\0" * 15, 2, 2, "ARGB"),
                                                                      2, 2), FAILED),
            ("failed load result", lambda: d.PyVXGDIDrawHelper_LoadBuffer(new_surface(0), (None, 0, 0, ""), 2, 2),
             FAILED),
            ("no picture", lambda: d.PyVXGDIDrawHelper_LoadBuffer(new_surface(0), None, 2, 2), FAILED),
            ("picture of another form", lambda: d.PyVXGDIDrawHelper_LoadBuffer(new_surface(0), (1, 2), 2, 2),
             FAILED),
            ("push beyond the list", lambda: d.PyVXGDIDrawHelper_PushPath(new_surface(), [1, 2, 3], 4, 2, RED),
             FAILED),
            ("push a text item", lambda: d.PyVXGDIDrawHelper_PushPath(new_surface(), [1, "2"], 2, 2, RED), FAILED),
            ("push without colour", lambda: d.PyVXGDIDrawHelper_PushPath(new_surface(), [1, 2], 2, 2, None),
             FAILED),
        ]
        for name, call, code in cases:
            with self.subTest(name):
                self.assertEqual(call(), code)

    def test_draw_without_begin_changes_nothing(self):
        s = new_surface()
        before = d.PyVXGDIDrawHelper_GetBuffer(s)
        self.assertEqual(d.PyVXGDIDrawHelper_DrawPathToPaths(s, 50, 50, False, True), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), before)
        self.assertEqual(d.PyVXGDIDrawHelper_GetPathCount(s), 0)

    def test_refused_calls_leave_no_buffer_and_no_crash(self):
        s = new_surface()
        self.assertEqual(d.PyVXGDIDrawHelper_InitBuffer(s, 70000, 70000), FAILED)
        self.assertIsNone(d.PyVXGDIDrawHelper_GetBuffer(s))
        self.assertEqual(d.PyVXGDIDrawHelper_PushPath(s, [1, 2, 3], 100, 2, RED), FAILED)
        self.assertEqual(d.PyVXGDIDrawHelper_GetPathCountEx(s), 0)
        for scale in (1e9, -1.0, 0.0):
            with self.subTest(scale=scale):
                self.assertEqual(d.PyVXGDIDrawHelper_GetCursor(s, scale), (0, 0, b""))

    def test_extreme_pens_and_coordinates_give_results(self):
        big, small = 2 ** 31 - 1, -2 ** 31
        s = new_surface(pen=big)
        stroke(s, [(big, small), (small, big), (0, 0)])
        self.assertEqual(d.PyVXGDIDrawHelper_GetPathCountEx(s), 1)
        self.assertEqual(d.PyVXGDIDrawHelper_GetCursor(s, 1.0), (0, 0, b""))
        s = new_surface(pen=-5)
        stroke(s, [(5, 5)])
        stroke(s, [(5, 5), (9, 9)])
        # The touch test squares the pen: both strokes are kept, neither draws.
        self.assertEqual(d.PyVXGDIDrawHelper_GetPathCountEx(s), 2)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), bytes(100 * 100 * 4))
        self.assertEqual(d.PyVXGDIDrawHelper_PushPath(s, [big, small, small, big], 4, big, RED), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_PushPath(s, [big, small], 2, small, RED), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_Refresh(s), 0)
        for colour in [(1, 2, 3), (2 ** 40, 2, 3, 4), 5]:
            with self.subTest(colour=colour):
                self.assertEqual(d.PyVXGDIDrawHelper_PushPath(s, [1, 2], 2, 5, colour), FAILED)
                self.assertEqual(d.PyVXGDIDrawHelper_SetHandDrawStyle(s, 5, colour, False), FAILED)

    def test_boundary_buffer_is_zeroed(self):
        s = Surface()
        self.assertIsNone(d.PyVXGDIDrawHelper_GetBoundaryBuffer(s))
        self.assertEqual(d.PyVXGDIDrawHelper_InitBuffer(s, 10, 3, True), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBoundaryBuffer(s), bytes(3 * 22 * 4))

    def test_overload_errors_list_the_prototypes(self):
        s = Surface()
        cases = [
            (lambda: d.PyVXGDIDrawHelper_InitBuffer(s, 1), "InitBuffer",
             ["InitBuffer(int,int,bool,bool)", "InitBuffer(int,int,bool)", "InitBuffer(int,int)"]),
            (lambda: d.PyVXGDIDrawHelper_LoadBuffer(s), "LoadBuffer",
             ["LoadBuffer(PyObject *,int,int,bool,bool)", "LoadBuffer(PyObject *,int,int,bool)",
              "LoadBuffer(PyObject *,int,int)"]),
            (lambda: d.PyVXGDIDrawHelper_GenerateThumbnail(s, "a"), "GenerateThumbnail",
             ["GenerateThumbnail(WCHAR *,wchar_t const *,wchar_t const *,int,int,int)",
              "GenerateThumbnail(WCHAR *,wchar_t const *,wchar_t const *,int,int)"]),
        ]
        for call, name, protos in cases:
            with self.subTest(name):
                with self.assertRaises(NotImplementedError) as ctx:
                    call()
                self.assertEqual(str(ctx.exception),
                                 "Wrong number of arguments for overloaded function 'PyVXGDIDrawHelper_%s'.\n"
                                 "  Possible C/C++ prototypes are:\n" % name
                                 + "".join("    %s\n" % p for p in protos))

    def test_argument_errors(self):
        s = Surface()
        with self.assertRaises(TypeError) as ctx:
            d.PyVXGDIDrawHelper_InitBuffer(s, "1", 2)
        self.assertEqual(str(ctx.exception), "in method 'PyVXGDIDrawHelper_InitBuffer', argument 2 of type 'int'")
        with self.assertRaises(OverflowError) as ctx:
            d.PyVXGDIDrawHelper_DrawPathToPaths(s, 2 ** 31, 0, True, True)
        self.assertEqual(str(ctx.exception), "in method 'PyVXGDIDrawHelper_DrawPathToPaths', argument 2 of type 'int'")


class StrokeTableTest(unittest.TestCase):
    def test_which_strokes_are_saved(self):
        # (points, pen, saved): the touch test against a 100 x 100 canvas.
        cases = [
            ([(-10, 50), (-8, 60)], 6, False),     # 8 away, half pen 3
            ([(-3, 50)], 6, False),                # exactly half a pen away: not strictly inside
            ([(-2, 50)], 6, True),
            ([(100, 100)], 2, True),               # the far corner counts as inside
            ([(150, 150), (103, 101), (150, 20)], 8, True),
            ([(200, 200), (300, 300)], 50, False),
        ]
        for points, pen, saved in cases:
            with self.subTest(points=points, pen=pen):
                s = new_surface(pen=pen)
                stroke(s, points)
                self.assertEqual(d.PyVXGDIDrawHelper_GetPathCountEx(s), 1 if saved else 0)
                self.assertEqual(d.PyVXGDIDrawHelper_GetPathCount(s), 1 if saved else 0)

    def test_path_count_during_a_touching_stroke(self):
        s = new_surface()
        d.PyVXGDIDrawHelper_DrawPathToPaths(s, 10, 10, True, False)
        self.assertEqual(d.PyVXGDIDrawHelper_GetPathCount(s), d.PyVXGDIDrawHelper_GetPathCountEx(s) + 1)
        d.PyVXGDIDrawHelper_DrawPathToPaths(s, 20, 20, False, True)
        self.assertEqual((d.PyVXGDIDrawHelper_GetPathCount(s), d.PyVXGDIDrawHelper_GetPathCountEx(s)), (1, 1))

    def test_empty_push_counts_and_draws_nothing(self):
        s = new_surface()
        self.assertEqual(d.PyVXGDIDrawHelper_PushPath(s, [], 0, 5, RED), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_Refresh(s), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_GetPathCountEx(s), 1)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), bytes(100 * 100 * 4))

    STROKES = [
        (6, (255, 255, 0, 0), [(10, 10), (50, 50), (90, 20)]),
        (9, (128, 0, 0, 255), [(30, 70)]),
        (4, (255, 0, 200, 0), [(5, 90), (95, 5)]),
    ]

    def drawn_by_hand(self):
        s = Surface()
        d.PyVXGDIDrawHelper_InitBuffer(s, 100, 100)
        for pen, colour, points in self.STROKES:
            d.PyVXGDIDrawHelper_SetHandDrawStyle(s, pen, colour, False)
            stroke(s, points if len(points) > 1 else points * 2)
        self.assertEqual(d.PyVXGDIDrawHelper_GetPathCountEx(s), 3)
        return s

    def pushed(self, strokes):
        s = Surface()
        d.PyVXGDIDrawHelper_InitBuffer(s, 100, 100)
        for pen, colour, points in strokes:
            flat = [c for p in points for c in p]
            self.assertEqual(d.PyVXGDIDrawHelper_PushPath(s, flat, len(flat), pen, colour), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_Refresh(s), 0)
        return d.PyVXGDIDrawHelper_GetBuffer(s)

    def test_edits_equal_a_fresh_replay(self):
        s = self.drawn_by_hand()
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), self.pushed(self.STROKES))
        self.assertEqual(d.PyVXGDIDrawHelper_UndoPath(s), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), self.pushed(self.STROKES[:2]))
        self.assertIsNone(d.PyVXGDIDrawHelper_PopFrontPath(s))
        self.assertEqual(d.PyVXGDIDrawHelper_Refresh(s), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), self.pushed(self.STROKES[1:2]))
        self.assertEqual(d.PyVXGDIDrawHelper_ClearPath(s), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), self.pushed([]))
        self.assertEqual(d.PyVXGDIDrawHelper_GetPathCount(s), 0)

    def test_strokes_replay_over_a_loaded_background(self):
        background = bytes([10, 20, 30, 255]) * (100 * 100)
        s = Surface()
        self.assertEqual(d.PyVXGDIDrawHelper_LoadBuffer(s, (background, 100, 100, "ARGB"), 100, 100), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), background)
        d.PyVXGDIDrawHelper_SetHandDrawStyle(s, 6, RED, False)
        stroke(s, [(10, 10), (90, 90)])
        buf = d.PyVXGDIDrawHelper_GetBuffer(s)
        self.assertEqual(pixel(buf, 100, 50, 50), bytes.fromhex("0000ffff"))
        self.assertEqual(d.PyVXGDIDrawHelper_UndoPath(s), 0)
        self.assertEqual(d.PyVXGDIDrawHelper_GetBuffer(s), background)


class RecordTest(unittest.TestCase):
    def test_hand_draw_style_and_constants(self):
        self.assertEqual((d.DrawTypePoint, d.DrawTypeCurve), (0, 1))
        r = d.new_HandDrawStyle()
        self.assertEqual(d.HandDrawStyle_nWidth_get(r), 0)
        d.HandDrawStyle_nWidth_set(r, 7)
        self.assertEqual(d.HandDrawStyle_nWidth_get(r), 7)
        other = d.new_HandDrawStyle()
        d.HandDrawStyle_btColor_set(other, d.HandDrawStyle_btColor_get(r))
        with self.assertRaises(ValueError) as ctx:
            d.HandDrawStyle_btColor_set(r, None)
        self.assertEqual(str(ctx.exception), "invalid null reference in variable 'btColor' of type 'BYTE [4]'")
        d.delete_HandDrawStyle(r)
        d.delete_HandDrawStyle(other)
        colour = d.CGColorCreateARGB(255, 1, 2, 3)
        self.assertIn("CGColorRef *", repr(colour))


if __name__ == "__main__":
    unittest.main()
