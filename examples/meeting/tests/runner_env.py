"""The environment the meeting tests start the runner's programs in."""
import os
import tempfile
import unittest


def env():
    """The test's own, less the sanitizer preload: the programs are
    interpreters of their own, which a sanitized library could not load in."""
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


class MeetingCase(unittest.TestCase):
    """A case that runs the main job's runner into a scratch folder of its
    own (work), with out/ inside it; skipped where the build gave no paths."""
    SCRATCH_PREFIX = "vxmeeting-"

    def setUp(self):
        if not os.environ.get("VX_MEETING_PATHS", ""):
            self.skipTest("VX_MEETING_PATHS is not set")
        self.work = tempfile.TemporaryDirectory(prefix=self.SCRATCH_PREFIX)
        self.addCleanup(self.work.cleanup)
        self.out = os.path.join(self.work.name, "out")
