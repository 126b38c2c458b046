"""The renderer module on an X window of a private Xvfb: creation, a
recorded frame and its pixels as Pillow reads them from the server."""
import json
import os
import subprocess
import sys
import time
import unittest

import _scenegl as s
import _scenegl_window as w

WIDTH, HEIGHT = 160, 120
RECT = (40, 30, 120, 90)
BLUE, RED = (0, 0, 255), (255, 0, 0)


def server_env():
    """The environment without the sanitizer preload, which is ours."""
    return {k: v for k, v in os.environ.items() if k != 'LD_PRELOAD'}


class Xvfb:
    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(['Xvfb', '-displayfd', str(write), '-screen', '0', '320x240x24', '-nolisten',
                                      'tcp', '-noreset'], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, env=server_env())
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number.isdigit():
            self.stop()
            raise AssertionError('Xvfb gave no display')
        self.name = ':' + number

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=60)


class XvfbTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.display = Xvfb()

    @classmethod
    def tearDownClass(cls):
        cls.display.stop()

    def setUp(self):
        self.window = w.new_ProbeWindow(self.display.name, WIDTH, HEIGHT)
        self.addCleanup(w.delete_ProbeWindow, self.window)
        self.assertIsNotNone(w.ProbeWindow_Handle(self.window), w.ProbeWindow_Error(self.window))

    def pixels(self, points):
        """The server's pixels at the points, read by Pillow in a process of
        its own (outside the sanitizers, which Pillow's import would trip)."""
        script = ('import json, sys\n'
                  'from PIL import ImageGrab\n'
                  'image = ImageGrab.grab(bbox=(0, 0, %d, %d), xdisplay=sys.argv[1]).convert("RGB")\n'
                  'print(json.dumps([image.getpixel(tuple(p)) for p in json.loads(sys.argv[2])]))\n'
                  % (WIDTH, HEIGHT))
        out = subprocess.run([sys.executable, '-c', script, self.display.name, json.dumps(points)],
                             capture_output=True, text=True, timeout=60, env=server_env())
        self.assertEqual(0, out.returncode, out.stderr)
        return [tuple(p) for p in json.loads(out.stdout)]

    def test_creation_refuses_other_renderer_types(self):
        r = s.new_CRender()
        self.addCleanup(s.delete_CRender, r)
        self.assertFalse(s.CRender_Create(r, w.ProbeWindow_Handle(self.window), None, s.DX9_RENDER, None))
        self.assertIsNone(s.CRender_GetRenderName(r))

    def test_a_red_rectangle_on_the_clear_colour(self):
        r = s.new_CRender()
        self.addCleanup(s.delete_CRender, r)
        self.assertTrue(s.CRender_Create(r, w.ProbeWindow_Handle(self.window), None, s.GLX_RENDER, None))
        self.assertEqual(('GLX', 536870912, True), (s.CRender_GetRenderName(r), s.CRender_GetFreeMemory(r),
                                                    s.CRender_Is3D(r)))
        self.assertEqual((None, None, 0), (s.CRender_GetD3D(r), s.CRender_GetMonitor(r),
                                           s.CRender_GetDeviceWindow(r)))
        s.CRender_BeginRender(r)
        # The projection of window pixels, which the frame sets up first.
        s.CRender_Set3DViewport(r, 0, 0, WIDTH, HEIGHT, 0.5, 1, 1000)
        s.CRender_Clear(r, 255, *BLUE)
        s.CRender_PushColor(r, 255, *RED)
        s.CRender_DrawRect(r, *RECT)
        s.CRender_PopColor(r)
        s.CRender_EndRender(r)
        ops = [e for e in s.CRender_ListRenderCommands(r) if e[1] != 'Jump']
        self.assertEqual([['Set3DViewport', 0.0, 0.0, float(WIDTH), float(HEIGHT), 0.5, 1.0, 1000.0, 0],
                          ['Clear', 255.0, 0.0, 0.0, 255.0], ['PushColor', 255.0, 255.0, 0.0, 0.0],
                          ['DrawRect', 40.0, 30.0, 120.0, 90.0], ['PopColor']], [e[1:] for e in ops])
        numbers = [e[0] for e in ops]
        self.assertEqual(sorted(numbers), numbers)
        middle = ((RECT[0] + RECT[2]) // 2, (RECT[1] + RECT[3]) // 2)
        corners = [(1, 1), (WIDTH - 2, 1), (1, HEIGHT - 2), (WIDTH - 2, HEIGHT - 2)]
        inside = [(RECT[0] + 2, RECT[1] + 2), (RECT[2] - 2, RECT[3] - 2)]
        outside = [(RECT[0] - 2, RECT[1] + 2), (RECT[2] + 2, RECT[3] + 2)]
        points = [middle] + inside + corners + outside
        deadline = time.monotonic() + 60
        seen = self.pixels(points)
        while seen[0] != RED and time.monotonic() < deadline:
            s.CRender_Refresh(r)
            seen = self.pixels(points)
        self.assertEqual([RED] * 3 + [BLUE] * 6, seen)

if __name__ == '__main__':
    unittest.main()
