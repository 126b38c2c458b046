"""The renderer module's texture entries whose pixels Python supplies or a
frame sink holds: the texture base, static, buffer, dynamic, callback,
movie, auto-cell and auto-pack textures, and the movie frame record. The
renderer runs on a headless window; image buffers and frame sinks come from
the test probe."""
import struct
import time
import unittest
import zlib

import _scenegl as s
import _scenegl_window as w


def overload_text(entry, *prototypes):
    return ("Wrong number of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n%s"
            % (entry, ''.join('    %s\n' % p for p in prototypes)))


def png(width, height, rgba):
    """A PNG of 8-bit RGBA rows, every pixel |rgba|."""
    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
    rows = b''.join(b'\0' + bytes(rgba) * width for _ in range(height))
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(rows)) + chunk(b'IEND', b''))


def wait_for(predicate, render, what):
    """Commits frames until |predicate| holds; bounded."""
    deadline = time.monotonic() + 60
    while not predicate():
        if time.monotonic() > deadline:
            raise AssertionError('no ' + what + ' within 60 s')
        s.CRender_Refresh(render)


class WithoutRendererTest(unittest.TestCase):
    def test_prototype_lists(self):
        u7 = ','.join(['uint'] * 7)
        rows = [
            ('new_CBufferTexture', ['CBufferTexture(CRender *)'], lambda: s.new_CBufferTexture()),
            ('CBufferTexture_Create', ['Create(uint,uint,TexFormat)', 'Create(uint,uint)'],
             lambda: s.CBufferTexture_Create(None)),
            ('CBufferTexture_CreateFromBitmap',
             ['CreateFromBitmap(CGImage *,bool,bool)', 'CreateFromBitmap(CGImage *,bool)'],
             lambda: s.CBufferTexture_CreateFromBitmap(None, None)),
            ('new_CDynamicTexture', ['CDynamicTexture(CRender *)', 'CDynamicTexture(CRender *,bool)'],
             lambda: s.new_CDynamicTexture(None, True, True)),
            ('CDynamicTexture_Create', ['Create(uint,uint,TexFormat,DWORD)', 'Create(uint,uint,TexFormat)',
                                        'Create(uint,uint)', 'Create(IImageBuffer *)'],
             lambda: s.CDynamicTexture_Create(None, 1, 2, 3, 4, 5)),
            ('CDynamicTexture_Update', ['Update(char *,int,%s,bool)' % u7, 'Update(char *,int,%s)' % u7,
                                        'Update(void *,int,%s,bool)' % u7, 'Update(void *,int,%s)' % u7],
             lambda: s.CDynamicTexture_Update(None, b'', 1, 2, 3, 4, 5, 6)),
            ('new_CCallbackTexture', ['CCallbackTexture(CRender *,ICallbackBuffer *)'],
             lambda: s.new_CCallbackTexture(None)),
            ('new_CMovieTexture', ['CMovieTexture(CRender *,vesk::IAllocator *,bool)',
                                   'CMovieTexture(CRender *,vesk::IAllocator *)'],
             lambda: s.new_CMovieTexture(None)),
            ('CMovieTexture_GetData', ['GetData()', 'GetData(IImageBuffer *)'],
             lambda: s.CMovieTexture_GetData(None, None, None)),
            ('new_CAutoCellTexture', ['CAutoCellTexture(CRender *)'], lambda: s.new_CAutoCellTexture(1, 2)),
            ('CAutoCellTexture_Create', ['Create(uint,uint,char const *,char const *,ByteOrder,DWORD)',
                                         'Create(uint,uint,char const *,char const *,ByteOrder)',
                                         'Create(uint,uint,char const *,char const *)',
                                         'Create(uint,uint,char const *)'],
             lambda: s.CAutoCellTexture_Create(None, 1, 2)),
            ('CAutoCellTexture_Update', ['Update(IImageBuffer *,bool,bool)', 'Update(IImageBuffer *,bool)',
                                         'Update(IImageBuffer *)', 'Update(IImageBuffer *,uint,uint,bool,bool)',
                                         'Update(IImageBuffer *,uint,uint,bool)', 'Update(IImageBuffer *,uint,uint)'],
             lambda: s.CAutoCellTexture_Update(None)),
            # Five arguments fit no form of UpdateEx.
            ('CAutoCellTexture_UpdateEx', ['UpdateEx(IImageBuffer *,bool,bool)', 'UpdateEx(IImageBuffer *,bool)',
                                           'UpdateEx(IImageBuffer *)',
                                           'UpdateEx(IImageBuffer *,uint,uint,uint,uint,bool,bool)',
                                           'UpdateEx(IImageBuffer *,uint,uint,uint,uint,bool)',
                                           'UpdateEx(IImageBuffer *,uint,uint,uint,uint)'],
             lambda: s.CAutoCellTexture_UpdateEx(None, None, 1, 2, 3)),
            ('new_CAutoPackTexture32', ['CAutoPackTexture32(CRender *)'], lambda: s.new_CAutoPackTexture32()),
            ('CAutoPackTexture32_UploadDataFromFile', ['UploadDataFromFile(WCHAR *,uint,uint)',
                                                       'UploadDataFromFile(WCHAR *,uint,uint,int)'],
             lambda: s.CAutoPackTexture32_UploadDataFromFile(None, 'x')),
        ]
        for entry, prototypes, call in rows:
            with self.subTest(entry=entry):
                with self.assertRaises(NotImplementedError) as caught:
                    call()
                self.assertEqual(overload_text(entry, *prototypes), str(caught.exception))

    def test_none_where_an_object_is_needed(self):
        # Refused before the call: the constructors' renderer.
        for name, args in (('CBufferTexture', ()), ('CDynamicTexture', ()), ('CDynamicTexture', (True,)),
                           ('CCallbackTexture', (None,)), ('CMovieTexture', (None,)), ('CAutoCellTexture', ()),
                           ('CAutoPackTexture32', ())):
            with self.subTest(name=name, args=args):
                with self.assertRaises(TypeError) as caught:
                    getattr(s, 'new_' + name)(None, *args)
                self.assertEqual("in method 'new_%s', argument 1 of type 'CRender *'" % name, str(caught.exception))

    def test_movie_frame_record(self):
        record = s.new_CMovieTextureData()
        self.assertTrue(record.own())
        self.assertEqual((None, 0, 0, 0), (s.CMovieTextureData_buffer_get(record),
                                           s.CMovieTextureData_width_get(record),
                                           s.CMovieTextureData_height_get(record),
                                           s.CMovieTextureData_stride_get(record)))
        s.CMovieTextureData_width_set(record, 1920)
        s.CMovieTextureData_height_set(record, -1)
        s.CMovieTextureData_stride_set(record, 2 ** 40)
        self.assertEqual((1920, -1, 2 ** 40), (s.CMovieTextureData_width_get(record),
                                               s.CMovieTextureData_height_get(record),
                                               s.CMovieTextureData_stride_get(record)))
        with self.assertRaises(TypeError) as caught:
            s.CMovieTextureData_width_set(record, 1.5)
        self.assertEqual("in method 'CMovieTextureData_width_set', argument 2 of type 'long'", str(caught.exception))
        # Setters ignore a None record; getters refuse it.
        self.assertIsNone(s.CMovieTextureData_width_set(None, 5))
        with self.assertRaises(TypeError):
            s.CMovieTextureData_width_get(None)
        with self.assertRaises(TypeError) as caught:
            s.CMovieTextureData_buffer_set(record, 5)
        self.assertEqual("in method 'CMovieTextureData_buffer_set', argument 2 of type 'byte *'",
                         str(caught.exception))
        s.CMovieTextureData_buffer_set(record, None)
        self.assertIsNone(s.CMovieTextureData_buffer_get(record))
        s.delete_CMovieTextureData(record)
        self.assertFalse(record.own())
        self.assertIsNone(s.delete_CMovieTextureData(None))


class TextureTest(unittest.TestCase):
    def setUp(self):
        self.window = w.new_ProbeWindow(None, 64, 48)
        self.addCleanup(w.delete_ProbeWindow, self.window)
        self.r = s.new_CRender()
        self.addCleanup(s.delete_CRender, self.r)
        self.assertTrue(s.CRender_Create(self.r, w.ProbeWindow_Handle(self.window), None, s.GLX_RENDER, None),
                        w.ProbeWindow_Error(self.window))

    def new(self, name, *args):
        texture = getattr(s, 'new_' + name)(self.r, *args)
        self.addCleanup(getattr(s, 'delete_' + name), texture)
        return texture

    def image_buffer(self, width, height, bpp):
        image = w.NewImageBuffer(width, height, bpp)
        self.addCleanup(w.ReleaseImageBuffer, image)
        return image

    def live(self, classname):
        """Reference counts of the renderer's live resources of a class."""
        report = s.CRender_SpyTexture(self.r, 'refcount') or []
        return [e['refcount'] for backend in report for e in backend['resources'] if e['classname'] == classname]

    def test_argument_errors_count_a_string_with_its_length_twice(self):
        b, d, p = self.new('CBufferTexture'), self.new('CDynamicTexture'), self.new('CAutoPackTexture32')
        rows = [
            (TypeError, "in method 'CBufferTexture_CreateFromRaw', argument 4 of type 'uint'",
             lambda: s.CBufferTexture_CreateFromRaw(b, b'', 'w', 1, 'ARGB', False, None, False)),
            (TypeError, "in method 'CDynamicTexture_Update', argument 4 of type 'uint'",
             lambda: s.CDynamicTexture_Update(d, b'', 'x', 0, 0, 0, 0, 1, 1)),
            (OverflowError, "in method 'CAutoPackTexture32_UploadData', argument 4 of type 'uint'",
             lambda: s.CAutoPackTexture32_UploadData(p, b'', -1, 1)),
            (OverflowError, "in method 'CAutoPackTexture32_UploadDataFromBitmapStream', argument 4 of type 'uint'",
             lambda: s.CAutoPackTexture32_UploadDataFromBitmapStream(p, b'', -1, 1)),
            (TypeError, "in method 'CTexture_SetFilter', argument 2 of type 'TexFilter'",
             lambda: s.CTexture_SetFilter(d, 'linear')),
            (TypeError, "in method 'CTexture_GetSize', argument 1 of type 'CTexture *'", lambda: s.CTexture_GetSize(5)),
        ]
        for exc, text, call in rows:
            with self.subTest(text=text):
                with self.assertRaises(exc) as caught:
                    call()
                self.assertEqual(text, str(caught.exception))

    def test_texture_base(self):
        t = self.new('CBufferTexture')
        self.assertEqual(1, s.CBufferTexture_Create(t, 6, 3))
        self.assertEqual(((6, 3), 4), (s.CTexture_GetSize(t), s.CTexture_GetBPP(t)))
        self.assertEqual('', s.CTexture_GetName(t))
        s.CTexture_SetName(t, 'ab\u00e9')
        self.assertEqual('ab\u00e9', s.CTexture_GetName(t))
        s.CTexture_SetName(t, None)       # a null name clears it
        self.assertEqual('', s.CTexture_GetName(t))
        for call in (lambda: s.CTexture_SetMargin(t, 4.0, 0, 0, 0), lambda: s.CTexture_SetHollow(t, True),
                     lambda: s.CTexture_SetFilter(t, s.TEX_FILTER_POINT), lambda: s.CTexture_SetScale(t, 0.5, 0),
                     lambda: s.CTexture_SetMarginMode(t, s.TEX_MARGIN_FIX),
                     lambda: s.CTexture_EnableDpiaware(t, False), lambda: s.CTexture_SetShareable(t, True)):
            self.assertIsNone(call())
        # Every texture class converts to the base; a movie texture answers
        # its own size through the virtual operation.
        sink = w.NewFrameSink(16, 8)
        self.addCleanup(w.ReleaseFrameSink, sink)
        for name, args in (('CDynamicTexture', ()), ('CCallbackTexture', (None,)), ('CAutoCellTexture', ()),
                           ('CAutoPackTexture32', ()), ('CMovieTexture', (sink,))):
            self.assertEqual(tuple, type(s.CTexture_GetSize(self.new(name, *args))))
        self.assertEqual((16, 8), s.CTexture_GetSize(self.new('CMovieTexture', sink, True)))

    def test_buffer_texture_creation(self):
        t = self.new('CBufferTexture')
        self.assertEqual((0, 0), (s.CBufferTexture_Create(t, 0, 4), s.CBufferTexture_Create(t, 4, 0)))
        self.assertEqual(1, s.CBufferTexture_Create(t, 2, 2, s.TEX_FMT_A8))
        self.assertEqual(1, s.CTexture_GetBPP(t))
        # The whole byte string counts, zeros included: 16 bytes make 2 x 2
        # pixels, 15 do not.
        self.assertEqual(1, s.CBufferTexture_CreateFromRaw(t, b'\0' * 16, 2, 2, 'ARGB', False, None, True))
        self.assertEqual(0, s.CBufferTexture_CreateFromRaw(t, b'\0' * 15, 2, 2, 'ARGB', False, None, True))
        self.assertEqual(1, s.CBufferTexture_CreateFromRaw(t, bytearray(4), 2, 2, 'A8', True, 'A8', False))
        for call in (lambda: s.CBufferTexture_CreateFromRaw(t, b'\0' * 16, 2, 2, None, False, None, True),
                     lambda: s.CBufferTexture_CreateFromRaw(t, None, 2, 2, 'ARGB', False, None, True),
                     lambda: s.CBufferTexture_CreateFromFileStream(t, None, True)):
            with self.assertRaises(TypeError):
                call()
        # No image: refused by the operation.
        self.assertEqual([0, 0, 0, 0], [s.CBufferTexture_CreateFromBitmap(t, None, True),
                                        s.CBufferTexture_CreateFromBitmap(t, None, True, False),
                                        s.CBufferTexture_CreateFromBitmapRegion(t, None, 0, 0, 1, 1, True),
                                        s.CBufferTexture_CreateFromImage(t, None, True)])
        self.assertEqual(1, s.CBufferTexture_CreateFromFileStream(t, png(5, 3, (255, 0, 0, 255)), True))
        self.assertEqual((5, 3), s.CTexture_GetSize(t))
        self.assertEqual(0, s.CBufferTexture_CreateFromFileStream(t, b'\x89PNG\0\0\0garbage', True))

    def test_dynamic_texture_update_forms(self):
        d = self.new('CDynamicTexture')
        self.assertEqual(1, s.CDynamicTexture_Create(d, 2, 2))
        self.assertEqual(((2, 2), 4), (s.CTexture_GetSize(d), s.CTexture_GetBPP(d)))
        pixels = b'\x01\0\x02\0' * 4
        target = w.NewRenderTarget(self.r, 2, 2, True)
        self.addCleanup(w.ReleaseTarget, target)
        address = s.CRender_GetRenderTextureData(self.r, target, False)     # 16 native bytes
        self.assertIsNotNone(address)
        rows = [
            # Nine arguments: the string form, flag true.
            (True, (pixels, 0, 0, 0, 0, 8, 2, 2)),
            # Ten: a string second is the string form with the flag.
            (True, (pixels, 0, 0, 0, 0, 8, 2, 2, False)),
            # Ten: an address, an int length and an unsigned tenth: the
            # address form, which copies from native memory.
            (True, (address, 16, 0, 0, 0, 0, 8, 2, 2)),
            # A null address with a length copies nothing.
            (False, (None, 16, 0, 0, 0, 0, 8, 2, 2)),
            # Eleven: the address form with the flag.
            (True, (address, 16, 0, 0, 0, 0, 8, 2, 2, True)),
            (False, (None, 16, 0, 0, 0, 0, 8, 2, 2, True)),
            # The rectangle leaves the texture, or the pitch is too small.
            (False, (pixels, 1, 0, 0, 0, 8, 2, 2)),
            (False, (pixels, 0, 0, 0, 0, 4, 2, 2)),
        ]
        for expected, args in rows:
            with self.subTest(args=args[:2]):
                self.assertIs(expected, s.CDynamicTexture_Update(d, *args))
        # An address with a negative tenth reaches the string form, which
        # refuses the address.
        with self.assertRaises(TypeError) as caught:
            s.CDynamicTexture_Update(d, address, 16, 0, 0, 0, 0, 8, 2, -2)
        self.assertEqual("in method 'CDynamicTexture_Update', argument 2 of type 'char *'", str(caught.exception))
        with self.assertRaises(TypeError):
            s.CDynamicTexture_Update(d, None, 0, 0, 0, 0, 8, 2, 2)
        self.assertIsNone(s.CDynamicTexture_SetAlphaPremultiplied(d, True))
        self.assertIsNone(s.CDynamicTexture_GetMemoryInfo(d, b'any\0thing'))

    def test_dynamic_texture_from_an_image_buffer(self):
        d = self.new('CDynamicTexture', True)
        self.assertEqual(1, s.CDynamicTexture_Create(d, self.image_buffer(8, 4, 1)))
        self.assertEqual(((8, 4), 1), (s.CTexture_GetSize(d), s.CTexture_GetBPP(d)))
        self.assertEqual(0, s.CDynamicTexture_Create(d, None))
        self.assertEqual(1, s.CDynamicTexture_Create(d, 3, 3, s.TEX_FMT_ARGB, s.TXHINT_DEFAULT))
        # Driven by an endless interpolator, which changes on its own.
        self.assertTrue(s.CDynamicTexture_Update(d, b'\0' * 36, 0, 0, 0, 0, 12, 3, 3))
        # Created as a buffer texture only: no pixel size to stage with.
        plain = self.new('CDynamicTexture')
        self.assertEqual(1, s.CBufferTexture_Create(plain, 3, 3))
        self.assertFalse(s.CDynamicTexture_Update(plain, b'\0' * 36, 0, 0, 0, 0, 12, 3, 3))
        with self.assertRaises(OverflowError):
            s.CDynamicTexture_Create(d, 3, 3, s.TEX_FMT_ARGB, -1)

    def test_callback_texture(self):
        c = self.new('CCallbackTexture', None)
        self.assertIsNone(s.CCallbackTexture_Resize(c, 8, 4))
        with self.assertRaises(TypeError) as caught:
            s.new_CCallbackTexture(self.r, self.r)
        self.assertEqual("in method 'new_CCallbackTexture', argument 2 of type 'ICallbackBuffer *'",
                         str(caught.exception))

    def test_movie_texture_without_a_sink(self):
        m = self.new('CMovieTexture', None)
        self.assertEqual([0] * 6 + [1.0, 1.0, False], [
            s.CMovieTexture_GetWidth(m), s.CMovieTexture_GetHeight(m), s.CMovieTexture_GetTextureWidth(m),
            s.CMovieTexture_GetTextureHeight(m), s.CMovieTexture_GetInputLayout(m), s.CMovieTexture_GetPTS(m),
            s.CMovieTexture_GetRatio(m), s.CMovieTexture_GetRatioEx(m), s.CMovieTexture_SetHint(m, 'x', 1)])
        for call in (lambda: s.CMovieTexture_SetMajor(m, True), lambda: s.CMovieTexture_SetImmediate(m, True),
                     lambda: s.CMovieTexture_SetInputLayout(m, 1), lambda: s.CMovieTexture_SetOutputLayout(m, 1)):
            self.assertIsNone(call())
        self.assertIsNone(s.CMovieTexture_GetData(m))
        self.assertFalse(s.CMovieTexture_GetData(m, self.image_buffer(1, 1, 4)))

    def test_movie_texture_reads_back_a_full_hd_picture(self):
        sink = w.NewFrameSink(1920, 1080)
        self.addCleanup(w.ReleaseFrameSink, sink)
        m = self.new('CMovieTexture', sink)
        self.assertEqual((1920, 1080, 1.0), (s.CMovieTexture_GetWidth(m), s.CMovieTexture_GetHeight(m),
                                             round(s.CMovieTexture_GetRatio(m) * 16 / 9, 3)))
        self.assertTrue(s.CMovieTexture_SetHint(m, 'Volume', 3))
        with self.assertRaises(TypeError):
            s.CMovieTexture_SetHint(m, None, 3)
        # The texture takes the picture's size when it is first drawn.
        s.CRender_BeginRender(self.r)
        s.CRender_DrawVideo(self.r, m, 0, 0, 16, 9)
        s.CRender_EndRender(self.r)
        wait_for(lambda: s.CMovieTexture_GetData(m) is not None, self.r, 'movie picture')
        data, width, height, stride = s.CMovieTexture_GetData(m)
        self.assertEqual((1920 * 4 * 1080, 1920, 1080, 1920 * 4), (len(data), width, height, stride))
        self.assertEqual({0x5A}, set(data))
        # The buffer form copies once into the buffer's locked pixels.
        image = self.image_buffer(1920, 1080, 4)
        self.assertTrue(w.FillImageBuffer(image, b''))          # fresh: it locks once
        self.assertTrue(s.CMovieTexture_GetData(m, image))
        self.assertEqual(data, w.ImageBufferPixels(image))
        self.assertFalse(s.CMovieTexture_GetData(m, image))      # no new content to lock
        small = self.image_buffer(1920, 1079, 4)
        w.FillImageBuffer(small, b'')
        self.assertFalse(s.CMovieTexture_GetData(m, small))
        with self.assertRaises(TypeError):
            s.CMovieTexture_GetData(m, None)

    def test_movie_frame_record_takes_a_byte_pointer(self):
        target = w.NewRenderTarget(self.r, 2, 2, True)
        self.addCleanup(w.ReleaseTarget, target)
        copy = s.CRender_GetRenderTextureData(self.r, target)          # an owned copy
        self.assertTrue(copy.own())
        record = s.new_CMovieTextureData()
        self.addCleanup(s.delete_CMovieTextureData, record)
        s.CMovieTextureData_buffer_set(record, copy)
        # The record holds the address now; the pointer object gave its
        # ownership up (taken back here, so the copy is freed with it).
        self.assertFalse(copy.own())
        copy.acquire()
        self.assertEqual(int(copy), int(s.CMovieTextureData_buffer_get(record)))
        self.assertFalse(s.CMovieTextureData_buffer_get(record).own())

    def test_auto_cell_texture(self):
        c = self.new('CAutoCellTexture')
        self.assertEqual(1, s.CAutoCellTexture_Create(c, 8, 4, 'ARGB'))
        with self.assertRaises(TypeError):
            s.CAutoCellTexture_Create(c, 8, 4, None)
        s.CAutoCellTexture_SetMaxCellSize(c, 4)
        before = len(self.live('21CCelledDynamicTexture'))
        self.assertEqual(1, s.CAutoCellTexture_Create(c, 8, 4, 'ARGB', None, s.BYTE_ORDER_MSB, 1))
        self.assertEqual(before + 1, len(self.live('21CCelledDynamicTexture')))     # two cells now, one before
        image = self.image_buffer(8, 4, 4)
        self.assertFalse(s.CAutoCellTexture_UpdateNow(c))          # no image yet
        rows = [
            # Two numbers that read as unsigned are an offset: True is 1.
            ((True, False), (1, 0)),
            ((2, 3), (2, 3)),
            # Others are the two flags: the image at the origin.
            ((-1, 0), (0, 0)),
            ((3, 2), (3, 2)),
            ((2 ** 32, 1), (0, 0)),
            # Every other count selects its one form.
            ((), (0, 0)),
            ((4, 1, True), (4, 1)),
            ((False,), (0, 0)),
            ((4, 1, True, False), (4, 1)),
        ]
        for args, offset in rows:
            with self.subTest(args=args):
                self.assertIsNone(s.CAutoCellTexture_Update(c, image, *args))
                self.assertEqual(offset, w.CellOffset(c))
        with self.assertRaises(TypeError) as caught:
            s.CAutoCellTexture_Update(c, image, 1.5, 0)
        self.assertEqual("in method 'CAutoCellTexture_Update', argument 3 of type 'bool'", str(caught.exception))
        with self.assertRaises(TypeError):
            s.CAutoCellTexture_Update(c, None)
        s.CAutoCellTexture_Update(c, image)
        self.assertTrue(s.CAutoCellTexture_UpdateNow(c))
        for args in ((), (True,), (True, False), (0, 0, 8, 4), (0, 0, 8, 4, True), (0, 0, 8, 4, True, True)):
            self.assertIsNone(s.CAutoCellTexture_UpdateEx(c, image, *args))
        with self.assertRaises(TypeError):
            s.CAutoCellTexture_UpdateEx(c, None, True)

    def test_auto_pack_texture(self):
        p = self.new('CAutoPackTexture32')
        self.assertEqual([0, 0, 1, 1], [
            s.CAutoPackTexture32_UploadData(p, b'\1' * (33 * 4), 33, 1),
            s.CAutoPackTexture32_UploadData(p, b'\1' * 4095, 32, 32),
            s.CAutoPackTexture32_UploadData(p, b'\1' * 4096, 32, 32),
            s.CAutoPackTexture32_UploadDataFromBitmapStream(p, png(40, 20, (0, 255, 0, 255)), 32, 32)])
        self.assertEqual([0, 0, 0], [
            s.CAutoPackTexture32_UploadDataFromBitmapStream(p, b'not an image', 32, 32),
            s.CAutoPackTexture32_UploadDataFromFile(p, '/nonexistent/picture.png', 32, 32),
            s.CAutoPackTexture32_UploadDataFromFile(p, '/nonexistent/picture.png', 32, 32, 2)])
        with self.assertRaises(TypeError):
            s.CAutoPackTexture32_UploadDataFromFile(p, None, 32, 32)
        with self.assertRaises(TypeError):
            s.CAutoPackTexture32_UploadData(p, None, 1, 1)

    def test_257_packed_textures_make_two_pages(self):
        page = 'N18CAutoPackTexture3211TextureDataE'
        self.assertEqual([], self.live(page))
        packed = [self.new('CAutoPackTexture32') for _ in range(257)]
        self.assertEqual(2, len(self.live(page)))
        self.assertEqual(1, s.CAutoPackTexture32_UploadData(packed[-1], b'\7' * 16, 2, 2))

    def test_a_deleted_texture_lives_while_a_recorded_frame_uses_it(self):
        t = s.new_CBufferTexture(self.r)
        self.assertEqual(1, s.CBufferTexture_CreateFromRaw(t, b'\xff' * 16, 2, 2, 'ARGB', False, None, False))
        s.CRender_BeginRender(self.r)
        s.CRender_DrawTexture(self.r, t, 0, 0, 2, 2, 0, 0, 1, 1)
        s.CRender_EndRender(self.r)
        self.assertEqual([2], self.live('14CBufferTexture'))
        self.assertIsNone(s.delete_CBufferTexture(t))
        self.assertFalse(t.own())
        self.assertEqual([1], self.live('14CBufferTexture'))      # the recorded frame's
        s.CRender_BeginRender(self.r)
        s.CRender_EndRender(self.r)
        self.assertEqual([], self.live('14CBufferTexture'))
        self.assertIsNone(s.delete_CBufferTexture(None))

    def test_shadow_instances_made_and_dropped_a_thousand_times(self):
        sink = w.NewFrameSink(4, 4)
        self.addCleanup(w.ReleaseFrameSink, sink)
        classes = {}
        for name in ('CBufferTexture', 'CDynamicTexture', 'CCallbackTexture', 'CMovieTexture', 'CAutoCellTexture',
                     'CAutoPackTexture32', 'CMovieTextureData'):
            cls = type(name, (), {'__swig_destroy__': getattr(s, 'delete_' + name)})
            s_init, s_new = getattr(s, name + '_swiginit'), getattr(s, 'new_' + name)
            cls.__init__ = (lambda init, new: lambda self, *args: init(self, new(*args)))(s_init, s_new)
            getattr(s, name + '_swigregister')(cls)
            classes[name] = cls
        args = {'CCallbackTexture': (self.r, None), 'CMovieTexture': (self.r, sink), 'CMovieTextureData': ()}
        for _ in range(1000):
            for name, cls in classes.items():
                cls(*args.get(name, (self.r,)))
        for name in ('14CBufferTexture', '15CDynamicTexture', '16CCallbackTexture', '13CMovieTexture',
                     '16CAutoCellTexture', '18CAutoPackTexture32'):
            self.assertEqual([], self.live(name), name)


if __name__ == '__main__':
    unittest.main()
