"""The loopback meeting run as a user runs it: two participants for five
seconds, then its outputs judged by numpy, FFmpeg's psnr filter and
ffprobe; a stop by SIGINT; a relay that dies; a full disk; bad options."""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import unittest
import wave

PROGRAM = os.environ["VX_LOOPBACK_MEETING"]
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "examples", "loopback_meeting"))

import check_outputs  # noqa: E402

# Sanitized engines start slowly on a loaded machine; the program's own
# waits are bounded well below this.
RUN_TIMEOUT_S = 400
EXIT_MEETING_FAILED = 3
EXIT_OUTPUTS_INCOMPLETE = 4


class Run:
    """A finished run: its exit status, its output and the largest resident
    set the kernel saw for it, in KiB."""

    def __init__(self, args, env=None, timeout=RUN_TIMEOUT_S):
        with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
            proc = subprocess.Popen(args, stdout=out, stderr=err, text=True, env=env)
            timer = threading.Timer(timeout, proc.kill)
            timer.start()
            try:
                _, status, usage = os.wait4(proc.pid, 0)
            finally:
                timer.cancel()
            proc.returncode = self.returncode = os.waitstatus_to_exitcode(status)
            self.max_rss_kib = usage.ru_maxrss
            out.seek(0)
            err.seek(0)
            self.stdout, self.stderr = out.read(), err.read()


def console_tail(out):
    """The end of what the engine (and a sanitizer) wrote to standard error."""
    try:
        with open(os.path.join(out, "engine_console.log"), errors="replace") as f:
            return f.read()[-4000:]
    except OSError:
        return ""


class LoopbackMeetingTest(unittest.TestCase):
    def out_dir(self):
        out = tempfile.mkdtemp(prefix="loopback_meeting_")
        self.addCleanup(shutil.rmtree, out, ignore_errors=True)
        return out

    def run_meeting(self, *options):
        out = self.out_dir()
        return out, Run([PROGRAM, "--participants", "2", "--out", out, *options])

    def test_five_second_meeting_leaves_what_it_names(self):
        out, run = self.run_meeting("--seconds", "5")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr + console_tail(out))
        rows = re.findall(r"^\s+(\d+)\s+p(\d) \(\d+\)", run.stdout, re.M)
        self.assertEqual(sorted({(int(t), int(p)) for t, p in rows}), [(t, p) for t in range(1, 6) for p in (1, 2)])
        self.assertIn("benchmark: 2 participants at 640x360", run.stdout)
        # The peak is read after the transcoding, the last thing the program
        # does; the kernel's figure for the whole run may only exceed it by
        # what exiting takes (a sanitized build checks for leaks then, a few
        # per cent of the peak).
        peak_kib = float(re.search(r"peak ([\d.]+) MiB", run.stdout).group(1)) * 1024
        self.assertGreaterEqual(peak_kib + max(1024, run.max_rss_kib // 20), run.max_rss_kib, run.stdout)
        named = re.findall(r"^  (\S+\.(?:y4m|wav|mp4))  ", run.stdout, re.M)
        self.assertTrue(named)
        for path in named:
            self.assertTrue(os.path.getsize(path) > 0, path)
        # Without the engine's speaker recording there is no set to transcode;
        # the program says so, and the MP4 check waits for it.
        recorded = "the engine refused to record the speaker" not in run.stdout
        failures, lines = check_outputs.check(out, PROGRAM, min_fps=1, mp4_required=recorded)
        print("\n".join(lines))
        self.assertEqual(failures, [], "\n".join(lines))

    def test_sigint_stops_cleanly(self):
        out = self.out_dir()
        proc = subprocess.Popen([PROGRAM, "--participants", "2", "--seconds", "600", "--out", out],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            # The second table row means both participants stream.
            rows = 0
            for line in proc.stdout:
                if re.match(r"^\s+\d+\s+p2 ", line):
                    rows += 1
                    if rows == 2:
                        break
            self.assertEqual(rows, 2, "the table never showed participant 2 twice")
            proc.send_signal(signal.SIGINT)
            rest, _ = proc.communicate(timeout=RUN_TIMEOUT_S)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertEqual(proc.returncode, 130, rest + console_tail(out))
        self.assertIn("stopping early", rest)
        wavs = [os.path.join(out, f) for f in os.listdir(out) if f.endswith(".wav")]
        self.assertTrue(wavs)
        for path in wavs:
            with wave.open(path, "rb") as w:
                self.assertEqual(w.getnframes() * w.getnchannels() * w.getsampwidth() + 44, os.path.getsize(path))

    def test_bad_options_exit_2_with_one_line(self):
        for args in (["--participants", "0"], ["--resolution", "800x600"], ["--loss", "-1"], ["--frobnicate"],
                     ["--seconds"], ["--bandwidth", "ten"]):
            run = subprocess.run([PROGRAM, *args], capture_output=True, text=True, timeout=60)
            self.assertEqual(run.returncode, 2, args)
            self.assertEqual(len(run.stderr.strip().splitlines()), 1, run.stderr)
            self.assertEqual(run.stdout, "")
        run = subprocess.run([PROGRAM, "--help"], capture_output=True, text=True, timeout=60)
        self.assertEqual(run.returncode, 0)
        for option in ("--participants", "--seconds", "--resolution", "--loss", "--delay", "--bandwidth", "--out"):
            self.assertIn(option, run.stdout)

    def test_a_relay_that_dies_fails_the_meeting(self):
        out = self.out_dir()
        proc = subprocess.Popen([PROGRAM, "--participants", "2", "--seconds", "600", "--out", out],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            for line in proc.stdout:
                if re.match(r"^\s+\d+\s+p2 ", line):
                    break
            relays = [pid for pid in os.listdir("/proc") if pid.isdigit() and parent_of(pid) == proc.pid]
            self.assertEqual(len(relays), 1, relays)
            os.kill(int(relays[0]), signal.SIGKILL)
            rest, err = proc.communicate(timeout=RUN_TIMEOUT_S)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.communicate()
        self.assertEqual(proc.returncode, EXIT_MEETING_FAILED, rest + err + console_tail(out))
        self.assertIn("relay", err)
        with open(os.path.join(out, "manifest.json")) as f:
            self.assertEqual(json.load(f)["ended"], "failed")

    def test_a_full_disk_is_named_and_fails_the_run(self):
        # A small file system of its own, in a mount namespace that ends with
        # the run; the manifest is copied out before it does.
        work = self.out_dir()
        mount, kept = os.path.join(work, "disk"), os.path.join(work, "manifest.json")
        os.mkdir(mount)
        script = 'mount -t tmpfs -o size=6m tmpfs "$0" || exit 99; "$@"; code=$?; cp "$0/manifest.json" "$KEPT"; exit $code'
        run = Run(["unshare", "-rm", "sh", "-c", script, mount, PROGRAM, "--participants", "2", "--seconds", "30",
                   "--out", mount], env=dict(os.environ, KEPT=kept))
        self.assertNotEqual(run.returncode, 99, "no tmpfs could be mounted: " + run.stderr)
        self.assertEqual(run.returncode, EXIT_OUTPUTS_INCOMPLETE, run.stdout + run.stderr)
        named = re.search(r"loopback_meeting: cannot write (\S+): No space left on device", run.stderr)
        self.assertIsNotNone(named, run.stderr)
        with open(kept) as f:
            manifest = json.load(f)
        incomplete = {entry["path"] for entry in manifest["incomplete"]}
        self.assertIn(named.group(1), incomplete)
        for p in manifest["participants"]:
            for entry in p["video"] + p["audio"]:
                self.assertEqual(entry["complete"], entry["path"] not in incomplete, entry)

    def test_a_relay_that_cannot_start_ends_the_run(self):
        out, run = self.run_meeting("--seconds", "5", "--relay-peer", "/nonexistent")
        self.assertEqual(run.returncode, 1)
        self.assertIn("relay peer did not start", run.stderr)


def parent_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[1])
    except (OSError, IndexError, ValueError):
        return None


if __name__ == "__main__":
    unittest.main()
