"""The kernel's encoders judged by tools nobody here wrote: ffprobe, ffmpeg,
faad, sox and numpy."""
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import numpy

TOOL = os.environ["ZORVIK_CAPTURE_TOOL"]


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def need(tool):
    if shutil.which(tool) is None:
        raise AssertionError("%s is missing" % tool)


def encode_h264(path, **settings):
    run([TOOL, "h264", path] + ["%s=%s" % item for item in settings.items()])
    with open(path + ".units") as units:
        return [tuple(int(v) for v in line.split()) for line in units]


def probe_packets(path):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_packets",
               "-show_entries", "packet=size,flags", "-of", "json", path]).stdout
    return json.loads(out)["packets"]


def probe_stream(path):
    out = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_streams", "-of", "json", path]).stdout
    return json.loads(out)["streams"][0]


class H264EncoderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        need("ffprobe")
        need("ffmpeg")
        cls.dir = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def test_moving_bgra_stream_is_high_profile_without_reordering_or_extra_units(self):
        path = self.path("moving.264")
        units = encode_h264(path, width=1280, height=720, kbps=1500, fps=24, frames=240)
        self.assertEqual(240, len(units))
        stream = probe_stream(path)
        self.assertEqual("High", stream["profile"])
        self.assertEqual(0, stream["has_b_frames"])
        self.assertEqual((1280, 720), (stream["width"], stream["height"]))
        decode = run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"])
        self.assertEqual(b"", decode.stdout + decode.stderr)

        # Key frames at 0 and at most 48 frames or 2 s apart.
        keys = [i for i, p in enumerate(probe_packets(path)) if "K" in p["flags"]]
        self.assertEqual(0, keys[0])
        times = [t for t, _ in units]
        for a, b in zip(keys, keys[1:] + [len(units)]):
            self.assertLessEqual(b - a, 48)
            if b < len(units):
                self.assertLessEqual(times[b] - times[a], 20000000 + 10000)

        trace = run(["ffmpeg", "-hide_banner", "-i", path, "-c:v", "copy", "-bsf:v", "trace_headers",
                     "-f", "null", "-"]).stderr.decode()
        types = [int(t) for t in re.findall(r"nal_unit_type\s+\d+ = (\d+)", trace)]
        self.assertNotIn(6, types)
        self.assertNotIn(9, types)
        for i, t in enumerate(types):
            if t == 5 and types[i - 1] != 5:
                self.assertEqual([7, 8], types[i - 2:i])

        with open(path, "rb") as f:
            data = f.read()
        # Every start code is four bytes: each 00 00 01 follows a zero.
        starts = [m.start() for m in re.finditer(b"\x00\x00\x01", data)]
        self.assertTrue(starts)
        self.assertTrue(all(s > 0 and data[s - 1] == 0 for s in starts))
        self.assertEqual(sum(size for _, size in units), len(data))

    def test_noise_keeps_the_rate_cap_and_a_new_bitrate_starts_with_an_idr(self):
        path = self.path("noise.264")
        fps = 24
        units = encode_h264(path, width=1280, height=720, kbps=1500, fps=fps, frames=30 * fps,
                            pattern="noise")
        sizes = [int(p["size"]) for p in probe_packets(path)]
        self.assertEqual(30 * fps, len(sizes))
        worst = max(sum(sizes[i:i + fps]) for i in range(len(sizes) - fps + 1))
        self.assertLessEqual(worst, 240000)

        path = self.path("switch.264")
        change = 10 * fps
        encode_h264(path, width=1280, height=720, kbps=1500, fps=fps, frames=change + 5 * fps,
                    pattern="noise", change_at=change, change_to=500)
        packets = probe_packets(path)
        self.assertIn("K", packets[change]["flags"])
        after = sum(int(p["size"]) for p in packets[change:change + 5 * fps]) * 8 / 5 / 1000
        self.assertLess(abs(after - 500) / 500, 0.2, after)

    def test_four_colours_survive_each_buffer_format(self):
        expected = {"top_left": (255, 0, 0), "top_right": (0, 255, 0),
                    "bottom_left": (0, 0, 255), "bottom_right": (255, 255, 255)}
        for fmt in ("BGRA", "32", "420f"):
            with self.subTest(format=fmt):
                path = self.path("colours_%s.264" % fmt)
                encode_h264(path, width=320, height=240, kbps=1500, fps=24, frames=24,
                            pattern="quadrants", format=fmt)
                raw = run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"]).stdout
                picture = numpy.frombuffer(raw, numpy.uint8).reshape(240, 320, 3).astype(int)
                centres = {"top_left": picture[60, 80], "top_right": picture[60, 240],
                           "bottom_left": picture[180, 80], "bottom_right": picture[180, 240]}
                for name, colour in expected.items():
                    self.assertTrue(numpy.all(numpy.abs(centres[name] - colour) <= 12),
                                    "%s %s" % (name, centres[name]))

    def test_odd_sizes_are_coded_without_their_last_column_or_row(self):
        # Quadrant edges at w // 2 and h // 2 stay exactly there: the picture
        # is cropped, not scaled.
        for width, height in ((641, 361), (641, 360), (640, 361), (17, 17)):
            with self.subTest(size=(width, height)):
                path = self.path("odd_%dx%d.264" % (width, height))
                units = encode_h264(path, width=width, height=height, kbps=1500, fps=24, frames=24,
                                    pattern="quadrants")
                self.assertEqual(24, len(units))
                coded = (width & ~1, height & ~1)
                stream = probe_stream(path)
                self.assertEqual(coded, (stream["width"], stream["height"]))
                decode = run(["ffmpeg", "-v", "error", "-i", path, "-f", "null", "-"])
                self.assertEqual(b"", decode.stdout + decode.stderr)
                if width < 64:
                    continue
                raw = run(["ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-f", "rawvideo",
                           "-pix_fmt", "rgb24", "-"]).stdout
                picture = numpy.frombuffer(raw, numpy.uint8).reshape(coded[1], coded[0], 3).astype(int)
                x, y = width // 2, height // 2
                for (row, col), colour in (((y // 2, x - 1), (255, 0, 0)), ((y // 2, x), (0, 255, 0)),
                                           ((y - 1, x // 2), (255, 0, 0)), ((y, x // 2), (0, 0, 255))):
                    self.assertTrue(numpy.all(numpy.abs(picture[row, col] - colour) <= 24),
                                    "%s at %s" % (picture[row, col], (row, col)))

    def test_pixel_aspect_follows_the_display_ratio(self):
        cases = [(480, 480, "16:9"), (1280, 720, "1:1")]
        for width, height, aspect in cases:
            with self.subTest(size=(width, height)):
                path = self.path("aspect_%d.264" % width)
                encode_h264(path, width=width, height=height, src_width=1280, src_height=720,
                            disp_width=1280, disp_height=720, kbps=250, fps=24, frames=2)
                self.assertEqual(aspect, probe_stream(path)["sample_aspect_ratio"])


if __name__ == "__main__":
    unittest.main()


class AacEncoderTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("sox", "ffprobe", "ffmpeg", "faad"):
            need(tool)
        cls.dir = tempfile.TemporaryDirectory()
        cls.pcm = os.path.join(cls.dir.name, "tone.raw")
        run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", "-e", "signed-integer", "-t", "raw", cls.pcm,
             "synth", "10", "sine", "1000", "vol", "0.5"])
        cls.aac = os.path.join(cls.dir.name, "tone.aac")
        run([TOOL, "aac", cls.pcm, cls.aac])
        with open(cls.aac + ".units") as units:
            cls.units = [tuple(int(v) for v in line.split()) for line in units]

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def test_stream_is_lc_stereo_48k(self):
        out = run(["ffprobe", "-hide_banner", self.aac]).stderr.decode()
        self.assertIn("aac (LC), 48000 Hz, stereo", out)

    def check_tone(self, pcm, source):
        decoded = numpy.frombuffer(pcm, numpy.int16).reshape(-1, 2)[:, 0].astype(float)
        # Away from the edges: priming and the last partial frame.
        middle = decoded[48000:48000 * 9]
        spectrum = numpy.abs(numpy.fft.rfft(middle * numpy.hanning(len(middle))))
        peak = numpy.argmax(spectrum) * 48000 / len(middle)
        self.assertLess(abs(peak - 1000), 5, peak)
        rms = numpy.sqrt(numpy.mean(middle ** 2))
        self.assertLess(abs(20 * numpy.log10(rms / source)), 1, (rms, source))

    def source_rms(self):
        with open(self.pcm, "rb") as f:
            samples = numpy.frombuffer(f.read(), numpy.int16).reshape(-1, 2)[:, 0].astype(float)
        return numpy.sqrt(numpy.mean(samples[48000:48000 * 9] ** 2))

    def test_ffmpeg_and_faad_decode_the_tone(self):
        source = self.source_rms()
        pcm = run(["ffmpeg", "-v", "error", "-i", self.aac, "-f", "s16le", "-ac", "2", "-"]).stdout
        self.check_tone(pcm, source)
        out = os.path.join(self.dir.name, "faad.raw")
        run(["faad", "-q", "-f", "2", "-o", out, self.aac])
        with open(out, "rb") as f:
            self.check_tone(f.read(), source)

    def test_frames_are_one_aac_frame_apart_with_length_fields_of_their_size(self):
        times = [t for t, _ in self.units]
        gaps = [b - a for a, b in zip(times, times[1:])]
        self.assertTrue(all(abs(g - 213333) <= 1 for g in gaps), sorted(set(gaps)))
        with open(self.aac, "rb") as f:
            data = f.read()
        at = 0
        for _, size in self.units:
            header = data[at:at + 7]
            self.assertEqual(b"\xff\xf9\x4c", header[:3])
            self.assertEqual(size, ((header[3] & 3) << 11) | (header[4] << 3) | (header[5] >> 5))
            at += size
        self.assertEqual(len(data), at)

    def test_no_block_yields_two_frames(self):
        # Blocks 100 s apart: a frame's block shows in its time.
        spaced = os.path.join(self.dir.name, "spaced.aac")
        run([TOOL, "aac", self.pcm, spaced, "192000", "1000000000"])
        with open(spaced + ".units") as units:
            blocks = [(int(line.split()[0]) + 500000000) // 1000000000 for line in units]
        self.assertEqual(len(blocks), len(set(blocks)))
        self.assertGreater(len(blocks), 460)

    def test_requested_bitrate_changes_nothing(self):
        other = os.path.join(self.dir.name, "64k.aac")
        run([TOOL, "aac", self.pcm, other, "64000"])
        with open(self.aac, "rb") as a, open(other, "rb") as b:
            self.assertEqual(a.read(), b.read())
