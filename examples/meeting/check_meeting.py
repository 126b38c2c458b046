"""Checks what the loopback meeting left in its output folder, with oracles
of others: ffprobe and a full FFmpeg decode for speaker.mp4, Pillow's
decoding of each gallery PNG (every tile against the test pattern of the
frame number it shows), numpy for the tones each participant heard, and
the chat lines of each participant's log.

    check_meeting.py OUT_DIR

Prints one line per check and exits 1 when one fails."""
import json
import os
import subprocess
import sys
import tempfile
import wave

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import pattern  # noqa: E402
import viewer_check  # noqa: E402
import webinar  # noqa: E402

MIN_PSNR_DB = 30.0
DURATION_TOLERANCE_S = 0.2
TONES = [440, 660, 880, 1100, 1320, 1540, 1760, 1980]
TONE_TOLERANCE_HZ = 3.0
MIN_FRAMES_EACH_WAY = 10
# Media is judged in windows of the meeting as well as in total: a relay
# that dies, a sender that freezes or a silent second half leaves windows
# empty while the totals still look fine.
WINDOW_S = 3.0
MIN_PICTURES_PER_WINDOW = 3  # distinct frame numbers from each sender
# A tone over the floor of each window of the meeting (its bursts fill a
# quarter of it); a silent window reads 0 dB.
MIN_WINDOW_TONE_DB = 20.0
# A window fails whose pictures' latency median is above this, or whose
# sound is more than half missing.
MAX_WINDOW_LATENCY_MS = 1000.0
# Whole recordings are analysed in pieces of about this length, so the
# memory a check takes does not grow with the meeting's.
TONE_PIECE_S = 60.0
GALLERY_FPS = 15
WEBINAR_TONE_DB = 40.0


def chat_text(number):
    return "hello from participant %d" % number


def tool_env():
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration",
                          "-of", "json", path], capture_output=True, text=True, env=tool_env(), timeout=120)
    if out.returncode != 0:
        raise ValueError(out.stderr.strip())
    return json.loads(out.stdout)


def count_frames(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames",
                          "-of", "json", path], capture_output=True, text=True, env=tool_env(), timeout=300)
    if out.returncode != 0:
        raise ValueError(out.stderr.strip())
    return int(json.loads(out.stdout)["streams"][0]["nb_read_frames"])


def decode_errors(path):
    """The error lines of a full decode. Output stamps keep the file's own
    time base: the transcoder's icon clip (a stretch without video) spaces
    its eight pictures 10 ms apart, closer than the constant frame rate the
    null output would otherwise round them to."""
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-fps_mode", "passthrough",
                           "-enc_time_base:v", "-1", "-f", "null", "-"],
                          capture_output=True, text=True, env=tool_env(), timeout=300).stderr.strip()


def read_png(path):
    """RGB rows as Pillow decodes them, in a process of its own (outside
    any sanitizer preload)."""
    script = ("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]).convert('RGB')\n"
              "sys.stdout.write('%d %d\\n' % im.size)\nsys.stdout.flush()\n"
              "sys.stdout.buffer.write(im.tobytes())\n")
    out = subprocess.run([sys.executable, "-c", script, path], capture_output=True, env=tool_env(), timeout=120)
    if out.returncode != 0:
        raise ValueError(out.stderr.decode(errors="replace"))
    header, data = out.stdout.split(b"\n", 1)
    width, height = (int(x) for x in header.split())
    return numpy.frombuffer(data, dtype=numpy.uint8).reshape(height, width, 3)


def tile_checks(path, count, width=640, height=360):
    """(failures, lines) of every tile of one gallery PNG."""
    failures, lines = 0, []
    rgb = read_png(path)
    # The names go in a strip under the tiles.
    if rgb.shape[1] != count * width or rgb.shape[0] < height:
        return 1, ["FAIL %s: %dx%d, not %d tiles of %dx%d" % (path, rgb.shape[1], rgb.shape[0], count, width,
                                                               height)]
    seen = set()
    for tile in range(count):
        luma = pattern.rgb_to_luma(rgb[:height, tile * width:(tile + 1) * width])
        number = pattern.read_number(luma)
        if number < 0:
            failures += 1
            lines.append("FAIL %s tile %d: no frame number reads back" % (os.path.basename(path), tile))
            continue
        seen.add(number >> 12)
        value = pattern.psnr(luma, pattern.picture(width, height, number)[0])
        ok = value > MIN_PSNR_DB
        failures += not ok
        lines.append("%s %s tile %d: participant %d frame %d, PSNR %.1f dB (> %.0f)" % (
            "ok  " if ok else "FAIL", os.path.basename(path), tile, number >> 12, number & 0xFFF, value,
            MIN_PSNR_DB))
    if seen != set(range(1, count + 1)):
        failures += 1
        lines.append("FAIL %s: participants shown %s" % (os.path.basename(path), sorted(seen)))
    return failures, lines


def read_mono(w, start, frames):
    """|frames| samples of the first channel of an open WAV from |start|."""
    w.setpos(start)
    return numpy.frombuffer(w.readframes(frames), dtype="<i2")[::w.getnchannels()].astype(numpy.float64)


def spectrum_levels(mono, rate, frequencies):
    """Each frequency's spectral peak over the median level and against the
    strongest peak of one stretch of sound, in dB."""
    spectrum = numpy.abs(numpy.fft.rfft(mono * numpy.hanning(mono.size)))
    freqs = numpy.fft.rfftfreq(mono.size, 1.0 / rate)
    voice = (freqs > 100) & (freqs < 4000)
    floor = numpy.median(spectrum[voice]) + 1e-9
    strongest = spectrum[voice].max() + 1e-9
    found = {}
    for f in frequencies:
        near = (freqs > f - TONE_TOLERANCE_HZ) & (freqs < f + TONE_TOLERANCE_HZ)
        peak = spectrum[near].max() + 1e-9
        found[f] = (20 * numpy.log10(peak / floor), 20 * numpy.log10(peak / strongest))
    return found


def tone_levels(path, frequencies):
    """Each frequency's spectral peak over the median level and against the
    strongest peak of the recording, in dB. A recording longer than
    TONE_PIECE_S and a half is analysed in pieces of about that length,
    one at a time, and each figure is the median of the pieces'."""
    with wave.open(path, "rb") as w:
        rate, total = w.getframerate(), w.getnframes()
        if total < rate:
            raise ValueError("less than a second recorded")
        pieces = max(1, int(round(total / (TONE_PIECE_S * rate))))
        bounds = [total * k // pieces for k in range(pieces + 1)]
        levels = [spectrum_levels(read_mono(w, a, b - a), rate, frequencies) for a, b in zip(bounds, bounds[1:])]
    return {f: tuple(float(numpy.median([piece[f][i] for piece in levels])) for i in (0, 1)) for f in frequencies}


def window_tone_levels(path, offsets, seconds, frequencies):
    """Each frequency's level over the floor (dB) in each window of
    |seconds| that starts |offsets| seconds into the recording; a window
    the recording does not hold reads 0 dB."""
    found = {f: [] for f in frequencies}
    with wave.open(path, "rb") as w:
        rate, total = w.getframerate(), w.getnframes()
        size = int(seconds * rate)
        for offset in offsets:
            start = int(offset * rate)
            mono = read_mono(w, start, size) if 0 <= start and start + size <= total else numpy.zeros(0)
            levels = spectrum_levels(mono, rate, frequencies) if mono.size == size else {}
            for f in frequencies:
                found[f].append(levels[f][0] if f in levels else 0.0)
    return found


def parse_event(line):
    """(event, unreadable) of one line of a participant's output: its JSON
    event or None, and whether it was meant as an event yet does not read
    (other bytes before, inside or after it). The libraries' own lines are
    neither."""
    try:
        event = json.loads(line)
    except ValueError:
        event = None
    if isinstance(event, dict) and "event" in event:
        return event, False
    return None, '"event": "' in line


def log_events(path):
    """(events, unreadable lines) of a participant's log."""
    events, unreadable = [], 0
    with open(path, errors="replace") as f:
        for line in f:
            event, bad = parse_event(line)
            unreadable += bad
            if event is not None:
                events.append(event)
    return events, unreadable


def is_flow(line):
    """Whether a check line judges the meeting's media as it ran (a failed
    one means the meeting failed)."""
    return line[5:].startswith("media ")


def flow_checks(out, count, summary):
    """(failures, lines) of the media in each window of the meeting: the
    relay ran to the end, and each participant rendered pictures and heard
    the tone of each other one in every window of their pair (from its
    first picture until either left); a pair with a participant lost on
    the way fails."""
    failures, lines = 0, []

    def verdict(ok, text):
        nonlocal failures
        failures += not ok
        lines.append(("ok   " if ok else "FAIL ") + "media " + text)

    relay = summary.get("relay_exit")
    verdict(relay is None, "the relay test peer ran to the meeting's end" + (
        "" if relay is None else " (it ended with %s at %.1f s)" % (relay, summary.get("relay_ended_s") or 0)))
    windows = summary.get("windows")
    if not windows:
        verdict(False, "no windows of the meeting to judge")
        return failures, lines
    size, pairs = windows["seconds"], windows["pairs"]

    def lost(judged):
        """Why a pair fails whatever its windows hold: one of the two was
        lost while the meeting ran."""
        who = judged.get("lost")
        return "" if not who else ", participant %d lost %.1f s into the meeting" % (who["participant"], who["at_s"])

    for pair, judged in sorted(pairs.items()):
        counts, first = judged["pictures"], judged["first_s"]
        empty = [i for i, c in enumerate(counts) if c < MIN_PICTURES_PER_WINDOW]
        verdict(bool(counts) and not empty and not lost(judged),
                "%s: pictures in %d of %d windows of %.0f s (fewest %s; at least %d each)%s%s" % (
                    pair, len(counts) - len(empty), len(counts), size, min(counts) if counts else "-",
                    MIN_PICTURES_PER_WINDOW, "" if not empty else ", first short one from %.1f s" % (
                        first + size * empty[0]), lost(judged)))
        delays = judged.get("latency_p50_ms")
        if delays is not None:
            late = [i for i, ms in enumerate(delays) if ms is not None and ms > MAX_WINDOW_LATENCY_MS]
            known = [ms for ms in delays if ms is not None]
            verdict(not late, "%s: latency of pictures, p50 at most %.0f ms in every window (largest %s)%s" % (
                pair, MAX_WINDOW_LATENCY_MS, "%.0f ms" % max(known) if known else "-",
                "" if not late else ", first late one from %.1f s" % (first + size * late[0])))
        bursts = judged.get("sound_bursts")
        if bursts is not None:
            short = [i for i, (heard, sent) in enumerate(bursts) if 2 * heard < sent]
            verdict(not short, "%s: bursts of sound at least half heard in every window (%d of %d heard)%s" % (
                pair, sum(h for h, _ in bursts), sum(s for _, s in bursts),
                "" if not short else ", first short one from %.1f s" % (first + size * short[0])))
    for n in range(1, count + 1):
        offset = windows.get("heard_offset_s", {}).get(str(n))
        path = os.path.join(out, "heard_%d.wav" % n)
        for sender in range(1, count + 1):
            judged = pairs.get("%d->%d" % (sender, n))
            if sender == n or judged is None:
                continue
            f_hz, first = TONES[sender - 1], judged["first_s"]
            try:
                if offset is None:
                    raise ValueError("no start time of the recording")
                starts = [offset + first + size * i for i in range(len(judged["pictures"]))]
                values = window_tone_levels(path, starts, size, [f_hz])[f_hz]
            except (ValueError, OSError, EOFError, wave.Error) as why:
                verdict(False, "%d->%d: sound heard_%d.wav: %s" % (sender, n, n, why or "cut short"))
                continue
            quiet = [i for i, v in enumerate(values) if v <= MIN_WINDOW_TONE_DB]
            verdict(bool(values) and not quiet and not lost(judged),
                    "%d->%d: sound (%d Hz) in %d of %d windows of %.0f s (weakest %.0f dB over the floor; over %.0f "
                    "each)%s%s" % (
                        sender, n, f_hz, len(values) - len(quiet), len(values), size, min(values) if values else 0,
                        MIN_WINDOW_TONE_DB, "" if not quiet else ", first quiet one from %.1f s" % (
                            first + size * quiet[0]), lost(judged)))
    return failures, lines


def concerns(line, name):
    """Whether a check line judges the named output."""
    if name in line:
        return True
    number = name.split("_")[-1].split(".")[0]
    if name.startswith("heard_"):
        return line.split()[1:3] == ["participant", number] and " heard " in line
    if name.startswith("participant_"):
        return " got the chat of " in line and line.split()[2] == number
    return False


def check(out, count, summary):
    """(failures, lines) of every check of one meeting's outputs."""
    failures, lines = 0, []

    def verdict(ok, text):
        nonlocal failures
        failures += not ok
        lines.append(("ok   " if ok else "FAIL ") + text)

    f, l = flow_checks(out, count, summary)
    failures += f
    lines += l
    for p in summary.get("participants", []):
        verdict(p["joined"] and p["exit"] == 0, "participant %d joined and ended with 0 (exit %s)" % (
            p["number"], p["exit"]))
        verdict(p.get("gallery_renderer") == "scenegl", "gallery_%d.png drawn by the scene renderer (%s)" % (
            p["number"], p.get("gallery_renderer")))
    for pair, frames in sorted(summary.get("frames_by_pair", {}).items()):
        verdict(frames >= MIN_FRAMES_EACH_WAY, "video %s: %d frames rendered" % (pair, frames))

    mp4 = os.path.join(out, "speaker.mp4")
    try:
        info = probe(mp4)
        codecs = sorted(s["codec_name"] for s in info.get("streams", []))
        verdict(codecs == ["aac", "h264"], "speaker.mp4 streams %s" % codecs)
        errors = decode_errors(mp4)
        verdict(not errors, "speaker.mp4 decodes silently" + ("" if not errors else ": " + errors[:300]))
        duration = float(info["format"]["duration"])
        recorded = summary.get("recorded_s")
        verdict(recorded is not None and abs(duration - recorded) <= DURATION_TOLERANCE_S,
                "speaker.mp4 lasts %.2f s, the recorder's sessions %s s" % (duration, "-" if recorded is None else
                                                              "%.2f" % recorded))
    except (ValueError, KeyError, OSError, subprocess.SubprocessError) as why:
        verdict(False, "speaker.mp4: %s" % why)

    if "webinar" in summary:
        live = summary["webinar"]
        verdict(live.get("microphone") is True, "the live chain took the meeting's mix as its microphone")
        flv = os.path.join(out, "webinar.flv")
        f, l = webinar.check(flv, live.get("live_s"), decode_errors)
        failures += f
        lines += l
        # The meeting's mix: participant 1's own tone and those it hears
        # (these through the meeting, far weaker; a tone not played reads
        # below 30 dB).
        try:
            with tempfile.TemporaryDirectory(prefix="vxwebinar-") as folder:
                wav = os.path.join(folder, "webinar.wav")
                subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", flv, "-vn", "-ac", "1", "-ar", "48000",
                                wav], check=True, capture_output=True, env=tool_env(), timeout=300)
                levels = tone_levels(wav, TONES[:count])
            for n, f_hz in enumerate(TONES[:count], 1):
                level, relative = levels[f_hz]
                verdict(level > WEBINAR_TONE_DB, "webinar.flv carries participant %d's %d Hz, %.0f dB over "
                        "the floor, %.0f dB against the strongest" % (n, f_hz, level, relative))
        except (ValueError, OSError, EOFError, wave.Error, subprocess.SubprocessError) as why:
            verdict(False, "webinar.flv sound: %s" % why)
        if "viewer" in summary:
            f, l = viewer_check.check(out, os.path.join(out, "work"), tone_levels, TONES[0])
            failures += f
            lines += l

    for n in range(1, count + 1):
        path = os.path.join(out, "gallery_%d.png" % n)
        try:
            f, l = tile_checks(path, count)
        except (ValueError, OSError, subprocess.SubprocessError) as why:
            f, l = 1, ["FAIL %s: %s" % (path, why)]
        failures += f
        lines += l
        y4m = os.path.join(out, "gallery_%d.y4m" % n)
        try:
            frames = count_frames(y4m)
            errors = decode_errors(y4m)
            least = GALLERY_FPS * (summary.get("seconds", 0) - 1)
            verdict(frames >= least and not errors, "gallery_%d.y4m: %d frames (at least %d)%s" % (
                n, frames, least, "" if not errors else ", " + errors[:200]))
        except (ValueError, KeyError, OSError, subprocess.SubprocessError) as why:
            verdict(False, "gallery_%d.y4m: %s" % (n, why))
        others = [TONES[s - 1] for s in range(1, count + 1) if s != n]
        try:
            levels = tone_levels(os.path.join(out, "heard_%d.wav" % n), others)
            for f_hz, (level, relative) in levels.items():
                # Among the strongest sounds, not a side lobe of another tone.
                verdict(level > 20 and relative > -20, "participant %d heard %d Hz, %.0f dB over the floor, "
                        "%.0f dB against the strongest" % (n, f_hz, level, relative))
        except (ValueError, OSError, EOFError, wave.Error) as why:
            verdict(False, "heard_%d.wav: %s" % (n, why or "cut short"))
        try:
            events, unreadable = log_events(os.path.join(out, "participant_%d.log" % n))
        except OSError as why:
            events, unreadable = [], None
            verdict(False, "participant_%d.log: %s" % (n, why))
        if unreadable is not None:
            verdict(unreadable == 0, "participant_%d.log: %d unreadable event lines" % (n, unreadable))
        texts = [e.get("text") for e in events if e.get("event") == "chat"]
        for s in range(1, count + 1):
            if s != n:
                verdict(chat_text(s) in texts, "participant %d got the chat of %d" % (n, s))
    return failures, lines


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    with open(os.path.join(out, "manifest.json")) as f:
        summary = json.load(f)
    failures, lines = check(out, len(summary["participants"]), summary)
    for line in lines:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
