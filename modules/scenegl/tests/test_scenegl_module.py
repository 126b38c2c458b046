"""The renderer module as Python sees it without a display: constants,
the renderer object's entries and their argument errors."""
import os
import subprocess
import sys
import textwrap
import unittest

import _scenegl as s
import _scenegl_window as w

# The renderer object's entries in table order.
CRENDER_ENTRIES = (
    'new_CRender delete_CRender Is3D GetD3D GetD3DDevice GetDDraw GetPrimarySurface GetRenderer '
    'GetRenderName GetBufferSize GetDeviceWindow GetWnd GetMonitor Create InitDeviceObjects Close '
    'ToggleFullScreen NotifyMove NotifySizing RefreshTextures GetFreeMemory SetAnim GetRenderTime '
    'GetFrameCount Pause IsRunning FrameUpdate Restore PauseDevice SetHint FreeUnusedHWResources TraceVRAM '
    'TraceTexture SpyVRAM SpyTexture SpyRenderCommands TraceRenderCommands PrintRenderCommands '
    'ListRenderCommands GetHint GetMaxTextureSize SetIsMoving GetPaintNumber ResetFirstPaint Refresh '
    'PushMaximumFrameLatency PopMaximumFrameLatency GetProjMatrix GetViewMatrix GetRenderDevice GetFPS '
    'GetBackbufferScaleFactor BeginRender EndRender BeginDrawWait EndDrawWait CancelRender LockBackBuffer '
    'UnlockBackBuffer DirtyRect Probe Trace '
    'PushDirty PopDirty ReuseSight PushSight PopSight PushPixelUnit PopPixelUnit SetTexture SetTextureEx '
    'EnableTextureMarginScale EnableAntiAliasLine EndRenderToTexture BeginRenderToTextureEx '
    'EndRenderToTextureEx GetRenderTextureData BeginStereoRenderToTexture EndStereoRenderToTexture '
    'BeginVRRender EndVRRender PresentVRRender TransformView TransformWorld TransformWorldByMatrix '
    'EnableVRTransformPrediction PushEffect PopEffect '
    'SetEffectInt SetEffectFloat SetEffectVector SetEffectVec4 SetEffectVec3 SetEffectVec2 SetEffectMat4 '
    'SetEffectMat3 SetEffectMat2 SetEffectTechnique PushAlpha SetAlpha PopAlpha PushBound IdentityBound '
    'PopBound IdentityWorld PushMatrix PopMatrix Translate Translate3D Identity Rotate PostRotate3D Rotate3D '
    'RotateQuaternion RotateQuaternionAnim Scale Scale3D SetColor PushColor PopColor PushCullMode PopCullMode '
    'ColorMask EnableLight SetLight SetMeshTexture Clear ClearZ PushBlendFunc PopBlendFunc PushZTestFunc '
    'PopZTestFunc '
    'DrawLine DrawLine3D DrawLineEx DrawRect DrawString DrawRectEx DrawMesh DrawRectPie DrawQuad '
    'DrawQuadWithTexCoord DrawVideo DrawVideoEx DrawTexture DrawVideoWithOrientation DrawExtLayer '
    'BeginRenderToTexture DrawRenderToTexture Set3DViewport SetRenderView PushRenderView PopRenderView '
    'SetViewport PushViewport PopViewport PushProjMatrix PopProjMatrix SetProjMatrix PushViewMatrix PopViewMatrix SetViewMatrix '
    'TranslateView RotateView PostRotateView PushTransform PopTransform SetTextureMatrix Repeat EndRepeat Loop '
    'EndLoop BeginZSort EndZSort ZTest SupportClearType SupportTextureFormat SupportAntiAliasLine '
    'swigregister swiginit').split()


# Each base and the registered classes a parameter of it accepts.
SUBCLASSES = {
    'IHWResource': (
        'CTexture CStaticTexture CBufferTexture CDynamicTexture CFileTexture CFileTextureEx CFontTexture '
        'CCallbackTexture CMovieTexture CRenderTexture CStereoRenderTexture CVRTexture CShareTexture '
        'CAnimatedTexture CAutoCellTexture CAutoPackTexture32 CMesh CFileMesh CBufferMesh CQuadMesh CGridMesh '
        'CCurvedSurfaceMesh CDistortionMesh CSphereMesh CCubeMesh CGridCubeMesh CEffect CLightEffect '
        'CWireFrameEffect CBlendEffect CBlurEffect CMedianEffect CStereoEffect CColorConvertEffect CVRTransform '
        'CQuaternionTargetTransform CQuaternionVelocityTransform'),
    'CTexture': (
        'CStaticTexture CBufferTexture CDynamicTexture CFileTexture CFileTextureEx CFontTexture CCallbackTexture '
        'CMovieTexture CRenderTexture CStereoRenderTexture CVRTexture CShareTexture CAnimatedTexture '
        'CAutoCellTexture CAutoPackTexture32'),
    'CStaticTexture': (
        'CBufferTexture CDynamicTexture CFileTexture CFileTextureEx CFontTexture CCallbackTexture CRenderTexture '
        'CStereoRenderTexture CVRTexture CShareTexture CAutoCellTexture CAutoPackTexture32'),
    'CBufferTexture': 'CDynamicTexture CFileTexture CFileTextureEx CFontTexture CCallbackTexture',
    'CFileTexture': 'CFileTextureEx',
    'CStereoRenderTexture': 'CVRTexture',
    'IInterpolatorTexture': (
        'CDynamicTexture CFileTextureEx CMovieTexture CShareTexture CAnimatedTexture CAutoCellTexture '
        'CCallbackTexture'),
    'CMesh': 'CFileMesh CBufferMesh CQuadMesh CGridMesh CCurvedSurfaceMesh CDistortionMesh CSphereMesh CCubeMesh '
             'CGridCubeMesh',
    'CBufferMesh': 'CQuadMesh CGridMesh CCurvedSurfaceMesh CDistortionMesh CSphereMesh CCubeMesh CGridCubeMesh',
    'CGridMesh': 'CDistortionMesh',
    'CEffect': 'CLightEffect CWireFrameEffect CBlendEffect CBlurEffect CMedianEffect CStereoEffect '
               'CColorConvertEffect',
    'IInterpolatorTransform': 'CVRTransform CQuaternionTargetTransform CQuaternionVelocityTransform',
    'vesk::IAllocator': 'GLPresenter',
}

# The module's type table, read from the shared ring in a fresh interpreter
# that imports this module alone: [(record, display, [accepted records])].
TYPE_TABLE_SCRIPT = textwrap.dedent('''
    import ctypes, json, sys
    import _scenegl

    class Record(ctypes.Structure):
        _fields_ = [("name", ctypes.c_char_p), ("str", ctypes.c_char_p)]

    class Cast(ctypes.Structure):
        _fields_ = [("type", ctypes.POINTER(Record)), ("convert", ctypes.c_void_p), ("alias", ctypes.c_bool),
                    ("next", ctypes.c_void_p), ("prev", ctypes.c_void_p)]

    class Table(ctypes.Structure):
        _fields_ = [("next", ctypes.c_void_p), ("types", ctypes.POINTER(ctypes.POINTER(Record))),
                    ("casts", ctypes.POINTER(ctypes.POINTER(Cast))),
                    ("resolved", ctypes.c_void_p), ("size", ctypes.c_size_t)]

    get = ctypes.pythonapi.PyCapsule_GetPointer
    get.restype = ctypes.c_void_p
    get.argtypes = [ctypes.py_object, ctypes.c_char_p]
    head = get(sys.modules["swig_runtime_data3"].type_pointer, b"vxwrap.type_table")
    table = ctypes.cast(head, ctypes.POINTER(Table)).contents
    assert table.next == head, "one module, one table"
    out = []
    for i in range(table.size):
        accepted, j = [], 0
        while table.casts[i][j].type:
            accepted.append(table.casts[i][j].type.contents.name.decode())
            j += 1
        out.append((table.types[i].contents.name.decode(), table.types[i].contents.str.decode(), accepted))
    print(json.dumps(out))
''')


def mangled(name):
    return '_p_' + name.replace('::', '__')


def entry_names():
    return [name for name, value in vars(s).items() if callable(value)]


def overload_text(entry, *prototypes):
    return ("Wrong number of arguments for overloaded function '%s'.\n  Possible C/C++ prototypes are:\n%s"
            % (entry, ''.join('    %s\n' % p for p in prototypes)))


class ModuleTest(unittest.TestCase):
    def test_constants(self):
        constants = {k: v for k, v in vars(s).items() if isinstance(v, int)}
        self.assertEqual(77, len(constants))
        self.assertEqual(b'BGRA', s.TEX_FMT_BGRA.to_bytes(4, 'big'))
        self.assertEqual((0x52474200, 0x41380000), (s.TEX_FMT_RGB, s.TEX_FMT_A8))
        self.assertEqual((1, 8), (s.COMPARISON_NEVER, s.COMPARISON_ALWAYS))
        self.assertNotIn(0, [v for k, v in constants.items() if k.startswith('COMPARISON_')])
        self.assertEqual(4, s.GLX_RENDER)
        self.assertEqual(0x10000, s.TXHINT_SHARE)
        self.assertEqual((16, 32), (s.TEX_MARGIN_FIX, s.TEX_FILTER_POINT))
        for name in ('SxS2Mono SRGB2LRGB MEDIAN3X3 GAUSSIAN_HORIZONTAL MULTIPLYBLEND BLEND_ZERO '
                     'PRIMITIVE_TRIANGLE_STRIP POSITION_COLOR_UV BYTE_ORDER_LSB TEX_MARGIN_AUTO '
                     'TEX_FILTER_AUTO TXHINT_DEFAULT GDI_RENDER').split():
            self.assertEqual(0, constants[name], name)
        # Installed in table order: hints first, renderer types last.
        self.assertEqual(('TXHINT_DEFAULT', 'X_RENDER'), (list(constants)[0], list(constants)[-1]))

    def test_totals_and_type_table(self):
        self.assertEqual(535, len(entry_names()))
        out = subprocess.run([sys.executable, '-c', TYPE_TABLE_SCRIPT], capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, DISPLAY=''))
        self.assertEqual(0, out.returncode, out.stderr)
        import json
        table = {name: (display, accepted) for name, display, accepted in json.loads(out.stdout)}
        self.assertEqual(82, len(table))
        self.assertEqual(sorted(table), list(table), 'sorted by mangled name')
        self.assertEqual('std::pair<std::string,int > *|MeshTextureKey', table['_p_MeshTextureKey'][0])
        self.assertIn('LPIInterpolator', table['_p_IInterpolator'][0])
        for base, subclasses in SUBCLASSES.items():
            want = {mangled(c) for c in subclasses.split()}
            # A base accepts exactly its listed subclasses (and itself).
            accepted = table[mangled(base)][1]
            self.assertEqual(want, set(accepted) - {mangled(base)}, base)
            self.assertEqual(len(accepted), len(set(accepted)), base)
        for name, (_, accepted) in table.items():
            if name.replace('_p_', '').replace('__', '::') not in SUBCLASSES:
                self.assertLessEqual(set(accepted), {name}, name)

    def test_renderer_entries_in_table_order(self):
        names = entry_names()
        own = [n for n in names if n.startswith('CRender_') or n in ('new_CRender', 'delete_CRender')]
        self.assertEqual(180, len(own))
        self.assertEqual([n if n.startswith(('new_', 'delete_')) else 'CRender_' + n for n in CRENDER_ENTRIES],
                         own)
        self.assertEqual(['Initialize', 'Finalize', 'CheckCompatible'], names[:3])

    def test_second_import_joins_nothing_again(self):
        # A fresh interpreter: the module initialises once, a re-import after
        # its removal from sys.modules reuses that initialisation.
        script = textwrap.dedent('''
            import sys
            import _scenegl
            first = _scenegl.new_CRender
            del sys.modules['_scenegl']
            import _scenegl as again
            table = sys.modules['swig_runtime_data3']
            r = again.new_CRender()
            assert again.GLX_RENDER == 4 and again.CRender_Is3D(r) is False
            again.delete_CRender(r)
            print(len([k for k in vars(again) if callable(getattr(again, k))]), hasattr(table, 'type_pointer'))
        ''')
        out = subprocess.run([sys.executable, '-c', script], capture_output=True, text=True, timeout=60,
                             env=dict(os.environ, DISPLAY=''))
        self.assertEqual(0, out.returncode, out.stderr)
        self.assertEqual('%d True' % len(entry_names()), out.stdout.strip())


class ErrorTextTest(unittest.TestCase):
    def setUp(self):
        self.r = s.new_CRender()

    def tearDown(self):
        s.delete_CRender(self.r)

    def test_argument_errors(self):
        r = self.r
        rows = [
            (TypeError, "in method 'CRender_Create', argument 2 of type 'HWND'",
             lambda: s.CRender_Create(r, 5, None, s.GLX_RENDER, None)),
            (TypeError, "in method 'CRender_Create', argument 4 of type 'RENDERTYPE'",
             lambda: s.CRender_Create(r, None, None, 'GLX', None)),
            (TypeError, "in method 'CRender_SetAnim', argument 2 of type 'LPIInterpolator'",
             lambda: s.CRender_SetAnim(r, 1.5, 1)),
            (NotImplementedError, overload_text('CRender_Pause', 'Pause(bool,bool)', 'Pause(bool)', 'Pause()'),
             lambda: s.CRender_Pause(r, True, True, True)),
            (NotImplementedError, overload_text('CRender_ClearZ', 'ClearZ(float)', 'ClearZ()'),
             lambda: s.CRender_ClearZ(r, 1.0, 2.0)),
            (NotImplementedError, overload_text('CRender_SetViewMatrix', *[
                'SetViewMatrix(%s)' % ','.join(['PyObject *'] * n) for n in (13, 12, 11, 10, 9)]),
             lambda: s.CRender_SetViewMatrix(r, *range(8))),
            (NotImplementedError, overload_text('CRender_EndZSort', 'EndZSort(int)', 'EndZSort()'),
             lambda: s.CRender_EndZSort(r, 1, 2)),
            (ValueError, "invalid null reference in method 'CRender_LockBackBuffer', argument 2 of type 'void *&'",
             lambda: s.CRender_LockBackBuffer(r, None, None, None, None)),
            (TypeError, "in method 'CRender_EnableTextureMarginScale', argument 2 of type 'DWORD'",
             lambda: s.CRender_EnableTextureMarginScale(r, 'x')),
            (OverflowError, "in method 'CRender_EnableLight', argument 2 of type 'DWORD'",
             lambda: s.CRender_EnableLight(r, -1)),
            (TypeError, "in method 'CRender_ColorMask', argument 2 of type 'BOOL'",
             lambda: s.CRender_ColorMask(r, 'x', 1, 1, 1)),
            (TypeError, "in method 'CRender_RotateQuaternionAnim', argument 2 of type "
                        "'CQuaternionVelocityTransform *'", lambda: s.CRender_RotateQuaternionAnim(r, 5)),
            (TypeError, "in method 'CRender_DrawVideoEx', argument 3 of type 'float'",
             lambda: s.CRender_DrawVideoEx(r, None, 'x', 0, 0, 1, 1)),
            (TypeError, "in method 'CRender_Is3D', argument 1 of type 'CRender *'", lambda: s.CRender_Is3D(None)),
            (TypeError, "in method 'CRender_DrawString', argument 2 of type 'CFontTexture *'",
             lambda: s.CRender_DrawString(r, 'text', 1, 2, 3, 4)),
            (NotImplementedError, overload_text(
                'CRender_DrawString', 'DrawString(CFontTexture *,PyObject *,PyObject *,PyObject *,PyObject *)',
                'DrawString(PyObject *,PyObject *,PyObject *,PyObject *)'),
             lambda: s.CRender_DrawString(r, 1, 2, 3)),
            (NotImplementedError, overload_text(
                'CRender_BeginRenderToTexture',
                'BeginRenderToTexture(unsigned int,unsigned int,float,float,float,float)',
                *['BeginRenderToTexture(%s)' % ','.join(['PyObject *'] * n) for n in (6, 5, 4, 3, 2)]),
             lambda: s.CRender_BeginRenderToTexture(r, 512)),
            (NotImplementedError, overload_text('CRender_BeginRenderToTextureEx',
                                                'BeginRenderToTextureEx(CRenderTexture *,bool)',
                                                'BeginRenderToTextureEx(CRenderTexture *)'),
             lambda: s.CRender_BeginRenderToTextureEx(r)),
            (NotImplementedError, overload_text('CRender_GetRenderTextureData',
                                                'GetRenderTextureData(CRenderTexture *,bool)',
                                                'GetRenderTextureData(CRenderTexture *)'),
             lambda: s.CRender_GetRenderTextureData(r, None, True, True)),
            (TypeError, "in method 'CRender_BeginRenderToTextureEx', argument 2 of type 'CRenderTexture *'",
             lambda: s.CRender_BeginRenderToTextureEx(r, r)),
            (TypeError, "in method 'CRender_EndRenderToTextureEx', argument 2 of type 'CRenderTexture *'",
             lambda: s.CRender_EndRenderToTextureEx(r, 5)),
            (TypeError, "in method 'CRender_GetRenderTextureData', argument 2 of type 'CRenderTexture *'",
             lambda: s.CRender_GetRenderTextureData(r, 'pixels', False)),
            (TypeError, "in method 'CRender_BeginStereoRenderToTexture', argument 2 of type "
                        "'CStereoRenderTexture *'", lambda: s.CRender_BeginStereoRenderToTexture(r, 5)),
            (TypeError, "in method 'CRender_EndStereoRenderToTexture', argument 2 of type "
                        "'CStereoRenderTexture *'", lambda: s.CRender_EndStereoRenderToTexture(r, 5, 1, 2, 0, 0, 0)),
            (TypeError, "in method 'CRender_BeginVRRender', argument 2 of type 'CVRTexture *'",
             lambda: s.CRender_BeginVRRender(r, 5)),
            (TypeError, "in method 'CRender_EndVRRender', argument 2 of type 'CVRTexture *'",
             lambda: s.CRender_EndVRRender(r, r, 1, 2, 0, 0, 0)),
            (TypeError, "in method 'CRender_PresentVRRender', argument 2 of type 'CVRTexture *'",
             lambda: s.CRender_PresentVRRender(r, 'vr')),
            (TypeError, "in method 'CRender_EndRenderToTexture', argument 1 of type 'CRender *'",
             lambda: s.CRender_EndRenderToTexture(5)),
            (NotImplementedError, overload_text('CheckCompatible', 'CheckCompatible(HWND,RENDERTYPE,DWORD,bool)',
                                                'CheckCompatible(HWND,RENDERTYPE,DWORD)'),
             lambda: s.CheckCompatible()),
        ]
        for exc, text, call in rows:
            with self.subTest(text=text):
                with self.assertRaises(exc) as caught:
                    call()
                self.assertEqual(text, str(caught.exception))
        # A wrong count of a single-form entry fails in the unpacking.
        for call in (lambda: s.CRender_DrawLine(r, 1, 2, 3),
                     lambda: s.CRender_EndStereoRenderToTexture(r, None, 1, 2, 0, 0),
                     lambda: s.CRender_PresentVRRender(r)):
            with self.assertRaises(TypeError):
                call()

    def test_recorded_arguments(self):
        # A headless window gives the renderer a thread to commit to.
        window = w.new_ProbeWindow(None, 64, 48)
        self.addCleanup(w.delete_ProbeWindow, window)
        r = self.r
        self.assertTrue(s.CRender_Create(r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None),
                        w.ProbeWindow_Error(window))
        s.CRender_BeginRender(r)
        s.CRender_ColorMask(r, 1, 1, 1, 256)    # only the low eight bits survive
        s.CRender_ClearZ(r)
        s.CRender_EndZSort(r)
        s.CRender_DrawRenderToTexture(r, 1, 2, 3, 4)
        s.CRender_PushPixelUnit(r, 2, 3)
        s.CRender_DrawString(r, None, 1, 2, 3, 4)     # no text texture: nothing
        s.CRender_DrawString(r, 1, 2, 3, 4)
        s.CRender_PushEffect(r, None)
        s.CRender_PopEffect(r)
        s.CRender_DrawQuadWithTexCoord(r, *[(i, i, i, i, i) for i in range(4)])
        s.CRender_DrawQuadWithTexCoord(r, *[i for i in range(4) for _ in range(5)])
        # A corner that is not five numbers reads as zeros.
        s.CRender_DrawQuadWithTexCoord(r, (1, 2), (1,) * 5, (1,) * 5, (1,) * 5)
        s.CRender_EndRender(r)
        ops = [entry[1:] for entry in s.CRender_ListRenderCommands(r) if entry[1] != 'Jump']
        quad = ['DrawQuadWithTexCoord'] + [float(i) for i in range(4) for _ in range(5)]
        self.assertEqual([['ColorMask', 1, 1, 1, 0], ['ClearZ', 1.0], ['EndZSort', 0],
                          ['DrawRenderToTexture', 1.0, 2.0, 3.0, 4.0], ['PushPixelUnit', 2.0, 3.0, 1.0],
                          ['DrawString', 1.0, 2.0, 3.0, 4.0], quad, quad,
                          ['DrawQuadWithTexCoord'] + [0.0] * 5 + [1.0] * 15], ops)

    def test_render_to_texture_words_and_none_targets(self):
        window = w.new_ProbeWindow(None, 64, 48)
        self.addCleanup(w.delete_ProbeWindow, window)
        r = self.r
        self.assertTrue(s.CRender_Create(r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None),
                        w.ProbeWindow_Error(window))
        s.CRender_BeginRender(r)
        # None as the target calls nothing: no words, a neutral result.
        self.assertEqual([None] * 10, [
            s.CRender_BeginRenderToTextureEx(r, None), s.CRender_BeginRenderToTextureEx(r, None, False),
            s.CRender_EndRenderToTextureEx(r, None), s.CRender_GetRenderTextureData(r, None),
            s.CRender_GetRenderTextureData(r, None, False), s.CRender_BeginStereoRenderToTexture(r, None),
            s.CRender_EndStereoRenderToTexture(r, None, 1, 2, 0, 0, 0), s.CRender_BeginVRRender(r, None),
            s.CRender_EndVRRender(r, None, 1, 2, 0, 0, 0), s.CRender_PresentVRRender(r, None)])
        s.CRender_BeginRenderToTexture(r, 512, 256, 0, 0, 1, 1)     # typed form
        s.CRender_DrawRect(r, 1, 2, 3, 4)
        s.CRender_EndRenderToTexture(r)
        s.CRender_BeginRenderToTexture(r, 64, 32)                   # the four floats read 0
        s.CRender_EndRenderToTexture(r)
        s.CRender_BeginRenderToTexture(r, -1, 8, 0.5)               # values form
        s.CRender_EndRenderToTexture(r)
        s.CRender_EndRender(r)
        listing = s.CRender_ListRenderCommands(r)
        # Each scope: the scene's Jump, operation 17 with its six words, the
        # content, operation 18 and the closing Jump.
        self.assertEqual([
            [0, 'Jump', 0],
            [2, 'Jump', 0], [4, 'BeginRenderToTexture', 512, 256, 0.0, 0.0, 1.0, 1.0],
            [11, 'DrawRect', 1.0, 2.0, 3.0, 4.0], [16, 'EndRenderToTexture'], [17, 'Jump', 0],
            [19, 'Jump', 0], [21, 'BeginRenderToTexture', 64, 32, 0.0, 0.0, 0.0, 0.0],
            [28, 'EndRenderToTexture'], [29, 'Jump', 0],
            [31, 'Jump', 0], [33, 'BeginRenderToTexture', -1, 8, 0.5, 0.0, 0.0, 0.0],
            [40, 'EndRenderToTexture'], [41, 'Jump', 0]], listing)

    def test_render_targets(self):
        window = w.new_ProbeWindow(None, 64, 48)
        self.addCleanup(w.delete_ProbeWindow, window)
        r = self.r
        self.assertTrue(s.CRender_Create(r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None),
                        w.ProbeWindow_Error(window))
        kept = w.NewRenderTarget(r, 4, 2, True)
        stereo = w.NewStereoTarget(r)
        try:
            self.check_read_back(kept)
            self.check_stereo_scope(stereo)
        finally:
            # Empty frames take the recorded uses back; targets go before
            # their renderer.
            for _ in range(2):
                s.CRender_BeginRender(r)
                s.CRender_EndRender(r)
            w.ReleaseTarget(kept)
            w.ReleaseTarget(stereo)

    def check_read_back(self, kept):
        r = self.r
        # A flipped copy belongs to its pointer object, which frees it when
        # dropped (the sanitizer build's leak check sees every one of these);
        # without flip the target's own buffer is lent.
        for _ in range(50):
            copy = s.CRender_GetRenderTextureData(r, kept)
            self.assertTrue(copy.own())
        self.assertTrue(s.CRender_GetRenderTextureData(r, kept, True).own())
        lent = s.CRender_GetRenderTextureData(r, kept, False)
        self.assertFalse(lent.own())
        self.assertNotEqual(int(lent), int(copy))
        self.assertEqual(int(lent), int(s.CRender_GetRenderTextureData(r, kept, False)))

    def check_stereo_scope(self, stereo):
        r = self.r
        with self.assertRaises(TypeError) as caught:
            s.CRender_EndStereoRenderToTexture(r, stereo, 1, 2, 0, 0, 'x')
        self.assertEqual("in method 'CRender_EndStereoRenderToTexture', argument 7 of type 'long'",
                         str(caught.exception))
        # A texture, but not a movie texture.
        with self.assertRaises(TypeError) as caught:
            s.CRender_DrawVideo(r, stereo, 0, 0, 1, 1)
        self.assertEqual("in method 'CRender_DrawVideo', argument 2 of type 'CMovieTexture *'",
                         str(caught.exception))
        s.CRender_BeginRender(r)
        token = s.CRender_BeginStereoRenderToTexture(r, stereo)
        s.CRender_DrawRect(r, 1, 2, 3, 4)
        s.CRender_EndStereoRenderToTexture(r, stereo, *token)
        s.CRender_EndRender(r)
        # The token: the begin's word, the distance to its eye word, then no
        # animation, one resource use (the target) and no message before it.
        self.assertEqual((4, 2, 0, 1, 0), token)
        target = 'T'
        words = [[target if isinstance(v, tuple) and v[0].endswith('CStereoRenderTexture') else v
                  for v in entry] for entry in s.CRender_ListRenderCommands(r)]
        # The second eye is a copy of the first with its eye word set to 2.
        self.assertEqual([
            [0, 'Jump', 0], [2, 'Jump', 0],
            [4, 'BeginStereoRenderToTexture', target, 1], [7, 'DrawRect', 1.0, 2.0, 3.0, 4.0],
            [12, 'EndStereoRenderToTexture', target],
            [14, 'BeginStereoRenderToTexture', target, 2], [17, 'DrawRect', 1.0, 2.0, 3.0, 4.0],
            [22, 'EndStereoRenderToTexture', target], [24, 'Jump', 0]], words)

    def test_without_a_backend(self):
        r = self.r
        self.assertEqual((None, 0, 0, False, False), (
            s.CRender_GetRenderName(r), s.CRender_GetFreeMemory(r), s.CRender_GetDeviceWindow(r),
            s.CRender_Is3D(r), s.CRender_SupportAntiAliasLine(r)))
        self.assertEqual((2048, 2048), s.CRender_GetMaxTextureSize(r))
        self.assertIsNone(s.CRender_GetMonitor(r))
        self.assertFalse(s.CRender_Create(r, None, None, s.DX9_RENDER, None))
        self.assertFalse(s.CRender_Restore(r))
        # None as a text calls nothing.
        self.assertEqual((False, None, None, None, None), (
            s.CRender_SetHint(r, None), s.CRender_GetHint(r, None), s.CRender_Trace(r, None),
            s.CRender_SpyVRAM(r, None), s.CRender_SpyTexture(r, None)))
        self.assertTrue(s.CRender_SetHint(r, 'fps'))
        self.assertFalse(s.CRender_SetHint(r, 'no such hint'))
        self.assertEqual(1, s.CRender_GetHint(r, 'aNTI aLIAS'))
        self.assertEqual(s.CRender_GetProjMatrix(r, 1.0, 1.5, 0.1, 10.0),
                         s.CRender_GetProjMatrix(r, 1.0, 1.5, 0.1, 10.0, False))

    def test_with_the_window_module_only_its_windows(self):
        # A window the window module does not know is refused before the
        # renderer reads through its handle.
        script = textwrap.dedent('''
            import sys
            sys.path.insert(0, sys.argv[1])
            import _wndmac
            import _scenegl as s, _scenegl_window as w
            window = w.new_ProbeWindow(None, 64, 48)
            r = s.new_CRender()
            print(s.CRender_Create(r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None))
            s.delete_CRender(r)
            w.delete_ProbeWindow(window)
        ''')
        out = subprocess.run([sys.executable, '-c', script, os.environ['VX_WNDMAC_MODULE_DIR']],
                             capture_output=True, text=True, timeout=60, env=dict(os.environ, DISPLAY=''))
        self.assertEqual(0, out.returncode, out.stderr)
        self.assertEqual('False', out.stdout.strip())

    def test_delete_takes_ownership(self):
        r = s.new_CRender()
        self.assertTrue(r.own())
        s.delete_CRender(r)
        self.assertFalse(r.own())
        self.assertIsNone(s.delete_CRender(None))


if __name__ == '__main__':
    unittest.main()
