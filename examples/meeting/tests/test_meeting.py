"""The main job shortened: two participants over the meeting shell for 8 s,
every output checked by check_meeting.py, and nothing it started left
running, after a whole run and after an interrupt; a relay killed part of
the way fails the meeting; a participant killed part of the way fails its
own pairs only; a recording made beside CPU hogs keeps the
meeting's time."""
import errno
import json
import os
import signal
import subprocess
import sys
import time
import unittest

from runner_env import MeetingCase, env

PATHS = os.environ.get("VX_MEETING_PATHS", "")
HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
RUN = os.path.join(HERE, "run_meeting.py")
CHECK = os.path.join(HERE, "check_meeting.py")


def alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().split(") ")[-1][0] != "Z"
    except OSError:
        return False


def receives_from_all(row):
    """Whether a row of the table shows its participant rendering pictures
    of every other one in the last second."""
    fields = row.split()
    if len(fields) < 3 or not fields[0].startswith("p") or fields[1] != "yes":
        return False
    counts = dict(f.split(":") for f in fields if f.count(":") == 1 and f.startswith("p"))
    return len(counts) > 1 and all(int(k) > 0 for who, k in counts.items() if who != fields[0])


class RunCase(MeetingCase):
    """A case that runs the whole program into a scratch out/ of its own."""


class MeetingTest(RunCase):

    def started(self):
        with open(os.path.join(self.out, "started.json")) as f:
            return json.load(f)

    def test_a_short_meeting_passes_every_check(self):
        run = subprocess.run([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds", "8",
                              "--out", self.out, "--no-webinar"], capture_output=True, text=True, timeout=800,
                             env=env())
        report = run.stdout[-6000:] + run.stderr[-6000:]
        self.assertEqual(run.returncode, 0, report)
        with open(os.path.join(self.out, "manifest.json")) as f:
            manifest = json.load(f)
        self.assertTrue(manifest["ok"], report)
        for kind in ("video", "audio"):
            self.assertIsNotNone(manifest["latency_ms"][kind]["p50"], report)
        # The relay's health page is served whoever runs the meeting, so no
        # join waits out the address check.
        self.assertNotIn("health page could not be served", run.stdout, report)
        print("figures", json.dumps(manifest["latency_ms"]))
        # The check on its own agrees.
        check = subprocess.run([sys.executable, CHECK, self.out], capture_output=True, text=True, timeout=600,
                               env=env())
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        self.assertEqual([pid for pid in self.started() if alive(pid)], [])

    def started_pid(self, test):
        """The first process started whose command line's words pass
        |test|."""
        for pid in self.started():
            try:
                with open("/proc/%d/cmdline" % pid, "rb") as f:
                    words = f.read().split(b"\0")
            except OSError:
                continue
            if test(words):
                return pid
        return None

    def relay_pid(self):
        return self.started_pid(lambda words: any(b"relay_peer" in w for w in words))

    def killed_part_of_the_way(self, participants, seconds, ready, victim):
        """Runs the program and SIGKILLs the process |victim|() names once
        |ready|(line) has held for a line of its output; (exit status,
        the output before, the output after)."""
        proc = subprocess.Popen([sys.executable, RUN, "--paths", PATHS, "--participants", str(participants),
                                 "--seconds", str(seconds), "--out", self.out, "--no-webinar"],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env(),
                                start_new_session=True)
        try:
            seen, reached = [], False
            for line in proc.stdout:
                seen.append(line)
                if ready(line):
                    reached = True
                    break
            self.assertTrue(reached, "".join(seen[-50:]))
            pid = victim()
            self.assertIsNotNone(pid, "".join(seen[-50:]))
            os.kill(pid, signal.SIGKILL)
            rest = proc.communicate(timeout=800)[0]
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGINT)
                proc.wait(timeout=300)
        return proc.returncode, "".join(seen), rest

    def test_a_relay_killed_part_of_the_way_fails_the_meeting(self):
        # Killed once each has had the other's pictures for a few rows of
        # the table (a row a second).
        flowing = []

        def ready(line):
            flowing.append(receives_from_all(line))
            return sum(flowing) >= 2 * 3
        status, seen, rest = self.killed_part_of_the_way(2, 20, ready, self.relay_pid)
        report = seen + rest
        self.assertEqual(status, 3, report[-6000:])
        failing = [line for line in rest.splitlines() if line.startswith("FAIL media ")]
        self.assertTrue(any("the relay test peer ran to the meeting's end" in line for line in failing), report)
        # The media of the windows after the kill is missing both ways.
        for pair in ("1->2", "2->1"):
            self.assertTrue(any(("media %s: pictures" % pair) in line for line in failing), report[-6000:])
            self.assertTrue(any(("media %s: sound" % pair) in line for line in failing), report[-6000:])
        with open(os.path.join(self.out, "manifest.json")) as f:
            self.assertFalse(json.load(f)["ok"])
        self.assertEqual([pid for pid in self.started() if alive(pid)], [])

    def participant_pid(self, number):
        return self.started_pid(lambda words: any(w.endswith(b"participant.py") for w in words) and
                                b"--number" in words and words[words.index(b"--number") + 1] == b"%d" % number)

    def test_a_participant_lost_part_of_the_way_fails_only_its_own_pairs(self):
        # Killed 6 s after the last join (the table's first line).
        def ready(line):
            if not line.startswith("who "):
                return False
            time.sleep(6)
            return True
        status, seen, rest = self.killed_part_of_the_way(3, 12, ready, lambda: self.participant_pid(3))
        report = (seen + rest)[-8000:]
        self.assertEqual(status, 3, report)
        media = {line.split(": ")[0].split()[-1] + " " + line.split(": ")[1].split()[0]: line
                 for line in rest.splitlines() if " media " in line and ": " in line}
        for pair in ("1->2", "2->1"):
            for kind in ("pictures", "sound"):
                with self.subTest(pair=pair, kind=kind):
                    self.assertTrue(media[pair + " " + kind].startswith("ok "), report)
        for pair in ("1->3", "3->1", "2->3", "3->2"):
            with self.subTest(pair=pair):
                self.assertTrue(media[pair + " pictures"].startswith("FAIL "), report)
        self.assertIn("FAIL participant 3 joined and ended with 0 (exit -9)", rest, report)
        self.assertEqual([pid for pid in self.started() if alive(pid)], [])

    def test_a_recording_made_on_a_busy_machine_keeps_the_meetings_time(self):
        # Two CPU hogs a core: the participants' audio threads fall behind,
        # and the recording must still cover the recorder's sessions.
        hogs = subprocess.Popen(["stress-ng", "--cpu", str(2 * os.cpu_count()), "--timeout", "600"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            run = subprocess.run([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds", "16",
                                  "--out", self.out, "--no-webinar"], capture_output=True, text=True,
                                 timeout=800, env=env())
        finally:
            os.killpg(hogs.pid, signal.SIGKILL)
            hogs.wait()
        report = run.stdout[-6000:] + run.stderr[-6000:]
        with open(os.path.join(self.out, "manifest.json")) as f:
            manifest = json.load(f)
        # Judged by the time line, not by what else a starved meeting lost.
        duration = [line for line in manifest["checks"] if "speaker.mp4 lasts" in line]
        self.assertEqual(len(duration), 1, report)
        print("figure:", duration[0])
        self.assertTrue(duration[0].startswith("ok"), report)
        self.assertGreater(manifest["recorded_s"], 8, report)

    def test_an_interrupt_stops_everything_it_started(self):
        proc = subprocess.Popen([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds", "60",
                                 "--out", self.out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                env=env(), start_new_session=True)
        try:
            # Interrupted once both participants have joined.
            seen, joined = [], set()
            for line in proc.stdout:
                seen.append(line)
                if " yes " in line:
                    joined.add(line.split()[0])
                if len(joined) == 2:
                    break
            self.assertEqual(joined, {"p1", "p2"}, "".join(seen[-50:]))
            os.killpg(proc.pid, signal.SIGINT)
            rest = proc.communicate(timeout=300)[0]
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        self.assertNotEqual(proc.returncode, 0, rest)
        deadline = time.monotonic() + 60
        while [pid for pid in self.started() if alive(pid)] and time.monotonic() < deadline:
            time.sleep(0.5)
        self.assertEqual([pid for pid in self.started() if alive(pid)], [], rest)


class FullDiskTest(RunCase):
    """A full disk where the run writes, on a 2-MiB file system of its own
    (in a user and mount namespace of the run's own, which any user may
    have): the run ends with exit status 4 and names the first file it
    could not write, with nothing it started left running."""

    HANG_S = 300  # a hang guard only

    def run_on_full_disk(self, layout, folder):
        # A user namespace gives any user a mount namespace and a tmpfs.
        probe = subprocess.run(["unshare", "-rm", "true"], capture_output=True, text=True)
        if probe.returncode != 0:
            self.skipTest("no mount namespace of its own here: %s" % probe.stderr.strip())
        disk, elsewhere = (os.path.join(folder, name) for name in ("disk", "elsewhere"))
        os.makedirs(disk)
        os.makedirs(elsewhere)
        # $1 the small disk, $2 a folder elsewhere; the outputs go to $1/out.
        script = ('mount -t tmpfs -o size=2m vxfull "$1" && %s && "$3" "$4" --paths "$5" --participants 2 '
                  '--seconds 20 --out "$1/out" --no-webinar; status=$?; '
                  'cp "$1/out/started.json" "$2/" 2>/dev/null; exit $status' % layout)
        proc = subprocess.Popen(["unshare", "-rm", "sh", "-c", script, "sh", disk, elsewhere, sys.executable, RUN,
                                 PATHS], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env(),
                                start_new_session=True)
        try:
            stdout, stderr = proc.communicate(timeout=self.HANG_S)
        finally:
            if proc.poll() is None:
                # The runner stops what it started on an interrupt.
                os.killpg(proc.pid, signal.SIGINT)
                proc.communicate(timeout=self.HANG_S)
        report = stdout[-4000:] + stderr[-4000:]
        named = [line.split(" could not be written: ") for line in stderr.splitlines()
                 if " could not be written: " in line]
        started = os.path.join(elsewhere, "started.json")
        if os.path.exists(started):
            with open(started) as f:
                self.assertEqual([pid for pid in json.load(f) if alive(pid)], [], report)
        return disk, proc.returncode, named, report

    def test_a_full_disk_ends_the_run_naming_the_first_file(self):
        cases = [
            # Everything on the small disk: the cameras' frames do not fit.
            ("true", lambda disk, path: path == os.path.join(disk, "out", "work", "camera_1.yuv")),
            # The work folder elsewhere: the outputs fill the disk as the
            # meeting runs (logs, galleries).
            ('mkdir "$1/out" && ln -s "$2" "$1/out/work"',
             lambda disk, path: path.startswith(os.path.join(disk, "out") + "/") and
             not path[len(disk):].startswith("/out/work/"))]
        for i, (layout, expected) in enumerate(cases):
            with self.subTest(layout=layout):
                started = time.monotonic()
                disk, status, named, report = self.run_on_full_disk(layout, os.path.join(self.work.name, str(i)))
                print("figure: %s: exit %s after %.1f s, named %s" % (layout, status, time.monotonic() - started,
                                                                     named))
                self.assertEqual(status, 4, report)
                self.assertEqual(len(named), 1, report)
                self.assertEqual(named[0][1], os.strerror(errno.ENOSPC), report)
                self.assertTrue(expected(disk, named[0][0]), report)


if __name__ == "__main__":
    unittest.main()
