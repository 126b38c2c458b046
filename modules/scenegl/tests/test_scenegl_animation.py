"""Animated arguments, dirty regions and sights on the recording side: the
words the Python forms write, the animation targets they register, the
recorded dirty region and the copy of a committed sight."""
import contextlib
import math
import os
import tempfile
import unittest

import _scenegl_probe as p
from scenegl_testing import committed, created


class Animated:
    """An application value carrying an interpolator, as the interpolator
    binding's objects do: "animObj" hands out the capsule, float() the value."""

    def __init__(self, value, kind=0):
        self.capsule = p.NewInterpolator(kind)
        self.value = value
        if kind == 0:
            p.SetInterpolatorValue(self.capsule, value)   # what the render thread samples
        self.animObj = self

    def GetInterface(self):
        return self.capsule

    def __float__(self):
        return float(self.value)

    def __index__(self):
        return int(self.value)


class Broken(Animated):
    def GetInterface(self):
        raise RuntimeError('no interface')


@contextlib.contextmanager
def stderr_text(out):
    """Collects what native code writes to the error stream."""
    with tempfile.TemporaryFile() as f:
        saved = os.dup(2)
        os.dup2(f.fileno(), 2)
        try:
            yield
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            f.seek(0)
            out.append(f.read().decode('utf-8', 'replace'))


class AnimatedArgumentTest(unittest.TestCase):
    def setUp(self):
        self.r = created()

    def tearDown(self):
        self.r.Close()

    def record(self, body):
        """Records body(r); the back targets before the commit and the listing."""
        r = self.r
        r.BeginRender()
        body(r)
        targets = r.BackAnimTargets()
        r.EndRender()
        return targets, r.SpyRenderCommands()

    def test_plain_and_animated_arguments_record_numbers_and_one_target(self):
        anim = Animated(7.5)
        targets, listing = self.record(lambda r: r.Translate(1.5, anim))
        self.assertEqual([2, 'Translate', 1.5, 7.5], listing[1])
        self.assertEqual([(4, 0)], targets)   # the second argument word
        self.assertEqual([(4, 0)], self.r.FrontAnimTargets())

    def test_offsets_of_the_python_forms(self):
        a = Animated(3.0)
        eff = p.NewTestEffect(self.r)
        tex = p.NewTestTexture(self.r, 8, 8, 'ofs', False)
        # (recorder, arguments with the animated one at position k, word of k)
        cases = [
            ('Clear', [1.0, 2.0, 3.0, a], 4), ('PushAlpha', [a], 1), ('Scale', [a, 1.0], 1),
            ('Translate3D', [0.0, 0.0, a], 3), ('DrawRectPie', [0.0] * 5 + [a], 6),
            ('DrawRectEx', [0.0] * 4 + [a], 5), ('PushBound', [0.0] * 7 + [a], 8),
            ('DrawQuadWithTexCoord', [0.0] * 19 + [a], 20), ('SetViewMatrix', [0.0] * 12 + [a], 13),
            ('SetRenderView', [2, a], 2), ('DrawTexture', [tex] + [0.0] * 7 + [a], 9),
            ('SetEffectFloat', [eff, 'f', a], 3), ('SetEffectVec2', [eff, 'v', 0.0, a], 4),
            ('Set3DViewport', [0.0] * 6 + [a, True], 7), ('PushPixelUnit', [1.0, 1.0, a], 3),
        ]
        for name, args, word in cases:
            with self.subTest(name):
                targets, listing = self.record(lambda r: getattr(r, name)(*args))
                self.assertEqual(name, listing[1][1])
                self.assertEqual([(2 + word, 0)], targets)
        p.ResourceRelease(eff)
        p.ResourceRelease(tex)

    def test_defaults_of_optional_arguments(self):
        eff = p.NewTestEffect(self.r)
        listing = committed(self.r, lambda r: (r.PushPixelUnit(2.0, 3.0), r.SetEffectVec4(eff, 'v'),
                                                r.PushBound(1.0, 2.0, 3.0, 4.0)))
        self.assertEqual(['PushPixelUnit', 2.0, 3.0, 1.0], listing[1][1:])
        self.assertEqual([0.0] * 4, listing[2][4:])
        self.assertEqual([1.0, 2.0, 3.0, 4.0] + [0.0] * 4, listing[3][2:])
        p.ResourceRelease(eff)

    def test_target_inside_a_sight_carries_the_sight(self):
        a, b = Animated(1.0), Animated(2.0)

        def body(r):
            s = r.PushSight(0.0, 0.0, 10.0, 10.0, False)
            r.Rotate(a)
            r.PopSight()
            r.Rotate(b)
            self.assertEqual(7, s)   # after the Test record of words 2 to 6
        targets, _ = self.record(body)
        self.assertEqual([(20, 7), (22, 0)], targets)

    def test_draw_wait_picks_the_manager(self):
        a, b, c = Animated(1.0), Animated(2.0), Animated(3.0)

        def body(r):
            r.SetAlpha(a)
            r.BeginDrawWait()
            r.SetAlpha(b)
            r.EndDrawWait()
            r.SetAlpha(c)
            self.assertEqual(['default', 'drawwait', 'default'], r.TargetManagers())
        self.record(body)

    def test_conversion_errors_record_minus_one_and_leave_no_error(self):
        broken = Broken(4.0)
        err = []
        with stderr_text(err):
            targets, listing = self.record(lambda r: (r.Translate(None, broken), r.SetRenderView(1, 'x')))
        self.assertEqual([2, 'Translate', -1.0, 4.0], listing[1])
        self.assertEqual(-1.0, listing[2][3])
        self.assertEqual([], targets)
        self.assertIn('RuntimeError', err[0])
        self.assertIn('TypeError', err[0])

    def test_references_follow_the_frames(self):
        a = Animated(1.0)
        base = p.InterpolatorRefCount(a.capsule)
        self.record(lambda r: r.Rotate(a))
        self.assertEqual(base + 1, p.InterpolatorRefCount(a.capsule))   # held by the front list
        self.record(lambda r: None)
        self.assertEqual(base, p.InterpolatorRefCount(a.capsule))


class SetAnimSafetyTest(unittest.TestCase):
    """A target Python registers by offset lands only on a number word of
    the next operation; every other word is refused with a log line."""

    def setUp(self):
        self.r = created()
        self.tex = p.NewTestTexture(self.r, 8, 8, 'safe', False)

    def tearDown(self):
        self.r.Close()
        p.ResourceRelease(self.tex)

    def test_offsets_off_a_number_word_are_dropped(self):
        cap = p.NewInterpolator(0)
        plain = committed(self.r, lambda r: (r.Translate(1.0, 2.0), r.SetTexture(self.tex)))
        base = p.InterpolatorRefCount(cap)
        cases = [
            ('operation word', 0, lambda r: r.Translate(1.0, 2.0)),
            ('next operation', 3, lambda r: r.Translate(1.0, 2.0)),
            ('object word', 1, lambda r: r.SetTexture(self.tex)),
            ('past the frame', 1 << 20, lambda r: r.Translate(1.0, 2.0)),
            ('negative', -2, lambda r: r.Translate(1.0, 2.0)),
        ]
        for what, offset, op in cases:
            with self.subTest(what):
                err = []
                with stderr_text(err):
                    r = self.r
                    r.BeginRender()
                    r.SetAnim(cap, offset)
                    op(r)
                    r.SetTexture(self.tex) if op is not cases[2][2] else r.Translate(1.0, 2.0)
                    self.assertEqual([], r.BackAnimTargets())
                    r.EndRender()
                self.assertIn('SetAnim', err[0])
                self.assertEqual([], self.r.FrontAnimTargets())
                self.assertEqual(base, p.InterpolatorRefCount(cap))
        self.assertEqual([[2, 'Translate', 1.0, 2.0]], plain[1:2])

    def test_number_word_is_kept_and_refused_objects_are_reported(self):
        r = self.r
        cap = p.NewInterpolator(0)
        r.BeginRender()
        self.assertTrue(r.SetAnim(cap, 2))
        r.Translate(1.0, 2.0)
        self.assertEqual([(4, 0)], r.BackAnimTargets())
        err = []
        with stderr_text(err):
            self.assertFalse(r.SetAnim(12345, 1))
            self.assertFalse(r.SetAnim(None, 1))
        r.EndRender()
        self.assertEqual(2, err[0].count('SetAnim'))
        self.assertEqual([(4, 0)], r.FrontAnimTargets())


class SightTest(unittest.TestCase):
    def setUp(self):
        self.r = created()   # the test backend's window is 800 x 600

    def tearDown(self):
        self.r.Close()

    def sight_words(self, listing, index):
        entry = [e for e in listing if e[0] == index][0]
        self.assertEqual('Sight', entry[1])
        return entry[2:]

    def test_rectangles_margins_clamps_and_the_mirror(self):
        cases = [
            ('margin', lambda r: None, (10.0, 20.0, 100.0, 50.0), [9, 19, 111, 71]),
            ('clamped', lambda r: None, (-5.0, -5.0, 10.0, 10.0), [0, 0, 6, 6]),
            ('right edge', lambda r: None, (790.0, 590.0, 100.0, 100.0), [789, 589, 800, 600]),
            ('translated', lambda r: r.Translate(100.0, 0.0), (10.0, 20.0, 100.0, 50.0), [109, 19, 211, 71]),
            ('scaled', lambda r: r.Scale(2.0, 2.0), (10.0, 20.0, 100.0, 50.0), [19, 39, 221, 141]),
            ('popped', lambda r: (r.PushMatrix(), r.Translate(50.0, 50.0), r.PopMatrix()),
             (10.0, 20.0, 100.0, 50.0), [9, 19, 111, 71]),
        ]
        for what, before, rect, expected in cases:
            with self.subTest(what):
                r = self.r
                r.BeginRender()
                r.IdentityWorld()
                before(r)
                s = r.PushSight(*rect, True)
                r.PopSight()
                self.assertEqual(tuple(expected), r.RecordedDirty())
                r.EndRender()
                self.assertEqual(expected, self.sight_words(r.SpyRenderCommands(), s)[:4])

    def test_clean_sight_leaves_the_region_and_dirty_rect_adds(self):
        r = self.r
        r.BeginRender()
        r.PushDirty(10.0, 10.0, 5.0, 5.0, False)
        r.PopDirty()
        self.assertIsNone(r.RecordedDirty())
        r.DirtyRect(0.0, 0.0, 10.0, 10.0)
        self.assertEqual((0, 0, 11, 11), r.RecordedDirty())
        r.DirtyRect(20.0, 30.0, 25.0, 35.0)
        self.assertEqual((0, 0, 26, 36), r.RecordedDirty())
        r.EndRender()
        r.BeginRender()
        self.assertIsNone(r.RecordedDirty())   # a new frame starts clean
        r.EndRender()

    def test_pop_writes_length_and_counts(self):
        tex = p.NewTestTexture(self.r, 8, 8, 'in', False)
        a, b = Animated(1.0), Animated(2.0)
        holder = {}

        def body(r):
            r.Rotate(a)   # one target before the sight
            holder['s'] = r.PushSight(0.0, 0.0, 10.0, 10.0, False)
            r.Rotate(a)
            r.SetTexture(tex)
            r.Rotate(b)
            r.PopSight()
        listing = committed(self.r, body)
        words = self.sight_words(listing, holder['s'])
        # length 12 + 2 + 3 + 2, first target 1 and two of them, one resource, no text
        self.assertEqual([19, 1, 2, 0, 1, 0, 0], words[4:])
        p.ResourceRelease(tex)

    def test_reuse_copies_a_committed_sight(self):
        tex = p.NewTestTexture(self.r, 8, 8, 'reuse', False)
        a = Animated(5.0)
        holder = {}

        def first(r):
            r.Trace('before')
            holder['s'] = r.PushSight(10.0, 20.0, 30.0, 40.0, False)
            r.Translate(1.0, a)
            r.SetTexture(tex)
            r.Trace('inside')
            r.PopSight()
        old = committed(self.r, first)
        s = holder['s']
        uses = p.UseCount(tex)

        def second(r):
            r.Rotate(0.5)
            r.Rotate(Animated(1.0))
            holder['n'] = r.ReuseSight(s)
            holder['bad'] = [r.ReuseSight(-1), r.ReuseSight(s + 1), r.ReuseSight(0),
                             r.ReuseSight(1 << 30), r.ReuseSight(s - 2)]
        new = committed(self.r, second)
        n = holder['n']
        self.assertEqual([-1] * 5, holder['bad'])
        self.assertEqual(6, n)
        was, now = self.sight_words(old, s), self.sight_words(new, n)
        self.assertEqual(was[:5], now[:5])           # rectangle and length
        self.assertEqual([0, 1, 0, 1, 1, 1], was[5:])
        self.assertEqual([1, 1, 0, 1, 0, 1], now[5:])  # positions in the back lists, same counts
        shift = n - s
        self.assertEqual([(5, 0), (s + 14 + shift, n)], self.r.FrontAnimTargets())
        self.assertEqual(uses, p.UseCount(tex))      # the old frame's use went, the copy's came
        length = was[4]
        body = lambda listing, k: [e[1:] for e in listing if k < e[0] < k + length]
        self.assertEqual(['Translate', 'SetTexture', 'Trace'], [e[0] for e in body(new, n)])
        self.assertEqual(body(old, s), body(new, n))
        p.ResourceRelease(tex)


if __name__ == '__main__':
    unittest.main()
