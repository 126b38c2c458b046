"""The camera preview on the preloaded V4L2 node: device names, refused
indices, '2vuy' frames against ffmpeg's conversion, the ready event and a
presenter that pulls from its first-picture handler."""
import faulthandler
import os
import shutil
import time
import unittest

from camera_testing import (PyFaceScan, configure_node, make_mjpeg, make_yuyv, node_dir, set_gone,
                            thread_count, wait_served)
import _vxpresenter as P

WAIT = 60.0  # a hang guard far above a loaded run
FORMAT_2VUY = int.from_bytes(b"2vuy", "big")


def mean_difference(a, b):
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


class PreviewTestCase(unittest.TestCase):
    def setUp(self):
        faulthandler.dump_traceback_later(120, exit=True)
        self.dir = node_dir()
        self.node = os.path.join(self.dir, "video7")
        configure_node(self.node, "Face Cam Test", "YUYV:320x240@30")
        self.scan = PyFaceScan()
        self.events = []
        self.scan.SetCallback(lambda *args: self.events.append(args))
        self.presenter = None

    def tearDown(self):
        self.scan.StopPreview()
        if self.presenter is not None:
            P.delete_ProbePresenter(self.presenter)
        self.scan.delete()
        shutil.rmtree(self.dir, ignore_errors=True)
        faulthandler.cancel_dump_traceback_later()

    def attach(self, pull_on_first=False):
        self.presenter = P.new_ProbePresenter(self.scan.getSource(), pull_on_first)
        return self.presenter

    def events_seen(self, count):
        # The event follows the delegate's states from the capture thread.
        deadline = time.monotonic() + WAIT
        while len(self.events) < count and time.monotonic() < deadline:
            time.sleep(0.005)
        self.assertGreaterEqual(len(self.events), count)

    def frames_seen(self, count):
        self.assertTrue(P.ProbePresenter_WaitFrames(self.presenter, count, WAIT))


class Devices(PreviewTestCase):
    def test_names_and_refused_indices(self):
        self.assertTrue(self.scan.Initialize(None))
        self.assertEqual(["Face Cam Test"], self.scan.EnumCaptureDevices())
        threads = thread_count()
        for index in (-1, 1, 2 ** 31 - 1):
            with self.subTest(index=index):
                self.assertFalse(self.scan.StartPreview(index))
                self.assertLessEqual(thread_count(), threads)
        with self.assertRaisesRegex(TypeError, "in method 'PyFaceScan_StartPreview', argument 2 of type 'int'"):
            self.scan.StartPreview("0")

    def test_no_camera(self):
        set_gone(True)
        try:
            self.assertEqual([], self.scan.EnumCaptureDevices())
            self.assertFalse(self.scan.StartPreview(0))
        finally:
            set_gone(False)

    def test_media_type_only_after_a_frame(self):
        presenter = self.attach()
        self.assertIsNone(P.ProbePresenter_MediaType(presenter))
        self.assertTrue(self.scan.StartPreview(0))
        self.frames_seen(1)
        self.assertEqual((320, 240, 30.0, 0), P.ProbePresenter_MediaType(presenter))


class Frames(PreviewTestCase):
    def test_yuyv_frames_are_ffmpegs_uyvy(self):
        raw, oracle = make_yuyv(self.dir, 320, 240, 3)
        configure_node(self.node, "Face Cam Test", "YUYV:320x240@30", "YUYV:320x240=" + raw)
        self.attach()
        self.assertTrue(self.scan.StartPreview(0))
        self.frames_seen(3)
        layout, width, height, planes, _ = P.ProbePresenter_LastFrame(self.presenter)
        self.assertEqual((FORMAT_2VUY, 320, 240), (layout, width, height))
        self.assertIn(planes[0], oracle)

    def test_mjpeg_frames_match_ffmpegs_uyvy(self):
        raw, oracle = make_mjpeg(self.dir, 320, 240, 3)
        configure_node(self.node, "Face Cam Test", "MJPG:320x240@30", "MJPG:320x240=" + raw)
        self.attach()
        self.assertTrue(self.scan.StartPreview(0))
        self.frames_seen(3)
        layout, width, height, planes, _ = P.ProbePresenter_LastFrame(self.presenter)
        self.assertEqual((FORMAT_2VUY, 320, 240), (layout, width, height))
        # Two JPEG decoders and two range conversions: close, not identical
        # (measured: mean 0.12, largest 2).
        best = min(oracle, key=lambda picture: mean_difference(planes[0], picture))
        self.assertLess(mean_difference(planes[0], best), 0.5)
        self.assertLessEqual(max(abs(x - y) for x, y in zip(planes[0], best)), 4)


class ReadyEvent(PreviewTestCase):
    def test_once_per_start_not_after_pause_and_play(self):
        self.attach()
        self.assertTrue(self.scan.StartPreview(0))
        self.frames_seen(2)
        self.events_seen(1)
        self.assertEqual([("OnStatusReady",)], self.events)
        self.assertTrue(self.scan.Pause())
        self.assertTrue(self.scan.Play())
        self.frames_seen(P.ProbePresenter_Frames(self.presenter) + 2)
        self.assertEqual([("OnStatusReady",)], self.events)
        self.assertTrue(self.scan.StopPreview())
        self.assertEqual([0, 1, 3], P.ProbePresenter_States(self.presenter))
        self.assertTrue(self.scan.StartPreview(0))
        self.assertTrue(P.ProbePresenter_WaitStates(self.presenter, 5, WAIT))
        self.events_seen(2)
        self.assertEqual([("OnStatusReady",), ("OnStatusReady",)], self.events)
        self.assertEqual([0, 1, 3, 0, 1], P.ProbePresenter_States(self.presenter))

    def test_start_while_running_restarts(self):
        self.attach()
        self.assertTrue(self.scan.StartPreview(0))
        self.frames_seen(1)
        self.assertTrue(self.scan.StartPreview(0))
        self.assertTrue(P.ProbePresenter_WaitStates(self.presenter, 5, WAIT))
        self.assertEqual([0, 1, 3, 0, 1], P.ProbePresenter_States(self.presenter))

    def test_no_delegate_no_event(self):
        self.assertTrue(self.scan.StartPreview(0))
        self.assertTrue(wait_served(2))
        self.attach()
        self.frames_seen(2)
        self.assertEqual([], self.events)
        self.assertEqual([], P.ProbePresenter_States(self.presenter))

    def test_presenter_pulling_in_its_first_picture_handler(self):
        self.attach(pull_on_first=True)
        self.assertTrue(self.scan.StartPreview(0))
        # A deadlock never completes: the generous guard only spares loaded machines.
        self.assertTrue(P.ProbePresenter_WaitStates(self.presenter, 2, WAIT))
        self.frames_seen(1)
        self.assertEqual([0, 1], P.ProbePresenter_States(self.presenter)[:2])


if __name__ == "__main__":
    unittest.main()
