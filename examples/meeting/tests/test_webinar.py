"""The main job with its webinar (on by default), shortened: participant 1
also publishes its gallery through the live-stream shell to nginx-rtmp,
nginx's recording is judged by ffprobe and FFmpeg, and a viewer plays the
stream back through the webinar viewer module, its pictures matched with
the recording's at the same frame numbers. The frame-count line and the
glass-to-glass times (the viewer's and its FFmpeg peer's) are printed as
figures, not asserted: on a loaded machine the gallery's frames reach the
live chain with gaps of a few tenths of a second."""
import ctypes
import json
import os
import signal
import subprocess
import sys
import unittest

from test_meeting import PATHS, RUN, RunCase, alive, env

PR_SET_CHILD_SUBREAPER = 36


class WebinarTest(RunCase):
    def test_the_gallery_goes_live_and_is_recorded(self):
        run = subprocess.run([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds", "8",
                              "--out", self.out], capture_output=True, text=True, timeout=800, env=env())
        report = run.stdout[-6000:] + run.stderr[-6000:]
        with open(os.path.join(self.out, "manifest.json")) as f:
            manifest = json.load(f)
        lines = manifest["checks"]
        counted = [line for line in lines if " video frames from " in line]
        print("figures", counted, json.dumps({k: manifest["webinar"].get(k) for k in ("live_s", "quality")}),
              json.dumps(manifest["latency_ms"].get("glass_to_glass")),
              json.dumps(manifest["latency_ms"].get("glass_to_glass_peer")))
        self.assertEqual([line for line in lines if line.startswith("FAIL") and line not in counted], [], report)
        webinar = [line for line in lines if "webinar.flv" in line]
        for wanted in ("webinar.flv streams ['aac', 'h264']", "webinar.flv video DTS rise",
                       "webinar.flv audio DTS rise", "webinar.flv decodes silently", "carries participant 1's",
                       "carries participant 2's"):
            self.assertTrue(any(wanted in line for line in webinar), (wanted, webinar))
        self.assertEqual(len(counted), 1, webinar)
        viewer = [line for line in lines if "viewer." in line]
        for wanted in ("with the gallery's frame number", "viewer.y4m matches webinar.flv at",
                       "viewer.wav carries participant 1's"):
            self.assertTrue(any(wanted in line for line in viewer), (wanted, viewer))
        self.assertGreater(manifest["latency_ms"]["glass_to_glass"]["frames"], 0, manifest["latency_ms"])
        sizes = {o["file"]: o["bytes"] for o in manifest["outputs"]}
        for name in ("viewer.y4m", "viewer.wav"):
            self.assertTrue(sizes.get(name), (name, sizes))
        self.assertTrue(manifest["webinar"]["live_s"] > 0, manifest["webinar"])
        self.assertIn("webinar.flv", [o["file"] for o in manifest["outputs"]])
        with open(os.path.join(self.out, "started.json")) as f:
            self.assertEqual([pid for pid in json.load(f) if alive(pid)], [])

    def test_a_webinar_whose_server_dies_ends_failed_keeps_its_recording_and_leaves_nothing(self):
        seconds = 20
        # Whatever the run leaves behind, a daemon that detached itself
        # too, becomes this process's child rather than init's.
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)
        self.addCleanup(ctypes.CDLL(None).prctl, PR_SET_CHILD_SUBREAPER, 0, 0, 0, 0)
        proc = subprocess.Popen([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds",
                                 str(seconds), "--out", self.out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                text=True, env=env(), start_new_session=True)
        seen, killed = [], None
        try:
            for line in proc.stdout:
                seen.append(line)
                if killed is None and line.startswith("live  connected"):
                    killed = self.kill_nginx()
            proc.wait(timeout=800)
        finally:
            if proc.poll() is None:
                os.killpg(proc.pid, signal.SIGKILL)
                proc.wait()
            proc.stdout.close()
        left = orphans()
        for pid, _ in left:
            os.kill(pid, signal.SIGKILL)
        report = "".join(seen[-80:])
        self.assertIsNotNone(killed, report)
        self.assertNotEqual(proc.returncode, 0, report)
        self.assertTrue(any(line.startswith("live  lost") for line in seen), report)
        # The loop prints its rows once a second: after the loss it waits
        # for no viewer beyond the meeting's time.
        rows = [line for line in seen if line.startswith("live  ")]
        self.assertLessEqual(len(rows), seconds + 10, report)
        flv = os.path.join(self.out, "webinar.flv")
        self.assertTrue(os.path.exists(flv) and os.path.getsize(flv) > 0, report)
        with open(os.path.join(self.out, "started.json")) as f:
            self.assertEqual([pid for pid in json.load(f) if alive(pid)], [], report)
        self.assertEqual(left, [], report)

    def kill_nginx(self):
        with open(os.path.join(self.out, "started.json")) as f:
            for pid in json.load(f):
                try:
                    with open("/proc/%d/cmdline" % pid, "rb") as c:
                        if b"nginx" in c.read().split(b"\0")[0]:
                            os.kill(pid, signal.SIGKILL)
                            return pid
                except OSError:
                    pass
        return None


def orphans():
    """This process's live children, with their commands; the exited ones
    are reaped."""
    while True:
        try:
            if os.waitpid(-1, os.WNOHANG)[0] == 0:
                break
        except ChildProcessError:
            break
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or not alive(int(name)):
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                if int(f.read().split(") ")[-1].split()[1]) != os.getpid():
                    continue
            with open("/proc/%s/cmdline" % name, "rb") as f:
                found.append((int(name), f.read().replace(b"\0", b" ").decode(errors="replace")))
        except OSError:
            pass
    return found

if __name__ == "__main__":
    unittest.main()
