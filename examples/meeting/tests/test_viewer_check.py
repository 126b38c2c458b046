"""The viewer's check against outputs made on the spot: an FFmpeg-encoded
FLV of boxed gallery pictures, each with its frame number drawn as the
gallery draws it, stands for nginx's recording; the viewer's pictures are
FFmpeg's decoding of it, whole or damaged."""
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy

sys.path.insert(0, os.environ["VX_MEETING_DIR"])
import check_meeting  # noqa: E402
import counter  # noqa: E402
import pattern  # noqa: E402
import viewer_check  # noqa: E402

GALLERY = (1280, 392)
SIZE = (1280, 720)
FIRST, COUNT = 100, 12
TONE = 440


def gallery_rgb(number):
    """A boxed gallery picture with |number| in its strip: top and bottom
    differ, so a picture upside down is another picture."""
    w, h = GALLERY
    rows = numpy.arange(h)[:, None]
    cols = numpy.arange(w)[None, :]
    rgb = numpy.zeros((h, w, 3), numpy.uint8)
    rgb[..., 0] = (rows * 255 // h).astype(numpy.uint8)
    rgb[..., 1] = ((cols + 7 * number) % 256).astype(numpy.uint8)
    rgb[:h // 3, :, 2] = 200
    x, y = counter.place(w, h)
    band = numpy.frombuffer(counter.band(number), numpy.uint8).reshape(counter.HEIGHT, counter.WIDTH, 4)
    rgb[y:y + counter.HEIGHT, x:x + counter.WIDTH] = band[..., 2::-1]
    boxed = numpy.zeros((SIZE[1], SIZE[0], 3), numpy.uint8)
    top = (SIZE[1] - h) // 2
    boxed[top:top + h] = rgb
    return boxed


def write_y4m(path, pictures):
    with open(path, "wb") as f:
        f.write(b"YUV4MPEG2 W%d H%d F24:1 Ip A1:1 C420jpeg\n" % SIZE)
        for picture in pictures:
            f.write(b"FRAME\n" + picture)


def write_wav(path, frequency, seconds=2.0):
    t = numpy.arange(int(seconds * 48000)) / 48000.0
    tone = (8000 * numpy.sin(2 * numpy.pi * frequency * t)).astype("<i2") if frequency else numpy.zeros(t.size, "<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(48000)
        w.writeframes(numpy.repeat(tone, 2).tobytes())


class ViewerCheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="vxviewer-check-")
        raw = os.path.join(cls.dir, "source.yuv")
        with open(raw, "wb") as f:
            for n in range(FIRST, FIRST + COUNT):
                f.write(b"".join(p.tobytes() for p in pattern.rgb_to_i420(gallery_rgb(n))))
        cls.flv = os.path.join(cls.dir, "webinar.flv")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s",
                        "%dx%d" % SIZE, "-r", "24", "-i", raw, "-c:v", "libx264", "-preset", "ultrafast", "-g", "6",
                        "-pix_fmt", "yuv420p", "-f", "flv", cls.flv], check=True, timeout=300,
                       env=viewer_check.tool_env())
        cls.decoded = list(viewer_check.recorded_pictures(cls.flv, *SIZE))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def outputs(self, pictures=None, numbers=None, tone=TONE):
        """An output folder as the meeting leaves it: the viewer's pictures
        (the decoded recording unless given), the numbers it read, when."""
        out = tempfile.mkdtemp(dir=self.dir)
        work = os.path.join(out, "work")
        os.mkdir(work)
        shutil.copy(self.flv, out)
        pictures = self.decoded if pictures is None else pictures
        numbers = list(range(FIRST, FIRST + len(pictures))) if numbers is None else numbers
        write_y4m(os.path.join(out, "viewer.y4m"), pictures)
        with open(os.path.join(work, "viewer_frames.json"), "w") as f:
            json.dump({"size": SIZE, "frames": [[i, n, 10.0 + i / 24 + 0.5] for i, n in enumerate(numbers)]}, f)
        with open(os.path.join(work, "live_drawn.json"), "w") as f:
            json.dump({"size": GALLERY, "drawn": [[n, 10.0 + (n - FIRST) / 24] for n in range(FIRST, FIRST + COUNT)]},
                      f)
        write_wav(os.path.join(out, "viewer.wav"), tone)
        return out

    def check(self, out):
        return viewer_check.check(out, os.path.join(out, "work"), check_meeting.tone_levels, TONE)

    def failing(self, out):
        failures, lines = self.check(out)
        return failures, [line for line in lines if line.startswith("FAIL")]

    def test_the_recordings_own_pictures_pass(self):
        self.assertEqual(len(self.decoded), COUNT)
        failures, lines = self.check(self.outputs())
        self.assertEqual(failures, 0, lines)
        self.assertTrue(any("at %d frame numbers" % COUNT in line for line in lines), lines)

    def test_each_damage_fails_its_own_line(self):
        def shifted():
            # Each picture shown under its neighbour's number.
            return self.outputs(numbers=[FIRST + (i + 1) % COUNT for i in range(COUNT)])

        def upside_down():
            w, h = SIZE
            flipped = []
            for data in self.decoded:
                y = numpy.frombuffer(data, numpy.uint8, w * h).reshape(h, w)[::-1]
                u = numpy.frombuffer(data, numpy.uint8, w * h // 4, w * h).reshape(h // 2, w // 2)[::-1]
                v = numpy.frombuffer(data, numpy.uint8, w * h // 4, w * h * 5 // 4).reshape(h // 2, w // 2)[::-1]
                flipped.append(y.tobytes() + u.tobytes() + v.tobytes())
            return self.outputs(pictures=flipped, numbers=[-1] * COUNT)

        def no_y4m():
            out = self.outputs()
            os.remove(os.path.join(out, "viewer.y4m"))
            return out

        cases = [(shifted, ["viewer.y4m matches"]), (upside_down, ["with the gallery's frame", "viewer.y4m matches"]),
                 (no_y4m, ["viewer.y4m"]), (lambda: self.outputs(tone=0), ["viewer.wav carries"])]
        for damage, wanted in cases:
            with self.subTest(damage.__name__ if hasattr(damage, "__name__") else wanted):
                failures, lines = self.failing(damage())
                self.assertEqual(failures, len(wanted), lines)
                for want, line in zip(wanted, lines):
                    self.assertIn(want, line)

    def test_numbers_read_in_a_boxed_picture_and_not_upside_down(self):
        rgb = gallery_rgb(4321)
        luma = pattern.rgb_to_luma(rgb)
        self.assertEqual(counter.read_in_frame(luma, SIZE[0], SIZE[1], GALLERY), 4321)
        self.assertEqual(counter.read_in_frame(luma.tobytes(), SIZE[0], SIZE[1], GALLERY), 4321)
        self.assertEqual(counter.read_in_frame(luma[::-1].copy(), SIZE[0], SIZE[1], GALLERY), -1)
        # Scaled to half size the number still reads.
        half = luma[::2, ::2].copy()
        self.assertEqual(counter.read_in_frame(half, SIZE[0] // 2, SIZE[1] // 2, GALLERY), 4321)

    def test_the_peers_y4m_pipe_reads_whole_pictures_with_their_numbers(self):
        # FFmpeg's own stream, as the viewer's peer has it: the luma of
        # each picture, whole or, at the end, cut short.
        stream = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", self.flv, "-map", "0:v:0", "-vf",
                                 "extractplanes=y", "-fps_mode", "passthrough", "-f", "yuv4mpegpipe", "pipe:1"],
                                check=True, capture_output=True, timeout=300, env=viewer_check.tool_env()).stdout
        picture = len(b"FRAME\n") + SIZE[0] * SIZE[1]
        numbers = list(range(FIRST, FIRST + COUNT))
        cases = [(stream, numbers), (stream[:-picture // 2], numbers[:-1]), (stream[:stream.index(b"\n") + 1], [])]
        for data, wanted in cases:
            got = []
            for width, height, luma in viewer_check.y4m_lumas(io.BytesIO(data)):
                self.assertEqual((width, height), SIZE)
                got.append(counter.read_in_frame(luma, width, height, GALLERY))
            self.assertEqual(got, wanted, len(data))
        for data in (b"", b"P5 1280 720 255\n", stream.replace(b"FRAME", b"FRAMX")):
            with self.assertRaises(ValueError):
                list(viewer_check.y4m_lumas(io.BytesIO(data)))

    def test_glass_to_glass_counts_each_number_once(self):
        drawn = [[1, 10.0], [2, 10.5], [3, 11.0], [1, 12.0]]
        cases = [
            ([], []),
            ([[0, 1, 10.1]], [100.0]),
            # A number seen again, one not read and one never drawn count once or not at all.
            ([[0, 1, 10.2], [1, 1, 10.3], [2, -1, 10.4], [3, 7, 10.5], [4, 3, 11.25]], [200.0, 250.0]),
        ]
        for arrivals, wanted in cases:
            got = viewer_check.glass_to_glass(arrivals, drawn)
            self.assertEqual([round(v, 3) for v in got], wanted, arrivals)


if __name__ == "__main__":
    unittest.main()
