"""The renderer module's functions, rectangle record and video presenter,
and the resource base and transforms, as Python reaches them: entries,
argument errors, reference counts and the cast table."""
import ctypes
import math
import threading
import unittest

import _Interpolator as I
import _scenegl as s
import _scenegl_probe as p

MODULE_FUNCTIONS = ['Initialize', 'Finalize', 'CheckCompatible', 'CreateGLPresenter', 'ReleaseGLPresenter',
                    'CreateCallbackTexture', 'DumpCurrentTexture']


def shadow(name, destroy=True):
    """The application's shadow class of a wrapped class, registered."""
    def init(self, *args):
        getattr(s, name + '_swiginit')(self, getattr(s, 'new_' + name)(*args))
    attrs = {'__init__': init}
    if destroy:
        attrs['__swig_destroy__'] = getattr(s, 'delete_' + name)
    cls = type(name, (), attrs)
    getattr(s, name + '_swigregister')(cls)
    return cls


RECTF = shadow('RECTF')
GLPresenter = shadow('GLPresenter')
CVRTransform = shadow('CVRTransform')
CQuaternionTargetTransform = shadow('CQuaternionTargetTransform')
CQuaternionVelocityTransform = shadow('CQuaternionVelocityTransform')


class MovieInterpolator:
    """The interpolator module's shadow class: a holder of a frame sink."""
    __swig_destroy__ = I.delete_MovieInterpolator

    def __init__(self, sink):
        I.MovieInterpolator_swiginit(self, I.new_MovieInterpolator(sink))


I.MovieInterpolator_swigregister(MovieInterpolator)


def overload_text(entry, *prototypes):
    return ("Wrong number of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n%s"
            % (entry, ''.join('    %s\n' % line for line in prototypes)))


def assert_refusals(case, rows):
    """Each row's call raises its exception kind with exactly its text."""
    for kind, text, call in rows:
        with case.subTest(text=text):
            with case.assertRaises(kind) as raised:
                call()
            case.assertEqual(text, str(raised.exception))


def value_of(ptr, ctype):
    """The value a by-value result's pointer object holds."""
    return ctype.from_address(int(ptr)).value


def quat_of(ptr):
    return tuple(ctypes.c_float.from_address(int(ptr) + 4 * i).value for i in range(4))


def signs(values):
    return tuple(math.copysign(1.0, v) for v in values)


class RendererCase(unittest.TestCase):
    def setUp(self):
        self.r = s.new_CRender()

    def tearDown(self):
        s.delete_CRender(self.r)


class ModuleFunctionTest(RendererCase):
    def test_functions_lead_the_table_and_do_nothing(self):
        names = [name for name, value in vars(s).items() if callable(value)]
        self.assertEqual(MODULE_FUNCTIONS, names[:7])
        for _ in range(2):
            self.assertIsNone(s.Finalize())
            self.assertIsNone(s.Initialize())
        self.assertIsNone(s.DumpCurrentTexture())
        with self.assertRaises(TypeError):
            s.DumpCurrentTexture(1)

    def test_callback_texture_carries_its_reference(self):
        texture = s.CreateCallbackTexture(self.r, None)
        self.assertIn("'CCallbackTexture *'", repr(texture))
        self.assertFalse(texture.own())
        self.assertEqual((2, 1), (s.IHWResource_AddRef(texture), s.IHWResource_Release(texture)))
        self.assertEqual(0, s.IHWResource_Release(texture))
        with self.assertRaisesRegex(TypeError, r"^in method 'CreateCallbackTexture', argument 1 of type 'CRender \*'$"):
            s.CreateCallbackTexture(None, None)
        with self.assertRaisesRegex(TypeError, r"argument 2 of type 'ICallbackBuffer \*'$"):
            s.CreateCallbackTexture(self.r, self.r)


class RectTest(unittest.TestCase):
    def test_fields(self):
        r = s.new_RECTF()
        self.assertTrue(r.own())
        self.assertEqual([0.0] * 4, [getattr(s, 'RECTF_%s_get' % f)(r) for f in ('left', 'top', 'right', 'bottom')])
        for i, field in enumerate(('left', 'top', 'right', 'bottom')):
            getattr(s, 'RECTF_%s_set' % field)(r, i + 0.5)
        self.assertEqual([0.5, 1.5, 2.5, 3.5], [getattr(s, 'RECTF_%s_get' % f)(r) for f in ('left', 'top', 'right', 'bottom')])
        s.RECTF_top_set(r, float('nan'))
        self.assertTrue(math.isnan(s.RECTF_top_get(r)))
        with self.assertRaises(OverflowError) as raised:
            s.RECTF_left_set(r, 1e39)
        self.assertEqual("in method 'RECTF_left_set', argument 2 of type 'float'", str(raised.exception))
        self.assertEqual(0.5, s.RECTF_left_get(r))
        with self.assertRaisesRegex(TypeError, r"^in method 'RECTF_bottom_set', argument 2 of type 'float'$"):
            s.RECTF_bottom_set(r, 'x')
        # A None object stores nothing; a getter refuses it.
        self.assertIsNone(s.RECTF_left_set(None, 1.0))
        with self.assertRaises(TypeError):
            s.RECTF_left_get(None)
        s.delete_RECTF(r)
        self.assertFalse(r.own())

    def test_shadow_instance(self):
        rect = RECTF()
        s.RECTF_right_set(rect, 4.0)
        self.assertEqual(4.0, s.RECTF_right_get(rect))
        self.assertTrue(rect.this.own())


class PresenterTest(unittest.TestCase):
    def setUp(self):
        self.pr = s.CreateGLPresenter(None)

    def tearDown(self):
        s.ReleaseGLPresenter(self.pr)

    def test_created_presenter_counts(self):
        self.assertIsInstance(self.pr, GLPresenter)
        self.assertFalse(self.pr.this.own())
        # The source's count shows the presenter's life: it holds one
        # reference on it until deleted.
        source = p.NewGatedSource()
        pr = s.CreateGLPresenter(source)
        self.assertEqual(2, p.SourceRefs(source))
        self.assertEqual(2, s.GLPresenter_AddRef(pr))
        self.assertEqual(1, s.GLPresenter_Release(pr))
        self.assertIsNone(s.ReleaseGLPresenter(pr))
        self.assertEqual(1, p.SourceRefs(source))
        self.assertEqual(0, p.ReleaseGatedSource(source))
        self.assertIsNone(s.ReleaseGLPresenter(None))

    def test_results(self):
        pr = self.pr
        self.assertEqual((32, 0, False, True), (s.GLPresenter_GetColorDepth(pr), s.GLPresenter_GetPTS(pr),
                                                s.GLPresenter_SetHint(pr, b'any', 1), s.GLPresenter_notifyEvent(pr)))
        self.assertEqual((0, 0, 0, 0, 0.0, 0.0), (
            s.GLPresenter_GetWidth(pr), s.GLPresenter_GetHeight(pr), s.GLPresenter_GetTextureWidth(pr),
            s.GLPresenter_GetFrameNumberEx(pr), s.GLPresenter_GetRatio(pr), s.GLPresenter_GetRatioEx(pr)))
        code = s.GLPresenter_DrawVideo(pr, None, None)
        self.assertIn("'STDMETHODIMP *'", repr(code))
        self.assertTrue(code.own())
        self.assertEqual(0x80004001, value_of(code, ctypes.c_uint32))
        for result in (s.GLPresenter_ApplyTexture(pr, 0), s.GLPresenter_WaitGetTexture(pr, 5),
                       s.GLPresenter_SetSourceSize(pr, 2, 2), s.GLPresenter_Backdoor(pr, 7, None)):
            self.assertEqual(0, value_of(result, ctypes.c_int32))
        self.assertEqual(0, value_of(s.GLPresenter_LuckTexture(pr), ctypes.c_int32))
        self.assertEqual(0, value_of(s.GLPresenter_ReleaseLuckTexture(pr), ctypes.c_int32))
        self.assertEqual([None, None], [s.GLPresenter_GetMixer(pr), s.GLPresenter_GetMixer(pr, True)])
        layout = s.GLPresenter_GetInputLayout(pr)
        self.assertIn("'STEREO_INPUT_LAYOUT *'", repr(layout))
        self.assertEqual(1, value_of(layout, ctypes.c_int32))
        self.assertIsNone(s.GLPresenter_SetInputLayout(pr, layout))
        out = s.GLPresenter_GetOutputLayout(pr)
        self.assertEqual(1, value_of(out, ctypes.c_int32))
        self.assertIsNone(s.GLPresenter_SetOutputLayout(pr, out))
        self.assertIsNone(s.GLPresenter_GetCurrentImage(pr, None))
        self.assertIsNone(s.GLPresenter_NotifyVsync(pr, -5))

    def test_argument_errors(self):
        pr = self.pr
        layout = s.GLPresenter_GetInputLayout(pr)
        rows = [
            (NotImplementedError, overload_text('GLPresenter_GetMixer', 'GetMixer(bool)', 'GetMixer()'),
             lambda: s.GLPresenter_GetMixer(pr, True, True)),
            (TypeError, "in method 'GLPresenter_SetHint', argument 2 of type 'char const *'",
             lambda: s.GLPresenter_SetHint(pr, 5, 1)),
            (TypeError, "in method 'GLPresenter_Backdoor', argument 3 of type 'void *'",
             lambda: s.GLPresenter_Backdoor(pr, 0, 5)),
            (OverflowError, "in method 'GLPresenter_WaitGetTexture', argument 2 of type 'DWORD'",
             lambda: s.GLPresenter_WaitGetTexture(pr, -1)),
            (TypeError, "in method 'GLPresenter_SetOutputLayout', argument 2 of type 'STEREO_OUTPUT_LAYOUT'",
             lambda: s.GLPresenter_SetOutputLayout(pr, layout)),
            (ValueError, "invalid null reference in method 'GLPresenter_SetInputLayout', argument 2 of type "
             "'STEREO_INPUT_LAYOUT'", lambda: s.GLPresenter_SetInputLayout(pr, None)),
            (ValueError, "invalid null reference in method 'GLPresenter_notifyPlaybackState', argument 2 of type "
             "'_PLAYBACK_STATE'", lambda: s.GLPresenter_notifyPlaybackState(pr, None)),
            # Out pointers refuse None: every call would write through it.
            (ValueError, "invalid null reference in method 'GLPresenter_GetFrameInfo', argument 2 of type "
             "'unsigned int *'", lambda: s.GLPresenter_GetFrameInfo(pr, None, None, None)),
            (ValueError, "invalid null reference in method 'GLPresenter_GetTexture', argument 2 of type 'void **'",
             lambda: s.GLPresenter_GetTexture(pr, None)),
            (TypeError, "in method 'GLPresenter_DrawVideo', argument 2 of type 'RECT const *'",
             lambda: s.GLPresenter_DrawVideo(pr, layout, None)),
            (TypeError, "in method 'GLPresenter_GetColorDepth', argument 1 of type 'GLPresenter *'",
             lambda: s.GLPresenter_GetColorDepth(None)),
            (TypeError, "in method 'ReleaseGLPresenter', argument 1 of type 'GLPresenter *'",
             lambda: s.ReleaseGLPresenter(layout)),
        ]
        assert_refusals(self, rows)

    def test_playback_states(self):
        pr = self.pr
        # 1 plays, 2 pauses, 3 stops, 0 prepares one picture, 4 releases it.
        for state, status in ((1, 2), (2, 1), (1, 2), (3, 0), (0, 3), (4, 3)):
            self.assertIs(True, s.GLPresenter_notifyPlaybackState(pr, p.PlaybackState(state)))
            self.assertEqual(status, s.GLPresenter_GetStatus(pr), state)

    def test_state_change_leaves_the_interpreter_to_others(self):
        # The source holds state 0 inside its media-type read until this
        # thread, running Python, opens the gate.
        source = p.NewGatedSource()
        pr = s.CreateGLPresenter(source)
        self.assertEqual(2, p.SourceRefs(source))
        results = []
        worker = threading.Thread(
            target=lambda: results.append(s.GLPresenter_notifyPlaybackState(pr, p.PlaybackState(0))))
        worker.start()
        self.assertTrue(p.WaitEntered(source, 30.0))
        self.assertEqual(0, s.GLPresenter_GetStatus(pr))
        p.OpenGate(source)
        worker.join(60)
        self.assertFalse(worker.is_alive())
        self.assertTrue(p.OpenedInTime(source))
        self.assertEqual([True], results)
        self.assertEqual((3, 4, 2, 0.5), (s.GLPresenter_GetStatus(pr), s.GLPresenter_GetWidth(pr),
                                          s.GLPresenter_GetHeight(pr), s.GLPresenter_GetRatio(pr)))
        s.ReleaseGLPresenter(pr)
        self.assertEqual(0, p.ReleaseGatedSource(source))

    def test_allocator_face(self):
        sink = s.GLPresenter_getAllocator(self.pr)
        self.assertIn("'vesk::IAllocator *'", repr(sink))
        self.assertTrue(str(sink).endswith('_p_vesk__IAllocator'))
        self.assertEqual(int(self.pr.this), int(sink))
        self.assertFalse(sink.own())
        # The frame-sink face is no presenter.
        with self.assertRaisesRegex(TypeError, r"^in method 'GLPresenter_AddRef', argument 1 of type 'GLPresenter \*'$"):
            s.GLPresenter_AddRef(sink)
        # The interpolator module takes the face and the presenter itself,
        # each holding a reference.
        holders = [MovieInterpolator(sink), MovieInterpolator(self.pr)]
        self.assertEqual(4, s.GLPresenter_AddRef(self.pr))
        self.assertEqual(3, s.GLPresenter_Release(self.pr))
        del holders
        self.assertEqual(2, s.GLPresenter_AddRef(self.pr))
        self.assertEqual(1, s.GLPresenter_Release(self.pr))


class OwnedPresenterTest(unittest.TestCase):
    def test_pointer_object_holds_one_reference(self):
        source = p.NewGatedSource()
        presenter = s.new_GLPresenter(source)
        self.assertIn("'GLPresenter *'", repr(presenter))
        self.assertTrue(presenter.own())
        # The pointer object's own reference cannot be released for it.
        self.assertEqual(1, s.GLPresenter_Release(presenter))
        self.assertEqual(2, s.GLPresenter_AddRef(presenter))
        self.assertEqual(1, s.GLPresenter_Release(presenter))
        self.assertEqual(1, s.GLPresenter_Release(presenter))
        s.delete_GLPresenter(presenter)
        self.assertEqual(0, p.ReleaseGatedSource(source))
        self.assertFalse(presenter.own())
        with self.assertRaises(TypeError):
            s.GLPresenter_GetStatus(presenter)

    def test_deleted_presenter_lives_while_held(self):
        source = p.NewGatedSource()
        presenter = s.new_GLPresenter(source)
        holder = MovieInterpolator(s.GLPresenter_getAllocator(presenter))
        self.assertEqual(3, s.GLPresenter_AddRef(presenter))
        self.assertEqual(2, s.GLPresenter_Release(presenter))
        s.delete_GLPresenter(presenter)
        self.assertEqual(2, p.SourceRefs(source))
        # The holder still reads the presenter (a freed one would fail the
        # sanitizer run), then drops the last reference.
        for _ in range(3):
            self.assertEqual(0.0, I.IInterpolator_GetValue(holder))
            self.assertTrue(I.IInterpolator_IsStable(holder))
        del holder
        self.assertEqual(0, p.ReleaseGatedSource(source))

    def test_deleted_presenter_lives_while_a_movie_texture_uses_it(self):
        r = s.new_CRender()
        source = p.NewGatedSource()
        presenter = s.new_GLPresenter(source)
        texture = s.new_CMovieTexture(r, presenter)
        s.delete_GLPresenter(presenter)
        self.assertEqual(2, p.SourceRefs(source))
        self.assertEqual(0, s.CMovieTexture_GetWidth(texture))
        s.delete_CMovieTexture(texture)
        self.assertEqual(0, p.ReleaseGatedSource(source))
        s.delete_CRender(r)

    def test_shadow_instance_drops_its_reference(self):
        source = p.NewGatedSource()
        presenter = GLPresenter(source)
        self.assertTrue(presenter.this.own())
        self.assertEqual(2, s.GLPresenter_AddRef(presenter))
        self.assertEqual(1, s.GLPresenter_Release(presenter))
        del presenter
        self.assertEqual(0, p.ReleaseGatedSource(source))


class ResourceTest(RendererCase):
    def test_reference_and_use_counts(self):
        t = CVRTransform(self.r, None)
        self.assertEqual(2, s.IHWResource_AddRef(t))
        self.assertEqual(1, s.IHWResource_Release(t))
        self.assertIsNone(s.IHWResource_AddUse(t))
        self.assertIsNone(s.IHWResource_ReleaseUse(t))
        self.assertEqual(2, s.IHWResource_AddRef(t))
        self.assertEqual(1, s.IHWResource_Release(t))
        self.assertEqual(0, s.IHWResource_GetPaintNumber(t))
        s.IHWResource_SetPaintNumber(t, -7)
        self.assertEqual(-7, s.IHWResource_GetPaintNumber(t))

    def test_paint_number_errors(self):
        t = CQuaternionVelocityTransform(self.r, 0.0, 0.0, 0.0)
        for value, kind in ((2147483648, OverflowError), (1.5, TypeError)):
            with self.assertRaises(kind) as raised:
                s.IHWResource_SetPaintNumber(t, value)
            self.assertEqual("in method 'IHWResource_SetPaintNumber', argument 2 of type 'int'", str(raised.exception))

    def test_destructor_entries(self):
        t = CQuaternionTargetTransform(self.r, 0.0, 0, 0, 0, 1, 0, 0, 0, 1)
        # The mixin's destructor frees nothing and leaves the owner as it was.
        self.assertIsNone(s.delete_IInterpolatorTransform(t))
        self.assertIsNone(s.delete_IInterpolatorTexture(None))
        self.assertTrue(t.this.own())
        self.assertEqual(2, s.IHWResource_AddRef(t))
        # The base's destructor drops one reference: the one just taken.
        extra = s.IHWResource_AddRef(t)
        self.assertEqual(3, extra)
        self.assertEqual(2, s.IHWResource_Release(t))
        self.assertEqual(1, s.IHWResource_Release(t))
        bare = s.new_CQuaternionVelocityTransform(self.r, 1.0, 0.0, 0.0)
        self.assertTrue(bare.own())
        s.delete_IHWResource(bare)
        self.assertFalse(bare.own())
        with self.assertRaises(TypeError):
            s.IHWResource_AddRef(bare)
        self.assertIsNone(s.delete_IHWResource(None))


class CastTableTest(RendererCase):
    def transforms(self):
        return [CVRTransform(self.r, None), CQuaternionTargetTransform(self.r, 1.0, 0, 0, 0, 1, 0, 0, 1, 0),
                CQuaternionVelocityTransform(self.r, 0.0, 1.0, 0.0)]

    def test_second_base_of_transforms(self):
        offsets = set()
        for kind, t in enumerate(self.transforms()):
            address = int(t.this)
            mixin = p.MixinAddress(t)
            self.assertNotEqual(address, mixin)
            offsets.add(mixin - address)
            # C++ finds the transform back from the converted part.
            self.assertEqual(address, p.TransformOfMixin(t, kind))
            # The first base keeps the address.
            self.assertEqual(address & 0xFFFFFFFF, p.AddressOf(t) & 0xFFFFFFFF)
        self.assertEqual(1, len(offsets))
        self.assertGreater(offsets.pop(), 0)

    def test_second_base_of_textures(self):
        texture = s.CreateCallbackTexture(self.r, None)
        self.assertNotEqual(int(texture), p.TextureMixinAddress(texture))
        self.assertEqual(int(texture), p.CallbackTextureOfMixin(texture))
        self.assertEqual(2, s.IHWResource_AddRef(texture))
        self.assertEqual(1, s.IHWResource_Release(texture))
        self.assertEqual(0, s.IHWResource_Release(texture))

    def test_bases_accept_subclasses_and_not_the_reverse(self):
        vr, target, velocity = self.transforms()
        for t in (vr, target, velocity):
            self.assertEqual(2, s.IHWResource_AddRef(t))
            self.assertEqual(1, s.IHWResource_Release(t))
        rows = [(lambda: s.CVRTransform_getOrientation(target), 'CVRTransform_getOrientation', 'CVRTransform *'),
                (lambda: s.CQuaternionVelocityTransform_Identity(vr), 'CQuaternionVelocityTransform_Identity',
                 'CQuaternionVelocityTransform *'),
                (lambda: s.CVRTransform_resetYaw(s.GLPresenter_getAllocator(s.new_GLPresenter(None))),
                 'CVRTransform_resetYaw', 'CVRTransform *'),
                (lambda: p.MixinAddress(self.r), 'MixinAddress', 'IInterpolatorTransform *')]
        for call, entry, declared in rows:
            with self.subTest(entry=entry):
                with self.assertRaises(TypeError) as raised:
                    call()
                self.assertEqual("in method '%s', argument 1 of type '%s'" % (entry, declared), str(raised.exception))


class TransformTest(RendererCase):
    def test_vr_transform_without_presenter(self):
        t = CVRTransform(self.r, None)
        for getter in (s.CVRTransform_getOrientation, s.CVRTransform_getYawOrientation,
                       s.CVRTransform_getYawPitchOrientation):
            q = getter(t)
            self.assertEqual((0.0, -0.0, -0.0, 1.0), q)
            self.assertEqual((1.0, -1.0, -1.0, 1.0), signs(q))
        for name in ('resetCamera', 'resetCenter', 'resetYaw', 'resetYawPitch', 'resetTilt', 'resetTranslation',
                     'enableYawOnlyOrientation', 'enableYawPitchOnlyOrientation', 'enableDefaultOrientation'):
            self.assertIsNone(getattr(s, 'CVRTransform_' + name)(t), name)
        self.assertIsNone(s.CVRTransform_enableVRTransformPrediction(t, 0))
        self.assertEqual((0.0, -0.0, -0.0, 1.0), s.CVRTransform_getOrientation(t))

    def test_constructor_errors(self):
        r = self.r
        rows = [
            (NotImplementedError, overload_text('new_CVRTransform', 'CVRTransform(CRender *,vesk::IVRPresenter *)'),
             lambda: s.new_CVRTransform(r, None, None)),
            (NotImplementedError, overload_text(
                'new_CQuaternionTargetTransform',
                'CQuaternionTargetTransform(CRender *,float,float,float,float,float,float,float,float,float)'),
             lambda: s.new_CQuaternionTargetTransform(r, 1.0)),
            (NotImplementedError, overload_text('new_CQuaternionVelocityTransform',
                                                'CQuaternionVelocityTransform(CRender *,float,float,float)'),
             lambda: s.new_CQuaternionVelocityTransform()),
            (TypeError, "in method 'new_CVRTransform', argument 1 of type 'CRender *'",
             lambda: s.new_CVRTransform(None, None)),
            (TypeError, "in method 'new_CVRTransform', argument 2 of type 'vesk::IVRPresenter *'",
             lambda: s.new_CVRTransform(r, r)),
            (TypeError, "in method 'new_CQuaternionTargetTransform', argument 1 of type 'CRender *'",
             lambda: s.new_CQuaternionTargetTransform(None, 0, 0, 0, 0, 1, 0, 0, 0, 1)),
            (OverflowError, "in method 'new_CQuaternionVelocityTransform', argument 4 of type 'float'",
             lambda: s.new_CQuaternionVelocityTransform(r, 0.0, 0.0, 1e39)),
        ]
        assert_refusals(self, rows)

    def test_target_transform(self):
        t = CQuaternionTargetTransform(self.r, 0.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 1.0, 0.0)
        self.assertEqual((0.0, 0.0, 1.0, 0.0), s.CQuaternionTargetTransform_QueryValue(t))
        self.assertEqual((0.0, 0.0, 1.0, 0.0), s.CQuaternionTargetTransform_FinalValue(t))
        out = p.ProbeQuat(9.0, 9.0, 9.0, 9.0)
        self.assertIsNone(s.CQuaternionTargetTransform_GetValue(t, out))
        self.assertEqual((0.0, 0.0, 1.0, 0.0), quat_of(out))
        s.CQuaternionTargetTransform_ResetTarget(t, 0.0, 1.0, 0.0, 0.0, 0.0)
        self.assertEqual((1.0, 0.0, 0.0, 0.0), s.CQuaternionTargetTransform_FinalValue(t))
        s.CQuaternionTargetTransform_AssignTarget(t, 0.0, 0.0, 1.0, 0.0, 0.0)
        self.assertEqual((0.0, 1.0, 0.0, 0.0), s.CQuaternionTargetTransform_FinalValue(t))
        with self.assertRaises(ValueError) as raised:
            s.CQuaternionTargetTransform_GetValue(t, None)
        self.assertEqual("invalid null reference in method 'CQuaternionTargetTransform_GetValue', argument 2 of type "
                         "'quat &'", str(raised.exception))

    def test_velocity_transform(self):
        t = CQuaternionVelocityTransform(self.r, 0.5, 0.0, 0.0)
        s.CQuaternionVelocityTransform_Reset(t, 0.0, 2.0, 0.0)
        s.CQuaternionVelocityTransform_Identity(t)
        self.assertEqual((0.0, 0.0, 0.0, 1.0), s.CQuaternionVelocityTransform_QueryValue(t))
        out = p.ProbeQuat(9.0, 9.0, 9.0, 9.0)
        s.CQuaternionVelocityTransform_GetValue(t, out)
        self.assertEqual((0.0, 0.0, 0.0, 1.0), quat_of(out))
        with self.assertRaises(ValueError):
            s.CQuaternionVelocityTransform_GetValue(t, None)


class LifetimeTest(RendererCase):
    def test_create_and_drop_each_class(self):
        r = self.r
        for _ in range(1000):
            RECTF()
            s.delete_RECTF(s.new_RECTF())
            CVRTransform(r, None)
            CQuaternionTargetTransform(r, 1.0, 0, 0, 0, 1, 0, 0, 1, 0)
            CQuaternionVelocityTransform(r, 0.0, 1.0, 0.0)
            s.IHWResource_Release(s.CreateCallbackTexture(r, None))
        # Each presenter runs a thread: the two ways of making one share the
        # thousand.
        for i in range(1000):
            if i % 2:
                GLPresenter(None)
            else:
                s.ReleaseGLPresenter(s.CreateGLPresenter(None))


if __name__ == '__main__':
    unittest.main()
