"""The renderer module with the interpolator module: animated arguments
across the two modules, one interpolator library, and the interpreter lock
released while the renderer waits on its thread."""
import ctypes
import sys
import threading
import time
import unittest

import _Interpolator as I
import _scenegl as s
import _scenegl_window as w


class Animated:
    """An animated value as the application builds it: a number whose
    "animObj" hands the interpolator to the renderer."""

    class Face:
        def __init__(self, pointer):
            self.pointer = pointer

        def GetInterface(self):
            return I.InterpolatorBase_GetInterface(self.pointer)

    def __init__(self, pointer):
        self.animObj = Animated.Face(pointer)
        self.pointer = pointer

    def __float__(self):
        return I.IInterpolator_GetValue(self.pointer)


class RendererTest(unittest.TestCase):
    def setUp(self):
        self.window = w.new_ProbeWindow(None, 160, 120)
        self.addCleanup(w.delete_ProbeWindow, self.window)
        self.r = s.new_CRender()
        self.addCleanup(s.delete_CRender, self.r)
        self.assertTrue(s.CRender_Create(self.r, w.ProbeWindow_Handle(self.window), None, s.GLX_RENDER, None),
                        w.ProbeWindow_Error(self.window))

    def committed_x(self):
        rects = [e for e in s.CRender_ListRenderCommands(self.r) if e[1] == 'DrawRect']
        return rects[0][2]

    def test_an_interpolator_moves_the_committed_word(self):
        target = I.new_TargetInterpolator('linear', 3.0, 0.0, 100.0)
        s.CRender_BeginRender(self.r)
        s.CRender_DrawRect(self.r, Animated(target), 10, 50, 60)
        I.IInterpolator_Ready(target)          # started by this frame's commit
        s.CRender_EndRender(self.r)
        # The renderer holds its own reference: Python's may go.
        I.delete_TargetInterpolator(target)
        seen = set()
        deadline = time.monotonic() + 60
        while len(seen) < 3 and time.monotonic() < deadline:
            seen.add(self.committed_x())
            s.CRender_Refresh(self.r)
        self.assertGreaterEqual(len(seen), 3, sorted(seen))
        self.assertTrue(all(0.0 <= x <= 100.0 for x in seen), sorted(seen))

    def test_set_anim_takes_an_interpolator_object(self):
        null = I.new_NullInterpolator()
        I.NullInterpolator_SetValue(null, 7.0)
        s.CRender_BeginRender(self.r)
        s.CRender_SetAnim(self.r, null, 1)
        s.CRender_DrawRect(self.r, 0, 0, 1, 1)
        s.CRender_EndRender(self.r)
        I.delete_NullInterpolator(null)
        deadline = time.monotonic() + 60
        while self.committed_x() != 7.0 and time.monotonic() < deadline:
            s.CRender_Refresh(self.r)
        self.assertEqual(7.0, self.committed_x())

    def test_waits_release_the_interpreter_lock(self):
        # With a switch interval this long, the counter runs only while the
        # main thread waits outside the interpreter.
        count = [0]
        stop = threading.Event()

        def counter():
            while not stop.is_set():
                count[0] += 1
                time.sleep(0)

        old = sys.getswitchinterval()
        thread = threading.Thread(target=counter)
        thread.start()
        sys.setswitchinterval(1000)
        try:
            for wait in (lambda: s.CRender_Refresh(self.r), lambda: s.CRender_IsRunning(self.r)):
                before = count[0]
                for _ in range(10000):
                    wait()
                    if count[0] != before:
                        break
                self.assertNotEqual(before, count[0])
        finally:
            sys.setswitchinterval(old)
            stop.set()
            thread.join()


class LibraryTest(unittest.TestCase):
    def test_one_library_one_default_manager(self):
        with open('/proc/self/maps') as f:
            paths = {line.split()[-1] for line in f if 'libveskInterpolator' in line}
        self.assertEqual(1, len(paths), paths)
        lib = ctypes.CDLL(paths.pop())
        lib.GetDefaultInterpolatorManager.restype = ctypes.c_void_p
        self.assertEqual(lib.GetDefaultInterpolatorManager(), int(I.InterpolatorBase_GetDefaultManager()))


if __name__ == '__main__':
    unittest.main()
