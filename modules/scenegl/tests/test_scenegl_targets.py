"""Render-target, stereo, VR, shared, file, text and animated textures
through the renderer module: argument forms and their errors, references,
and pixels drawn into render targets on a headless window, checked against
Pillow's decoding, pngcheck and the font module's measure."""
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest
import zlib

import _font
import _scenegl as s
import _scenegl_window as w

FOV = 0.7853982
# R, G, B, A bytes, top row first: red, green / blue, white.
PATTERN = bytes([255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255])
FACE = 'DejaVu Sans'

render = window = None


def setUpModule():
    global render, window
    window = w.new_ProbeWindow(None, 64, 48)
    render = s.new_CRender()
    if not s.CRender_Create(render, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None):
        raise unittest.SkipTest(w.ProbeWindow_Error(window))


def tearDownModule():
    s.delete_CRender(render)
    w.delete_ProbeWindow(window)


def png(width, height, rgba):
    """An 8-bit RGBA PNG of the rows in |rgba|."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    row = width * 4
    raw = b''.join(b'\0' + rgba[y * row:(y + 1) * row] for y in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def server_env():
    """The environment without the sanitizer preload, which is ours."""
    return {k: v for k, v in os.environ.items() if k != 'LD_PRELOAD'}


def pillow_rgba(path):
    """The file's pixels as Pillow decodes them (R, G, B, A rows), in a
    process of its own, outside the sanitizers that Pillow's import trips."""
    script = ('import sys\nfrom PIL import Image\n'
              'print(Image.open(sys.argv[1]).convert("RGBA").tobytes().hex())\n')
    out = subprocess.run([sys.executable, '-c', script, path], capture_output=True, text=True, timeout=60,
                         env=server_env())
    if out.returncode != 0:
        raise AssertionError(out.stderr)
    return bytes.fromhex(out.stdout.strip())


def overload_text(entry, *prototypes):
    return ("Wrong number of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n%s"
            % (entry, ''.join('    %s\n' % p for p in prototypes)))


def draw_into(target, width, height, texture=None, clear=(0, 0, 0, 0)):
    """Records one frame that clears the target and copies |texture| into it
    texel for texel. The near plane comes forward: the standard target view
    puts it behind the plane z = 0 for targets under 7 pixels high."""
    s.CRender_BeginRender(render)
    s.CRender_BeginRenderToTextureEx(render, target)
    s.CRender_Set3DViewport(render, 0, 0, width, height, FOV, 0.5, 1000)
    s.CRender_ColorMask(render, 1, 1, 1, 1)
    s.CRender_Clear(render, *clear)
    if texture is not None:
        s.CRender_DrawTexture(render, texture, 0, 0, width, height, 0, 0, width, height)
    s.CRender_EndRenderToTextureEx(render, target)
    s.CRender_EndRender(render)


def read_when(target, expected, ceiling=30):
    """The target's read-back once its pixels are |expected| (the frame is
    replayed on the render thread), or the last read at the ceiling."""
    deadline = time.monotonic() + ceiling
    data = s.CRenderTexture_GetData(target)
    while (data is None or data[0] != expected) and time.monotonic() < deadline:
        s.CRender_Refresh(render)
        time.sleep(0.02)
        data = s.CRenderTexture_GetData(target)
    return data


class Resource:
    """Owns one constructor's reference and releases it when the test ends."""

    def __init__(self, test, kind, *args):
        self.ptr = getattr(s, 'new_' + kind)(*args)
        test.addCleanup(getattr(s, 'delete_' + kind), self.ptr)


def made(test, kind, *args):
    return Resource(test, kind, render, *args).ptr


class ArgumentTest(unittest.TestCase):
    def test_errors_name_the_entry_argument_and_type(self):
        rt, st, vr = made(self, 'CRenderTexture'), made(self, 'CStereoRenderTexture'), made(self, 'CVRTexture', None)
        ft, ex, at = made(self, 'CFileTexture'), made(self, 'CFileTextureEx'), made(self, 'CAnimatedTexture', 2, 1.0, None)
        font = made(self, 'CFontTexture')
        record = Resource(self, 'CRenderTextureData').ptr
        cases = [
            (NotImplementedError, overload_text('CRenderTexture_Create', 'Create(uint,uint,TexFormat,bool,bool)',
                                                'Create(uint,uint,TexFormat,bool)', 'Create(uint,uint,TexFormat)',
                                                'Create(uint,uint)'), lambda: s.CRenderTexture_Create(rt)),
            (NotImplementedError, overload_text('new_CRenderTexture', 'CRenderTexture(CRender *)'),
             lambda: s.new_CRenderTexture()),
            (NotImplementedError, overload_text('new_CVRTexture', 'CVRTexture(CRender *,vesk::IVRPresenter *)'),
             lambda: s.new_CVRTexture(render)),
            (NotImplementedError, overload_text('CRenderTexture_GetData', 'GetData()', 'GetData(IImageBuffer *)'),
             lambda: s.CRenderTexture_GetData(rt, None, None)),
            (NotImplementedError, overload_text('CStereoRenderTexture_Create', 'Create(uint,uint,TexFormat)',
                                                'Create(uint,uint)'), lambda: s.CStereoRenderTexture_Create(st, 1)),
            (NotImplementedError, overload_text('CFileTexture_Create',
                                                'Create(WCHAR const *,uint,uint,PyObject *,bool,bool)',
                                                'Create(WCHAR const *,uint,uint,PyObject *,bool)'),
             lambda: s.CFileTexture_Create(ft, 'a.png', 1, 1, None)),
            (NotImplementedError, overload_text('CFileTextureEx_Reload', 'Reload(bool)', 'Reload()'),
             lambda: s.CFileTextureEx_Reload(ex, True, True)),
            (NotImplementedError, overload_text('new_CAnimatedTexture',
                                                'CAnimatedTexture(CRender *,int,double,LPIInterpolator,bool)',
                                                'CAnimatedTexture(CRender *,int,double,LPIInterpolator)'),
             lambda: s.new_CAnimatedTexture(render, 2)),
            (TypeError, "in method 'CRenderTexture_Create', argument 2 of type 'uint'",
             lambda: s.CRenderTexture_Create(rt, 1.5, 2)),
            (TypeError, "in method 'CRenderTexture_Create', argument 1 of type 'CRenderTexture *'",
             lambda: s.CRenderTexture_Create(st, 2, 2)),
            (TypeError, "in method 'CRenderTexture_SetOutput', argument 1 of type 'CRenderTexture *'",
             lambda: s.CRenderTexture_SetOutput(st, None)),
            (TypeError, "in method 'CRenderTexture_SetOutput', argument 2 of type 'IRenderTextureOutput *'",
             lambda: s.CRenderTexture_SetOutput(rt, rt)),
            # None where the operation needs an object is refused before the call.
            (TypeError, "in method 'new_CShareTexture', argument 1 of type 'CRender *'",
             lambda: s.new_CShareTexture(None)),
            (TypeError, "in method 'CRenderTexture_SetDumpPath', argument 2 of type 'wchar_t *'",
             lambda: s.CRenderTexture_SetDumpPath(rt, None)),
            (TypeError, "in method 'CRenderTexture_GetData', argument 2 of type 'IImageBuffer *'",
             lambda: s.CRenderTexture_GetData(rt, None)),
            (TypeError, "in method 'CFileTexture_Create', argument 2 of type 'WCHAR const *'",
             lambda: s.CFileTexture_Create(ft, None, 1, 1, None, False)),
            (TypeError, "in method 'CFileTexture_CreateFromFileStream', argument 2 of type 'char *'",
             lambda: s.CFileTexture_CreateFromFileStream(ft, None, 1, 1, None, False)),
            (TypeError, "in method 'CAnimatedTexture_Create', argument 3 of type 'WCHAR const *'",
             lambda: s.CAnimatedTexture_Create(at, 0, None, 1, 1)),
            (TypeError, "in method 'CFontTexture_Create', argument 7 of type 'WCHAR const *'",
             lambda: s.CFontTexture_Create(font, FACE, 20.0, 0.0, 0.0, 0.0, 5, 0, False, 0)),
            (TypeError, "in method 'CFontTexture_CreateML', argument 2 of type 'WCHAR const *'",
             lambda: s.CFontTexture_CreateML(font, None, 20.0, 100.0, 100.0, 0, 0.0, 0.0, 'a', 0, False, 0)),
            # Binary data takes bytes-like objects only; the length counts as
            # an argument of its own.
            (TypeError, "in method 'CFileTexture_CreateFromFileStream', argument 2 of type 'char *'",
             lambda: s.CFileTexture_CreateFromFileStream(ft, 'text', 1, 1, None, False)),
            (OverflowError, "in method 'CFileTexture_CreateFromFileStream', argument 5 of type 'uint'",
             lambda: s.CFileTexture_CreateFromFileStream(ft, b'', 1, -1, None, False)),
            (TypeError, "in method 'CAnimatedTexture_CreateFromFileStream', argument 3 of type 'char *'",
             lambda: s.CAnimatedTexture_CreateFromFileStream(at, 0, 'text', 1, 1)),
            (TypeError, "in method 'CAnimatedTexture_CreateFromFileStream', argument 6 of type 'int'",
             lambda: s.CAnimatedTexture_CreateFromFileStream(at, 0, b'', 1, 1.5)),
            (OverflowError, "in method 'CFileTexture_Create', argument 3 of type 'uint'",
             lambda: s.CFileTexture_Create(ft, 'a.png', -1, 1, None, False)),
            (OverflowError, "in method 'CFontTexture_Create', argument 8 of type 'DWORD'",
             lambda: s.CFontTexture_Create(font, FACE, 20.0, 0.0, 0.0, 0.0, 'a', -1, False, 0)),
            (TypeError, "in method 'new_CAnimatedTexture', argument 2 of type 'int'",
             lambda: s.new_CAnimatedTexture(render, 1.5, 1.0, None)),
            (ValueError, "in method 'new_CAnimatedTexture', argument 2 of type 'int'",
             lambda: s.new_CAnimatedTexture(render, -1, 1.0, None)),
            (TypeError, "in method 'new_CAnimatedTexture', argument 4 of type 'LPIInterpolator'",
             lambda: s.new_CAnimatedTexture(render, 1, 1.0, rt)),
            (TypeError, "in method 'CFileTexture_IsLoaded', argument 1 of type 'CFileTexture *'",
             lambda: s.CFileTexture_IsLoaded(at)),
            (TypeError, "in method 'CVRTexture_NotifyEvent', argument 3 of type 'long'",
             lambda: s.CVRTexture_NotifyEvent(vr, b'tick', 1.5, 0)),
            (ValueError, "invalid null reference in method 'CVRTexture_getLeftFovTangentValues', "
                         "argument 2 of type 'float (&)[4]'", lambda: s.CVRTexture_getLeftFovTangentValues(vr, None)),
            (ValueError, "invalid null reference in method 'CVRTexture_getRightFovTangentValues', "
                         "argument 2 of type 'float (&)[4]'", lambda: s.CVRTexture_getRightFovTangentValues(vr, None)),
            (TypeError, "in method 'CRenderTextureData_width_set', argument 2 of type 'long'",
             lambda: s.CRenderTextureData_width_set(record, 2 ** 63)),
            (TypeError, "in method 'CRenderTextureData_buffer_set', argument 2 of type 'byte *'",
             lambda: s.CRenderTextureData_buffer_set(record, rt)),
        ]
        for exception, text, call in cases:
            with self.subTest(text=text):
                with self.assertRaises(exception) as caught:
                    call()
                self.assertEqual(text, str(caught.exception))

    def test_forms_chosen_by_count(self):
        rt, st = made(self, 'CRenderTexture'), made(self, 'CStereoRenderTexture')
        self.assertEqual([True, False, True, True, True],
                         [s.CRenderTexture_Create(rt, 640, 480), s.CRenderTexture_Create(rt, 0, 480),
                          s.CRenderTexture_Create(rt, 4, 4, s.TEX_FMT_RGBA),
                          s.CRenderTexture_Create(rt, 4, 4, s.TEX_FMT_ARGB, True),
                          s.CRenderTexture_Create(rt, 4, 4, s.TEX_FMT_ARGB, False, False)])
        self.assertEqual([True, False, True], [s.CStereoRenderTexture_Create(st, 4, 4),
                                               s.CStereoRenderTexture_Create(st, 4, 0),
                                               s.CStereoRenderTexture_Create(st, 4, 4, s.TEX_FMT_ARGB)])
        self.assertIsNone(s.CRenderTexture_SetOutput(rt, None))
        ex = made(self, 'CFileTextureEx')
        # A reload of nothing: None whatever the outcome, with and without the flag.
        self.assertEqual([None, None], [s.CFileTextureEx_Reload(ex), s.CFileTextureEx_Reload(ex, False)])
        # The file texture entries take the reloadable one.
        self.assertTrue(s.CFileTexture_CreateFromFileStream(ex, png(2, 2, PATTERN), 64, 64, None, False))
        self.assertEqual([True, None, None], [s.CFileTexture_IsLoaded(ex), s.CFileTexture_SetQualityLevel(ex, 1),
                                              s.CFileTexture_Cancel(ex)])
        self.assertIsNone(s.CFileTextureEx_Reload(ex))
        at = made(self, 'CAnimatedTexture', 2, 1.0, None, False)
        self.assertEqual([None, None], [s.CAnimatedTexture_Reset(at), s.CAnimatedTexture_SetQualityLevel(at, 2)])

    def test_read_back_without_a_render_thread_hands_out_nothing(self):
        # A renderer never created has no thread to read with: no zeros
        # passed off as pixels, no address made of the refusal.
        idle = s.new_CRender()
        self.addCleanup(s.delete_CRender, idle)
        rt = Resource(self, 'CRenderTexture', idle).ptr
        self.assertTrue(s.CRenderTexture_Create(rt, 2, 2))
        image = w.NewImageBuffer(2, 2, 4)
        self.addCleanup(w.ReleaseImageBuffer, image)
        self.assertEqual([None, False, None, None],
                         [s.CRenderTexture_GetData(rt), s.CRenderTexture_GetData(rt, image),
                          s.CRender_GetRenderTextureData(idle, rt), s.CRender_GetRenderTextureData(idle, rt, False)])


class RecordTest(unittest.TestCase):
    def test_fields_and_buffer_ownership(self):
        record = s.new_CRenderTextureData()
        self.assertEqual([None, 0, 0, 0], [s.CRenderTextureData_buffer_get(record),
                                           s.CRenderTextureData_width_get(record),
                                           s.CRenderTextureData_height_get(record),
                                           s.CRenderTextureData_stride_get(record)])
        for name, value in (('width', 2), ('height', -3), ('stride', 2 ** 63 - 1)):
            getattr(s, 'CRenderTextureData_%s_set' % name)(record, value)
            self.assertEqual(value, getattr(s, 'CRenderTextureData_%s_get' % name)(record))
        kept = made(self, 'CRenderTexture')
        self.assertTrue(s.CRenderTexture_Create(kept, 2, 2, s.TEX_FMT_ARGB, True))
        # A flipped copy is owned by its pointer object; the record takes
        # that ownership away and never frees the buffer itself.
        copy = s.CRender_GetRenderTextureData(render, kept)
        self.assertTrue(copy.own())
        s.CRenderTextureData_buffer_set(record, copy)
        self.assertFalse(copy.own())
        seen = s.CRenderTextureData_buffer_get(record)
        self.assertEqual((int(copy), False), (int(seen), seen.own()))
        self.assertIsNone(s.CRenderTextureData_buffer_set(None, copy))
        s.delete_CRenderTextureData(record)
        copy.acquire()  # the copy is freed once, by its own pointer object
        self.assertIsNone(s.delete_CRenderTextureData(None))


class ReferenceTest(unittest.TestCase):
    def test_share_holds_one_reference_to_its_source(self):
        source = made(self, 'CRenderTexture')
        other = made(self, 'CFileTextureEx')
        share = s.new_CShareTexture(render)
        self.assertFalse(s.CShareTexture_Create(share, None))
        self.assertEqual([True, True], [s.CShareTexture_Create(share, source), s.CShareTexture_Create(share, source)])
        self.assertEqual(2, w.RefCountOf(source))
        # Any texture through the casts; the previous source is let go.
        self.assertTrue(s.CShareTexture_Create(share, other))
        self.assertEqual((1, 2), (w.RefCountOf(source), w.RefCountOf(other)))
        self.assertFalse(s.CShareTexture_Apply(share, 0))
        s.delete_CShareTexture(share)
        self.assertEqual(1, w.RefCountOf(other))

    def test_shadow_instances_release_their_reference(self):
        class Share:
            __swig_destroy__ = s.delete_CShareTexture

            def __init__(self):
                s.CShareTexture_swiginit(self, s.new_CShareTexture(render))

        s.CShareTexture_swigregister(Share)
        source = made(self, 'CFontTexture')
        share = Share()
        self.assertTrue(s.CShareTexture_Create(share, source))
        self.assertEqual(2, w.RefCountOf(source))
        del share
        self.assertEqual(1, w.RefCountOf(source))

    def test_eyes_belong_to_the_stereo_texture(self):
        stereo = made(self, 'CStereoRenderTexture')
        vr = made(self, 'CVRTexture', None)
        left, right = s.CStereoRenderTexture_getLeftEyeTexture(stereo), s.CStereoRenderTexture_getRightEyeTexture(stereo)
        self.assertEqual((False, False, 1), (left.own(), right.own(), w.RefCountOf(left)))
        self.assertNotEqual(int(left), int(right))
        del left
        self.assertEqual(1, w.RefCountOf(s.CStereoRenderTexture_getLeftEyeTexture(stereo)))
        self.assertTrue(s.CRenderTexture_Create(right, 4, 4))
        # A VR texture is a stereo texture, not a render target.
        self.assertIsNotNone(s.CStereoRenderTexture_getLeftEyeTexture(vr))
        self.assertIsNone(s.CStereoRenderTexture_setInterpupillaryDistance(vr, 5.5))

    def test_vr_texture_without_presenter(self):
        vr = made(self, 'CVRTexture', None)
        self.assertEqual(['', (0, 0), (10.0, 10000.0), 0, 0.0, 0.0, None, None],
                         [s.CVRTexture_getId(vr), s.CVRTexture_getViewSize(vr), s.CVRTexture_getViewDepth(vr),
                          s.CVRTexture_getFramerate(vr), s.CVRTexture_getFocalLength(vr), s.CVRTexture_getFov(vr),
                          s.CVRTexture_NotifyEvent(vr, b'tick', 1, 2), s.CVRTexture_reset(vr)])
        self.assertAlmostEqual(6.2, s.CVRTexture_getInterpupillaryDistance(vr), places=6)


# Every class of these entries as a registered shadow class, made and
# dropped a thousand times; then the live resources, once a frame has let
# the stereo textures' eyes go. In a process of its own: a registered class
# stays registered.
LIFETIME_SCRIPT = textwrap.dedent('''
    import json, time
    import _scenegl as s, _scenegl_window as w

    window = w.new_ProbeWindow(None, 64, 48)
    render = s.new_CRender()
    assert s.CRender_Create(render, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None)

    def live():
        counts = {}
        for backend in s.CRender_SpyTexture(render, 'refcount') or []:
            for e in backend['resources']:
                counts[e['classname']] = counts.get(e['classname'], 0) + 1
        return counts

    def settle():
        # Dead resources go on the render thread, after a frame.
        deadline = time.monotonic() + 60
        while True:
            s.CRender_BeginRender(render)
            s.CRender_EndRender(render)
            s.CRender_Refresh(render)
            counts = live()
            if counts == before or time.monotonic() > deadline:
                return counts
            time.sleep(0.02)

    args = {'CRenderTextureData': (), 'CVRTexture': (render, None), 'CAnimatedTexture': (render, 2, 1.0, None)}
    classes = {}
    for name in ('CRenderTextureData', 'CRenderTexture', 'CStereoRenderTexture', 'CVRTexture', 'CShareTexture',
                 'CFileTexture', 'CFileTextureEx', 'CFontTexture', 'CAnimatedTexture'):
        cls = type(name, (), {'__swig_destroy__': getattr(s, 'delete_' + name)})
        init, new = getattr(s, name + '_swiginit'), getattr(s, 'new_' + name)
        cls.__init__ = (lambda init, new: lambda self, *a: init(self, new(*a)))(init, new)
        getattr(s, name + '_swigregister')(cls)
        classes[name] = cls
    before = live()
    for _ in range(1000):
        for name, cls in classes.items():
            cls(*args.get(name, (render,)))
    print(json.dumps([before, settle()]))
    s.delete_CRender(render)
    w.delete_ProbeWindow(window)
''')


class LifetimeTest(unittest.TestCase):
    def test_shadow_instances_made_and_dropped_a_thousand_times(self):
        out = subprocess.run([sys.executable, '-c', LIFETIME_SCRIPT], capture_output=True, text=True, timeout=300)
        self.assertEqual(0, out.returncode, out.stderr)
        before, after = json.loads(out.stdout)
        self.assertEqual(before, after)


class PixelTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.dir)

    def file_with(self, name, width, height, rgba):
        path = os.path.join(self.dir, name)
        with open(path, 'wb') as f:
            f.write(png(width, height, rgba))
        return path

    def test_pattern_drawn_into_a_target_reads_back_and_dumps(self):
        texture = made(self, 'CFileTexture')
        encoded = png(2, 2, PATTERN)
        self.assertIn(0, encoded)  # the bytes pass whole, zeros included
        self.assertTrue(s.CFileTexture_CreateFromFileStream(texture, bytearray(encoded), 4096, 4096, None, False))
        self.assertTrue(s.CFileTexture_IsLoaded(texture))
        target = made(self, 'CRenderTexture')
        self.assertTrue(s.CRenderTexture_Create(target, 2, 2))
        dump = os.path.join(self.dir, 'dump.png')
        s.CRenderTexture_SetDumpPath(target, dump)
        draw_into(target, 2, 2, texture)
        # The read-back's bytes are R, G, B, A, top row first: the pattern's.
        self.assertEqual((PATTERN, 2, 2, 8), read_when(target, PATTERN))
        image = w.NewImageBuffer(2, 2, 4)
        self.addCleanup(w.ReleaseImageBuffer, image)
        self.assertTrue(s.CRenderTexture_GetData(target, image))
        self.assertEqual(PATTERN, w.ImageBufferPixels(image))
        for size in ((3, 2, 4), (2, 2, 1)):
            other = w.NewImageBuffer(*size)
            self.addCleanup(w.ReleaseImageBuffer, other)
            self.assertFalse(s.CRenderTexture_GetData(target, other), size)
        # The frame that drew the target saved it.
        check = subprocess.run(['pngcheck', dump], capture_output=True, text=True, timeout=60, env=server_env())
        self.assertEqual(0, check.returncode, check.stdout + check.stderr)
        self.assertEqual(PATTERN, pillow_rgba(dump))
        # An empty path turns the dump off.
        later = os.path.join(self.dir, 'later.png')
        s.CRenderTexture_SetDumpPath(target, later)
        s.CRenderTexture_SetDumpPath(target, '')
        grey = bytes([10, 20, 30, 255]) * 4
        draw_into(target, 2, 2, clear=(255, 10, 20, 30))
        self.assertEqual(grey, read_when(target, grey)[0])
        self.assertFalse(os.path.exists(later))

    def test_loader_thread_file_draws_as_pillow_decodes(self):
        pixels = bytes((x * 60, y * 60, (x + y) * 30, 255) [c] for y in range(4) for x in range(4) for c in range(4))
        path = self.file_with('four.png', 4, 4, pixels)
        texture = made(self, 'CFileTexture')
        started = time.monotonic()
        self.assertTrue(s.CFileTexture_Create(texture, path, 4096, 4096, None, True))
        while not s.CFileTexture_IsLoaded(texture) and time.monotonic() - started < 2:
            time.sleep(0.01)
        self.assertTrue(s.CFileTexture_IsLoaded(texture), 'not loaded within 2 s')
        expected = pillow_rgba(path)
        self.assertEqual(pixels, expected)
        target = made(self, 'CRenderTexture')
        self.assertTrue(s.CRenderTexture_Create(target, 4, 4))
        draw_into(target, 4, 4, texture)
        self.assertEqual(expected, read_when(target, expected)[0])
        # A file that cannot be read is a failed result, not an exception.
        missing = made(self, 'CFileTexture')
        self.assertFalse(s.CFileTexture_Create(missing, os.path.join(self.dir, 'none.png'), 64, 64, None, False))
        self.assertFalse(s.CFileTexture_CreateFromFileStream(missing, b'\0' * 1000, 64, 64, None, False))

    def test_animated_frames_load_by_index(self):
        path = self.file_with('frame.png', 2, 2, PATTERN)
        animated = made(self, 'CAnimatedTexture', 2, 1.0, None)
        self.assertEqual([True, True, False, False],
                         [s.CAnimatedTexture_Create(animated, 0, path, 64, 64),
                          s.CAnimatedTexture_CreateFromFileStream(animated, 1, png(2, 2, PATTERN), 64, 64),
                          s.CAnimatedTexture_Create(animated, 2, path, 64, 64),
                          s.CAnimatedTexture_CreateFromFileStream(animated, 2, png(2, 2, PATTERN), 64, 64)])
        none = made(self, 'CAnimatedTexture', 0, 1.0, None)
        self.assertFalse(s.CAnimatedTexture_Create(none, 0, path, 64, 64))

    def test_text_sizes_match_the_font_module(self):
        text = made(self, 'CFontTexture')
        made_line = s.CFontTexture_Create(text, FACE, 20.0, 0.0, 0.0, 0.0, 'Hello, targets', 0, True, 0)
        line = _font.GetFontImageSize(FACE, 20.0, 0.0, 0.0, 0.0, 'Hello, targets', _font.Default, _font.NoClearType)
        self.assertTrue(made_line[0])
        self.assertGreater(line[0], 0)
        self.assertEqual(line[:2], made_line[1:3])
        made_block = s.CFontTexture_CreateML(text, FACE, 20.0, 80.0, 200.0, 0, 0.0, 0.0, 'Hello, targets', 0,
                                             False, 0)
        block = _font.GetFontImageSizeML(FACE, 20.0, 80.0, 200.0, 0, 0.0, 0.0, 'Hello, targets', _font.Default,
                                         _font.NoClearType)
        self.assertTrue(made_block[0])
        self.assertEqual(block[:2], made_block[1:3])
        self.assertGreater(made_block[2], made_line[2])
        self.assertEqual((False, 0, 0), s.CFontTexture_Create(text, FACE, 20.0, 0.0, 0.0, 0.0, '', 0, True, 0)[:3])


if __name__ == '__main__':
    unittest.main()
