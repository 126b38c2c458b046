"""The meeting's check against outputs made here: whole ones pass, and each
kind of damage (a tile that is not the picture its number names, a tone not
heard, a chat message missing, an MP4 shorter than the recording) fails
exactly its own line."""
import json
import os
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy
from PIL import Image

HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, HERE)
import check_meeting  # noqa: E402
import pattern  # noqa: E402
import webinar  # noqa: E402

WIDTH, HEIGHT, RATE = 640, 360, 48000


def env():
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def gallery(path, numbers, strip=32):
    tiles = [pattern.i420_to_rgb(*pattern.picture(WIDTH, HEIGHT, n)) for n in numbers]
    rgb = numpy.vstack([numpy.hstack(tiles), numpy.zeros((strip, WIDTH * len(numbers), 3), numpy.uint8)])
    Image.fromarray(rgb).save(path)


def heard(path, frequencies, seconds=3):
    t = numpy.arange(seconds * RATE) / RATE
    mono = sum(8000 * numpy.sin(2 * numpy.pi * f * t) * ((t % 1.0) < 0.25) for f in frequencies)
    mono = mono + numpy.random.default_rng(1).normal(0, 30, t.size)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(numpy.asarray(mono).astype("<i2").tobytes())


def log(path, texts):
    with open(path, "w") as f:
        f.write("[shell] a line of the libraries\n")
        for text in texts:
            f.write(json.dumps({"event": "chat", "user": 1, "text": text}) + "\n")


class CheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="vxcheck-")
        cls.mp4 = os.path.join(cls.dir.name, "speaker.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=15", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "3", "-c:v", "libx264", "-c:a", "aac", "-shortest", cls.mp4],
                       check=True, env=env(), timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def meeting(self, damage):
        """An output folder of two participants with |damage| done; the
        failing check lines."""
        out = tempfile.mkdtemp(dir=self.dir.name)
        os.symlink(self.mp4, os.path.join(out, "speaker.mp4"))
        one, two = pattern.number_of(1, 7), pattern.number_of(2, 30)
        gallery(os.path.join(out, "gallery_1.png"), [one, two])
        gallery(os.path.join(out, "gallery_2.png"), [two, one])
        heard(os.path.join(out, "heard_1.wav"), [check_meeting.TONES[1]])
        heard(os.path.join(out, "heard_2.wav"), [check_meeting.TONES[0]])
        for n in (1, 2):
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=15",
                            "-t", "3", "-pix_fmt", "yuv420p", os.path.join(out, "gallery_%d.y4m" % n)],
                           check=True, env=env(), timeout=120)
        log(os.path.join(out, "participant_1.log"), [check_meeting.chat_text(2)])
        log(os.path.join(out, "participant_2.log"), [check_meeting.chat_text(1)])
        summary = {"participants": [{"number": n, "joined": True, "exit": 0, "gallery_renderer": "scenegl"}
                                    for n in (1, 2)],
                   "frames_by_pair": {"1->2": 50, "2->1": 50}, "recorded_s": 3.0, "seconds": 3.0}
        damage(out, summary)
        failures, lines = check_meeting.check(out, 2, summary)
        failing = [line for line in lines if line.startswith("FAIL")]
        self.assertEqual(failures, len(failing), lines)
        return failing

    def test_whole_outputs_pass(self):
        self.assertEqual([], self.meeting(lambda out, summary: None))

    def test_each_damage_fails_its_own_check(self):
        def tile_of_another_frame(out, summary):
            # The band names frame 7 of participant 1, the picture is frame 20.
            rgb = numpy.array(Image.open(os.path.join(out, "gallery_2.png")).convert("RGB"))
            other = pattern.i420_to_rgb(*pattern.picture(WIDTH, HEIGHT, pattern.number_of(1, 20)))
            band = pattern.band_height(HEIGHT)
            rgb[band:HEIGHT, WIDTH:] = other[band:]
            Image.fromarray(rgb).save(os.path.join(out, "gallery_2.png"))

        def tone_not_heard(out, summary):
            heard(os.path.join(out, "heard_1.wav"), [check_meeting.TONES[0]])

        def chat_missing(out, summary):
            log(os.path.join(out, "participant_2.log"), [])

        def recording_longer(out, summary):
            summary["recorded_s"] = 3.5

        def one_way_video(out, summary):
            summary["frames_by_pair"]["1->2"] = 0

        def gallery_cut_short(out, summary):
            summary["seconds"] = 5.0

        def drawn_without_the_renderer(out, summary):
            summary["participants"][0]["gallery_renderer"] = "error: no renderer"

        cases = [(tile_of_another_frame, ["gallery_2.png tile 1"]), (tone_not_heard, ["participant 1 heard 660 Hz"]),
                 (chat_missing, ["participant 2 got the chat of 1"]), (recording_longer, ["speaker.mp4 lasts"]),
                 (one_way_video, ["video 1->2"]), (drawn_without_the_renderer, ["gallery_1.png drawn by"]),
                 (gallery_cut_short, ["gallery_1.y4m", "gallery_2.y4m"])]
        for damage, lines in cases:
            with self.subTest(damage=damage.__name__):
                failing = self.meeting(damage)
                self.assertEqual(len(lines), len(failing), failing)
                for line, failed in zip(lines, failing):
                    self.assertIn(line, failed)

    def test_a_mp4_that_does_not_decode_fails(self):
        def truncated(out, summary):
            os.remove(os.path.join(out, "speaker.mp4"))
            with open(self.mp4, "rb") as f:
                data = f.read()
            with open(os.path.join(out, "speaker.mp4"), "wb") as f:
                f.write(data[:len(data) // 2])
        failing = self.meeting(truncated)
        self.assertTrue(failing and all("speaker.mp4" in line for line in failing), failing)


def flv(path, seconds, audio="aac", drop=None):
    """An FLV of H.264 at 24 fps and |audio|; |drop|: (first, last) frame
    numbers left out, their time left empty."""
    keep = [] if drop is None else ["-vf", "select='not(between(n,%d,%d))'" % drop, "-fps_mode", "passthrough"]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(seconds)] + keep +
                   ["-c:v", "libx264", "-bf", "0", "-g", "24", "-c:a", audio, "-f", "flv", path],
                   check=True, env=env(), timeout=120)


class WebinarCheckTest(unittest.TestCase):
    """The webinar recording's checks against FLV files made here."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="vxcheck-flv-")
        cls.flv = os.path.join(cls.dir.name, "whole.flv")
        flv(cls.flv, 3)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def failing(self, path, live_s):
        failures, lines = webinar.check(path, live_s, check_meeting.decode_errors)
        failing = [line for line in lines if line.startswith("FAIL")]
        self.assertEqual(failures, len(failing), lines)
        self.lines = lines
        return failing

    def test_whole_recording_passes(self):
        self.assertEqual([], self.failing(self.flv, 3.0))
        # Codecs, frame count, time covered, both streams' stamps, decode.
        self.assertEqual(len(self.lines), 6, self.lines)

    def test_the_publishers_dropped_first_group_passes(self):
        # The first frame, then the next from 2 s: counted from there.
        path = os.path.join(self.dir.name, "start.flv")
        flv(path, 5, drop=(1, 47))
        self.assertEqual([], self.failing(path, 5.0))
        self.assertIn("from 2.0", self.lines[1])

    def test_frames_missing_later(self):
        path = os.path.join(self.dir.name, "gap.flv")
        flv(path, 8, drop=(140, 160))
        failing = self.failing(path, 8.0)
        self.assertEqual(len(failing), 1, failing)
        self.assertIn("171 video frames from 0.0", failing[0])

    def test_video_ending_before_the_time_live(self):
        failing = self.failing(self.flv, 5.5)
        self.assertEqual(len(failing), 1, failing)
        self.assertIn("s (of 5.50 s live, at most 2 s short)", failing[0])

    def test_audio_of_another_codec(self):
        path = os.path.join(self.dir.name, "mp3.flv")
        flv(path, 3, audio="libmp3lame")
        failing = self.failing(path, 3.0)
        self.assertEqual(len(failing), 1, failing)
        self.assertIn("streams ['mp3', 'h264']", failing[0])

    def test_time_stamps_that_start_again(self):
        # A second recording's tags after the first's: their stamps restart.
        path = os.path.join(self.dir.name, "twice.flv")
        with open(self.flv, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data + data[13:])
        failing = self.failing(path, 6.0)
        self.assertTrue(any("video DTS" in line for line in failing), failing)
        self.assertTrue(any("audio DTS" in line for line in failing), failing)

    def test_no_recording(self):
        failing = self.failing(os.path.join(self.dir.name, "absent.flv"), 3.0)
        self.assertEqual(len(failing), 1, failing)


if __name__ == "__main__":
    unittest.main()
