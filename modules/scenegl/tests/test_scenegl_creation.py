"""Creating and closing a renderer: options, configuration overrides,
refusals, buffer sizes, and the module's own functions."""
import os
import subprocess
import sys
import textwrap
import unittest

import _scenegl
import _scenegl_probe as p
from scenegl_testing import DX9_RENDER, GLX_RENDER, Renderer, created

DEFAULT_WORDS = 65536


class CreationTest(unittest.TestCase):
    def test_empty_options_reach_the_backend_as_defaults(self):
        r = created({})
        args = r.CreateArgsOf()
        self.assertEqual({'window': p.ProbeWindow(), 'fullBuffer': True, 'zBuffer': False, 'vsync': True,
                          'deviceClip': False, 'nearMonitor': False, 'multiSampleType': 0,
                          'multiSampleQuality': 0, 'depthBits': 15, 'stencilBits': 0,
                          'presentFlag': 0xFFFFFFFF, 'waitTimeout': 5000, 'enumerate': True, 'passive': False,
                          'passiveZBuffer': False, 'antiAliasLine': False, 'useDXGI': True, 'flipex': False,
                          'overlay': False}, args)
        self.assertEqual((DEFAULT_WORDS,) * 3, (r.BufferSize(), r.FrontCapacity(), r.BackCapacity()))
        self.assertEqual((75, 75), (r.GetRefreshRate(), r.GetTargetFrameRate()))
        self.assertEqual(1, r.BackendCount('InitDeviceObjects'))
        self.assertEqual(1, r.BackendCount('InitClearTypeEffect'))
        self.assertFalse(r.IsDevicePaused())
        r.Close()
        self.assertTrue(r.IsDevicePaused())

    def test_option_table(self):
        rows = [
            ({'vsync': 1}, 'vsync', False),         # only True itself is true
            ({'vsync': True}, 'vsync', True),
            ({'zBuffer': True}, 'zBuffer', True),
            ({'depthBits': 24}, 'depthBits', 24),
            ({'depthBits': True}, 'depthBits', 1),  # a bool is an int
            ({'waitTimeout': -1}, 'waitTimeout', -1),
            ({'presentFlag': 2 ** 64 - 1}, 'presentFlag', 2 ** 64 - 1),
            ({'deviceClip': 1}, 'deviceClip', True),
            ({'deviceClip': 0}, 'deviceClip', False),
            ({'deviceClip': 2}, 'deviceClip', False),
            # Wrong types keep the default and leave no error behind.
            ({'depthBits': '24'}, 'depthBits', 15),
            ({'waitTimeout': 1.5}, 'waitTimeout', 5000),
            ({'multiSampleType': 2 ** 80}, 'multiSampleType', 0),
            ({'vsync': 'yes'}, 'vsync', False),
        ]
        for options, key, expected in rows:
            with self.subTest(options=options):
                r = created(options)
                self.assertEqual(expected, r.CreateArgsOf()[key])
                r.Close()
        r = created(['not', 'a', 'dict'])
        self.assertEqual(15, r.CreateArgsOf()['depthBits'])
        r.Close()

    def test_renderer_switches(self):
        r = created({'cleartype': False, 'framecontrol': True})
        self.assertEqual(0, r.BackendCount('InitClearTypeEffect'))
        self.assertEqual((False, True), (r.IsClearType(), r.IsFrameControl()))
        r.Close()
        r = created({'passive': True})
        self.assertEqual(0, r.BackendCount('InitDeviceObjects'))
        self.assertEqual(60, r.GetRefreshRate())
        r.Close()
        r = created({'initDeviceObj': False})
        self.assertEqual(0, r.BackendCount('InitDeviceObjects'))
        r.Close()

    def test_buffer_sizes(self):
        r = Renderer()
        # Outside 1 to 2^26 words the capacity stays what it was.
        rows = [(1, 1), (1000, 1000), (0, 1000), (-1, 1000), (2 ** 26 + 1, 1000), (2 ** 70, 1000),
                ('big', 1000)]
        for bufsize, expected in rows:
            with self.subTest(bufsize=bufsize):
                self.assertTrue(r.CreateWith(GLX_RENDER, {'bufsize': bufsize}))
                self.assertEqual(expected, r.BufferSize())
                self.assertEqual((expected, expected), (r.FrontCapacity(), r.BackCapacity()))
                r.Close()

    def test_refusals_leave_no_backend_and_no_thread(self):
        r = Renderer()
        self.assertFalse(r.CreateWith(DX9_RENDER, {}))
        self.assertFalse(r.HasBackend())
        self.assertEqual(-1, r.Request(6))
        free_mib = 512   # what the test backend reports
        for min_vram, ok in ((free_mib + 1, False), (-1, False), (free_mib, True)):
            with self.subTest(minVRAM=min_vram):
                self.assertEqual(ok, r.CreateWith(GLX_RENDER, {'minVRAM': min_vram}))
                self.assertEqual(ok, r.HasBackend())
                self.assertEqual(1 if ok else -1, r.Request(6))
                r.Close()

    def test_close_twice_and_create_again(self):
        r = created()
        made = p.BackendsMade()
        # Creating over a running renderer closes it first.
        self.assertTrue(r.CreateWith(GLX_RENDER, {'depthBits': 32}))
        self.assertEqual(made + 1, p.BackendsMade())
        self.assertEqual(32, r.CreateArgsOf()['depthBits'])
        self.assertEqual(1, r.Request(6))
        r.Close()
        r.Close()
        self.assertEqual(-1, r.Request(6))

    def test_vsync_setting_of_the_environment(self):
        script = textwrap.dedent('''
            from scenegl_testing import created
            r = created({'vsync': True})
            print(r.CreateArgsOf()['vsync'])
            r.Close()
            del r
        ''')
        for setting, expected in (('0', 'False'), ('1', 'True'), ('2', 'True')):
            with self.subTest(vesk_Vsync=setting):
                env = dict(os.environ, vesk_Vsync=setting)
                out = subprocess.run([sys.executable, '-c', script], env=env, check=True,
                                     capture_output=True, text=True, timeout=120).stdout
                self.assertEqual(expected, out.strip())


class ModuleFunctionsTest(unittest.TestCase):
    def test_constants_and_functions(self):
        self.assertEqual([0, 1, 2, 3, 4, 5, 6, 7],
                         [_scenegl.GDI_RENDER, _scenegl.GDIPLUS_RENDER, _scenegl.DX9_RENDER,
                          _scenegl.DX11_RENDER, _scenegl.GLX_RENDER, _scenegl.WGL_RENDER, _scenegl.GDK_RENDER,
                          _scenegl.X_RENDER])
        self.assertIsNone(_scenegl.Initialize())
        self.assertIsNone(_scenegl.Finalize())
        self.assertFalse(_scenegl.CheckCompatible(None, _scenegl.GLX_RENDER, 0))
        self.assertFalse(_scenegl.CheckCompatible(None, _scenegl.GLX_RENDER, 0, True))


if __name__ == '__main__':
    unittest.main()
