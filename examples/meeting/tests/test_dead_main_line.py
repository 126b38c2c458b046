"""Two participants through the main job's runner with the relay's
assistant lines up. Once pictures flow both ways, the main line of the
first participant the relay took in dies there without FIN or RST (neither
read nor written any more) while its assistant lines live on: the session
must notice and rejoin, and pictures must come both ways again within
30 s."""
import json
import os
import socket
import subprocess
import sys
import time
import unittest

from runner_env import MeetingCase, env

PATHS = os.environ.get("VX_MEETING_PATHS", "")
HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, HERE)
import check_meeting  # noqa: E402
import run_meeting  # noqa: E402
import own_network  # noqa: E402

# The relay's control port must be reachable from here: the test and the
# runner share one loopback, the runner's own network when it needs one.
own_network.enter(run_meeting.HEALTH_PORT)

RUN = os.path.join(HERE, "run_meeting.py")
FIRST_USER = run_meeting.FIRST_CLIENT  # the relay's first user
MEETING_S = 50
BACK_WITHIN_S = 30
OUTAGE_S = 2.0  # a gap in a pair's pictures that long is the outage, not jitter
HANG_S = 300  # a hang guard only


def frames_of(path, sender):
    """Times of the pictures of |sender| a participant's log lists so far."""
    try:
        events, _ = check_meeting.log_events(path)
    except OSError:
        return []
    return [e["t"] for e in events if e.get("event") == "frame" and e.get("number", -1) >= 0
            and e["number"] >> 12 == sender]


def control_port(out):
    try:
        with open(os.path.join(out, "relay.log")) as f:
            for line in f:
                if line.startswith("EVENT ") and '"control"' in line:
                    return json.loads(line[6:])["port"]
    except OSError:
        pass
    return None


def relay_command(port, text):
    with socket.create_connection(("127.0.0.1", port), timeout=HANG_S) as s:
        s.sendall(text.encode() + b"\n")
        return s.makefile().readline().strip()


def outage(times, since):
    """(start, end) of the longest gap of a pair's pictures from |since| on
    (the end None when none came after it)."""
    after = [t for t in times if t > since]
    if not after:
        return since, None
    points = [since] + after
    gap, start, end = max((b - a, a, b) for a, b in zip(points, points[1:]))
    return (start, end) if gap >= OUTAGE_S else (points[-1], None)


class DeadMainLineTest(MeetingCase):
    SCRATCH_PREFIX = "vxdeadline-"

    def log(self, n):
        return os.path.join(self.out, "participant_%d.log" % n)

    def test_pictures_come_back_after_the_main_line_dies(self):
        runner = subprocess.Popen([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds",
                                   str(MEETING_S), "--out", self.out, "--no-webinar"], stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, env=env())
        try:
            deadline = time.monotonic() + HANG_S
            while not (frames_of(self.log(2), 1) and frames_of(self.log(1), 2)):
                self.assertIsNone(runner.poll(), "the runner ended before pictures flowed")
                self.assertLess(time.monotonic(), deadline, "no pictures both ways")
                time.sleep(0.2)
            # A few seconds of steady pictures first, assistant lines up.
            time.sleep(3)
            port = control_port(self.out)
            self.assertIsNotNone(port)
            died = time.monotonic()
            self.assertEqual(relay_command(port, "blackhole %d 0" % FIRST_USER), "OK")
            report = runner.communicate(timeout=HANG_S + MEETING_S)[0]
        finally:
            if runner.poll() is None:
                runner.kill()
                runner.communicate()
        with open(os.path.join(self.out, "relay.log")) as f:
            self.assertIn('"found": true', "".join(l for l in f if '"blackhole"' in l))
        for sender, receiver in ((1, 2), (2, 1)):
            with self.subTest(pair="%d->%d" % (sender, receiver)):
                times = frames_of(self.log(receiver), sender)
                start, end = outage(times, died)
                print("figure: %d->%d pictures stopped %.1f s and came back %s after the main line died "
                      "(runner exit %s)" % (sender, receiver, start - died,
                                            "never" if end is None else "%.1f s" % (end - died), runner.returncode))
                self.assertIsNotNone(end, report[-3000:])
                self.assertLessEqual(end - died, BACK_WITHIN_S, report[-3000:])
                # Back for good: a steady stream follows.
                self.assertGreaterEqual(len([t for t in times if end <= t < end + 5]), 5 * run_meeting.FPS // 2)


if __name__ == "__main__":
    unittest.main()
