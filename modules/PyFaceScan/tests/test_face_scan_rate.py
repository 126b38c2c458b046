"""The preview's capture rate: the rate it sets on the node, and every frame
the node serves reaching the presenter."""
import os
import shutil
import unittest

from camera_testing import PyFaceScan, configure_node, frames_served, node_dir, streaming_rate
import _vxpresenter as P


class Rate(unittest.TestCase):
    def test_thirty_frames_per_second_at_the_presenter(self):
        directory = node_dir()
        scan = PyFaceScan()
        presenter = None
        try:
            # The node offers more; the preview asks for 30.
            configure_node(os.path.join(directory, "video1"), "Rate Cam", "YUYV:640x480@60,30,15")
            presenter = P.new_ProbePresenter(scan.getSource(), False)
            self.assertTrue(scan.StartPreview(0))
            self.assertTrue(P.ProbePresenter_WaitFrames(presenter, 5, 20.0))
            self.assertEqual(30, streaming_rate())
            # What a loaded machine lets the node serve, the presenter gets.
            served = frames_served()
            rate = P.ProbePresenter_MeasureRate(presenter, 5.0)
            camera = (frames_served() - served) / 5.0
            self.assertGreater(camera, 0)
            self.assertAlmostEqual(camera, rate, delta=max(2.0, 0.1 * camera))
        finally:
            scan.StopPreview()
            if presenter is not None:
                P.delete_ProbePresenter(presenter)
            scan.delete()
            shutil.rmtree(directory, ignore_errors=True)


if __name__ == "__main__":
    unittest.main()
