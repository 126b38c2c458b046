"""What the webinar's viewer showed and heard, against nginx's recording of
the same stream: the pictures of viewer.y4m beside the recording's
pictures that carry the same gallery frame number (decoded by FFmpeg),
and its sound; and the glass-to-glass times, from when the gallery drew
each number to when the viewer's presenter had the picture with it (and
the same for its peer, FFmpeg playing the same stream)."""
import json
import os
import subprocess
import wave

import numpy

import counter
import pattern

MIN_PSNR_DB = 35.0
# The viewer's sound: the meeting's mix, in which participant 1's own tone
# stands well above the floor (a tone not played reads below 30 dB).
VIEWER_TONE_DB = 30.0


def tool_env():
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def y4m_header(header):
    """(width, height, bytes a picture) of a Y4M header line, 4:2:0 or
    luma only."""
    if not header.startswith(b"YUV4MPEG2 "):
        raise ValueError("no Y4M header")
    fields = {f[:1]: f[1:] for f in header.split()[1:]}
    try:
        width, height = int(fields[b"W"]), int(fields[b"H"])
    except (KeyError, ValueError):
        raise ValueError("a Y4M header without its size: %r" % header[:80])
    colour = fields.get(b"C", b"420")
    if width <= 0 or height <= 0 or not (colour == b"mono" or colour.startswith(b"420")):
        raise ValueError("a Y4M header of another kind: %r" % header[:80])
    chroma = 0 if colour == b"mono" else 2 * ((width + 1) // 2) * ((height + 1) // 2)
    return width, height, width * height + chroma


def y4m_lumas(stream):
    """(width, height, luma bytes) of each picture of a Y4M stream, as soon
    as the whole picture has come; a picture cut short ends it."""
    width, height, size = y4m_header(stream.readline())
    while True:
        mark = stream.readline()
        if not mark:
            return
        if not mark.startswith(b"FRAME"):
            raise ValueError("a Y4M picture without its FRAME mark")
        data = stream.read(size)
        if len(data) < size:
            return
        yield width, height, data[:width * height]


class Y4m:
    """The pictures of a 4:2:0 Y4M file, read by index."""

    def __init__(self, path):
        self.file = open(path, "rb")
        try:
            self.width, self.height, self.size = y4m_header(self.file.readline())
        except ValueError:
            self.file.close()
            raise ValueError("%s is no Y4M file" % os.path.basename(path))
        self.start = self.file.tell()
        self.count = (os.path.getsize(path) - self.start) // (len(b"FRAME\n") + self.size)

    def picture(self, index):
        self.file.seek(self.start + index * (len(b"FRAME\n") + self.size))
        if self.file.readline() != b"FRAME\n":
            raise ValueError("picture %d has no FRAME mark" % index)
        data = self.file.read(self.size)
        if len(data) != self.size:
            raise ValueError("picture %d is cut short" % index)
        return data

    def close(self):
        self.file.close()


def recorded_pictures(path, width, height):
    """The recording's pictures as I420 bytes of that size, in order."""
    size = width * height + 2 * ((width + 1) // 2) * ((height + 1) // 2)
    proc = subprocess.Popen(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode",
                             "passthrough", "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (width, height),
                             "pipe:1"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=tool_env())
    try:
        while True:
            data = proc.stdout.read(size)
            if len(data) < size:
                break
            yield data
    finally:
        proc.stdout.close()
        if proc.poll() is None:
            proc.kill()
        proc.wait()


def glass_to_glass(arrivals, drawn):
    """Milliseconds from each number's drawing to its first picture at the
    viewer."""
    at = {}
    for number, t in drawn:
        at.setdefault(number, t)
    seen, values = set(), []
    for _, number, t in arrivals:
        if number >= 0 and number not in seen and number in at:
            seen.add(number)
            values.append(1000.0 * (t - at[number]))
    return values


def compare(y4m_path, flv_path, arrivals, gallery):
    """(frame numbers compared, their PSNR in dB) of the viewer's pictures
    against the recording's pictures with the same numbers."""
    viewer = Y4m(y4m_path)
    try:
        first = {}
        for index, number, _ in arrivals:
            if number >= 0 and index < viewer.count:
                first.setdefault(number, index)
        values = []
        done = set()
        for data in recorded_pictures(flv_path, viewer.width, viewer.height):
            luma = numpy.frombuffer(data, numpy.uint8, viewer.width * viewer.height).reshape(viewer.height,
                                                                                              viewer.width)
            number = counter.read_in_frame(luma, viewer.width, viewer.height, gallery)
            if number < 0 or number in done or number not in first:
                continue
            done.add(number)
            shown = numpy.frombuffer(viewer.picture(first[number]), numpy.uint8)
            values.append(pattern.psnr(shown, numpy.frombuffer(data, numpy.uint8)))
        return len(values), values
    finally:
        viewer.close()


def percentile(values, p):
    return float(numpy.percentile(values, p)) if values else None


def load(work, frames="viewer_frames.json"):
    """(the viewer's arrivals (or those in |frames|), the gallery's
    drawings, the gallery's size)."""
    with open(os.path.join(work, frames)) as f:
        seen = json.load(f)
    with open(os.path.join(work, "live_drawn.json")) as f:
        drawn = json.load(f)
    return seen["frames"], drawn["drawn"], tuple(drawn["size"])


def latency(work, frames="viewer_frames.json"):
    """Glass-to-glass p50 and p99 in ms over the numbers the viewer (or the
    reader whose arrivals |frames| holds) saw, or None without its
    records."""
    try:
        arrivals, drawn, _ = load(work, frames)
    except (ValueError, KeyError, TypeError, OSError):
        return None
    values = glass_to_glass(arrivals, drawn)
    return {"p50": percentile(values, 50), "p99": percentile(values, 99), "frames": len(values)}


def check(out, work, tone_levels, tone):
    """(failures, lines) of the viewer's outputs; |tone_levels| measures a
    WAV's tones, |tone| is participant 1's."""
    failures, lines = 0, []

    def verdict(ok, text):
        nonlocal failures
        failures += not ok
        lines.append(("ok   " if ok else "FAIL ") + text)

    y4m, flv, wav = (os.path.join(out, name) for name in ("viewer.y4m", "webinar.flv", "viewer.wav"))
    try:
        arrivals, _, gallery = load(work)
        numbered = [a for a in arrivals if a[1] >= 0]
        verdict(bool(numbered), "viewer.y4m: %d pictures, %d with the gallery's frame number" % (
            len(arrivals), len(numbered)))
        compared, psnrs = compare(y4m, flv, arrivals, gallery)
        worst = min(psnrs) if psnrs else 0.0
        verdict(compared > 0 and worst > MIN_PSNR_DB,
                "viewer.y4m matches webinar.flv at %d frame numbers: PSNR at least %.1f dB, median %.1f (> %.0f)" % (
                    compared, worst, float(numpy.median(psnrs)) if psnrs else 0.0, MIN_PSNR_DB))
    except (ValueError, KeyError, TypeError, OSError, subprocess.SubprocessError) as why:
        verdict(False, "viewer.y4m: %s" % why)
    try:
        level, relative = tone_levels(wav, [tone])[tone]
        verdict(level > VIEWER_TONE_DB, "viewer.wav carries participant 1's %d Hz, %.0f dB over the floor, "
                "%.0f dB against the strongest" % (tone, level, relative))
    except (ValueError, OSError, EOFError, wave.Error) as why:
        verdict(False, "viewer.wav: %s" % why)
    return failures, lines
