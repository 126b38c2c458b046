"""The loopback meeting run as a user runs it: two participants for five
seconds, then its outputs judged by numpy, FFmpeg's psnr filter and
ffprobe; a stop by SIGINT; bad options."""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest
import wave

PROGRAM = os.environ["VX_LOOPBACK_MEETING"]
sys.path.insert(0, os.path.join(os.environ["VX_SOURCE_DIR"], "examples", "loopback_meeting"))

import check_outputs  # noqa: E402

# Sanitized engines start slowly on a loaded machine; the program's own
# waits are bounded well below this.
RUN_TIMEOUT_S = 400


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
        args = [PROGRAM, "--participants", "2", "--out", out, *options]
        return out, subprocess.run(args, capture_output=True, text=True, timeout=RUN_TIMEOUT_S)

    def test_five_second_meeting_leaves_what_it_names(self):
        out, run = self.run_meeting("--seconds", "5")
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr + console_tail(out))
        rows = re.findall(r"^\s+(\d+)\s+p(\d) \(\d+\)", run.stdout, re.M)
        self.assertEqual(sorted({(int(t), int(p)) for t, p in rows}), [(t, p) for t in range(1, 6) for p in (1, 2)])
        self.assertIn("benchmark: 2 participants at 640x360", run.stdout)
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

    def test_a_relay_that_cannot_start_ends_the_run(self):
        out, run = self.run_meeting("--seconds", "5", "--relay-peer", "/nonexistent")
        self.assertEqual(run.returncode, 1)
        self.assertIn("relay peer did not start", run.stderr)


if __name__ == "__main__":
    unittest.main()
