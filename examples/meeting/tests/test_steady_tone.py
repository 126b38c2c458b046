"""Two participants for a minute, participant 1's microphone playing an
unbroken 440 Hz tone: what participant 2 plays keeps the tone's phase, where
audio was dropped on the way or ran out as much as elsewhere. A cut that is
not joined moves the phase by up to pi at once; the count of such jumps is
judged against a bound above what a loaded machine still reaches, and well
below what whole 10 ms cuts give."""
import os
import subprocess
import sys
import tempfile
import unittest

PATHS = os.environ.get("VX_MEETING_PATHS", "")
HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, HERE)
import run_meeting  # noqa: E402
import tone_phase  # noqa: E402

RUN = os.path.join(HERE, "run_meeting.py")
SECONDS = 60
MAX_JUMPS_PER_MINUTE = 4
MIN_JUDGED_S = 45  # the tone heard steadily for most of the minute
HANG_S = 600  # a hang guard only


def env():
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


class SteadyToneTest(unittest.TestCase):
    def setUp(self):
        if not PATHS:
            self.skipTest("VX_MEETING_PATHS is not set")
        self.work = tempfile.TemporaryDirectory(prefix="vxtone-")
        self.addCleanup(self.work.cleanup)

    def test_a_steady_tone_is_heard_without_phase_jumps(self):
        out = os.path.join(self.work.name, "out")
        runner = subprocess.run([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds",
                                 str(SECONDS), "--out", out, "--no-webinar", "--steady-tone"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env(),
                                timeout=HANG_S)
        heard = os.path.join(out, "heard_2.wav")
        self.assertTrue(os.path.exists(heard), runner.stdout[-3000:])
        jumps, judged, largest = tone_phase.phase_jumps(heard, run_meeting.TONES[0])
        per_minute = jumps / judged * 60 if judged else float("inf")
        print("figure: %d phase jumps over %.1f rad in %.1f s of steady tone (%.1f a minute), largest %.2f rad"
              % (jumps, tone_phase.LIMIT_RAD, judged, per_minute, largest))
        self.assertGreaterEqual(judged, MIN_JUDGED_S, runner.stdout[-3000:])
        self.assertLessEqual(per_minute, MAX_JUMPS_PER_MINUTE)


if __name__ == "__main__":
    unittest.main()
