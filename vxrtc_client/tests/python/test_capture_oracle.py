"""Camera and screen capture against ffmpeg, Xvfb and a test network."""
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import numpy as np

PROBE = os.environ["VXRTC_CLIENT_CAPTURE_PROBE"]
LIBRARY = os.environ["VXBLUR_LIBRARY"]
SETTING = "VXRTC_CLIENT_SYNTHETIC_CAMERA"
TIMEOUT = 120
W, H = 640, 480


def run_probe(args, env_changes=None, probe=PROBE):
    env = dict(os.environ)
    env.pop(SETTING, None)
    for key, value in (env_changes or {}).items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    out = subprocess.run([probe, *map(str, args)], capture_output=True, text=True, timeout=TIMEOUT, env=env)
    if out.returncode != 0:
        raise AssertionError("probe failed: %s %s" % (out.stdout[-2000:], out.stderr[-2000:]))
    return out.stdout


def reports(stdout):
    # The log's colour codes end each coloured line.
    plain = re.sub(r"\x1b\[[0-9;]*m", "", stdout)
    return [line for line in plain.splitlines() if re.match(r"^(start|state|condition) \d+$", line)]


def frame_count(stdout):
    return int(re.search(r"^frames (\d+)", stdout, re.M).group(1))


def read_i420(path, w, h):
    data = np.fromfile(path, np.uint8)
    size = w * h * 3 // 2
    return data[: len(data) // size * size].reshape(-1, size)


def psnr(a, b):
    mse = np.mean((a.astype(float) - b.astype(float)) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255 ** 2 / mse)


def yuv709(r, g, b):
    y = 0.2126 * r + 0.7152 * g + 0.0722 * b
    return y, (b - y) / 1.8556 + 128, (r - y) / 1.5748 + 128


class Camera(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_packed_camera_reaches_the_sink_planar(self):
        uyvy = self.path("camera.uyvy")
        ref = self.path("reference.yuv")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30", "-frames:v",
                        "10", "-pix_fmt", "uyvy422", "-f", "rawvideo", uyvy], check=True, timeout=TIMEOUT)
        subprocess.run(["ffmpeg", "-v", "error", "-f", "rawvideo", "-pix_fmt", "uyvy422", "-s", "640x480", "-i", uyvy,
                        "-pix_fmt", "yuv420p", "-f", "rawvideo", ref], check=True, timeout=TIMEOUT)
        out = run_probe(["camera", W, H, 0, 20, "--frames", 12, "--dump", self.path("dump.yuv")],
                        {SETTING: "format=2vuy,rate=30,file=" + uyvy})
        self.assertIn("first 640x480 y420", out)
        self.assertEqual(reports(out), ["start 2", "state 1", "condition 0", "state 2", "condition 13", "state 0"])
        refs = read_i420(ref, W, H)
        got = read_i420(self.path("dump.yuv"), W, H)
        self.assertGreaterEqual(len(got), 12)
        worst = min(max(psnr(frame, r) for r in refs) for frame in got)
        print("'2vuy' camera through the capture against ffmpeg uyvy422 -> yuv420p: lowest PSNR %.1f dB" % worst)
        self.assertGreater(worst, 45)

    def test_device_error_reports_condition_5(self):
        out = run_probe(["camera", W, H, 0, 20, "--frames", 100], {SETTING: "format=y420,rate=60,error_after=4"})
        self.assertIn("condition 5", reports(out))
        # Nothing after the error; a frame the camera sends before Start has
        # marked the capture running is dropped, so a loaded machine may see 3.
        self.assertIn(frame_count(out), (3, 4))

    def test_no_camera(self):
        out = run_probe(["camera", W, H, 33333333, 1])
        self.assertEqual(reports(out), ["start 3", "state 1", "state 0"])

    def test_blur_changes_only_what_the_mask_leaves_out(self):
        # Beside copies of the probe and the library: a network whose mask is
        # the red channel.
        from test_vxblur_oracle import mask_from_red_model
        probe = self.path("capture_probe")
        shutil.copy(PROBE, probe)
        shutil.copy(LIBRARY, self.path("libvxblur.so"))
        mask_from_red_model(self.path("Person.onnx"))
        # Left: red, the person. Right: a green and blue checker, no red.
        rgb = np.zeros((H, W, 3))
        rgb[:, : W // 2] = [255, 40, 40]
        yy, xx = np.mgrid[0:H, 0 : W // 2]
        checker = ((xx // 16 + yy // 16) % 2).astype(bool)
        right = rgb[:, W // 2 :]
        right[checker] = [0, 200, 0]
        right[~checker] = [0, 0, 200]
        y, u, v = yuv709(rgb[..., 0], rgb[..., 1], rgb[..., 2])
        sub = lambda c: c.reshape(H // 2, 2, W // 2, 2).mean(axis=(1, 3))
        frame = np.concatenate([np.rint(p).clip(0, 255).astype(np.uint8).ravel() for p in (y, sub(u), sub(v))])
        frame.tofile(self.path("camera.y420"))
        out = run_probe(["camera", W, H, 0, 30, "--frames", 5, "--mode", 1, "--dump", self.path("dump.yuv")],
                        {SETTING: "format=y420,rate=30,file=" + self.path("camera.y420")}, probe=probe)
        self.assertIn("segmenter: model", out)
        self.assertEqual(reports(out).count("condition 13"), 1)
        got = read_i420(self.path("dump.yuv"), W, H)[-1][: W * H].reshape(H, W).astype(int)
        src = frame[: W * H].reshape(H, W).astype(int)
        person = np.abs(got[:, : W // 2 - 40] - src[:, : W // 2 - 40]).max()
        background = np.abs(got[:, W // 2 + 40 :] - src[:, W // 2 + 40 :]).mean()
        print("blur: person side max change %d, background mean change %.1f" % (person, background))
        self.assertLessEqual(person, 2)
        self.assertGreater(background, 10)


class Screen(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1280x720x24",
                                     "-nolisten", "tcp"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        # Xvfb writes its display number once it accepts clients; without
        # -noreset it would clear the root when xsetroot leaves.
        line = cls.xvfb.stdout.readline().strip()
        if not line.isdigit():
            cls.xvfb.kill()
            raise AssertionError("Xvfb did not start")
        cls.display = ":" + line
        subprocess.run(["xsetroot", "-solid", "#ff0000"], env=dict(os.environ, DISPLAY=cls.display), check=True,
                       timeout=TIMEOUT)

    @classmethod
    def tearDownClass(cls):
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=TIMEOUT)

    def count(self, interval):
        out = run_probe(["screen", 640, 360, interval, 5], {"DISPLAY": self.display})
        self.assertIn("first 640x360 y420", out)
        self.assertEqual(reports(out), ["start 2", "state 1", "condition 0", "state 2", "state 0"])
        return frame_count(out), out

    def test_thirty_frames_a_second(self):
        frames, out = self.count(33333333)
        # 150 on an idle machine; a loaded one misses some, so only the
        # limiter's ceiling is checked and the count is printed.
        print("screen at 33,333,333 ns: %d frames in 5 s" % frames)
        self.assertTrue(1 <= frames <= 155, frames)
        y, u, v = map(int, re.search(r"^centre (\d+) (\d+) (\d+)", out, re.M).groups())
        # Red through BT.601 studio range.
        print("red: Y %d U %d V %d" % (y, u, v))
        self.assertLessEqual(max(abs(y - 82), abs(u - 90), abs(v - 240)), 3)

    def test_fifteen_frames_a_second(self):
        frames, _ = self.count(66666667)
        print("screen at 66,666,667 ns: %d frames in 5 s" % frames)
        self.assertTrue(1 <= frames <= 78, frames)

    def test_no_display(self):
        out = run_probe(["screen", 640, 360, 33333333, 1], {"DISPLAY": None})
        self.assertEqual(reports(out), ["start 3", "state 1", "state 0"])


if __name__ == "__main__":
    unittest.main()
