"""Pictures from the stand-in player's thread through the viewer's video
source to the test presenter: YV12 copies, first paint, size and aspect
changes, and the counters around stop."""
import os
import shutil
import tempfile
import unittest

import _vxpresenter as P
from viewer_testing import PyWebinarViewer, StandinKernel, make_raw_pictures, run_python, yuv420_planes

WAIT = 60.0  # a hang guard far above a loaded run
YV12 = 3


FILES = {}
DIR = None


def setUpModule():
    global DIR
    DIR = tempfile.mkdtemp(prefix="wviewer_frames_")
    for width, height in ((64, 48), (33, 17), (1280, 720), (854, 480)):
        path = os.path.join(DIR, "%dx%d.yuv" % (width, height))
        FILES[(width, height)] = make_raw_pictures(path, width, height, 2 if width < 100 else 1)


def tearDownModule():
    shutil.rmtree(DIR, ignore_errors=True)


class FramesTestCase(unittest.TestCase):
    files = FILES

    def setUp(self):
        self.kernel = StandinKernel()
        self.viewer = PyWebinarViewer()
        self.events = []
        self.viewer.SetCallback(lambda *args: self.events.append(args))
        self.assertTrue(self.viewer.initialize(None))
        self.presenter = P.new_ProbePresenter(self.viewer.getVideoSource(), False)

    def tearDown(self):
        P.delete_ProbePresenter(self.presenter)
        self.viewer.delete()

    def send(self, size, count=1, padding=0, aspect=(1, 1)):
        self.assertEqual(count, self.kernel.send_pictures(self.files[size], size[0], size[1], count, padding, aspect))

    def states(self):
        return P.ProbePresenter_States(self.presenter)

    def pulled(self, count):
        self.assertTrue(P.ProbePresenter_WaitFrames(self.presenter, count, WAIT))


class Frames(FramesTestCase):
    def test_planes_are_y_then_cr_then_cb(self):
        for size, padding in (((64, 48), 13), ((33, 17), 7)):
            with self.subTest(size=size):
                start = P.ProbePresenter_Frames(self.presenter)
                self.send(size, padding=padding)
                self.pulled(start + 1)
                layout, width, height, planes, pitches = P.ProbePresenter_LastFrame(self.presenter)
                y, cb, cr = yuv420_planes(self.files[size], *size)
                self.assertEqual((YV12, size[0], size[1]), (layout, width, height))
                self.assertEqual(y, planes[0])
                self.assertEqual(cr, planes[1])
                self.assertEqual(cb, planes[2])
                chroma = (size[0] + 1) // 2 + padding
                self.assertEqual([size[0] + padding, chroma, chroma], pitches)

    def test_first_picture_with_4_to_3_aspect(self):
        self.send((64, 48), aspect=(4, 3))
        self.assertEqual("First Paint", self.events[0][0])
        self.assertEqual("Aspect Ratio", self.events[1][0])
        self.assertAlmostEqual(1.3333, self.events[1][1], places=4)
        self.assertEqual(("Format Change",), self.events[2])
        self.assertEqual("Aspect Ratio", self.events[3][0])
        self.assertAlmostEqual(1.3333, self.events[3][1], places=4)
        self.assertEqual(4, len(self.events))
        self.assertEqual([0, 1, 2, 4, 1], self.states())

    def test_same_size_twice_is_one_first_paint(self):
        self.send((64, 48), count=2)
        self.assertEqual([("First Paint",)], self.events)
        self.assertEqual([0, 1], self.states())
        self.assertEqual((64, 48, 24.0, YV12), P.ProbePresenter_MediaType(self.presenter))

    def test_size_change_with_delegate(self):
        self.send((1280, 720))
        self.pulled(1)
        self.send((854, 480))
        self.assertEqual([0, 1, 2, 4, 1], self.states())
        self.assertEqual([("First Paint",), ("Format Change",)], self.events)
        self.assertEqual((854, 480, 24.0, YV12), P.ProbePresenter_MediaType(self.presenter))
        self.pulled(2)
        self.assertEqual((854, 480), P.ProbePresenter_LastFrame(self.presenter)[1:3])

    def test_stop_drops_pictures_until_resume_counts_a_first_picture_again(self):
        self.send((64, 48))
        self.pulled(1)
        self.viewer.stop()
        self.send((64, 48))
        self.assertEqual([("First Paint",)], self.events)
        self.viewer.resume()
        self.send((64, 48))
        self.assertEqual([("First Paint",), ("First Paint",)], self.events)
        self.assertEqual([0, 1, 1, 0, 1], self.states())
        self.pulled(2)

    def test_pause_resume_and_close_reach_the_delegate(self):
        self.viewer.pause()
        self.viewer.resume()
        self.viewer.close()
        self.assertEqual([2, 1, 3], self.states())


class SourceLifetime(FramesTestCase):
    def test_source_outlives_its_viewer(self):
        self.send((64, 48))
        self.pulled(1)
        self.viewer.delete()
        # The presenter's reference keeps the source; it reads no viewer.
        self.assertEqual((64, 48, 24.0, YV12), P.ProbePresenter_MediaType(self.presenter))
        P.ProbePresenter_Close(self.presenter)
        self.assertEqual([0, 1], self.states())


class KernelUnload(unittest.TestCase):
    """The picture the source holds was made by the kernel, and its release
    runs the kernel's code: it goes back before the kernel is unloaded. In
    a fresh interpreter whose own handle on the stand-in kernel is dropped
    first, so that the viewer's unload unmaps it."""

    def run_case(self, ending):
        code = "\n".join([
            "import _ctypes, os",
            "import _vxpresenter as P",
            "from viewer_testing import PyWebinarViewer, StandinKernel",
            "k = StandinKernel()",
            "v = PyWebinarViewer()",
            "assert v.initialize(None)",
            "p = P.new_ProbePresenter(v.getVideoSource(), False)",
            "assert k.send_pictures(%r, 64, 48, 1) == 1" % FILES[(64, 48)],
            "assert P.ProbePresenter_WaitFrames(p, 1, 20.0)",
            "_ctypes.dlclose(k.lib._handle)",
        ] + ending + [
            "print('mapped', 'Kernel/Dovra/Zorvik.so' in open('/proc/self/maps').read())",
            "P.ProbePresenter_Close(p)",
            "P.delete_ProbePresenter(p)",
            "print('done')",
        ])
        rc, out, err = run_python(code, os.environ.get("PYTHONPATH", ""))
        self.assertEqual(0, rc, out + err)
        self.assertEqual(["mapped False", "done"], out.splitlines())

    def test_close_then_delete(self):
        self.run_case(["v.close()", "v.delete()"])

    def test_delete_while_a_presenter_keeps_the_source(self):
        self.run_case(["v.delete()"])


if __name__ == "__main__":
    unittest.main()
