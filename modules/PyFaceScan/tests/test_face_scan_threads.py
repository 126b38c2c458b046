"""The camera preview paused, stopped and deleted while frames arrive and
the test presenter pulls."""
import faulthandler
import os
import shutil
import unittest

from camera_testing import PyFaceScan, configure_node, node_dir
import _vxpresenter as P

WAIT = 60.0  # a hang guard far above a loaded run


class WhileFramesArrive(unittest.TestCase):
    def setUp(self):
        faulthandler.dump_traceback_later(120, exit=True)
        self.dir = node_dir()
        configure_node(os.path.join(self.dir, "video3"), "Threads Cam", "YUYV:640x480@30")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)
        faulthandler.cancel_dump_traceback_later()

    def test_pause_stop_and_delete(self):
        for cycle in range(3):
            with self.subTest(cycle=cycle):
                events = []
                scan = PyFaceScan()
                scan.SetCallback(lambda *args: events.append(args))
                presenter = P.new_ProbePresenter(scan.getSource(), cycle == 1)
                self.assertTrue(scan.StartPreview(0))
                self.assertTrue(P.ProbePresenter_WaitFrames(presenter, 3, WAIT))
                self.assertTrue(scan.Pause())
                self.assertTrue(scan.Play())
                self.assertTrue(P.ProbePresenter_WaitFrames(presenter, 5, WAIT))
                if cycle == 0:
                    self.assertTrue(scan.StopPreview())
                # The binding goes first; the presenter's reference keeps the
                # preview until it lets go.
                scan.delete()
                P.ProbePresenter_Close(presenter)
                P.delete_ProbePresenter(presenter)
                self.assertEqual([("OnStatusReady",)], events)

    def test_presenter_leaves_while_frames_arrive(self):
        scan = PyFaceScan()
        try:
            self.assertTrue(scan.StartPreview(0))
            for _ in range(3):
                presenter = P.new_ProbePresenter(scan.getSource(), False)
                self.assertTrue(P.ProbePresenter_WaitFrames(presenter, 2, WAIT))
                P.delete_ProbePresenter(presenter)
        finally:
            scan.delete()


if __name__ == "__main__":
    unittest.main()
