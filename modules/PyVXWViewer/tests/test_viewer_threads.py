"""The viewer torn down while its player's thread sends events and pictures
and the test presenter pulls: deletion, stop and close mid-stream."""
import os
import shutil
import tempfile
import time
import unittest

import _vxpresenter as P
from viewer_testing import PyWebinarViewer, StandinKernel, make_raw_pictures

WAIT = 60.0  # a hang guard far above a loaded run


class MidStream(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="wviewer_threads_")
        cls.file = make_raw_pictures(os.path.join(cls.dir, "a.yuv"), 64, 48, 4)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def setUp(self):
        self.kernel = StandinKernel()
        self.events = []

    def streaming_viewer(self):
        viewer = PyWebinarViewer()
        viewer.SetCallback(lambda *args: self.events.append(args))
        self.assertTrue(viewer.initialize(None))
        presenter = P.new_ProbePresenter(viewer.getVideoSource(), False)
        self.assertEqual(1, self.kernel.start_stream(self.file, 64, 48, 5))
        return viewer, presenter

    def wait_events(self, count):
        # Bounded: the stand-in's thread sends as fast as the callable takes them.
        deadline = time.monotonic() + WAIT
        while self.kernel.events_sent() < count:
            self.assertLess(time.monotonic(), deadline, "the stand-in player sent too few events")
            time.sleep(0.005)

    def test_delete_viewer_while_events_arrive(self):
        for cycle in range(3):
            with self.subTest(cycle=cycle):
                self.kernel.reset()
                viewer, presenter = self.streaming_viewer()
                self.wait_events(40)
                self.assertTrue(P.ProbePresenter_WaitFrames(presenter, 1, WAIT))
                viewer.delete()
                self.assertIn("ReleaseVPlayer", self.kernel.calls())
                sent = self.kernel.events_sent()
                P.ProbePresenter_Close(presenter)
                P.delete_ProbePresenter(presenter)
                self.assertEqual(sent, self.kernel.events_sent())

    def test_stop_and_close_while_events_arrive(self):
        viewer, presenter = self.streaming_viewer()
        try:
            self.wait_events(40)
            viewer.stop()
            frames = P.ProbePresenter_Frames(presenter)
            viewer.close()
            self.assertEqual(3, P.ProbePresenter_States(presenter)[-1])
            self.assertLessEqual(P.ProbePresenter_Frames(presenter), frames + 1)
        finally:
            P.delete_ProbePresenter(presenter)
            viewer.delete()


if __name__ == "__main__":
    unittest.main()
