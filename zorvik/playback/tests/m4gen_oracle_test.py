"""The MP4 generator judged by tools nobody here wrote: ffmpeg, ffprobe and
AtomicParsley, plus a stdlib box walker written from the file layout."""
import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

import mp4_walker
import recording_set
from recording_set import AUDIO_TICK, VIDEO_TICK, encode, need, packets, run

TOOL = os.environ["ZORVIK_M4GEN_TOOL"]


def units(path):
    with open(path, "rb") as f:
        data = f.read()
    return [data[pos:pos + size] for pos, size in packets(path)]


def first_sps(stream):
    at = stream.index(b"\x00\x00\x01\x67") + 3
    end = stream.index(b"\x00\x00\x01", at)
    return stream[at:end].rstrip(b"\x00")


def probe(path):
    out = run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path]).stdout
    return json.loads(out)


def hashes(path, stream):
    out = run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:%s" % stream, "-f", "framemd5", "-"]).stdout
    return [line.split(",")[-1].strip() for line in out.decode().splitlines() if line and not line.startswith("#")]


def events(output):
    return [tuple(int(v) for v in line.split()[1:]) for line in output.splitlines() if line.startswith("event")]


class M4GenOracleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("ffmpeg", "ffprobe", "AtomicParsley"):
            need(tool)
        cls.tmp = tempfile.TemporaryDirectory()
        encode(cls.path("in"), "1280x720", 10)
        cls.h264 = cls.path("in.264")
        cls.aac = cls.path("in.aac")
        cls.video_units = units(cls.h264)
        cls.audio_units = units(cls.aac)
        # The generator's queues are fed in time order, as a live source would.
        plan = [(i * VIDEO_TICK, "v", len(u)) for i, u in enumerate(cls.video_units)]
        plan += [(i * AUDIO_TICK, "a", len(u)) for i, u in enumerate(cls.audio_units)]
        plan.sort(key=lambda item: (item[0], item[1] == "a"))
        cls.plan = cls.path("plan.txt")
        with open(cls.plan, "w") as f:
            for time, kind, size in plan:
                f.write("%s %d %d\n" % (kind, int(time), size))
        cls.units_v = cls.path("video.units")
        cls.units_a = cls.path("audio.units")
        with open(cls.units_v, "wb") as f:
            f.write(b"".join(cls.video_units))
        with open(cls.units_a, "wb") as f:
            f.write(b"".join(cls.audio_units))

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.tmp.name, name)

    def live(self, out, *options, **kwargs):
        return run([TOOL, "live", out, self.units_v, self.units_a, self.plan] + list(options), **kwargs).stdout.decode()

    def check_boxes(self, path):
        """Every size, the 64-bit mdat, chunks against mdat, and the tracks."""
        data, boxes = mp4_walker.read(path)
        self.assertEqual([b"ftyp", b"mdat", b"moov"], [b.kind for b in boxes][:3])
        ftyp, mdat, moov = boxes[:3]
        self.assertEqual(b"MSNV", data[8:12])
        self.assertEqual(16, mdat.header)
        self.assertEqual(44, mdat.body())
        tracks = [mp4_walker.Track(data, t) for t in moov.all("trak")]
        ranges = []
        for track in tracks:
            self.assertEqual(len(track.stsc), len(track.offsets))
            self.assertEqual(list(range(1, len(track.stsc) + 1)), [entry[0] for entry in track.stsc])
            self.assertEqual(len(track.sizes), sum(entry[1] for entry in track.stsc))
            self.assertEqual(len(track.sizes), len(track.deltas))
            ranges += [(offset, offset + sum(sizes)) for offset, sizes in track.chunks()]
        ranges.sort()
        # The chunks tile mdat exactly: no gap, no overlap, no byte outside.
        self.assertEqual(mdat.body(), ranges[0][0])
        for (_, end), (begin, _) in zip(ranges, ranges[1:]):
            self.assertEqual(end, begin)
        self.assertEqual(mdat.offset + mdat.size, ranges[-1][1])
        return data, boxes, tracks

    def test_live_stream_matches_its_input(self):
        out = self.path("live.mp4")
        result = self.live(out)
        self.assertIn("refused 0 ", result)
        self.assertEqual(b"", run(["ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"]).stderr)
        info = probe(out)
        video = [s for s in info["streams"] if s["codec_type"] == "video"][0]
        audio = [s for s in info["streams"] if s["codec_type"] == "audio"][0]
        self.assertEqual(("h264", 1280, 720), (video["codec_name"], video["width"], video["height"]))
        self.assertEqual(("aac", "48000", 2), (audio["codec_name"], audio["sample_rate"], audio["channels"]))
        self.assertAlmostEqual(10.0, float(info["format"]["duration"]), delta=0.05)
        self.assertEqual(hashes(self.h264, "v"), hashes(out, "v"))
        source_audio = hashes(self.aac, "a")
        written_audio = hashes(out, "a")
        self.assertEqual(source_audio, written_audio[:len(source_audio)])
        self.assertLessEqual(len(written_audio) - len(source_audio), 1)
        tree = run(["AtomicParsley", out, "-T"]).stdout.decode()
        for atom in ("ftyp", "mdat", "moov", "trak", "mdia", "minf", "stbl", "stsd", "stts", "stss", "stsz", "stsc",
                     "co64"):
            self.assertIn("Atom %s " % atom, tree)

        data, boxes, tracks = self.check_boxes(out)
        v, a = tracks
        self.assertEqual((b"vide", b"soun"), (v.handler, a.handler))
        avcc = data.index(b"avcC") + 4
        self.assertEqual(first_sps(self.video_units[0])[1:4], data[avcc + 1:avcc + 4])
        # One chunk per group of 48 pictures, each opening on a key frame.
        self.assertEqual([48] * 5, [entry[1] for entry in v.stsc])
        self.assertEqual([1, 49, 97, 145, 193], v.sync)
        self.assertEqual(len(self.video_units), len(v.sizes))
        self.assertEqual([len(u) - 7 for u in self.audio_units], a.sizes[:len(self.audio_units)])
        # Both tracks carry the aligned duration: the longer one's sum of
        # sample durations.
        self.assertEqual(v.duration, a.duration)
        self.assertLessEqual(abs(max(sum(v.deltas), sum(a.deltas)) - v.duration), 2)
        self.assertEqual(2999, v.deltas[-1])
        self.assertEqual(1919, a.deltas[-1])

    def test_one_track_files(self):
        for option, kind in (("--no-audio", "video"), ("--no-video", "audio")):
            out = self.path("only-%s.mp4" % kind)
            self.live(out, option)
            self.assertEqual(b"", run(["ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"]).stderr)
            self.assertEqual([kind], [s["codec_type"] for s in probe(out)["streams"]])
            data, boxes, tracks = self.check_boxes(out)
            trak = boxes[2].all("trak")[0]
            self.assertEqual(1, struct.unpack(">I", data[trak.find("tkhd").body() + 12:][:4])[0])
            self.assertEqual(kind == "video", tracks[0].sync is not None)

    def test_fourteen_hours_take_version_one_headers(self):
        out = self.path("long.mp4")
        # 240 frames spread over 14 h: 5040 times the real spacing.
        self.live(out, "--no-audio", "--scale", "5040")
        data, boxes, tracks = self.check_boxes(out)
        moov = boxes[2]
        for path in ("mvhd", "trak/tkhd", "trak/mdia/mdhd"):
            self.assertEqual(1, data[moov.find(path).body()], path)
        self.assertAlmostEqual(50400, float(probe(out)["format"]["duration"]), delta=50400 * 0.01)

    def test_step_beyond_32_bit_durations_is_refused(self):
        """13 h between two frames fits a 32-bit stts duration and reads back
        at 13 h; a further 14 h does not: that frame is refused and the ones
        after it keep their times."""
        thirteen, fourteen = 13 * 3600 * 10 ** 7, 14 * 3600 * 10 ** 7
        times = [int(i * VIDEO_TICK) for i in range(48)] + [thirteen, thirteen + fourteen]
        times += [thirteen + int(i * VIDEO_TICK) for i in range(1, 48)]
        plan = self.path("gap.txt")
        with open(plan, "w") as f:
            for time, unit in zip(times, self.video_units):
                f.write("v %d %d\n" % (time, len(unit)))
        out = self.path("gap.mp4")
        run([TOOL, "live", out, self.units_v, self.units_a, plan, "--no-audio"])
        self.check_boxes(out)
        got = run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts", "-of", "csv=p=0",
                   out]).stdout.decode().split()
        kept = times[:49] + times[50:]
        self.assertEqual([t * 9 // 1000 for t in kept], [int(p) for p in got])

    def test_full_disk_is_reported_once(self):
        out = self.path("full.mp4")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

        result = self.live(out, preexec_fn=limit)
        self.assertEqual([(7, 112)], events(result))
        refused_after = int(result.split("refused_after_error")[1])
        self.assertGreater(refused_after, 0)
        self.assertLessEqual(os.path.getsize(out), 1 << 20)

    def test_metadata_box_trails_the_file(self):
        meta = self.path("meta.bin")
        with open(meta, "wb") as f:
            f.write(bytes(range(100)))
        out = self.path("meta.mp4")
        self.live(out, "--meta", meta)
        with open(out, "rb") as f:
            data = f.read()
        self.assertEqual(bytes(range(100)), data[-100:])
        boxes = mp4_walker.walk(data, 0, len(data))
        self.assertEqual((b"meta", 153), (boxes[-1].kind, boxes[-1].size))
        self.assertEqual(b"cstm", data[-104:-100])
        run(["ffprobe", "-v", "error", out])


class RecordingSetTest(unittest.TestCase):
    """File mode and the probes over sets written like the encoding hub's."""

    @classmethod
    def setUpClass(cls):
        for tool in ("ffmpeg", "ffprobe"):
            need(tool)
        cls.tmp = tempfile.TemporaryDirectory()
        cls.make_set("a", "1280x720", 4)
        cls.make_set("b", "1280x720", 3)
        cls.make_set("hd", "1920x1080", 1)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    @classmethod
    def base(cls, name):
        return os.path.join(cls.tmp.name, name)

    @classmethod
    def make_set(cls, name, size, seconds):
        recording_set.make_set(cls.base(name), size, seconds)

    def file_mode(self, out, *args):
        return run([TOOL, "file", out] + list(args)).stdout.decode()

    def test_two_sets_make_one_file(self):
        out = self.base("two.mp4")
        result = self.file_mode(out, self.base("a"), self.base("b"))
        self.assertIn("inputs 1", result)
        got = events(result)
        progress = [value for event, value in got if event == 6]
        self.assertEqual(sorted(set(progress)), progress)
        self.assertEqual(100, progress[-1])
        self.assertEqual((1, 0), got[-1])
        self.assertAlmostEqual(7.0, float(probe(out)["format"]["duration"]), delta=0.1)
        self.assertEqual(b"", run(["ffmpeg", "-v", "error", "-i", out, "-f", "null", "-"]).stderr)
        listed = run([TOOL, "duration", self.base("a") + ".idx", self.base("b") + ".idx"]).stdout
        self.assertAlmostEqual(7.0, int(listed) / 1e7, delta=0.1)

    def test_missing_index_is_skipped_by_position(self):
        out = self.base("skip.mp4")
        result = self.file_mode(out, self.base("a"), self.base("missing"), self.base("b"))
        self.assertIn("inputs 0", result)
        got = events(result)
        self.assertIn((5, 1), got)
        self.assertEqual((2, 0), got[-1])
        self.assertTrue(os.path.exists(out))

    def test_format_change_keeps_both_sets(self):
        out = self.base("mixed.mp4")
        result = self.file_mode(out, self.base("a"), self.base("hd"))
        self.assertIn("inputs 0", result)
        self.assertEqual((1, 0), events(result)[-1])
        data, boxes = mp4_walker.read(out)
        video = mp4_walker.Track(data, boxes[2].all("trak")[0])
        self.assertEqual(4 * 24 + 24, len(video.sizes))

    def test_cancel_leaves_no_file(self):
        out = self.base("cancel.mp4")
        got = events(self.file_mode(out, "--cancel-at", "50", self.base("a"), self.base("b")))
        self.assertEqual((4, 0), got[-1])
        self.assertFalse(os.path.exists(out))

    def test_probes(self):
        probe_set = lambda name: run([TOOL, "probe", self.base(name)]).stdout.decode().split()
        self.assertEqual(["ok", "1280", "720", "48000", "2", "16"], probe_set("a"))
        self.assertEqual(["ok", "1920", "1080", "48000", "2", "16"], probe_set("hd"))
        shutil.copy(self.base("a") + ".aac", self.base("short") + ".aac")
        with open(self.base("a") + ".264", "rb") as f, open(self.base("short") + ".264", "wb") as g:
            g.write(f.read(1023))
        self.assertEqual("fail", probe_set("short")[0])
        self.assertEqual(b"-1\n", run([TOOL, "duration"]).stdout)


if __name__ == "__main__":
    unittest.main()
