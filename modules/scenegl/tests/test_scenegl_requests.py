"""Requests to the render thread: their replies, what they do to the
thread's state and which backend operations they reach."""
import os
import subprocess
import sys
import threading
import unittest

import _scenegl_probe as p
from scenegl_testing import committed, created

IS_RUNNING = 6


class RequestTest(unittest.TestCase):
    def setUp(self):
        self.r = created()

    def tearDown(self):
        self.r.Close()

    def test_request_table(self):
        r = self.r
        rows = [
            # code, reply, backend operation that runs once more
            (2, 0, 'DxNotifyMove'),
            (8, 0, None),
            (12, 0, None),
            (14, 0, None),
            (16, 0, 'InitDeviceObjects'),
            (16, 0, 'InitAntiAliasLineEffect'),
            (17, 0, 'DeleteDeviceObjects'),
            (26, 1, None),
            (30, 0, None),
            (32, 1, 'PopMaximumFrameLatency'),
            (7, 0, None),
            (28, 0, None),   # a read-back without a texture reads nothing
            (29, 0, None),
            (99, 1, None),
            (-5, 1, None),
        ]
        for code, reply, operation in rows:
            with self.subTest(code=code):
                before = r.BackendCount(operation) if operation else 0
                self.assertEqual(reply, r.Request(code))
                if operation:
                    self.assertEqual(before + 1, r.BackendCount(operation))
        self.assertEqual(-7, r.PushFrameLatency(-7))
        self.assertEqual(1, r.Request(IS_RUNNING))

    def test_pause_and_resume(self):
        r = self.r
        self.assertEqual(1, r.Request(IS_RUNNING))
        self.assertEqual(0, r.Request(4))
        self.assertEqual(0, r.Request(IS_RUNNING))
        self.assertEqual(0, r.Request(3))
        self.assertEqual(1, r.Request(IS_RUNNING))
        # Device restore's steps: stop without a failure report.
        self.assertEqual(0, r.Request(25))
        self.assertEqual(0, r.Request(IS_RUNNING))
        # A commit sets the loop running again.
        committed(r, lambda r: None)
        self.assertEqual(1, r.Request(IS_RUNNING))

    def test_pause_with_emptying_then_resume_idles_on_an_empty_frame(self):
        r = self.r
        tex = p.NewTestTexture(r, 4, 4, 't', False)
        committed(r, lambda r: r.SetTexture(tex))
        self.assertEqual(1, p.UseCount(tex))
        self.assertEqual(0, r.Request(5))
        self.assertEqual(0, p.UseCount(tex))
        self.assertEqual([], r.SpyRenderCommands())
        self.assertEqual(0, r.Request(3))
        self.assertEqual(1, r.Request(IS_RUNNING))
        self.assertEqual([], r.SpyRenderCommands())
        p.ResourceRelease(tex)

    def test_two_commits_release_the_first_frame_after_the_second(self):
        r = self.r
        tex = p.NewTestTexture(r, 4, 4, 't', True)
        paint = r.PaintNumber()
        committed(r, lambda r: (r.SetTexture(tex), r.Trace('first')))
        self.assertEqual((1, 2), (p.UseCount(tex), p.InterpolatorRefs(tex)))
        committed(r, lambda r: r.Trace('second'))
        self.assertEqual((0, 1), (p.UseCount(tex), p.InterpolatorRefs(tex)))
        self.assertEqual(paint + 2, r.PaintNumber())
        self.assertEqual([[0, 'Jump', 0], [2, 'Trace', 'second']], r.SpyRenderCommands())
        r.EndRender(False)   # a commit through the draw-wait manager
        self.assertEqual(paint + 3, r.PaintNumber())
        p.ResourceRelease(tex)

    def test_device_states_run_after_the_reply(self):
        p.HoldNextDeviceStates(True)
        try:
            r = created()
        finally:
            p.HoldNextDeviceStates(False)
        # Create returned while the render thread still waits inside
        # InitDeviceStates.
        self.assertEqual(0, r.BackendCount('InitDeviceStates'))
        r.HoldDeviceStates(False)
        self.assertEqual(1, r.Request(IS_RUNNING))
        self.assertEqual(1, r.BackendCount('InitDeviceStates'))
        self.assertNotEqual(threading.get_ident(), r.RenderThread())
        r.Close()

    def test_viewport_is_clipped_to_the_back_buffer(self):
        # The test backend's buffer is 800 x 600.
        rows = [
            ((0, 0, 800, 600), ((0, 0, 800, 600, 0.0, 1.0), (1.0, 1.0, 1.0, 1.0))),
            ((700, 500, 200, 200), ((700, 500, 100, 100, 0.0, 1.0), (1.0, 0.0, 0.0, 1.0))),
            ((100, 100, 200, 100), ((100, 100, 200, 100, 0.0, 1.0), (1.0, 1.0, 1.0, 1.0))),
        ]
        for request, expected in rows:
            with self.subTest(request=request):
                self.assertEqual(expected, self.r.Viewport3D(*request))

    def test_texture_slots(self):
        r = self.r
        tex = p.NewTestTexture(r, 4, 4, 't', False)
        before = r.BackendCount('SetTexture')
        self.assertTrue(r.BindTexture(0, tex))
        self.assertTrue(r.BindTexture(0, tex))        # the same texture: not bound again
        self.assertEqual(before + 1, r.BackendCount('SetTexture'))
        self.assertTrue(r.BindTexture(0, None))
        self.assertTrue(r.BindTexture(9, tex))        # beyond the eight slots: bound, not kept
        self.assertEqual(before + 3, r.BackendCount('SetTexture'))
        p.ResourceRelease(tex)

    def test_request_after_close_returns_at_once(self):
        r = self.r
        r.Close()
        self.assertEqual(-1, r.Request(IS_RUNNING))
        self.assertIsNone(r.SpyRenderCommands())
        self.assertFalse(r.HasBackend())
        r.EndRender()   # a commit without a thread changes nothing


# Two threads commit frames on one renderer; a frame is recorded and
# committed under a lock (the recording side is not shared), and between
# frames each thread asks the render thread whether it runs, so one thread's
# request meets the other's commit.
TWO_CALLERS = """
import threading
from scenegl_testing import committed, created
r = created()
lock = threading.Lock()
def frames():
    for i in range(3000):
        with lock:
            committed(r, lambda r: r.DrawRect(0, 0, 10 + i %% 7, 10))
        r.Request(%d)
threads = [threading.Thread(target=frames) for _ in range(2)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(r.PaintNumber())
r.Close()
del r
""" % IS_RUNNING


class TwoCallerTest(unittest.TestCase):
    def test_two_threads_committing_frames_finish(self):
        # A child process, so that a stuck request fails the test instead of
        # hanging it.
        try:
            done = subprocess.run([sys.executable, '-c', TWO_CALLERS], capture_output=True, text=True,
                                  timeout=120, env=os.environ)
        except subprocess.TimeoutExpired:
            self.fail('a request was never served')
        self.assertEqual(0, done.returncode, done.stderr)
        self.assertEqual('6000', done.stdout.strip())


if __name__ == '__main__':
    unittest.main()
