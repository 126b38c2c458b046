"""The segment remuxer against ffmpeg's HLS demuxer: segment lists cut by
ffmpeg from one stream in ten shapes are remuxed by remux_tool and by
`ffmpeg -i list.m3u8 -c copy`, and ffprobe reads both files back: the remux
keeps the segments' own time line. A list whose time line restarts in every
segment is joined end to end, each segment where the packets before it end
(as ffprobe reads the segments).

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

# name, frame rate, B-frames, key-frame interval, segment seconds, total
# seconds, video and audio start delays (s), what is done to the middle
# segment (None, "audio" only its sound, "pid" its sound moved to another
# PID), and whether every segment is encoded on its own (time line
# restarting in each).
Shape = collections.namedtuple("Shape", "name rate bframes gop segment seconds vdelay adelay middle restart")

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
]

LIMIT = 0.002


def run(args):
    done = subprocess.run(args, capture_output=True, timeout=600)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (" ".join(args), done.returncode,
                                                     done.stderr.decode(errors="replace")[-2000:]))
    return done.stdout.decode()


def encode_args(shape, seconds):
    args = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=160x96:rate=" + shape.rate,
            "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(seconds)]
    if shape.vdelay:
        args += ["-vf", "setpts=PTS+%s/TB" % shape.vdelay]
    if shape.adelay:
        args += ["-af", "asetpts=PTS+%s/TB" % shape.adelay]
    return args + ["-c:v", "libx264", "-preset", "ultrafast", "-g", str(shape.gop), "-bf", str(shape.bframes),
                   "-c:a", "aac", "-ac", "2"]


def rewrite_keeping_times(path, args):
    """Rewrites a segment in place with ffmpeg, its times kept as they are."""
    temp = path + ".new.ts"
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-copyts", "-i", path] + args +
        ["-c", "copy", "-muxdelay", "0", "-muxpreload", "0", "-f", "mpegts", temp])
    os.replace(temp, path)


def make_list(shape, folder):
    """The shape's segments in folder, with filelist.txt and list.m3u8; the
    segment names in order."""
    if shape.restart:
        count = int(round(shape.seconds / shape.segment))
        names = ["seg%d.ts" % i for i in range(count)]
        for name in names:
            run(encode_args(shape, shape.segment) + ["-f", "mpegts", os.path.join(folder, name)])
    else:
        run(encode_args(shape, shape.seconds) +
            ["-f", "hls", "-hls_time", str(shape.segment), "-hls_list_size", "0", "-hls_segment_type", "mpegts",
             "-hls_segment_filename", os.path.join(folder, "seg%d.ts"), os.path.join(folder, "made.m3u8")])
        names = [line.strip() for line in open(os.path.join(folder, "made.m3u8")) if line.strip().endswith(".ts")]
    with open(os.path.join(folder, "filelist.txt"), "w") as out:
        out.write("".join(name + "\n" for name in names))
    with open(os.path.join(folder, "list.m3u8"), "w") as out:
        out.write("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:%d\n#EXT-X-MEDIA-SEQUENCE:0\n" %
                  int(shape.segment + 1))
        for name in names:
            out.write("#EXTINF:%s,\n%s\n" % (shape.segment, name))
        out.write("#EXT-X-ENDLIST\n")
    return names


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


def end_to_end(folder, names):
    """A list whose time line restarts in every segment, joined end to end:
    each segment's packets counted from its earliest presentation time and
    placed where the packets of the segments before it end."""
    times = {"v": [], "a": []}
    at = 0.0
    for name in names:
        path = os.path.join(folder, name)
        own = {stream: packets(path, stream) for stream in times}
        every = own["v"] + own["a"]
        start = min(time for time, _ in every)
        for stream in times:
            times[stream] += [time - start + at for time, _ in own[stream]]
        at += max(time + length for time, length in every) - start
    return at, times


def reference(shape, folder, names):
    """What the remux must give: ffmpeg's HLS demuxer for a list cut from one
    stream, the end-to-end join for one whose time line restarts."""
    if shape.restart:
        return end_to_end(folder, names)
    out = os.path.join(folder, "ref.mp4")
    run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", os.path.join(folder, "list.m3u8"), "-c", "copy", out])
    return probe(out)


Figures = collections.namedtuple("Figures", "duration worst offset counts")


def compare(expected, got):
    """Differences in s between two probed files: duration, the worst
    packet's presentation time, and the sound's start against the
    pictures'; counts of packets (expected, got) per stream."""
    ref_duration, ref = expected
    out_duration, out = got
    worst = 0.0
    counts = {}
    for stream in ("v", "a"):
        counts[stream] = (len(ref[stream]), len(out[stream]))
        if len(ref[stream]) != len(out[stream]) or not ref[stream]:
            worst = float("inf")
            continue
        worst = max([worst] + [abs(a - b) for a, b in zip(ref[stream], out[stream])])
    offset = float("inf")
    if ref["v"] and ref["a"] and out["v"] and out["a"]:
        offset = abs((min(ref["a"]) - min(ref["v"])) - (min(out["a"]) - min(out["v"])))
    return Figures(abs(ref_duration - out_duration), worst, offset, counts)


def remux(tool, shape, folder):
    """Makes the shape's list, remuxes it both ways; (figures, tool output)."""
    names = make_list(shape, folder)
    out = os.path.join(folder, "out.mp4")
    # ffmpeg's demuxer takes a PID that changes mid-list for a stream of its
    # own: the reference of that list is the one made before the change.
    if shape.middle == "pid":
        expected = reference(shape, folder, names)
    change_middle(shape, folder, names)
    if shape.middle != "pid":
        expected = reference(shape, folder, names)
    done = subprocess.run([tool, folder, out], capture_output=True, timeout=300)
    said = done.stdout.decode(errors="replace").strip()
    if not os.path.exists(out):
        return None, said
    return compare(expected, probe(out)), said


def ms(value):
    return "%8s" % ("-" if value == float("inf") else "%.2f" % (value * 1000))


class RemuxAgainstHlsDemuxer(unittest.TestCase):
    def test_every_shape_keeps_the_reference_times(self):
        tool = os.environ["ZORVIK_REMUX_TOOL"]
        for shape in SHAPES:
            with self.subTest(shape=shape.name), tempfile.TemporaryDirectory() as folder:
                figures, said = remux(tool, shape, folder)
                self.assertEqual("end 0", said)
                self.assertIsNotNone(figures)
                # Every packet of both media is kept.
                for stream, (want, got) in figures.counts.items():
                    self.assertEqual(want, got, stream)
                self.assertLessEqual(figures.duration, LIMIT)
                self.assertLessEqual(figures.worst, LIMIT)
                self.assertLessEqual(figures.offset, LIMIT)


def main(argv):
    if len(argv) < 2:
        print(__doc__)
        return 2
    wanted = set(argv[2:])
    print("%-22s %8s %8s %8s  %s" % ("shape", "dur ms", "worst ms", "A/V ms", "end, packets v a (ref/out)"))
    for shape in SHAPES:
        if wanted and shape.name not in wanted:
            continue
        folder = tempfile.mkdtemp()
        try:
            figures, said = remux(argv[1], shape, folder)
        finally:
            shutil.rmtree(folder)
        if figures is None:
            print("%-22s %s" % (shape.name, said))
            continue
        counts = " ".join("%d/%d" % figures.counts[s] for s in ("v", "a"))
        print("%-22s %s %s %s  %s, %s" % (shape.name, ms(figures.duration), ms(figures.worst), ms(figures.offset),
                                          said, counts))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
