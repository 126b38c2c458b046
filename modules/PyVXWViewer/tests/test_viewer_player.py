"""The viewer against the stand-in kernel: player calls, time maths, the
event map, stream lists, loading and unloading the kernel."""
import os
import tempfile
import unittest

import _PyVXWViewer
import _vxpresenter
from viewer_testing import PyWebinarViewer, StandinKernel, run_python

MODULE_DIR = os.path.dirname(os.path.abspath(_PyVXWViewer.__file__))
SECOND = 10_000_000  # player time units per second


class ViewerTestCase(unittest.TestCase):
    def setUp(self):
        self.kernel = StandinKernel()
        self.viewer = PyWebinarViewer()
        self.events = []
        self.viewer.SetCallback(lambda *args: self.events.append(args))

    def tearDown(self):
        self.viewer.delete()

    def started(self):
        self.assertTrue(self.viewer.initialize(None))
        self.kernel.reset()


class PlayerCalls(ViewerTestCase):
    def test_without_player_methods_give_defaults(self):
        v = self.viewer
        self.assertEqual(0.0, v.getDuration())
        self.assertEqual(0.0, v.getPosition())
        self.assertEqual(0.0, v.getTime())
        self.assertFalse(v.seek(0.5))
        for call in (v.pause, v.resume, v.stop, v.mute, v.unmute):
            self.assertIsNone(call())
        v.loadVOD("a\0b\0c\0\0", "1.000\0")
        self.assertEqual([], self.kernel.calls())

    def test_seek_table(self):
        self.started()
        self.kernel.set_times(100 * SECOND, 0)
        # (fraction, time asked of the player or None, result)
        cases = [
            (1.5, 100 * SECOND, True),       # lowered to the duration
            (0.5, 50 * SECOND, True),
            (-0.1, -100_000_000, False),     # no lower bound: the player refuses
            (float("nan"), None, False),     # not a time at all
            (-1e30, None, False),            # beyond any 64-bit time
        ]
        for fraction, asked, result in cases:
            with self.subTest(fraction=fraction):
                self.kernel.reset()
                self.kernel.set_times(100 * SECOND, 0)
                self.assertEqual(result, self.viewer.seek(fraction))
                expected = [] if asked is None else ["SeekToTime %d" % asked]
                self.assertEqual(expected, self.kernel.calls())
        with self.assertRaisesRegex(OverflowError, "in method 'PyWebinarViewer_seek', argument 2 of type 'float'"):
            self.viewer.seek(float("inf"))

    def test_times_in_seconds(self):
        self.started()
        self.kernel.set_times(100 * SECOND, 25 * SECOND)
        self.assertAlmostEqual(100.0, self.viewer.getDuration(), places=4)
        self.assertAlmostEqual(25.0, self.viewer.getTime(), places=4)
        self.assertAlmostEqual(0.25, self.viewer.getPosition(), places=6)
        # Before the duration is known there is no fraction.
        self.kernel.set_times(0, 5 * SECOND)
        self.assertEqual(0.0, self.viewer.getPosition())

    def test_stream_lists_and_types(self):
        self.started()
        v = self.viewer
        urls = "127.0.0.1:8080\0host\0/live/a.flv\0\0"
        v.loadLive(urls, None)
        v.loadLive(urls, "")
        v.loadLive(urls, "x\0y\0\0")
        v.loadVOD("h:1\0h\0/a.ts\0h:1\0h\0/b.ts\0\0", "2.500\0003.000\0\0")
        self.assertEqual([
            "PlayVideo 127.0.0.1:8080|host|/live/a.flv 3  0",
            "PlayVideo 127.0.0.1:8080|host|/live/a.flv 5  0",
            "PlayVideo 127.0.0.1:8080|host|/live/a.flv 5  0",
            "PlayVideo h:1|h|/a.ts|h:1|h|/b.ts 4 2.500|3.000 0",
        ], self.kernel.calls())

    def test_lists_without_their_final_empty_text_end_at_the_text(self):
        self.started()
        # (call, list, second list, what the player is given)
        cases = [
            ("loadLive", "http://127.0.0.1:1/a.flv", None, "PlayVideo http://127.0.0.1:1/a.flv 3  0"),
            ("loadLive", "127.0.0.1:1\0h\0/a.flv", "x", "PlayVideo 127.0.0.1:1|h|/a.flv 5  0"),
            ("loadLive", "", None, "PlayVideo  3  0"),
            ("loadVOD", "h:1\0h\0/a.ts", "2.500", "PlayVideo h:1|h|/a.ts 4 2.500 0"),
        ]
        for call, urls, second, expected in cases:
            with self.subTest(call=call, urls=urls):
                self.kernel.reset()
                getattr(self.viewer, call)(urls, second)
                self.assertEqual([expected], self.kernel.calls())

    def test_other_player_calls(self):
        self.started()
        v = self.viewer
        v.pause()
        v.resume()
        v.stop()
        v.mute()
        v.unmute()
        v.enableStream(False, 6)
        v.SetQuality(4)
        v.SetProxy("proxy.local", 3128, "user", None)
        v.SetProxy(None, 0, None, None)
        v.heartbeat()
        self.assertFalse(v.SetDisplayAutoRotation(True))
        self.assertEqual(0, v.GetDisplayAutoRotationState())
        self.assertEqual(["Pause", "Resume", "Stop", "Mute", "Unmute", "EnableNStream 0 6", "SetQuality 4",
                          "SetProxy proxy.local 3128 user (null)", "SetProxy (null) 0 (null) (null)"],
                         self.kernel.calls())

    def test_second_initialize_replaces_player_and_failure_leaves_none(self):
        self.started()
        self.assertTrue(self.viewer.initialize(None, True))
        self.assertEqual(["ReleaseVPlayer", "CreateNPlayerWithEVR 0 0", "SetCallback"], self.kernel.calls())
        self.kernel.reset()
        self.kernel.fail_create(True)
        self.assertFalse(self.viewer.initialize(None))
        self.assertEqual(["ReleaseVPlayer", "CreateNPlayerWithEVR 0 0"], self.kernel.calls())
        self.assertFalse(self.viewer.seek(0.5))

    def test_log_entries_reach_the_kernel(self):
        v = self.viewer
        self.assertTrue(v.initZorvik())
        self.assertTrue(v.SetLogMode("/tmp/x.log", True, False))
        v.SetDebugDestination(True)
        v.CloseDebugLogToFile("/tmp/ring.log")
        v.UIdprintf("hello")
        v.UIdprintf(None)
        self.assertEqual(["SetLogMode /tmp/x.log 1 0", "SetDebugDestination 1", "CloseDebugFile /tmp/ring.log",
                          "OutputDbgMsgW hello 5"], self.kernel.calls())


class EventMap(ViewerTestCase):
    # (id, a, b, the Python call or None)
    TABLE = [
        (0, 0, 0, ("End", 0)),
        (1, 0, 1, ("Start", 0, 1)),
        (2, 0, 0, ("NotLoaded",)),
        (3, 1, 1, None),
        (4, 1, 1, None),
        (5, 1, 1, None),
        (6, 2, 1, ("Buffering", 2, 1)),
        (7, 0, 0, ("QualityChange",)),
        (8, 1, 1, None),
        (9, 0, 40, None),
    ]

    def test_events_from_python(self):
        for event, a, b, call in self.TABLE:
            with self.subTest(event=event):
                self.events.clear()
                self.assertEqual(0, self.viewer.callback(_vxpresenter.EventIdPointer(event), a, b, None))
                self.assertEqual([] if call is None else [call], self.events)

    def test_events_from_the_player_thread(self):
        self.started()
        for event, a, b, call in self.TABLE:
            if event == 9:
                continue
            with self.subTest(event=event):
                self.events.clear()
                self.assertEqual(1, self.kernel.send_event(event, a, b))
                self.assertEqual([] if call is None else [call], self.events)

    def test_refusals(self):
        with self.assertRaisesRegex(ValueError, "invalid null reference in method 'PyWebinarViewer_callback', "
                                               "argument 2 of type 'EvPlayer_Notify_ID'"):
            self.viewer.callback(None, 0, 0, None)
        # A picture record from Python is not trusted: nothing reaches the source.
        presenter = _vxpresenter.new_ProbePresenter(self.viewer.getVideoSource(), False)
        try:
            self.assertEqual(0, self.viewer.callback(_vxpresenter.EventIdPointer(9), 0, 40,
                                                     _vxpresenter.EventIdPointer(1)))
            self.assertEqual([], _vxpresenter.ProbePresenter_States(presenter))
            self.assertEqual([], self.events)
        finally:
            _vxpresenter.delete_ProbePresenter(presenter)


class KernelLoading(unittest.TestCase):
    def test_close_unmaps_and_initialize_maps_again(self):
        code = "\n".join([
            "from viewer_testing import PyWebinarViewer",
            "def mapped():",
            "    return 'Kernel/Dovra/Zorvik.so' in open('/proc/self/maps').read()",
            "v = PyWebinarViewer()",
            "print(mapped(), v.initialize(None), mapped())",
            "v.close()",
            "print(mapped(), v.seek(0.5))",
            "print(v.initialize(None), mapped())",
            "v.delete()",
        ])
        rc, out, err = run_python(code, MODULE_DIR)
        self.assertEqual(0, rc, err)
        self.assertEqual(["False True True", "False False", "True True"], out.splitlines())

    def test_missing_kernel(self):
        with tempfile.TemporaryDirectory() as root:
            modules = os.path.join(root, "Modules", "Python")
            os.makedirs(modules)
            os.symlink(_PyVXWViewer.__file__, os.path.join(modules, "_PyVXWViewer.so"))
            code = "\n".join([
                "import locale",
                "from viewer_testing import PyWebinarViewer",
                "v = PyWebinarViewer()",
                "before = locale.setlocale(locale.LC_ALL)",
                "print(v.initZorvik(), flush=True)",
                "print(v.initialize(None), flush=True)",
                "print(v.SetLogMode('/tmp/none.log', True, False), locale.setlocale(locale.LC_ALL) == before,"
                " flush=True)",
                "v.loadLive('a\\0b\\0c\\0\\0', None)",
                "v.delete()",
            ])
            rc, out, err = run_python(code, modules)
            self.assertEqual(0, rc, err)
            path = modules + "/../../Kernel/Dovra/Zorvik.so"
            failed = "PyWebinarViewer::initialize load Zorvik failed path=" + path
            self.assertEqual([failed, "False", failed, "PyWebinarViewer::initialize failed", "False",
                              failed, "False True", "PyWebinarViewer::loadLiv m_pPlayer is not exist. ret=0"],
                             out.splitlines())


if __name__ == "__main__":
    unittest.main()
