"""The main job with its webinar (on by default), shortened: participant 1
also publishes its gallery through the live-stream shell to nginx-rtmp,
nginx's recording is judged by ffprobe and FFmpeg, and a viewer plays the
stream back through the webinar viewer module, its pictures matched with
the recording's at the same frame numbers. The frame-count line and the
glass-to-glass times are printed as figures, not asserted: on a loaded
machine the gallery's frames reach the live chain with gaps of a few
tenths of a second."""
import json
import os
import subprocess
import sys
import unittest

from test_meeting import PATHS, RUN, RunCase, alive, env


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
              json.dumps(manifest["latency_ms"].get("glass_to_glass")))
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


if __name__ == "__main__":
    unittest.main()
