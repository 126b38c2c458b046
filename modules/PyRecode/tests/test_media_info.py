"""Source inspection, refusals and thumbnails of _PyRecode against ffprobe,
ffmpeg and djpeg."""

import os
import unittest

import _PyRecode
from recode_fixtures import (FolderTest, captured_stderr, make_audio, make_video, probe, run,
                             stream)


def jpeg_size(path):
    """Width and height as djpeg reads them (PNM header)."""
    out = run("djpeg", "-pnm", path, text=False).stdout
    fields = out.split(None, 3)
    return int(fields[1]), int(fields[2])


def mean_rgb_of_ppm(data):
    magic, width, height, maxval, pixels = data.split(None, 4)
    assert magic == b"P6" and maxval == b"255", magic
    count = int(width) * int(height)
    pixels = pixels[:count * 3]
    return tuple(sum(pixels[c::3]) / count for c in range(3))


class MediaInfoTest(FolderTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.av = make_video(os.path.join(cls.dir, "av.mp4"), 320, 240, seconds=2, rate=10, audio=True)
        cls.mkv = make_video(os.path.join(cls.dir, "av.mkv"), 176, 144, seconds=1, rate=5)
        cls.audio = make_audio(os.path.join(cls.dir, "audio.m4a"))
        cls.encrypted = make_video(os.path.join(cls.dir, "cenc.mp4"), 64, 48, extra=(
            "-encryption_scheme", "cenc-aes-ctr",
            "-encryption_key", "76a6c65c5ea762046bd749a2e632ccbb",
            "-encryption_kid", "a7e61c373e219033c21091fa607bf3b8"))

    def test_info_matches_ffprobe(self):
        for path, has_audio in ((self.av, True), (self.mkv, False)):
            with self.subTest(path=os.path.basename(path)):
                self.assertIs(self.rec.OpenFile(path), True)
                info = self.rec.GetMediaInfo()
                ref = probe(path)
                video = stream(ref, "video")
                self.assertEqual(set(info), {"videoformat", "width", "height", "frate", "bitrate",
                                             "audioSampleRate", "duration"})
                self.assertEqual(info["videoformat"], "avc1")
                self.assertEqual((info["width"], info["height"]), (video["width"], video["height"]))
                num, den = video["avg_frame_rate"].split("/")
                self.assertEqual(info["frate"], int(int(num) / int(den)))
                self.assertEqual(info["duration"], round(float(ref["format"]["duration"]) * 1e7))
                if has_audio:
                    self.assertEqual(info["audioSampleRate"], int(stream(ref, "audio")["sample_rate"]))
                    # Sample bytes over the container's duration against
                    # ffprobe's over the track's: within 5 %.
                    self.assertAlmostEqual(info["bitrate"], int(video["bit_rate"]) / 1000,
                                           delta=0.05 * int(video["bit_rate"]) / 1000)
                else:
                    self.assertEqual(info["audioSampleRate"], 0)

    def test_refusals(self):
        missing = os.path.join(self.dir, "missing.mp4")
        cases = [
            (self.audio, "[AVFTranscoder] fail to load file:no video track"),
            (missing, "[AVFTranscoder] fail to load file:status error"),
            (self.encrypted, "[AVFTranscoder] fail to load file:protected content"),
        ]
        for path, line in cases:
            with self.subTest(path=os.path.basename(path)):
                with captured_stderr() as log:
                    self.assertIs(self.rec.OpenFile(path), False)
                self.assertIn(line, log[0])
                self.assertEqual(self.rec.GetMediaInfo()["videoformat"], "Unknown")
        self.assertEqual(_PyRecode.SaveVideoThumb(self.audio, os.path.join(self.dir, "a.jpg")), (0, 0))
        self.assertFalse(os.path.exists(os.path.join(self.dir, "a.jpg")))

    def test_encode_before_open_fails_without_a_file(self):
        out = os.path.join(self.dir, "never.mp4")
        self.assertIs(self.rec.EncodeFile(out), False)
        self.assertFalse(os.path.exists(out))

    def test_argument_errors(self):
        with self.assertRaisesRegex(TypeError, "in method 'PyRecode_OpenFile', argument 2"):
            self.rec.OpenFile(5)
        with self.assertRaisesRegex(TypeError, "in method 'PyRecode_SetMaxSize', argument 2"):
            self.rec.SetMaxSize("wide")
        with self.assertRaises(OverflowError):
            self.rec.SetMaxSize(1 << 40)
        with self.assertRaisesRegex(TypeError, "argument 1"):
            _PyRecode.PyRecode_Stop(None)


class ThumbnailTest(FolderTest):
    def test_sizes(self):
        for (w, h), expected in (((3000, 2000), (256, 170)), ((200, 100), (200, 100))):
            with self.subTest(size=(w, h)):
                src = make_video(os.path.join(self.dir, "s%d.mp4" % w), w, h)
                jpg = os.path.join(self.dir, "s%d.jpg" % w)
                self.assertEqual(_PyRecode.SaveVideoThumb(src, jpg), expected)
                self.assertEqual(jpeg_size(jpg), expected)

    def test_unwritable_jpeg_gives_zero(self):
        src = make_video(os.path.join(self.dir, "w.mp4"), 64, 48)
        jpg = os.path.join(self.dir, "no", "such", "dir.jpg")
        self.assertEqual(_PyRecode.SaveVideoThumb(src, jpg), (0, 0))

    def test_picture_is_taken_at_half_the_duration(self):
        src = os.path.join(self.dir, "thirds.mp4")
        parts = "".join("color=c=%s:s=320x240:r=10:d=1[%s];" % (c, c) for c in ("red", "lime", "blue"))
        run("ffmpeg", "-v", "error", "-y", "-filter_complex",
            parts + "[red][lime][blue]concat=n=3:v=1:a=0", "-c:v", "libx264", "-preset",
            "ultrafast", "-pix_fmt", "yuv420p", src)
        jpg = os.path.join(self.dir, "thirds.jpg")
        self.assertEqual(_PyRecode.SaveVideoThumb(src, jpg), (256, 192))
        ours = mean_rgb_of_ppm(run("djpeg", "-pnm", jpg, text=False).stdout)
        half = float(probe(src)["format"]["duration"]) / 2
        theirs = mean_rgb_of_ppm(run_bytes("ffmpeg", "-v", "error", "-ss", "%.3f" % half, "-i", src,
                                           "-frames:v", "1", "-f", "image2pipe", "-vcodec", "ppm", "-"))
        self.assertGreater(theirs[1], 200)
        for a, b in zip(ours, theirs):
            self.assertAlmostEqual(a, b, delta=8)


def run_bytes(*args):
    return run(*args, text=False).stdout


if __name__ == "__main__":
    unittest.main()
