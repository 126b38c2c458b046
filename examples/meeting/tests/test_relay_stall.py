"""Two participants through the relay test peer, which is stopped for 10 s
in the middle of the meeting and then let go: the mouth-to-ear delay that
the runner's probe measures comes back within 60 ms of what it was before
the stall, 5 to 20 s after it."""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import unittest

from runner_env import MeetingCase, env

PATHS = os.environ.get("VX_MEETING_PATHS", "")
HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, HERE)
import run_meeting  # noqa: E402

RUN = os.path.join(HERE, "run_meeting.py")
FRAME = 4  # bytes of one stereo sample of the probe
ROOM_FRAME = 8  # bytes of one sample of the room's four channels (two microphones, two speakers)
STALL_AT_S = 15  # of the room's recording
STALL_S = 10
HANG_S = 300  # a hang guard only


def relay_of(runner):
    """The pid of the relay test peer the runner started."""
    with open("/proc/%d/task/%d/children" % (runner, runner)) as f:
        for pid in f.read().split():
            try:
                with open("/proc/%s/cmdline" % pid, "rb") as c:
                    if b"relay_peer" in c.read():
                        return int(pid)
            except OSError:
                pass
    return None


class RelayStallTest(MeetingCase):
    SCRATCH_PREFIX = "vxstall-"

    def room_samples(self):
        """Samples of the room's recording so far, the probes' time line:
        the runner cuts each probe out of it at the end."""
        try:
            return os.path.getsize(os.path.join(self.out, "work", "room.raw")) // ROOM_FRAME
        except OSError:
            return 0

    def latencies(self, pcm, tone):
        with tempfile.NamedTemporaryFile(dir=self.work.name, suffix=".raw") as piece:
            piece.write(pcm)
            piece.flush()
            return run_meeting.audio_latencies(piece.name, tone)

    def test_delay_after_a_relay_stall_comes_back(self):
        runner = subprocess.Popen([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds", "45",
                                   "--out", self.out, "--no-webinar"], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, env=env())
        stalled = []
        try:
            deadline = time.monotonic() + HANG_S
            while self.room_samples() < STALL_AT_S * run_meeting.RATE:
                self.assertIsNone(runner.poll(), "the runner ended before the stall")
                self.assertLess(time.monotonic(), deadline)
                time.sleep(0.05)
            relay = relay_of(runner.pid)
            self.assertIsNotNone(relay)
            stall = [self.room_samples()] * 2
            os.kill(relay, signal.SIGSTOP)
            stalled.append(relay)
            time.sleep(STALL_S)
            resume = [self.room_samples()] * 2
            os.kill(relay, signal.SIGCONT)
            stalled.pop()
            report = runner.communicate(timeout=HANG_S)[0]
        finally:
            for relay in stalled:
                os.kill(relay, signal.SIGCONT)
            if runner.poll() is None:
                runner.kill()
                runner.communicate()
        for n in (1, 2):
            with self.subTest(probe=n):
                with open(os.path.join(self.out, "work", "probe_%d.raw" % n), "rb") as f:
                    pcm = f.read()
                tone = run_meeting.TONES[n - 1]
                before = self.latencies(pcm[:stall[n - 1] * FRAME], tone)
                start = (resume[n - 1] + 5 * run_meeting.RATE) * FRAME
                after = self.latencies(pcm[start:start + 15 * run_meeting.RATE * FRAME], tone)
                print("figure: probe %d delay before the stall %s ms, 5-20 s after it %s ms" % (n, before, after))
                self.assertGreaterEqual(len(before), 3, report[-3000:])
                self.assertGreaterEqual(len(after), 5, report[-3000:])
                self.assertLessEqual(statistics.median(after), statistics.median(before) + 60)


if __name__ == "__main__":
    unittest.main()
