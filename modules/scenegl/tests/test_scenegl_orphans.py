"""Resources that outlive their renderer: once the renderer is deleted every
entry of a texture, mesh or effect it made gives its neutral
result with one log line, and the resource's own release frees what it
still owns (run under the address sanitizer by the sanitized build)."""
import os
import tempfile
import unittest

import _scenegl as s
import _scenegl_window as w

PNG_1x1 = bytes.fromhex('89504e470d0a1a0a0000000d4948445200000001000000010806000000'
                        '1f15c4890000000d4944415478da63f8cfc0f01f0005000201a5f4c8c600'
                        '00000049454e44ae426082')
QUAD = bytes(36 * 4)
INDICES = bytes([0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0])


class StderrLines:
    """The lines written to the process's stderr inside the block."""

    def __enter__(self):
        self.file = tempfile.TemporaryFile()
        self.saved = os.dup(2)
        os.dup2(self.file.fileno(), 2)
        return self

    def __exit__(self, *exc):
        os.dup2(self.saved, 2)
        os.close(self.saved)
        self.file.seek(0)
        self.lines = self.file.read().decode().splitlines()
        self.file.close()


def made(r):
    """One resource of every kind a renderer makes, most with content."""
    out = {}
    out['CBufferTexture'] = s.new_CBufferTexture(r)
    s.CBufferTexture_Create(out['CBufferTexture'], 8, 8)
    out['CDynamicTexture'] = s.new_CDynamicTexture(r)
    s.CDynamicTexture_Create(out['CDynamicTexture'], 8, 8)
    out['CAutoCellTexture'] = s.new_CAutoCellTexture(r)
    s.CAutoCellTexture_Create(out['CAutoCellTexture'], 8, 8, 'ARGB')
    out['CAutoPackTexture32'] = s.new_CAutoPackTexture32(r)
    out['CRenderTexture'] = s.new_CRenderTexture(r)
    s.CRenderTexture_Create(out['CRenderTexture'], 16, 16)
    out['CStereoRenderTexture'] = s.new_CStereoRenderTexture(r)
    s.CStereoRenderTexture_Create(out['CStereoRenderTexture'], 16, 16)
    out['CShareTexture'] = s.new_CShareTexture(r)
    out['CFileTexture'] = s.new_CFileTexture(r)
    out['CFileTextureEx'] = s.new_CFileTextureEx(r)
    out['CFontTexture'] = s.new_CFontTexture(r)
    s.CFontTexture_Create(out['CFontTexture'], 'DejaVu Sans', 12, 200, 0, 0, 'ab', 0, True, 0)
    out['CMovieTexture'] = s.new_CMovieTexture(r, None)
    out['CCallbackTexture'] = s.new_CCallbackTexture(r, None)
    out['CAnimatedTexture'] = s.new_CAnimatedTexture(r, 2, 1.0, None)
    # Kept out of the live lists, and its size asks the renderer's window.
    out['CVRTexture'] = s.new_CVRTexture(r, None)
    s.CTexture_EnableDpiaware(out['CVRTexture'], True)
    out['CBufferMesh'] = s.new_CBufferMesh(r)
    s.CBufferMesh_CreateFromBuffer(out['CBufferMesh'], QUAD, INDICES, 'POSITION_COLOR_UV')
    out['CQuadMesh'] = s.new_CQuadMesh(r)
    s.CQuadMesh_Create(out['CQuadMesh'], 1, 1, 'POSITION_COLOR_UV')
    out['CGridMesh'] = s.new_CGridMesh(r)
    out['CSphereMesh'] = s.new_CSphereMesh(r)
    out['CCubeMesh'] = s.new_CCubeMesh(r)
    out['CGridCubeMesh'] = s.new_CGridCubeMesh(r)
    out['CCurvedSurfaceMesh'] = s.new_CCurvedSurfaceMesh(r)
    out['CDistortionMesh'] = s.new_CDistortionMesh(r)
    out['CFileMesh'] = s.new_CFileMesh(r)
    for cls in ('CEffect', 'CLightEffect', 'CWireFrameEffect', 'CBlendEffect', 'CBlurEffect', 'CMedianEffect',
                'CStereoEffect', 'CColorConvertEffect'):
        out[cls] = getattr(s, 'new_' + cls)(r)
    s.CEffect_Create(out['CEffect'], 'void main() {}', -1)
    return out


# (class, entry, arguments after the object, neutral result)
CALLS = [
    ('CBufferTexture', 'CTexture_GetSize', (), None),
    ('CBufferTexture', 'CBufferTexture_Create', (4, 4), 0),
    ('CBufferTexture', 'CBufferTexture_CreateFromRaw', (bytes(64), 4, 4, 'ARGB', False, None, False), 0),
    ('CBufferTexture', 'CBufferTexture_CreateFromFileStream', (PNG_1x1, False), 0),
    ('CBufferTexture', 'CTexture_GetBPP', (), 0),
    ('CBufferTexture', 'CTexture_SetName', ('x',), None),
    ('CDynamicTexture', 'CDynamicTexture_Create', (4, 4), 0),
    ('CDynamicTexture', 'CDynamicTexture_Update', (bytes(64), 4, 4, 0, 0, 4, 4, 16), False),
    ('CAutoCellTexture', 'CAutoCellTexture_UpdateNow', (), False),
    ('CAutoCellTexture', 'CAutoCellTexture_Create', (8, 8, 'ARGB'), 0),
    ('CAutoPackTexture32', 'CAutoPackTexture32_UploadData', (bytes(64), 4, 4), 0),
    ('CRenderTexture', 'CRenderTexture_Create', (8, 8), False),
    ('CRenderTexture', 'CRenderTexture_GetData', (), None),
    ('CStereoRenderTexture', 'CStereoRenderTexture_Create', (8, 8), False),
    ('CStereoRenderTexture', 'CStereoRenderTexture_getLeftEyeTexture', (), None),
    ('CShareTexture', 'CShareTexture_Apply', (0,), False),
    ('CFileTexture', 'CFileTexture_CreateFromFileStream', (PNG_1x1, 0, 0, None, False), False),
    ('CFileTexture', 'CFileTexture_IsLoaded', (), False),
    ('CFileTextureEx', 'CFileTextureEx_Reload', (), None),
    ('CFontTexture', 'CFontTexture_Create', ('DejaVu Sans', 12, 200, 0, 0, 'ab', 0, True, 0), None),
    ('CFontTexture', 'CFontTexture_CreateML', ('DejaVu Sans', 12, 200, 100, 2, 0, 0, 'ab', 0, True, 0), None),
    ('CMovieTexture', 'CMovieTexture_GetWidth', (), 0),
    ('CMovieTexture', 'CMovieTexture_GetData', (), None),
    ('CMovieTexture', 'CMovieTexture_GetRatio', (), 0.0),
    ('CCallbackTexture', 'CCallbackTexture_Resize', (4, 4), None),
    ('CAnimatedTexture', 'CAnimatedTexture_Create', (2, 'x.png', 0, 0), False),
    ('CAnimatedTexture', 'CAnimatedTexture_Reset', (), None),
    ('CVRTexture', 'CTexture_GetSize', (), None),
    ('CVRTexture', 'CStereoRenderTexture_Create', (8, 8), False),
    ('CVRTexture', 'CVRTexture_getFramerate', (), 0),
    ('CBufferMesh', 'CBufferMesh_CreateFromBuffer', (QUAD, INDICES, 'POSITION_COLOR_UV'), 0),
    ('CBufferMesh', 'CBufferMesh_GetData', (), None),
    ('CQuadMesh', 'CQuadMesh_Create', (1, 1, 'POSITION_COLOR_UV'), 0),
    ('CGridMesh', 'CGridMesh_Create', (1, 1, 2, 2, 'POSITION_COLOR_UV', 0), 0),
    ('CSphereMesh', 'CSphereMesh_Create', (1, 4, 4, False, 'POSITION_COLOR_UV'), 0),
    ('CCubeMesh', 'CCubeMesh_Create', (1, 1, 1, 'POSITION_COLOR_UV'), 0),
    ('CGridCubeMesh', 'CGridCubeMesh_Create', (1, 2, 'POSITION_COLOR_UV'), 0),
    ('CCurvedSurfaceMesh', 'CCurvedSurfaceMesh_Create', (1, 1, 2, 2, 1, 1, 'POSITION_COLOR_UV', 0), 0),
    ('CDistortionMesh', 'CDistortionMesh_Create', (1, 1, 2, 2, 'POSITION_COLOR_UV', 0, 0, 0, 0), 0),
    ('CFileMesh', 'CFileMesh_Load', ('a', 'b'), False),
    ('CEffect', 'CEffect_Create', ('void main() {}', -1), False),
    ('CEffect', 'CEffect_GetPass', (), 0),
    ('CLightEffect', 'CLightEffect_SetVertexFormat', ('POSITION_COLOR_UV',), None),
    ('CWireFrameEffect', 'CEffect_Create', (), False),
    ('CBlendEffect', 'CBlendEffect_SetType', (1,), None),
    ('CBlurEffect', 'CBlurEffect_SetType', (1,), None),
    ('CMedianEffect', 'CMedianEffect_SetType', (1,), None),
    ('CStereoEffect', 'CStereoEffect_SetType', (1,), None),
    ('CColorConvertEffect', 'CColorConvertEffect_SetType', (1,), None),
]


class OrphanTest(unittest.TestCase):
    def test_calls_after_the_renderer_is_deleted(self):
        window = w.new_ProbeWindow(None, 64, 48)
        self.addCleanup(w.delete_ProbeWindow, window)
        r = s.new_CRender()
        self.assertTrue(s.CRender_Create(r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None),
                        w.ProbeWindow_Error(window))
        resources = made(r)
        # A frame that uses some of them, so the render thread held them.
        s.CRender_BeginRender(r)
        s.CRender_DrawTexture(r, resources['CBufferTexture'], 0, 0, 1, 1, 0, 0, 8, 8)
        s.CRender_EndRender(r)
        s.delete_CRender(r)
        for cls, entry, args, neutral in CALLS:
            with self.subTest(entry=entry, cls=cls):
                with StderrLines() as err:
                    result = getattr(s, entry)(resources[cls], *args)
                self.assertEqual(neutral, result)
                self.assertEqual(1, len(err.lines), err.lines)
                self.assertIn(entry, err.lines[0])
        for cls, resource in resources.items():
            with self.subTest(release=cls):
                getattr(s, 'delete_' + cls)(resource)

    def test_renderer_never_created(self):
        # Without a backend the resources keep only the renderer object.
        r = s.new_CRender()
        texture, mesh = s.new_CFontTexture(r), s.new_CBufferMesh(r)
        s.delete_CRender(r)
        with StderrLines() as err:
            self.assertIsNone(s.CFontTexture_Create(texture, 'DejaVu Sans', 12, 200, 0, 0, 'ab', 0, True, 0))
            self.assertEqual(0, s.CBufferMesh_CreateFromBuffer(mesh, QUAD, INDICES, 'POSITION_COLOR_UV'))
        self.assertEqual(2, len(err.lines), err.lines)
        s.delete_CFontTexture(texture)
        s.delete_CBufferMesh(mesh)

    def test_renderer_alive_logs_nothing(self):
        window = w.new_ProbeWindow(None, 64, 48)
        self.addCleanup(w.delete_ProbeWindow, window)
        r = s.new_CRender()
        self.addCleanup(s.delete_CRender, r)
        self.assertTrue(s.CRender_Create(r, w.ProbeWindow_Handle(window), None, s.GLX_RENDER, None))
        texture = s.new_CRenderTexture(r)
        with StderrLines() as err:
            self.assertTrue(s.CRenderTexture_Create(texture, 8, 8))
            size = s.CTexture_GetSize(texture)
        self.assertEqual([], err.lines)
        self.assertEqual((8, 8), size)
        s.delete_CRenderTexture(texture)


if __name__ == '__main__':
    unittest.main()
