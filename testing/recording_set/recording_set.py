"""Recording sets as the encoding hub writes them: base.264 (Annex-B H.264,
SPS and PPS before every key frame), base.aac (ADTS AAC, MPEG-2 id) and base.idx
(16-byte little-endian entries: kind 0 video / 1 audio, size, time in 100 ns;
video from 30000, audio from 200000, in time order), made with ffmpeg.

    python3 recording_set.py <base> <size> <seconds> [frequency]   (ultrafast x264)
    python3 recording_set.py seek <time in 100 ns> <base>...   (a JSON line)
    python3 recording_set.py long <base> <size> <seconds>   (one GOP repeated)
"""
import json
import os
import shutil
import struct
import subprocess
import sys

VIDEO_TICK = 10 ** 7 / 24
AUDIO_TICK = 1024 * 10 ** 7 / 48000
VIDEO_START = 30000
AUDIO_START = 200000


def run(args, **kwargs):
    return subprocess.run(args, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def need(tool):
    if shutil.which(tool) is None:
        raise AssertionError("%s is missing" % tool)


def packets(path):
    """(byte offset, size) of every unit of a raw .264 or .aac stream."""
    out = run(["ffprobe", "-v", "error", "-show_packets", "-show_entries", "packet=pos,size", "-of", "json",
               path]).stdout
    return [(int(p["pos"]), int(p["size"])) for p in json.loads(out)["packets"]]


def encode(base, size, seconds, frequency=440, preset=None, video_rate=None, audio_rate=None):
    """base.264: testsrc2 through libx264, no B-frames, a key frame every 48
    pictures with SPS and PPS before each; base.aac: a sine as ADTS AAC."""
    speed = ["-preset", preset] if preset else []
    if video_rate:
        speed += ["-b:v", video_rate]
    run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=%s:rate=24" % size, "-t", str(seconds),
         "-c:v", "libx264"] + speed + ["-bf", "0", "-g", "48", "-x264-params", "repeat-headers=1", "-f", "h264",
                                       base + ".264"])
    run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=48000" % frequency, "-t",
         str(seconds), "-ac", "2", "-c:a", "aac"] + (["-b:a", audio_rate] if audio_rate else []) +
        ["-f", "adts", base + ".aac"])


def write_index(path, entries):
    with open(path, "wb") as f:
        for entry in entries:
            f.write(struct.pack("<iIq", *entry))


def read_index(path):
    """The entries of an index as (kind, size, time) tuples."""
    with open(path, "rb") as f:
        data = f.read()
    return [struct.unpack_from("<iIq", data, i) for i in range(0, len(data) - len(data) % 16, 16)]


def mark_mpeg2(path):
    """Sets the MPEG-2 id bit of every ADTS header (FF F1 -> FF F9), as the
    hub's AAC encoder writes them."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    at = 0
    while at + 7 <= len(data) and data[at] == 0xFF and data[at + 1] & 0xF0 == 0xF0:
        data[at + 1] |= 0x08
        length = (data[at + 3] & 3) << 11 | data[at + 4] << 3 | data[at + 5] >> 5
        if length < 7:
            raise ValueError("bad ADTS frame at %d" % at)
        at += length
    if at != len(data):
        raise ValueError("ADTS frames end at %d of %d" % (at, len(data)))
    with open(path, "wb") as f:
        f.write(data)


def make_set(base, size, seconds, frequency=440, preset=None, video_rate=None, audio_rate=None):
    encode(base, size, seconds, frequency, preset, video_rate, audio_rate)
    mark_mpeg2(base + ".aac")
    entries = [(0, n, VIDEO_START + int(i * VIDEO_TICK)) for i, (_, n) in enumerate(packets(base + ".264"))]
    entries += [(1, n, AUDIO_START + int(i * AUDIO_TICK)) for i, (_, n) in enumerate(packets(base + ".aac"))]
    entries.sort(key=lambda e: e[2])
    write_index(base + ".idx", entries)


def set_duration(entries):
    """A set's length as the kernel's index reader gives it: the last audio
    time + 100000 when later than the last video time, else that + 333334."""
    video = [t for kind, _, t in entries if kind == 0]
    audio = [t for kind, _, t in entries if kind == 1]
    if audio and (not video or audio[-1] > video[-1]):
        return audio[-1] + 100000
    return (video[-1] if video else 0) + 333334


def key_frames(path):
    out = run(["ffprobe", "-v", "error", "-show_packets", "-show_entries", "packet=flags", "-of", "json",
               path]).stdout
    return ["K" in p["flags"] for p in json.loads(out)["packets"]]


def predict_seek(time, bases):
    """Where a seek to `time` on the list's time line lands: the key frame at
    or before the first picture due at `time`, and the audio unit at or
    before that key frame."""
    start = 0
    for base in bases:
        entries = read_index(base + ".idx")
        length = set_duration(entries)
        if start <= time < start + length:
            break
        start += length
    else:
        raise ValueError("time beyond the list")
    keys = key_frames(base + ".264")
    video = []
    offset = 0
    for position, (kind, size, pts) in enumerate(entries):
        if kind == 0:
            video.append((position, offset, size, pts, keys[len(video)]))
            offset += size
    target = next((i for i, v in enumerate(video) if start + v[3] >= time), 0)
    position, offset, size, pts, _ = next(v for v in reversed(video[:target + 1]) if v[4])
    audio = max(t for i, (kind, _, t) in enumerate(entries) if kind == 1 and i < position and t <= pts)
    return {"base": base, "idr_offset": offset, "idr_size": size, "idr_time": pts, "set_start": start,
            "requested_ms": time / 10000.0, "adjusted_ms": (start + audio) / 10000.0}


def make_long_set(base, size, seconds):
    """A long set from one 2 s group of pictures and its audio, repeated with
    the index times running on."""
    make_set(base + ".gop", size, 2, 440, "ultrafast", "60k", "24k")
    entries = read_index(base + ".gop.idx")
    video = [n for kind, n, _ in entries if kind == 0]
    audio = [n for kind, n, _ in entries if kind == 1]
    with open(base + ".gop.264", "rb") as f:
        gop = f.read()
    with open(base + ".gop.aac", "rb") as f:
        sound = f.read()
    offsets = [sum(audio[:i]) for i in range(len(audio))]
    pictures = int(seconds * 24)
    frames = int(seconds * 48000 / 1024)
    out = [(0, video[i % len(video)], VIDEO_START + int(i * VIDEO_TICK)) for i in range(pictures)]
    out += [(1, audio[i % len(audio)], AUDIO_START + int(i * AUDIO_TICK)) for i in range(frames)]
    out.sort(key=lambda e: e[2])
    with open(base + ".264", "wb") as f:
        for _ in range(pictures // len(video)):
            f.write(gop)
        f.write(gop[:sum(video[:pictures % len(video)])])
    with open(base + ".aac", "wb") as f:
        for i in range(frames):
            j = i % len(audio)
            f.write(sound[offsets[j]:offsets[j] + audio[j]])
    write_index(base + ".idx", out)
    for ext in (".264", ".aac", ".idx"):
        os.remove(base + ".gop" + ext)


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "long":
        make_long_set(sys.argv[2], sys.argv[3], float(sys.argv[4]))
        sys.exit(0)
    if len(sys.argv) > 3 and sys.argv[1] == "seek":
        print(json.dumps(predict_seek(int(sys.argv[2]), sys.argv[3:])))
        sys.exit(0)
    if len(sys.argv) not in (4, 5):
        sys.exit(__doc__)
    make_set(sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4]) if len(sys.argv) == 5 else 440,
             "ultrafast")
