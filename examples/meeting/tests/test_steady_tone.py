"""Two participants, participant 1's microphone a steady 440 Hz tone for a
minute: what participant 2 hears keeps the tone's phase. Its queues drop
what stands in them, carry the sound on where they ran dry and join what
comes late, each joined where the sound fits; a cut without a join steps
the phase."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

from runner_env import env

PATHS = os.environ.get("VX_MEETING_PATHS", "")
HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
RUN = os.path.join(HERE, "run_meeting.py")
HANG_S = 400  # a hang guard only
LINE = re.compile(r"heard_2\.wav: (\d+) phase jumps over [\d.]+ rad in ([\d.]+) s of steady tone .*; "
                  r"(\d+) from \d+ s after it is first heard")


class SteadyToneTest(unittest.TestCase):
    def test_a_steady_tone_is_heard_without_phase_jumps(self):
        if not PATHS:
            self.skipTest("VX_MEETING_PATHS is not set")
        with tempfile.TemporaryDirectory(prefix="vxtone-") as work:
            run = subprocess.run([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds", "60",
                                  "--steady-tone", "--no-webinar", "--out", os.path.join(work, "out")],
                                 capture_output=True, text=True, timeout=HANG_S, env=env())
        said = LINE.search(run.stdout)
        self.assertIsNotNone(said, "no phase count (exit %d):\n%s\n%s" % (run.returncode, run.stdout[-3000:],
                                                                           run.stderr[-3000:]))
        print(said.group(0))
        jumps, judged, settled = int(said.group(1)), float(said.group(2)), int(said.group(3))
        self.assertGreater(judged, 50, "too little of the tone was judged")
        # Its start carries the hub's speaker-test probe, whose bursts the
        # count reads as a step or two; a cut without a join steps the tone
        # five times a minute and more on a quiet machine.
        self.assertLessEqual(settled, 1)
        self.assertLessEqual(jumps, 3)


if __name__ == "__main__":
    unittest.main()
