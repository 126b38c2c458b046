"""The blur library against outside oracles: numpy's BT.709 full-range
equations, OpenCV's Python binding, Pillow, strace and nm."""
import os
import shutil
import subprocess
import tempfile
import unittest

import cv2
import numpy as np
import onnx
from onnx import helper, TensorProto
from PIL import Image

# The capture's test imports the network builder without these.
PROBE = os.environ.get("VXBLUR_PROBE")
LIBRARY = os.environ.get("VXBLUR_LIBRARY")
TIMEOUT = 120

KR, KB = 0.2126, 0.0722
KG = 1 - KR - KB


def yuv_to_rgb(y, u, v):
    y, u, v = (np.asarray(a, np.float64) for a in (y, u, v))
    r = y + 2 * (1 - KR) * (v - 128)
    b = y + 2 * (1 - KB) * (u - 128)
    g = (y - KR * r - KB * b) / KG
    return [np.clip(np.rint(c), 0, 255) for c in (r, g, b)]


def rgb_to_yuv(r, g, b):
    r, g, b = (np.asarray(a, np.float64) for a in (r, g, b))
    y = KR * r + KG * g + KB * b
    u = (b - y) / (2 * (1 - KB)) + 128
    v = (r - y) / (2 * (1 - KR)) + 128
    return y, u, v


class Probe:
    def __init__(self, folder):
        self.folder = folder

    def path(self, name):
        return os.path.join(self.folder, name)

    def run(self, *args, probe=PROBE, env=None):
        out = subprocess.run([probe, *map(str, args)], capture_output=True, text=True, timeout=TIMEOUT, env=env)
        if out.returncode != 0:
            raise AssertionError("probe %s failed: %s %s" % (args, out.stdout, out.stderr))
        return out.stdout

    def write(self, name, array):
        path = self.path(name)
        np.ascontiguousarray(array).tofile(path)
        return path

    def read(self, name, dtype=np.uint8):
        return np.fromfile(self.path(name), dtype)


def i420(y, u, v):
    return np.concatenate([y.ravel(), u.ravel(), v.ravel()]).astype(np.uint8)


def split_i420(data, w, h):
    ys = w * h
    cs = ((w + 1) // 2) * ((h + 1) // 2)
    return (data[:ys].reshape(h, w), data[ys:ys + cs].reshape((h + 1) // 2, (w + 1) // 2),
            data[ys + cs:ys + 2 * cs].reshape((h + 1) // 2, (w + 1) // 2))


def scene(w, h):
    """A B,G,R,A picture with gradients and hard edges."""
    yy, xx = np.mgrid[0:h, 0:w]
    bgra = np.empty((h, w, 4), np.uint8)
    bgra[..., 0] = xx * 255 // w
    bgra[..., 1] = yy * 255 // h
    bgra[..., 2] = ((xx // 40 + yy // 40) % 2) * 200 + 20
    bgra[..., 3] = 255
    return bgra


class Conversions(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.p = Probe(self.dir)
        self.rng = np.random.default_rng(7)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_grey_stays_grey(self):
        w, h = 64, 32
        self.p.write("grey.y420", np.full(w * h * 3 // 2, 128, np.uint8))
        self.p.run("convert", "y420", "BGRA", w, h, self.p.path("grey.y420"), self.p.path("grey.bgra"))
        self.assertTrue((self.p.read("grey.bgra").reshape(h, w, 4) == [128, 128, 128, 255]).all())

    def test_y420_to_bgra_matches_the_equations(self):
        w, h = 128, 64
        y = self.rng.integers(0, 256, (h, w), dtype=np.uint8)
        u = self.rng.integers(0, 256, (h // 2, w // 2), dtype=np.uint8)
        v = self.rng.integers(0, 256, (h // 2, w // 2), dtype=np.uint8)
        self.p.write("in.y420", i420(y, u, v))
        self.p.run("convert", "y420", "BGRA", w, h, self.p.path("in.y420"), self.p.path("out.bgra"))
        out = self.p.read("out.bgra").reshape(h, w, 4).astype(int)
        r, g, b = yuv_to_rgb(y, u.repeat(2, 0).repeat(2, 1), v.repeat(2, 0).repeat(2, 1))
        err = max(np.abs(out[..., 0] - b).max(), np.abs(out[..., 1] - g).max(), np.abs(out[..., 2] - r).max())
        print("y420 -> BGRA, largest difference to the equations: %d" % err)
        self.assertLessEqual(err, 1)
        self.assertTrue((out[..., 3] == 255).all())

    def round_trip(self, fmt):
        w, h = 96, 48
        # Smooth colours with chroma pairs that agree, so the sampling loses
        # nothing the round trip could show.
        bgr = cv2.resize(self.rng.integers(0, 256, (h // 8, w // 8, 3), dtype=np.uint8), (w // 2, h // 2))
        bgr = bgr.repeat(2, 0).repeat(2, 1)
        bgra = np.dstack([bgr, np.full((h, w), 255, np.uint8)])
        self.p.write("in.bgra", bgra)
        self.p.run("convert", "BGRA", fmt, w, h, self.p.path("in.bgra"), self.p.path("mid"))
        mid = self.p.read("mid")
        y, u, v = rgb_to_yuv(bgr[..., 2], bgr[..., 1], bgr[..., 0])
        if fmt == "y420":
            my, mu, mv = split_i420(mid, w, h)
            ey = np.abs(my - y).max()
            eu = np.abs(mu - u[::2, ::2]).max()
            ev = np.abs(mv - v[::2, ::2]).max()
        else:
            packed = mid.reshape(h, w // 2, 4).astype(float)
            ey = max(np.abs(packed[..., 1] - y[:, ::2]).max(), np.abs(packed[..., 3] - y[:, 1::2]).max())
            eu = np.abs(packed[..., 0] - u[:, ::2]).max()
            ev = np.abs(packed[..., 2] - v[:, ::2]).max()
        self.p.run("convert", fmt, "BGRA", w, h, self.p.path("mid"), self.p.path("back.bgra"))
        back = self.p.read("back.bgra").reshape(h, w, 4).astype(int)
        trip = np.abs(back - bgra.astype(int)).max()
        print("%s: Y, U, V against the equations %.2f %.2f %.2f; round trip %d" % (fmt, ey, eu, ev, trip))
        self.assertLessEqual(max(ey, eu, ev), 1.0)
        self.assertLessEqual(trip, 2)

    def test_y420_round_trip(self):
        self.round_trip("y420")

    def test_2vuy_round_trip(self):
        self.round_trip("2vuy")


class Blur(unittest.TestCase):
    W, H = 1280, 720

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.p = Probe(self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_fixed_mask_blurs_the_right_half(self):
        w, h = self.W, self.H
        src = scene(w, h)
        self.p.write("in.bgra", src)
        self.p.run("blur", "BGRA", w, h, "split", self.p.path("in.bgra"), self.p.path("out.bgra"))
        out = self.p.read("out.bgra").reshape(h, w, 4).astype(int)
        oracle = cv2.GaussianBlur(src, (0, 0), 64, borderType=cv2.BORDER_REPLICATE).astype(int)
        # The mask's edge at 640 is smoothed over a few pixels.
        right = np.abs(out[:, 660:] - oracle[:, 660:])
        left = np.abs(out[:, :620] - src[:, :620].astype(int))
        print("right half against cv2.GaussianBlur(sigma 64): mean %.3f, max %d; left half max %d"
              % (right.mean(), right.max(), left.max()))
        self.assertLessEqual(right.mean(), 1.0)
        self.assertLessEqual(right.max(), 4)
        self.assertEqual(left.max(), 0)

        self.p.run("blur", "BGRA", w, h, "0.3", self.p.path("in.bgra"), self.p.path("low.bgra"))
        low = self.p.read("low.bgra").reshape(h, w, 4).astype(int)
        right_low = np.abs(low[:, 660:] - out[:, 660:]).max()
        self.assertEqual(right_low, 0, "mask 0.3 gives the blurred pixel")

    def test_reduced_blur_of_photographs_stays_near_the_full_size_one(self):
        # The blur runs on a copy reduced eightfold: against the full-size
        # Gaussian the difference is small on average, larger at fine detail.
        w, h = self.W, self.H
        for name in ("astronaut.png", "camera.png", "grass.png", "rocket.jpg"):
            with self.subTest(name):
                photo = cv2.imread(os.path.join(os.environ["VXBLUR_PHOTO_DIR"], name), cv2.IMREAD_COLOR)
                self.assertIsNotNone(photo, "%s is missing: run scripts/install-deps.sh" % name)
                src = cv2.cvtColor(cv2.resize(photo, (w, h), interpolation=cv2.INTER_AREA), cv2.COLOR_BGR2BGRA)
                self.p.write("in.bgra", src)
                self.p.run("blur", "BGRA", w, h, "split", self.p.path("in.bgra"), self.p.path("out.bgra"))
                out = self.p.read("out.bgra").reshape(h, w, 4).astype(int)
                oracle = cv2.GaussianBlur(src, (0, 0), 64, borderType=cv2.BORDER_REPLICATE).astype(int)
                right = np.abs(out[:, 660:, :3] - oracle[:, 660:, :3])
                print("%s: right half against cv2.GaussianBlur(sigma 64): mean %.3f, max %d"
                      % (name, right.mean(), right.max()))
                self.assertLessEqual(right.mean(), 1.0)
                self.assertLessEqual(right.max(), 12)

    def test_2vuy_in_2vuy_out(self):
        w, h = self.W, self.H
        # Colours inside the RGB cube, so only the person's side is compared.
        self.p.write("in.bgra", scene(w, h))
        self.p.run("convert", "BGRA", "2vuy", w, h, self.p.path("in.bgra"), self.p.path("in.2vuy"))
        stdout = self.p.run("blur", "2vuy", w, h, "split", self.p.path("in.2vuy"), self.p.path("out.2vuy"))
        self.assertIn("format 2vuy 1280x720", stdout)
        out = self.p.read("out.2vuy").reshape(h, w * 2).astype(int)
        src = self.p.read("in.2vuy").reshape(h, w * 2).astype(int)
        self.assertLessEqual(np.abs(out[:, :1200] - src[:, :1200]).max(), 2)
        self.assertGreater(np.abs(out[:, 1320:] - src[:, 1320:]).mean(), 5)

    def test_guided_filter_matches_opencv(self):
        w, h = self.W, self.H
        src = scene(w, h)
        rng = np.random.default_rng(3)
        mask = cv2.GaussianBlur(rng.random((216, 384), np.float32), (0, 0), 3)
        mask = (mask - mask.min()) / (mask.max() - mask.min())
        self.p.write("in.bgra", src)
        self.p.write("mask.f32", mask.astype(np.float32))
        self.p.run("guided", w, h, self.p.path("in.bgra"), self.p.path("mask.f32"), self.p.path("out.f32"))
        out = self.p.read("out.f32", np.float32).reshape(h, w)
        up = cv2.resize(mask, (w, h), interpolation=cv2.INTER_LINEAR)
        guide = cv2.cvtColor(src, cv2.COLOR_BGRA2GRAY).astype(np.float32) / 255
        oracle = cv2.ximgproc.guidedFilter(guide, up, 1, 0.05)
        err = np.abs(out - oracle).max() * 255
        print("guided filter against cv2.ximgproc.guidedFilter: max %.3f of 255" % err)
        self.assertLessEqual(err, 2)


class VirtualBackground(unittest.TestCase):
    W, H = 1280, 720

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.p = Probe(self.dir)
        yy, xx = np.mgrid[0:1000, 0:1000]
        grad = np.dstack([xx * 255 // 999, yy * 255 // 999, (xx + yy) * 255 // 1998]).astype(np.uint8)
        self.image = Image.fromarray(grad, "RGB")
        self.image_path = self.p.path("gradient.png")
        self.image.save(self.image_path)
        self.p.write("in.bgra", scene(self.W, self.H))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_square_image_is_cropped_and_scaled(self):
        self.p.run("virtual", "BGRA", self.W, self.H, self.p.path("in.bgra"), self.image_path, self.p.path("out.bgra"))
        out = self.p.read("out.bgra").reshape(self.H, self.W, 4).astype(int)
        oracle = np.asarray(self.image.resize((self.W, self.H), box=(0, 218.75, 1000, 781.25))).astype(int)
        err = max(np.abs(out[..., 2 - c] - oracle[..., c]).max() for c in range(3))
        print("background against Pillow's crop and resize: max %d" % err)
        self.assertLessEqual(err, 3)

    def test_second_call_opens_no_file(self):
        trace = self.p.path("trace")
        # The leak checker cannot run under ptrace.
        env = dict(os.environ)
        if "ASAN_OPTIONS" in env:
            env["ASAN_OPTIONS"] += ":detect_leaks=0"
        subprocess.run(["strace", "-f", "-e", "trace=openat", "-o", trace, PROBE, "virtual", "BGRA", str(self.W),
                        str(self.H), self.p.path("in.bgra"), self.image_path, self.p.path("out.bgra"), "2"],
                       check=True, timeout=TIMEOUT, capture_output=True, env=env)
        with open(trace) as f:
            opens = [line for line in f if "gradient.png" in line]
        self.assertEqual(len(opens), 1, opens)

    def test_missing_file_returns_the_input(self):
        out = self.p.run("virtual", "BGRA", self.W, self.H, self.p.path("in.bgra"), self.p.path("missing.png"),
                         self.p.path("out.bgra"))
        self.assertIn("same buffer 1, references of the input 2", out)


def mask_from_red_model(path):
    """A network whose mask is the picture's red channel."""
    weight = helper.make_tensor("w", TensorProto.FLOAT, [1, 3, 1, 1], [1.0, 0.0, 0.0])
    node = helper.make_node("Conv", ["Input", "w"], ["Output"], kernel_shape=[1, 1])
    graph = helper.make_graph([node], "red", [helper.make_tensor_value_info("Input", TensorProto.FLOAT, [1, 3, 216, 384])],
                              [helper.make_tensor_value_info("Output", TensorProto.FLOAT, [1, 1, 216, 384])],
                              [weight])
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)])
    onnx.checker.check_model(model)
    onnx.save(model, path)


class Library(unittest.TestCase):
    W, H = 640, 360

    def setUp(self):
        self.dir = tempfile.mkdtemp()
        self.p = Probe(self.dir)
        # Left half red (the model's person), right half a texture.
        src = scene(self.W, self.H)
        src[:, : self.W // 2, :3] = [40, 40, 250]
        src[:, self.W // 2:, 2] = 0
        yy, xx = np.mgrid[0:self.H, 0:self.W // 2]
        src[:, self.W // 2:, 1] = ((xx // 16 + yy // 16) % 2) * 255
        self.src = src
        self.p.write("in.bgra", src)
        self.lib = self.p.path("libvxblur.so")
        shutil.copy(LIBRARY, self.lib)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def run_library(self):
        out = subprocess.run([PROBE, "library", self.lib, "BGRA", str(self.W), str(self.H), self.p.path("in.bgra"),
                              self.p.path("out.bgra")], capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(out.returncode, 0, out.stderr)
        return out.stdout, self.p.read("out.bgra").reshape(self.H, self.W, 4).astype(int)

    def test_model_beside_the_library_drives_the_mask(self):
        mask_from_red_model(self.p.path("Person.onnx"))
        stdout, out = self.run_library()
        self.assertIn("segmenter: model", stdout)
        self.assertNotIn("Could not load Person.mlmodelc", stdout)
        left = np.abs(out[:, : self.W // 2 - 20] - self.src[:, : self.W // 2 - 20]).max()
        right = np.abs(out[:, self.W // 2 + 20:] - self.src[:, self.W // 2 + 20:]).mean()
        print("model mask: person side max change %d, background mean change %.1f" % (left, right))
        self.assertEqual(left, 0)
        self.assertGreater(right, 10)

    def test_without_model_frames_pass_unchanged(self):
        stdout, out = self.run_library()
        self.assertIn("Could not load Person.mlmodelc in the bundle resource", stdout)
        self.assertIn("segmenter: none", stdout)
        self.assertEqual(np.abs(out - self.src).max(), 0)

    def test_built_library_finds_its_network(self):
        # The build's own library, with the network the build put beside it,
        # on a photograph of a person: the face stays, the sky-grey backdrop
        # at the top corners is blurred.
        photo = cv2.imread(os.path.join(os.environ["VXBLUR_PHOTO_DIR"], "astronaut.png"), cv2.IMREAD_COLOR)
        self.assertIsNotNone(photo, "the photographs are missing: run scripts/install-deps.sh")
        src = cv2.cvtColor(cv2.resize(photo, (self.W, self.H)), cv2.COLOR_BGR2BGRA)
        self.p.write("in.bgra", src)
        out = subprocess.run([PROBE, "library", LIBRARY, "BGRA", str(self.W), str(self.H), self.p.path("in.bgra"),
                              self.p.path("out.bgra")], capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertIn("segmenter: network", out.stdout)
        result = self.p.read("out.bgra").reshape(self.H, self.W, 4).astype(int)
        face = (slice(50, 90), slice(270, 330))
        face_change = np.abs(result[face] - src[face]).mean()
        print("bundled network: face mean change %.2f" % face_change)
        self.assertLess(face_change, 1.0)
        self.assertNotEqual(np.abs(result - src).max(), 0)

    def test_exports_only_the_two_entries(self):
        out = subprocess.run(["nm", "-D", "--defined-only", LIBRARY], capture_output=True, text=True, check=True)
        names = sorted(line.split()[-1] for line in out.stdout.splitlines() if line.strip())
        self.assertEqual(names, ["CreateVXBlurMgr", "DeleteVXBlurMgr"])


if __name__ == "__main__":
    unittest.main()
