"""Transcodings by _PyRecode checked with ffprobe and ffmpeg: sizes, codecs,
frame times, picture quality, progress, cancel and the output file."""

import os
import re
import threading
import unittest

import _PyRecode
from recode_fixtures import FolderTest, captured_stderr, make_video, probe, run, stream


def framemd5_times(path):
    """(time base, [pts]) of each video frame as ffmpeg decodes it."""
    out = run("ffmpeg", "-v", "error", "-i", path, "-map", "0:v", "-f", "framemd5", "-").stdout
    tb = re.search(r"#tb 0: (\d+)/(\d+)", out)
    pts = [int(line.split(",")[2]) for line in out.splitlines() if line and not line.startswith("#")]
    return int(tb.group(1)) / int(tb.group(2)), pts


def sha256(path):
    return run("sha256sum", path).stdout.split()[0]


class EncodeTest(FolderTest):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.av = make_video(os.path.join(cls.dir, "av.mp4"), 1920, 1080, seconds=2, rate=5, audio=True)

    def out(self, name):
        return os.path.join(self.dir, name)

    def test_output_sizes(self):
        cases = [
            ((1920, 1080), None, (1280, 720)),
            ((1920, 1082), None, (1280, 724)),
            ((1080, 1920), None, (1080, 1920)),
            ((1280, 720), 640, (640, 360)),
        ]
        for (w, h), max_width, expected in cases:
            with self.subTest(size=(w, h), max_width=max_width):
                src = make_video(self.out("s%dx%d.mp4" % (w, h)), w, h)
                rec = self.new_recoder()
                if max_width:
                    rec.SetMaxSize(max_width)
                self.assertIs(rec.OpenFile(src), True)
                out = self.out("o%dx%d.mp4" % (w, h))
                self.assertIs(rec.EncodeFile(out), True)
                video = stream(probe(out), "video")
                self.assertEqual(video["codec_name"], "h264")
                self.assertEqual((video["width"], video["height"]), expected)

    def test_output_is_clean_h264_and_aac(self):
        self.assertIs(self.rec.OpenFile(self.av), True)
        out = self.out("av_out.mp4")
        self.assertIs(self.rec.EncodeFile(out), True)
        info = probe(out)
        audio = stream(info, "audio")
        self.assertEqual((audio["codec_name"], audio["sample_rate"], audio["channels"]),
                         ("aac", "44100", 2))
        self.assertAlmostEqual(int(audio["bit_rate"]), 128000, delta=20000)
        # ffmpeg decodes the whole file without a complaint.
        check = run("ffmpeg", "-v", "error", "-i", out, "-f", "null", "-")
        self.assertEqual(check.stdout + check.stderr, "")
        # Every source frame at its own time.
        src_tb, src_pts = framemd5_times(self.av)
        out_tb, out_pts = framemd5_times(out)
        self.assertEqual(len(out_pts), len(src_pts))
        self.assertEqual([round(p * out_tb, 3) for p in out_pts], [round(p * src_tb, 3) for p in src_pts])
        # Picture quality against the source scaled by ffmpeg.
        psnr = run("ffmpeg", "-i", out, "-i", self.av, "-lavfi",
                   "[1:v]scale=1280:720[ref];[0:v][ref]psnr", "-f", "null", "-").stderr
        average = float(re.search(r"PSNR .*average:([0-9.]+|inf)", psnr).group(1))
        self.assertGreater(average, 30)

    def test_progress_rises_in_steps_and_ends_above_99(self):
        events = []
        caller = threading.get_ident()
        self.rec.SetCallback(lambda *args: events.append((args, threading.get_ident())))
        self.assertIs(self.rec.OpenFile(self.av), True)
        self.assertIs(self.rec.EncodeFile(self.out("progress.mp4")), True)
        values = [args[1] for args, _ in events if args[0] == "OnProgress"]
        self.assertEqual(len(values), len(events))
        self.assertGreater(values[-1], 99)
        for before, after in zip(values, values[1:]):
            self.assertTrue(after - before >= 2 or after > 99, values)
        self.assertTrue(all(ident != caller for _, ident in events))

    def test_stop_from_another_thread_cancels_once(self):
        events = []
        stopped = threading.Event()

        def on_event(*args):
            events.append(args)
            if args[0] == "OnProgress" and not stopped.is_set():
                # Hold the transcoding until the second thread has stopped it.
                stopper = threading.Thread(target=lambda: (self.rec.Stop(), stopped.set()))
                stopper.start()
                stopped.wait()
                stopper.join()

        self.rec.SetCallback(on_event)
        self.assertIs(self.rec.OpenFile(self.av), True)
        with captured_stderr() as log:
            self.assertIs(self.rec.EncodeFile(self.out("cancelled.mp4")), False)
        self.assertEqual([e for e in events if e[0] == "OnUserCancel"], [("OnUserCancel", 0)])
        self.assertIn("[AVFTranscoder][m_mainSerializationQueue]notified by user canceled", log[0])
        # The cancel was honoured: the next transcoding runs.
        self.rec.SetCallback(None)
        out = self.out("after_cancel.mp4")
        self.assertIs(self.rec.EncodeFile(out), True)
        self.assertEqual(stream(probe(out), "video")["width"], 1280)

    def test_stop_before_encode_keeps_the_output_then_next_replaces_it(self):
        out = self.out("existing.mp4")
        with open(out, "wb") as f:
            f.write(b"existing output" * 100)
        before = sha256(out)
        self.assertIs(self.rec.OpenFile(self.av), True)
        self.rec.Stop()
        self.assertIs(self.rec.EncodeFile(out), False)
        self.assertEqual(sha256(out), before)
        self.assertIs(self.rec.EncodeFile(out), True)
        self.assertNotEqual(sha256(out), before)
        self.assertEqual(stream(probe(out), "video")["codec_name"], "h264")

    def test_delete_during_encode_waits_for_the_end(self):
        closers = []
        results = []

        def on_event(*args):
            if args[0] == "OnProgress" and not closers:
                closers.append(threading.Thread(target=self.rec.close))
                closers[0].start()

        self.rec.SetCallback(on_event)
        self.assertIs(self.rec.OpenFile(self.av), True)
        obj = self.rec.obj
        worker = threading.Thread(target=lambda: results.append(
            _PyRecode.PyRecode_EncodeFile(obj, self.out("deleted.mp4"))))
        worker.start()
        worker.join()
        closers[0].join()
        self.assertEqual(results, [False])


if __name__ == "__main__":
    unittest.main()
