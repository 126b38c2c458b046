"""Two participants whose cameras flash once a second while their
microphones play a burst at the same instant, in turns: in speaker.mp4,
as ffprobe and ffmpeg find them, every burst of the local speaker (the
recording's own participant) and of the remote one sits within 20 ms of
its flash."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

from runner_env import env

PATHS = os.environ.get("VX_MEETING_PATHS", "")
HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
HANG_S = 400  # a hang guard only
LIMIT_MS = 20
# Four turns of 10 s: each speaker twice; the recording follows a new
# speaker at its next key frame, within a few seconds.
SECONDS = 45
FEWEST_MARKS = 6
# Participant 1's client id at the M server: its own audio user map must
# name participant 2, or the recording never follows the remote speaker.
OWN_AUDIO_MAP = "ssrc = 1450000000, user_id = 101"


class AvSyncTest(unittest.TestCase):
    def test_every_mark_of_the_local_and_the_remote_speaker_is_within_20_ms(self):
        if not PATHS:
            self.skipTest("VX_MEETING_PATHS is not set")
        with tempfile.TemporaryDirectory(prefix="vxavsync-") as work:
            out = os.path.join(work, "out")
            run = subprocess.run([sys.executable, os.path.join(HERE, "run_meeting.py"), "--paths", PATHS,
                                  "--participants", "2", "--seconds", str(SECONDS), "--flash-burst",
                                  "--no-webinar", "--out", out], capture_output=True, text=True, timeout=HANG_S,
                                 env=env())
            self.assertTrue(os.path.exists(os.path.join(out, "speaker.mp4")),
                            "no speaker.mp4 (exit %d):\n%s\n%s" % (run.returncode, run.stdout[-3000:],
                                                                   run.stderr[-3000:]))
            with open(os.path.join(out, "shell_1.log"), errors="replace") as f:
                self.assertNotIn(OWN_AUDIO_MAP, f.read(), "the relay numbered the participants unlike the M server")
            marks = subprocess.run([sys.executable, os.path.join(HERE, "av_marks.py"), out],
                                   capture_output=True, text=True, timeout=HANG_S, env=env())
        # The runner's own verdict on the file says why it could not be read.
        self.assertEqual(0, marks.returncode, "%s\nrunner exit %d:\n%s" % (marks.stderr, run.returncode,
                                                                           run.stderr[-3000:]))
        found = json.loads(marks.stdout)
        print("\n".join(line for line in run.stdout.splitlines() if "capture-to-render" in line))
        print(marks.stdout)
        for who, kind in (("1", "local"), ("2", "remote")):
            offsets = found[who]["offsets_ms"]
            self.assertGreaterEqual(len(offsets), FEWEST_MARKS, "%s speaker: too few marks %s" % (kind, offsets))
            late = [o for o in offsets if abs(o) > LIMIT_MS]
            self.assertEqual([], late, "%s speaker: marks beyond %d ms among %s" % (kind, LIMIT_MS, offsets))


if __name__ == "__main__":
    unittest.main()
