"""Recording a frame and reading it back: the listing of the committed
front buffer, the word format, the string pool and the replay dispatch."""
import os
import struct
import tempfile
import unittest

import _scenegl_probe as p
from scenegl_testing import committed, created

# Recorders that append their own operation and nothing else, with their
# parameter kinds: f float, i int, u unsigned long, b bool, c one-byte flag,
# n an object pointer passed as None.
PLAIN = [
    ('Clear', 'ffff'), ('IdentityWorld', ''), ('PushPixelUnit', 'fff'), ('PopPixelUnit', ''),
    ('SetColor', 'ffff'), ('PushColor', 'ffff'), ('PopColor', ''), ('PushCullMode', 'i'),
    ('PopCullMode', ''), ('ColorMask', 'cccc'), ('PushAlpha', 'f'), ('SetAlpha', 'f'), ('PopAlpha', ''),
    ('EnableTextureMarginScale', 'u'), ('TransformWorldByMatrix', 'f' * 16),
    ('EnableVRTransformPrediction', 'nc'), ('PushBound', 'f' * 8), ('PopBound', ''),
    ('IdentityBound', ''), ('PushMatrix', ''), ('PopMatrix', ''), ('Identity', ''), ('Translate', 'ff'),
    ('Rotate', 'f'), ('Scale', 'ff'), ('Translate3D', 'fff'), ('Rotate3D', 'ffff'),
    ('RotateQuaternion', 'ffff'), ('PostRotate3D', 'ffff'), ('Scale3D', 'fff'),
    ('Set3DViewport', 'fffffffb'), ('SetRenderView', 'if'), ('PushRenderView', ''), ('PopRenderView', ''),
    ('SetViewport', 'ffff'), ('PushViewport', ''), ('PopViewport', ''), ('PushProjMatrix', ''),
    ('PopProjMatrix', ''), ('SetProjMatrix', 'ffffb'), ('PushViewMatrix', ''), ('PopViewMatrix', ''),
    ('SetViewMatrix', 'f' * 13), ('TranslateView', 'fff'), ('RotateView', 'ffff'),
    ('PostRotateView', 'ffff'), ('SetTextureMatrix', 'ffff'), ('PushTransform', ''), ('PopTransform', ''),
    ('DrawLine', 'ffff'), ('DrawLine3D', 'ffffff'), ('DrawRect', 'ffff'), ('DrawString', 'ffff'),
    ('DrawRenderToTexture', 'ffff'), ('DrawRectEx', 'fffff'), ('DrawRectPie', 'ffffff'),
    ('DrawQuad', 'f' * 8), ('DrawQuadWithTexCoord', 'f' * 20), ('DrawExtLayer', 'ffff'),
    ('EnableLight', 'u'), ('SetLight', 'ii' + 'f' * 14), ('Repeat', 'i'), ('EndRepeat', ''),
    ('Loop', 'iii'), ('EndLoop', ''), ('ClearZ', 'f'), ('ZTest', 'b'), ('BeginZSort', ''),
    ('EndZSort', 'i'), ('Probe', 'i'), ('EnableAntiAliasLine', 'u'), ('PushBlendFunc', 'uuuu'),
    ('PopBlendFunc', ''), ('PushZTestFunc', 'u'), ('PopZTestFunc', ''),
]


def distinct_arguments(kinds, seed):
    """Values for one call, each distinct, with what the listing shows."""
    args, shown = [], []
    for n, kind in enumerate(kinds):
        v = seed * 100 + n + 1
        if kind == 'f':
            args.append(v + 0.25)
            shown.append(v + 0.25)
        elif kind == 'i':
            args.append(-v)
            shown.append(-v)
        elif kind == 'u':
            args.append(v)
            shown.append(v)
        elif kind == 'b':
            args.append(True)
            shown.append(1)
        elif kind == 'c':
            flag = (-1, 1, 0, 1)[n % 4]   # sign-extended one-byte flags
            args.append(flag)
            shown.append(flag)
        elif kind == 'n':
            args.append(None)
            shown.append(None)
    return args, shown


def float_word(value, high=0):
    return (high << 32) | struct.unpack('<I', struct.pack('<f', value))[0]


class RecordingTest(unittest.TestCase):
    def setUp(self):
        self.r = created()

    def tearDown(self):
        self.r.Close()

    def test_empty_frame_is_a_jump_over_nothing(self):
        self.assertEqual([], self.r.SpyRenderCommands())  # nothing committed yet
        self.assertEqual([[0, 'Jump', 0]], committed(self.r, lambda r: None))
        self.assertEqual([[0, 'Jump', 0], [2, 'SetTexture', None, 0]],
                         committed(self.r, lambda r: r.SetTexture(None)))

    def test_every_plain_recorder_lists_its_operation_and_arguments(self):
        self.assertEqual(75, len(PLAIN))
        for seed, (name, kinds) in enumerate(PLAIN):
            with self.subTest(name):
                args, shown = distinct_arguments(kinds, seed)
                listing = committed(self.r, lambda r: (getattr(r, name)(*args), r.Probe(777)))
                # The sentinel's position pins the number of words written.
                self.assertEqual([[0, 'Jump', 0], [2, name] + shown, [3 + len(kinds), 'Probe', 777]], listing)

    def test_defaults_of_recorders(self):
        listing = committed(self.r, lambda r: (r.ClearZ(), r.EndZSort(), r.Probe(),
                                                r.SetProjMatrix(1.0, 2.0, 3.0, 4.0),
                                                r.DrawLineEx(1.0, 2.0, 3.0, 4.0, 5.0)))
        self.assertEqual([[2, 'ClearZ', 1.0], [4, 'EndZSort', 0], [6, 'Probe', 0],
                          [8, 'SetProjMatrix', 1.0, 2.0, 3.0, 4.0, 0],
                          [14, 'DrawLineEx', 1.0, 2.0, 3.0, 4.0, 5.0]], listing[1:])

    def test_resource_recorders_cache_and_pool(self):
        r = self.r
        tex = p.NewTestTexture(r, 64, 32, 'icon', False)
        mesh = p.NewTestMesh(r)
        effect = p.NewTestEffect(r)
        listing = committed(r, lambda r: (
            r.SetTexture(tex), r.SetTextureEx(3, tex), r.DrawMesh(mesh),
            r.DrawTexture(tex, 0.0, 0.0, 1.0, 1.0, 10.0, 20.0, 30.0, 40.0),
            r.DrawVideo(tex, 1.0, 2.0, 3.0, 4.0), r.DrawVideoEx(tex, 1.0, 2.0, 3.0, 4.0, 5.0),
            r.DrawVideoWithOrientation(tex, 90, 1.0, 2.0, 3.0, 4.0),
            r.SetMeshTexture(mesh, 'diffuse', 2, tex),
            r.SetEffectTechnique(effect, 'blur'), r.SetEffectInt(effect, 'n', -3),
            r.SetEffectFloat(effect, 'f', 0.5), r.SetEffectVector(effect, 'v', 1.0, 2.0, 3.0, 4.0),
            r.SetEffectVec4(effect, 'v4', 1.0, 2.0, 3.0, 4.0), r.SetEffectVec3(effect, 'v3', 1.0, 2.0, 3.0),
            r.SetEffectVec2(effect, 'v2', 1.0, 2.0), r.SetEffectMat4(effect, 'm4', *[float(i) for i in range(16)]),
            r.SetEffectMat3(effect, 'm3', *[float(i) for i in range(9)]),
            r.SetEffectMat2(effect, 'm2', 1.0, 2.0, 3.0, 4.0), r.Trace('note')))
        t = ('11TestTexture', p.AddressOf(tex))
        m = ('8TestMesh', p.AddressOf(mesh))
        e = ('10TestEffect', p.AddressOf(effect))
        names = [entry[1] for entry in listing]
        self.assertEqual(['Jump', 'SetTexture', 'SetTextureEx', 'DrawMesh', 'DrawTexture', 'DrawVideo',
                          'DrawVideoEx', 'DrawVideoWithOrientation', 'SetMeshTexture', 'SetEffectTechnique',
                          'SetEffectInt', 'SetEffectFloat', 'SetEffectVector', 'SetEffectVec4', 'SetEffectVec3',
                          'SetEffectVec2', 'SetEffectMat4', 'SetEffectMat3', 'SetEffectMat2', 'Trace'], names)
        self.assertEqual(['SetTexture', (64, 32), 'icon', t, 0], listing[1][1:])
        self.assertEqual(['SetTextureEx', 3, t, 0], listing[2][1:])
        self.assertEqual(['DrawMesh', m], listing[3][1:])
        self.assertEqual(['DrawVideoWithOrientation', t, 0, 90, 1.0, 2.0, 3.0, 4.0], listing[7][1:])
        self.assertEqual(['SetMeshTexture', m, 'diffuse', 2, t, 0], listing[8][1:])
        self.assertEqual(['SetEffectInt', e, 'n', -3], listing[10][1:])
        self.assertEqual(['SetEffectMat2', e, 'm2', 1.0, 2.0, 3.0, 4.0], listing[18][1:])
        self.assertEqual(['Trace', 'note'], listing[19][1:])
        # One use per recording call that names the object.
        self.assertEqual(7, p.UseCount(tex))
        self.assertEqual(2, p.UseCount(mesh))
        self.assertEqual(10, p.UseCount(effect))
        self.assertEqual(self.r.PaintNumber(), p.PaintNumberOf(tex))
        committed(r, lambda r: None)
        self.assertEqual([0, 0, 0], [p.UseCount(o) for o in (tex, mesh, effect)])
        for o in (tex, mesh, effect):
            self.assertEqual(0, p.ResourceRelease(o))

    def test_same_text_is_pooled_once_and_kept(self):
        r = self.r
        before = r.PoolSize()
        committed(r, lambda r: (r.Trace('hello'), r.Trace('hello'), r.Trace(None)))
        self.assertEqual(before + 1, r.PoolSize())
        handled, _ = r.ReplayFront()
        self.assertEqual(handled[0][2], handled[1][2])   # the same pooled address
        self.assertEqual([0], handled[2][2])
        committed(r, lambda r: None)
        committed(r, lambda r: None)
        self.assertEqual(before + 1, r.PoolSize())        # never shrinks

    def test_animated_texture_drives_its_interpolator_word(self):
        r = self.r
        animated = p.NewTestTexture(r, 8, 8, 'anim', True)
        still = p.NewTestTexture(r, 8, 8, 'still', False)
        committed(r, lambda r: (r.SetTexture(still), r.SetTexture(animated),
                                r.DrawTexture(animated, *[1.0] * 8), r.SetTextureEx(1, animated)))
        # Words: 0 Jump, 2 SetTexture still, 5 SetTexture animated (its
        # interpolator word 7), 8 DrawTexture (none), 18 SetTextureEx (word 21).
        self.assertEqual([(7, 0), (21, 0)], r.FrontAnimTargets())
        self.assertEqual(3, p.InterpolatorRefs(animated))
        committed(r, lambda r: None)
        self.assertEqual(1, p.InterpolatorRefs(animated))
        p.ResourceRelease(animated)
        p.ResourceRelease(still)

    def test_transform_recorders_bind_the_transforms_interpolator(self):
        r = self.r
        target = p.NewTargetTransform(r, True)
        velocity = p.NewVelocityTransform(r, False)
        vr = p.NewVRTransform(r, True)
        listing = committed(r, lambda r: (r.RotateQuaternionAnim(target), r.RotateQuaternionAnim(velocity),
                                          r.TransformView(vr), r.TransformWorld(vr, True, False),
                                          r.EnableVRTransformPrediction(vr, 1)))
        addresses = [p.AddressOf(o) for o in (target, velocity, vr)]
        self.assertEqual([[2, 'RotateQuaternionTargetAnim', ('19TestTargetTransform', addresses[0]), 0],
                          [5, 'RotateQuaternionVelocityAnim', ('21TestVelocityTransform', addresses[1]), 0],
                          [8, 'TransformView', ('15TestVRTransform', addresses[2]), 0, 0, 0],
                          [13, 'TransformWorld', ('15TestVRTransform', addresses[2]), 0, 1, 0],
                          [18, 'EnableVRTransformPrediction', ('15TestVRTransform', addresses[2]), 1]],
                         listing[1:])
        self.assertEqual([(4, 0), (10, 0), (15, 0)], r.FrontAnimTargets())
        # Two uses for the VR transform: prediction registers nothing.
        self.assertEqual([1, 1, 2], [p.UseCount(o) for o in (target, velocity, vr)])
        committed(r, lambda r: None)
        for o in (target, velocity, vr):
            self.assertEqual(0, p.ResourceRelease(o))

    def test_cancel_discards_the_frame_and_its_references(self):
        r = self.r
        tex = p.NewTestTexture(r, 4, 4, 't', False)
        r.BeginRender()
        r.SetTexture(tex)
        r.DrawRect(1.0, 2.0, 3.0, 4.0)
        self.assertEqual(1, p.UseCount(tex))
        r.CancelRender()
        self.assertEqual(0, p.UseCount(tex))
        self.assertEqual([[0, 'Jump', 0], [2, 'PopColor']], committed(r, lambda r: r.PopColor()))
        # A second BeginRender without an end starts over as well.
        r.BeginRender()
        r.DrawRect(1.0, 2.0, 3.0, 4.0)
        self.assertEqual([[0, 'Jump', 0], [2, 'PopAlpha']], committed(r, lambda r: r.PopAlpha()))
        p.ResourceRelease(tex)

    def test_scene_jumps_skip_nothing_with_or_without_render_targets(self):
        for mrt in (True, False):
            with self.subTest(multiRenderTarget=mrt):
                self.r.SetMultiRenderTarget(mrt)
                listing = committed(self.r, lambda r: (r.OpenScene(), r.DrawRect(1.0, 2.0, 3.0, 4.0),
                                                        r.CloseScene(), r.PopColor()))
                self.assertEqual([[0, 'Jump', 0], [2, 'Jump', 0], [4, 'DrawRect', 1.0, 2.0, 3.0, 4.0],
                                  [9, 'Jump', 0], [11, 'PopColor']], listing)
                handled, position = self.r.ReplayFront()
                self.assertEqual([(4, 68), (11, 7)], [h[:2] for h in handled])
                self.assertEqual(0, position)

    def test_effect_scopes(self):
        r = self.r
        effect = p.NewTestEffect(r)
        e = ('10TestEffect', p.AddressOf(effect))
        # A null effect is pushed and popped without a record; an unpaired
        # pop closes nothing, and a scope left open ends with its frame.
        listing = committed(r, lambda r: (r.PushEffect(None), r.PushEffect(effect), r.PopEffect(False),
                                          r.PopEffect(), r.PopEffect(), r.PushEffect(effect)))
        scope = [[2, 'PushEffect', e], [4, 'EffectLoop', e], [6, 'BeginEffectPass']]
        self.assertEqual([[0, 'Jump', 0]] + scope + [[7, 'EndEffectPass'], [8, 'EndLoop'], [9, 'PopEffect', 0]] +
                         [[w + 9] + rest for w, *rest in scope], listing)
        self.assertEqual([[0, 'Jump', 0]], committed(r, lambda r: r.PopEffect()))
        p.ResourceRelease(effect)


class ReplayTest(unittest.TestCase):
    """Replay of words seeded into the front buffer, with test handlers."""

    def setUp(self):
        self.r = created()

    def tearDown(self):
        self.r.Close()

    def replay(self, words):
        self.r.InjectFront(words)
        return self.r.ReplayFront()

    def test_dispatch_reads_each_operation_and_its_arguments(self):
        handled, position = self.replay([101, 0, 12, float_word(0.25, 0xDEADBEEF), 14, 0, 0, 65,
                                         1, 2, 3, 4, 0, 99, 99])
        self.assertEqual([(2, 12, [float_word(0.25, 0xDEADBEEF)]), (4, 14, [0, 0]), (7, 65, [1, 2, 3, 4])],
                         handled)
        self.assertEqual(0, position)
        # Only the low 32 bits of a float word count.
        self.assertEqual([[0, 'Jump', 0], [2, 'SetAlpha', 0.25]], self.r.SpyRenderCommands()[:2])

    def test_jump_skips_its_operand_words_and_unhandled_ops_are_stepped_over(self):
        # The Jump's operand 5 skips the whole DrawLine; SetColor (5) has no
        # handler here, so its four arguments are stepped over.
        handled, _ = self.replay([101, 5, 65, 1, 2, 3, 4, 13, 5, 1, 2, 3, 4, 7, 0])
        self.assertEqual([(7, 13, []), (13, 7, [])], handled)

    def test_operation_number_outside_the_table_ends_the_frame(self):
        with tempfile.TemporaryFile() as err:
            saved = os.dup(2)
            os.dup2(err.fileno(), 2)
            try:
                handled, position = self.replay([101, 0, 13, 117, 13, 0])
            finally:
                os.dup2(saved, 2)
                os.close(saved)
            err.seek(0)
            text = err.read().decode()
        self.assertEqual([(2, 13, [])], handled)
        self.assertEqual(0, position)
        self.assertIn('Render command 117 at word 3 is not an operation; frame ends', text)
        # The listing stops there too.
        self.assertEqual([[0, 'Jump', 0], [2, 'PopAlpha']], self.r.SpyRenderCommands())

    def test_truncated_operation_is_not_listed(self):
        self.r.InjectFront([101, 0, 65, 1, 2])
        self.assertEqual([[0, 'Jump', 0]], self.r.SpyRenderCommands())


if __name__ == '__main__':
    unittest.main()
