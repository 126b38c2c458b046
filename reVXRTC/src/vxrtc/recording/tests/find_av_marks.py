#!/usr/bin/python3
"""Where the marks of a recording sit in its MP4, as ffmpeg decodes it.

    find_av_marks.py OUT.mp4

A mark is a burst of sound out of silence and a bright picture among dark
ones. Prints one JSON object: "bursts", the presentation time in seconds of
each burst's first loud sample; "flashes", that of each first bright
picture; and the streams' first times.
"""
import json
import subprocess
import sys

import numpy

TIMEOUT_S = 120
# A burst is louder than this share of the loudest sample; silence between
# bursts lasts longer than the gap.
LOUD_SHARE = 0.3
BURST_GAP_S = 0.2
# Pictures are dark (luma about 40) or bright (about 220).
BRIGHT_LUMA = 130


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True,
                          timeout=TIMEOUT_S).stdout


def frames(path, stream, entries):
    out = run(["ffprobe", "-v", "error", "-select_streams", stream, "-show_entries", "frame=" + entries,
               "-of", "json", path])
    return json.loads(out)["frames"]


def burst_onsets(path):
    # Each decoded sample's time is its frame's time plus its place in the
    # frame, so a gap or trimmed priming in the file is accounted for.
    listed = frames(path, "a:0", "pts_time,nb_samples")
    stream = run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries", "stream=sample_rate",
                  "-of", "json", path])
    rate = int(json.loads(stream)["streams"][0]["sample_rate"])
    starts = numpy.cumsum([0] + [int(f["nb_samples"]) for f in listed])
    times = [float(f["pts_time"]) for f in listed]
    pcm = numpy.frombuffer(run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a:0", "-ac", "1",
                                "-f", "f32le", "-"]), dtype=numpy.float32)
    if len(pcm) != starts[-1]:
        raise SystemExit("decoded %d samples, the frames hold %d" % (len(pcm), starts[-1]))
    loud = numpy.flatnonzero(numpy.abs(pcm) > LOUD_SHARE * numpy.abs(pcm).max())
    onsets = []
    last = None
    for n in loud:
        if last is None or n - last > BURST_GAP_S * rate:
            f = int(numpy.searchsorted(starts, n, side="right")) - 1
            onsets.append(times[f] + (n - starts[f]) / rate)
        last = n
    return onsets, times[0]


def flash_starts(path):
    listed = frames(path, "v:0", "pts_time")
    width, height = 64, 36
    gray = run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode", "passthrough",
                "-vf", "scale=%d:%d,format=gray" % (width, height), "-f", "rawvideo", "-"])
    luma = numpy.frombuffer(gray, dtype=numpy.uint8).reshape(-1, width * height).mean(axis=1)
    if len(luma) != len(listed):
        raise SystemExit("decoded %d pictures, ffprobe lists %d" % (len(luma), len(listed)))
    times = [float(f["pts_time"]) for f in listed]
    bright = luma > BRIGHT_LUMA
    starts = [times[i] for i in range(len(times)) if bright[i] and (i == 0 or not bright[i - 1])]
    return starts, times[0]


def main():
    path = sys.argv[1]
    bursts, audio_start = burst_onsets(path)
    flashes, video_start = flash_starts(path)
    print(json.dumps({"bursts": bursts, "flashes": flashes, "audio_start": audio_start,
                      "video_start": video_start}))


if __name__ == "__main__":
    main()
