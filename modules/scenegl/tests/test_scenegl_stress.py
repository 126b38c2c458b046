"""Ten seconds of one thread recording and committing frames while another
creates and releases resources, some of which the frames use. Under the
thread sanitizer any race fails the run; afterwards no test resource may
be left alive."""
import collections
import threading
import time
import unittest

import _scenegl_probe as p
from scenegl_testing import created

SECONDS = 10.0
QUEUE_CAP = 64


class StressTest(unittest.TestCase):
    def test_record_and_commit_while_resources_come_and_go(self):
        r = created()
        handed = collections.deque()
        deadline = time.monotonic() + SECONDS
        counts = {'frames': 0, 'made': 0}
        errors = []

        def recorder():
            try:
                while time.monotonic() < deadline:
                    taken = []
                    while handed and len(taken) < 8:
                        taken.append(handed.popleft())
                    r.BeginRender()
                    for tex in taken:
                        r.SetTexture(tex)
                        r.DrawRect(0.0, 0.0, 10.0, 10.0)
                    r.Trace('frame')
                    r.EndRender(counts['frames'] % 2 == 0)
                    for tex in taken:
                        p.ResourceRelease(tex)   # the frame keeps its own use
                    if counts['frames'] % 50 == 0:
                        r.Request(14)
                    counts['frames'] += 1
            except Exception as e:  # reported by the main thread
                errors.append(e)

        def creator():
            try:
                while time.monotonic() < deadline:
                    gpu = counts['made'] % 2 == 0
                    if len(handed) < QUEUE_CAP:
                        handed.append(p.NewTestTexture(r, 4, 4, 'shared', counts['made'] % 3 == 0, gpu))
                    own = p.NewTestResource(r, 1024, gpu, True)
                    p.ResourceRelease(own)
                    counts['made'] += 1
            except Exception as e:
                errors.append(e)

        threads = [threading.Thread(target=recorder), threading.Thread(target=creator)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual([], errors)
        while handed:
            p.ResourceRelease(handed.popleft())
        r.EndRender()   # releases the uses of the last recorded frame
        r.Close()
        self.assertGreater(counts['frames'], 0)
        self.assertGreater(counts['made'], 0)
        self.assertEqual(0, p.LiveTestResources())


if __name__ == '__main__':
    unittest.main()
