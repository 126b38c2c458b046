#!/usr/bin/python3
"""Where the flash-and-burst marks of run_meeting.py --flash-burst sit in
speaker.mp4, as ffprobe and ffmpeg decode it.

    av_marks.py OUT [--local N]

A flash is the first bright picture after dark ones; its frame number band
tells whose camera it is. A burst is where a participant's tone first rises
out of silence in the file's sound (each participant bursts in a tone of its
own), timed by its own level. Each flash is paired with the same
participant's burst nearest to it; the burst's time less the flash's is the
mark's offset. Prints one JSON object: per participant, "offsets_ms" and
"local" (participant N, 1 by default, made the recording; the others are
remote)."""
import argparse
import json
import os
import subprocess
import sys

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import flash_burst  # noqa: E402
import pattern  # noqa: E402

TIMEOUT_S = 300
BRIGHT_LUMA = 130
# A burst is found where its tone rises over FOUND_SHARE of its loudest in
# the file, and timed where it rises over LOUD_SHARE of its own loudest;
# bursts a second apart are told apart by a gap longer than BURST_GAP_S.
FOUND_SHARE, LOUD_SHARE, BURST_GAP_S = 0.1, 0.3, 0.2
# The tone's level is read over the last BAND_S, which keeps the other
# participants' tones (220 Hz apart and more) out; a burst's level rises over
# it, so its onset is LOUD_SHARE of it before the crossing.
BAND_S = 0.010
PAIR_S = 0.2  # a burst farther from a flash than this is not its mark


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True,
                          timeout=TIMEOUT_S).stdout


def probe(path, stream, entries, section="frame"):
    out = run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", section + "=" + entries,
               "-of", "json", path])
    return json.loads(out)[section + "s"]


def sound(path):
    """(mono samples, each sample's presentation time, rate): each decoded
    sample is timed by its frame's time, so a gap in the file counts."""
    listed = probe(path, "a:0", "pts_time,nb_samples")
    rate = int(probe(path, "a:0", "sample_rate", "stream")[0]["sample_rate"])
    pcm = numpy.frombuffer(run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1",
                                "-f", "f32le", "-"]), dtype=numpy.float32)
    times = numpy.concatenate([float(f["pts_time"]) + numpy.arange(int(f["nb_samples"])) / rate for f in listed])
    if len(pcm) != len(times):
        raise SystemExit("decoded %d samples, the frames hold %d" % (len(pcm), len(times)))
    return pcm, times, rate


def bursts(pcm, times, rate, frequency):
    """Presentation times where the tone of |frequency| first rises."""
    n = numpy.arange(len(pcm))
    turned = pcm * numpy.exp(-2j * numpy.pi * frequency * n / rate)
    width = int(BAND_S * rate)
    level = numpy.abs(numpy.convolve(turned, numpy.ones(width) / width)[:len(turned)])
    if not len(level) or level.max() == 0:
        return []
    # The sender's gain control leaves one burst twice as loud as another:
    # each is timed by its own level, or a quiet one would read late.
    onsets, last = [], None
    span = int((flash_burst.BURST_S + BAND_S) * rate)
    for i in numpy.flatnonzero(level > FOUND_SHARE * level.max()):
        if last is None or i - last > BURST_GAP_S * rate:
            start = max(0, i - span)
            own = level[start:i + span].max()
            rise = start + int(numpy.flatnonzero(level[start:i + span] > LOUD_SHARE * own)[0])
            onsets.append(float(times[max(0, rise - int(LOUD_SHARE * width))]))
        last = i
    return onsets


def flashes(path):
    """(presentation time, participant) of each first bright picture."""
    listed = probe(path, "v:0", "pts_time")
    size = probe(path, "v:0", "width,height", "stream")[0]
    width, height = int(size["width"]), int(size["height"])
    gray = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                "-f", "rawvideo", "-pix_fmt", "gray", "-"])
    pictures = numpy.frombuffer(gray, dtype=numpy.uint8).reshape(-1, height, width)
    if len(pictures) != len(listed):
        raise SystemExit("decoded %d pictures, ffprobe lists %d" % (len(pictures), len(listed)))
    out, before = [], False
    band = pattern.band_height(height)
    for f, y in zip(listed, pictures):
        bright = y[band:].mean() > BRIGHT_LUMA
        number = pattern.read_number(y)
        if bright and not before and number >= 0:
            out.append((float(f["pts_time"]), number >> 12))
        before = bright
    return out


def marks(path, count):
    pcm, times, rate = sound(path)
    onsets = {n: bursts(pcm, times, rate, flash_burst.TONES[n - 1]) for n in range(1, count + 1)}
    offsets = {n: [] for n in range(1, count + 1)}
    for t, who in flashes(path):
        near = [b for b in onsets.get(who, []) if abs(b - t) < PAIR_S]
        if near:
            offsets[who].append(round(1000 * (min(near, key=lambda b: abs(b - t)) - t), 1))
    return offsets


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out")
    parser.add_argument("--local", type=int, default=1)
    parser.add_argument("--participants", type=int, default=2)
    args = parser.parse_args()
    offsets = marks(os.path.join(args.out, "speaker.mp4"), args.participants)
    print(json.dumps({str(n): {"local": n == args.local, "offsets_ms": o} for n, o in offsets.items()}))


if __name__ == "__main__":
    main()
