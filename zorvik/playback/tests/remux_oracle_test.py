"""The segment remuxer against ffmpeg's HLS demuxer: segment lists made by
ffmpeg in many shapes are remuxed by remux_tool and by
`ffmpeg -i list.m3u8 -c copy`, and ffprobe reads both files back: the remux
keeps the segments' own time line, and the sound's rate, channels and tone
(measured from the decoded sound). A list whose time line restarts (in
every segment, or at a discontinuity) is joined end to end, each run of
segments where the packets before it end (as ffprobe reads the segments).

Run as a script, it prints the table of the three figures per shape:
    remux_oracle_test.py <remux_tool> [shape...]
"""
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy

# name, frame rate, B-frames, key-frame interval, segment seconds, total
# seconds, video and audio start delays (s), what is done to the middle
# segment (None, "audio" only its sound, "pid" its sound moved to another
# PID), whether every segment is encoded on its own (time line restarting
# in each); the sound's rate, channels and tone; and what else is done to
# the list (None; "encoder" its second half encoded anew, pictures 128x96
# and sound at 48 kHz, on a clock that runs on; "discontinuity" the same on
# a clock that restarts; "wrap" its clock crosses 2^33 in the middle;
# "open" its first pictures before the first key frame cut away).
Shape = collections.namedtuple(
    "Shape", "name rate bframes gop segment seconds vdelay adelay middle restart arate channels tone change",
    defaults=(48000, 2, 440, None))

SHAPES = [
    Shape("bf0-24fps-2s", "24", 0, 24, 2, 6, 0, 0, None, False),
    Shape("bf0-30fps-4s", "30", 0, 30, 4, 12, 0, 0, None, False),
    Shape("bf2-24fps-4s", "24", 2, 24, 4, 12, 0, 0, None, False),
    Shape("bf3-30fps-2s", "30", 3, 30, 2, 6, 0, 0, None, False),
    Shape("bf2-29.97fps-6.006s", "30000/1001", 2, 30, 6.006, 12.012, 0, 0, None, False),
    Shape("bf1-25fps-2s", "25", 1, 25, 2, 6, 0, 0, None, False),
    Shape("sound-first", "24", 2, 24, 2, 6, 0.3, 0, None, False),
    Shape("pictures-first", "24", 0, 24, 2, 6, 0, 0.3, None, False),
    Shape("audio-only-middle", "24", 2, 24, 2, 6, 0, 0, "audio", False),
    Shape("pid-change", "24", 0, 24, 2, 6, 0, 0, "pid", False),
    Shape("restart-each", "24", 2, 24, 2, 6, 0, 0, None, True),
    Shape("44.1kHz", "24", 2, 24, 2, 6, 0, 0, None, False, 44100, 2, 1000),
    Shape("mono", "24", 0, 24, 2, 6, 0, 0, None, False, 44100, 1, 1000),
    Shape("encoder-restart", "24", 0, 24, 2, 8, 0, 0, None, False, 44100, 2, 1000, "encoder"),
    Shape("discontinuity", "24", 2, 24, 2, 8, 0, 0, None, False, 48000, 2, 440, "discontinuity"),
    Shape("33-bit-wrap", "24", 2, 24, 2, 6, 0, 0, None, False, 48000, 2, 440, "wrap"),
    Shape("open-start", "24", 0, 24, 2, 6, 0, 0, None, False, 48000, 2, 440, "open"),
    Shape("half-second", "24", 0, 24, 1, 0.5, 0, 0, None, False),
]

LIMIT = 0.002
# A frequency within this share of the tone's.
TONE_LIMIT = 0.01
# The 90 kHz clock wraps here (s).
WRAP = 2 ** 33 / 90000.0
# The TS muxer's own delay on every clock (s).
MUX_DELAY = 1.4


def run(args):
    done = subprocess.run(args, capture_output=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                     done.stderr.decode(errors="replace")[-2000:]))
    return done.stdout.decode()


def encode_args(shape, seconds, size="160x96", arate=None, clock=None):
    """ffmpeg's arguments up to its output; `clock` (s) is where its output
    clock starts, the muxer's delay on top."""
    args = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
            "testsrc2=size=%s:rate=%s" % (size, shape.rate), "-f", "lavfi", "-i",
            "sine=frequency=%d:sample_rate=%d" % (shape.tone, arate or shape.arate), "-t", str(seconds)]
    if shape.vdelay:
        args += ["-vf", "setpts=PTS+%s/TB" % shape.vdelay]
    if shape.adelay:
        args += ["-af", "asetpts=PTS+%s/TB" % shape.adelay]
    if clock:
        args += ["-output_ts_offset", "%.6f" % clock]
    return args + ["-c:v", "libx264", "-preset", "ultrafast", "-g", str(shape.gop), "-bf", str(shape.bframes),
                   "-c:a", "aac", "-ac", str(shape.channels)]


def cut_hls(args, shape, folder, prefix):
    """Runs an encode into HLS segments named prefix%d.ts; their names."""
    made = os.path.join(folder, prefix + ".m3u8")
    run(args + ["-f", "hls", "-hls_time", str(shape.segment), "-hls_list_size", "0", "-hls_segment_type", "mpegts",
                "-hls_segment_filename", os.path.join(folder, prefix + "%d.ts"), made])
    with open(made) as lines:
        return [line.strip() for line in lines if line.strip().endswith(".ts")]


def rewrite_keeping_times(path, args):
    """Rewrites a segment in place with ffmpeg, its times kept as they are."""
    temp = path + ".new.ts"
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-copyts", "-i", path] + args +
        ["-c", "copy", "-muxdelay", "0", "-muxpreload", "0", "-f", "mpegts", temp])
    os.replace(temp, path)


def make_list(shape, folder):
    """The shape's segments in folder, with filelist.txt and list.m3u8: the
    segment names of each encode in order, and whether the clock restarts
    with each encode."""
    if shape.restart:
        count = int(round(shape.seconds / shape.segment))
        parts = [["seg%d.ts" % i] for i in range(count)]
        for (name,) in parts:
            run(encode_args(shape, shape.segment) + ["-f", "mpegts", os.path.join(folder, name)])
    elif shape.change in ("encoder", "discontinuity"):
        half = shape.seconds / 2
        first = cut_hls(encode_args(shape, half), shape, folder, "a")
        # The second encode's clock runs on from where the first one's ends,
        # or starts again.
        clock = half if shape.change == "encoder" else None
        parts = [first, cut_hls(encode_args(shape, half, "128x96", 48000, clock), shape, folder, "b")]
    else:
        clock = WRAP - MUX_DELAY - shape.seconds / 2 if shape.change == "wrap" else None
        parts = [cut_hls(encode_args(shape, shape.seconds, clock=clock), shape, folder, "seg")]
    restarts = shape.restart or shape.change == "discontinuity"
    names = [name for names in parts for name in names]
    with open(os.path.join(folder, "filelist.txt"), "w") as out:
        out.write("".join(name + "\n" for name in names))
    with open(os.path.join(folder, "list.m3u8"), "w") as out:
        out.write("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:%d\n#EXT-X-MEDIA-SEQUENCE:0\n" %
                  int(shape.segment + 1))
        for i, names in enumerate(parts):
            if i and restarts:
                out.write("#EXT-X-DISCONTINUITY\n")
            for name in names:
                out.write("#EXTINF:%s,\n%s\n" % (shape.segment, name))
        out.write("#EXT-X-ENDLIST\n")
    if shape.change == "open":
        # The first five pictures, the key frame among them, are gone.
        rewrite_keeping_times(os.path.join(folder, names[0]), ["-map", "0", "-bsf:v", "noise=drop=lt(n\\,5)"])
    return parts, restarts


def change_middle(shape, folder, names):
    middle = os.path.join(folder, names[len(names) // 2])
    if shape.middle == "audio":
        # The same PIDs as its neighbours: only the pictures are gone.
        rewrite_keeping_times(middle, ["-map", "0:a", "-streamid", "0:257"])
    elif shape.middle == "pid":
        # Pictures and sound swap their PIDs.
        rewrite_keeping_times(middle, ["-map", "0", "-streamid", "0:257", "-streamid", "1:256"])


def packets(path, stream):
    """(presentation time, duration) of a stream's packets in file order, as
    ffprobe reads them (edit lists applied)."""
    lines = run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "packet=pts_time,duration_time",
                 "-of", "csv=p=0", path]).split()
    fields = [line.strip(",").split(",") for line in lines if line.strip(",")]
    return [(float(f[0]), float(f[1]) if len(f) > 1 and f[1] != "N/A" else 0.0) for f in fields]


def probe(path):
    """The format duration and each stream's presentation times."""
    duration = float(run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                          "default=nw=1:nk=1", path]).strip())
    return duration, {stream: [time for time, _ in packets(path, stream)] for stream in ("v", "a")}


def end_to_end(folder, parts):
    """A list whose clock restarts with each encode, joined end to end: each
    encode's packets counted from its earliest presentation time and placed
    where the packets of the encodes before it end."""
    times = {"v": [], "a": []}
    at = 0.0
    for names in parts:
        own = {stream: [] for stream in times}
        for name in names:
            for stream in times:
                own[stream] += packets(os.path.join(folder, name), stream)
        every = own["v"] + own["a"]
        start = min(time for time, _ in every)
        for stream in times:
            times[stream] += [time - start + at for time, _ in own[stream]]
        at += max(time + length for time, length in every) - start
    return at, times


def reference(folder, parts, restarts):
    """What the remux must give: ffmpeg's HLS demuxer for a list on one
    clock, the end-to-end join for one whose clock restarts."""
    if restarts:
        return end_to_end(folder, parts)
    out = os.path.join(folder, "ref.mp4")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", os.path.join(folder, "list.m3u8"), "-c", "copy", out])
    return probe(out)


Figures = collections.namedtuple("Figures", "duration worst offset counts")


def compare(expected, got):
    """Differences in s between two probed files: duration, the worst
    packet's presentation time per stream, and the sound's start against
    the pictures'; counts of packets (expected, got) per stream."""
    ref_duration, ref = expected
    out_duration, out = got
    worst = {}
    counts = {}
    for stream in ("v", "a"):
        counts[stream] = (len(ref[stream]), len(out[stream]))
        if len(ref[stream]) != len(out[stream]) or not ref[stream]:
            worst[stream] = float("inf")
            continue
        worst[stream] = max(abs(a - b) for a, b in zip(ref[stream], out[stream]))
    offset = float("inf")
    if ref["v"] and ref["a"] and out["v"] and out["a"]:
        offset = abs((min(ref["a"]) - min(ref["v"])) - (min(out["a"]) - min(out["v"])))
    return Figures(abs(ref_duration - out_duration), worst, offset, counts)


Sound = collections.namedtuple("Sound", "rate channels tone shortest")


def sound(path, seconds):
    """The sound stream's declared rate and channels, the tone's frequency
    in its first `seconds` as decoded at that rate, and the shortest step
    between two of its frames."""
    fields = run(["ffprobe", "-v", "error", "-select_streams", "a", "-show_entries", "stream=sample_rate,channels",
                  "-of", "default=nw=1", path]).split()
    info = dict(field.split("=") for field in fields)
    rate = int(info["sample_rate"])
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-ac", "1", "-f", "f32le",
                          "-"], capture_output=True, timeout=300).stdout
    samples = numpy.frombuffer(pcm, dtype="<f4").astype(float)
    # Clear of the encoder's start and of whatever follows the first run.
    edge = min(0.2, seconds / 5)
    window = samples[int(edge * rate):int((seconds - edge) * rate)]
    spectrum = numpy.abs(numpy.fft.rfft(window * numpy.hanning(len(window))))
    peak = int(numpy.argmax(spectrum[1:-1])) + 1
    # The parabola through the peak and its neighbours places it between bins.
    left, middle, right = numpy.log(spectrum[peak - 1:peak + 2] + 1e-12)
    shift = 0.5 * (left - right) / (left - 2 * middle + right)
    tone = (peak + shift) * rate / len(window)
    steps = [length for _, length in packets(path, "a")[:-1]]
    return Sound(rate, int(info["channels"]), tone, min(steps) if steps else 0.0)


def overlap(folder, parts):
    """How far (s) the first sound frame of each encode after the first
    starts inside the last frame of the one before it, at most; 0 for none."""
    most = 0.0
    for before, after in zip(parts, parts[1:]):
        end, length = packets(os.path.join(folder, before[-1]), "a")[-1]
        most = max(most, end + length - packets(os.path.join(folder, after[0]), "a")[0][0])
    return most


def first_encode_seconds(shape):
    return shape.seconds / 2 if shape.change in ("encoder", "discontinuity") else shape.seconds


Result = collections.namedtuple("Result", "figures said sound reference moved log")


def remux(tool, shape, folder):
    """Makes the shape's list, remuxes it both ways; a Result (figures and
    sound None when no file came)."""
    parts, restarts = make_list(shape, folder)
    names = [name for names in parts for name in names]
    out = os.path.join(folder, "out.mp4")
    # ffmpeg's demuxer takes a PID that changes mid-list for a stream of its
    # own: the reference of that list is the one made before the change.
    if shape.middle == "pid":
        expected = reference(folder, parts, restarts)
    change_middle(shape, folder, names)
    if shape.middle != "pid":
        expected = reference(folder, parts, restarts)
    ref = os.path.join(folder, "ref.mp4")
    ref_sound = None if restarts else sound(ref, first_encode_seconds(shape))
    # Sound of an encode restarted on a running clock moves behind the
    # frames before it, by no more than the overlap.
    moved = 0.0 if restarts else overlap(folder, parts)
    done = subprocess.run([tool, folder, out], capture_output=True, timeout=300)
    said = done.stdout.decode(errors="replace").strip()
    log = done.stderr.decode(errors="replace")
    if not os.path.exists(out):
        return Result(None, said, None, ref_sound, moved, log)
    return Result(compare(expected, probe(out)), said, sound(out, first_encode_seconds(shape)), ref_sound, moved,
                  log)


def ms(value):
    return "%8s" % ("-" if value == float("inf") else "%.2f" % (value * 1000))


class RemuxAgainstHlsDemuxer(unittest.TestCase):
    def test_every_shape_keeps_the_reference_times_and_sound(self):
        tool = os.environ["ZORVIK_REMUX_TOOL"]
        for shape in SHAPES:
            with self.subTest(shape=shape.name), tempfile.TemporaryDirectory() as folder:
                result = remux(tool, shape, folder)
                self.assertEqual("end 0", result.said)
                figures = result.figures
                self.assertIsNotNone(figures)
                # Every packet of both media is kept.
                for stream, (want, got) in figures.counts.items():
                    self.assertEqual(want, got, stream)
                self.assertLessEqual(figures.duration, LIMIT + result.moved)
                self.assertLessEqual(figures.worst["v"], LIMIT)
                self.assertLessEqual(figures.worst["a"], LIMIT + result.moved)
                self.assertLessEqual(figures.offset, LIMIT)
                # The file says what the list's first sound is, and its tone
                # decodes at the pitch it was made with.
                got = result.sound
                self.assertEqual((shape.arate, shape.channels), (got.rate, got.channels))
                if result.reference:
                    self.assertEqual((result.reference.rate, result.reference.channels), (got.rate, got.channels))
                self.assertLess(abs(got.tone - shape.tone), shape.tone * TONE_LIMIT)
                # A track keeps its first format and says when the sound's
                # changes.
                changed = "audio format changes to 48000 Hz" in result.log
                self.assertEqual(shape.change == "encoder" and shape.arate != 48000, changed)
                # No frame is squeezed under another: each lasts at least a
                # frame at the list's highest rate.
                self.assertGreaterEqual(got.shortest, 1024.0 / max(shape.arate, 48000) - LIMIT)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    wanted = set(argv[2:])
    print("%-22s %8s %8s %8s %8s  %-22s %s" % ("shape", "dur ms", "v ms", "a ms", "A/V ms", "end, packets v a",
                                               "sound out (ffmpeg): Hz ch tone, shortest ms"))
    for shape in SHAPES:
        if wanted and shape.name not in wanted:
            continue
        folder = tempfile.mkdtemp()
        try:
            result = remux(argv[1], shape, folder)
        finally:
            shutil.rmtree(folder)
        figures = result.figures
        if figures is None:
            print("%-22s %s" % (shape.name, result.said))
            continue
        counts = " ".join("%d/%d" % figures.counts[s] for s in ("v", "a"))
        got = result.sound
        text = "%d %d %.1f, %.2f" % (got.rate, got.channels, got.tone, got.shortest * 1000)
        if result.reference:
            ref = result.reference
            text += " (%d %d %.1f, %.2f)" % (ref.rate, ref.channels, ref.tone, ref.shortest * 1000)
        print("%-22s %s %s %s %s  %-22s %s" % (shape.name, ms(figures.duration), ms(figures.worst["v"]),
                                               ms(figures.worst["a"]), ms(figures.offset),
                                               "%s, %s" % (result.said, counts), text))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
