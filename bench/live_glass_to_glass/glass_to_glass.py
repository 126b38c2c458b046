#!/usr/bin/python3
"""Glass-to-glass delay of a live stream on loopback, side by side in one
run, all readers on the same stream from the same nginx at the same time:

  ours          the webinar viewer module (_PyVXWViewer loadLive) with the
                kernel's network stream player, through the webinar's HTTP
                edge (testing/flv_edge's rtmp_to_flv), pulled by the test
                presenter as the renderer pulls; its sound on a private
                sound server's null sink;
  ffmpeg        ffmpeg -fflags nobuffer -flags low_delay on nginx's RTMP;
  ffmpeg+edge   the same ffmpeg on the edge's HTTP FLV, to tell the edge's
                share from the player's.

With --jitter MS the edge is reached through a relay whose delay changes
in bursts between 0 and MS (jitter_relay.py), the same for ours and
ffmpeg+edge; with --per-chunk each chunk the relay reads gets a delay of
its own instead; --stall-at S adds one 1-s stall S seconds in, --cap-at S
a 5-s cap at 300 kbit/s (each reader's link) S seconds in. Then each
reader's freezes (no new picture for longer than three frame intervals)
are counted too, and the viewer's log gives its starves and the sound it
dropped.

The publisher is ffmpeg (libx264 zerolatency, AAC) fed from this process
with raw pictures of the meeting's test pattern, each carrying its number
in the code band, and a tone; "drawn" is when a picture is written to the
encoder, "shown" when a reader hands out a picture with that number. The
first seconds after each reader's first picture are left out. Prints p50
and p90 in ms of each reader, and the player's own share (ours less the
edge's ffmpeg); a figure, never a pass or fail. The viewer's kernel log
(its start-up, drops and starves) goes to --log:

  bench/live_glass_to_glass/glass_to_glass.py --paths build/release/examples/meeting/meeting_paths.json
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
MEETING = os.path.join(SOURCE, "examples", "meeting")
sys.path.insert(0, MEETING)
sys.path.insert(0, os.path.join(SOURCE, "testing", "pulseaudio"))
import numpy  # noqa: E402

import pattern  # noqa: E402

KEY = "g2g"
RATE = 48000
POLL_S = 0.001


def percentile(values, p):
    if not values:
        return None
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100.0 * (len(ordered) - 1))))]


class Publisher:
    """Raw pictures and a tone into ffmpeg, which publishes to nginx at the
    pace they are written; drawn[n] is when picture n went in."""

    def __init__(self, children, url, width, height, fps, env):
        self.width, self.height, self.fps = width, height, fps
        self.drawn = {}
        self.stopping = threading.Event()
        audio_read, self.audio_write = os.pipe()
        self.proc = children.start(
            ["ffmpeg", "-nostdin", "-v", "error",
             "-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "%dx%d" % (width, height), "-r", str(fps),
             "-thread_queue_size", "64", "-i", "pipe:0",
             "-f", "s16le", "-ar", str(RATE), "-ac", "2", "-thread_queue_size", "64", "-i", "pipe:%d" % audio_read,
             "-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-g", str(2 * fps), "-bf", "0",
             "-b:v", "1500k", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "96k",
             "-flush_packets", "1", "-f", "flv", url],
            stdin=subprocess.PIPE, pass_fds=(audio_read,), env=env)
        os.close(audio_read)
        base = pattern.picture(width, height, 0)
        self.planes = [p.copy() for p in base]
        samples = RATE // fps
        t = numpy.arange(samples * 2 * fps) / RATE
        tone = (0.2 * 32767 * numpy.sin(2 * numpy.pi * 440 * t)).astype("<i2")
        self.tone = [numpy.repeat(tone[i * samples:(i + 1) * samples], 2).tobytes() for i in range(2 * fps)]
        self.background = self.planes[0].copy()
        # Each input on a thread of its own: ffmpeg opens them one after
        # the other and blocks on the one it probes.
        self.start = time.monotonic()
        self.threads = [threading.Thread(target=self._paced, args=(w,), daemon=True)
                        for w in (self._video, self._audio)]
        for thread in self.threads:
            thread.start()

    def _picture(self, n):
        y = self.planes[0]
        band = pattern.band_height(self.height)
        word = pattern.code_word(n)
        bits = numpy.array([(word >> (pattern.CODE_BLOCKS - 1 - b)) & 1 for b in range(pattern.CODE_BLOCKS)], bool)
        block_of_col = numpy.arange(self.width) * pattern.CODE_BLOCKS // self.width
        y[:band, :] = numpy.where(bits[block_of_col], pattern.WHITE, pattern.BLACK)[None, :]
        # A moving box, so the pictures are not all alike for the encoder.
        box = self.width // 8
        x = (n * 8) % (self.width - box)
        y[band:, :] = self.background[band:, :]
        y[self.height // 2:self.height // 2 + box, x:x + box] = 200
        return b"".join(p.tobytes() for p in self.planes)

    def _paced(self, write):
        """write(n) for n = 0, 1, ... each at its time, from the shared start."""
        n = 0
        try:
            while not self.stopping.is_set():
                wait = self.start + n / self.fps - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                write(n)
                n += 1
        except (BrokenPipeError, OSError, ValueError):
            pass

    def _video(self, n):
        frame = self._picture(n & 0xFFFF)
        self.drawn[n & 0xFFFF] = time.monotonic()
        self.proc.stdin.write(frame)
        self.proc.stdin.flush()

    def _audio(self, n):
        os.write(self.audio_write, self.tone[n % len(self.tone)])

    def stop(self):
        self.stopping.set()
        for thread in self.threads:
            thread.join(timeout=10)
        for close in (self.proc.stdin.close, lambda: os.close(self.audio_write)):
            try:
                close()
            except OSError:
                pass


class FfmpegReader:
    """ffmpeg low-delay decoding |url|; the code band of each picture it
    hands out, when it does."""

    def __init__(self, children, name, url, width, height, env):
        self.name = name
        self.band = pattern.band_height(height)
        self.width = width
        self.shown = []
        self.proc = children.start(
            ["ffmpeg", "-nostdin", "-v", "error", "-fflags", "nobuffer", "-flags", "low_delay", "-i", url, "-an",
             # Only the luma, as decoded, as the main job's peer takes it: a
             # conversion to grey held each picture some 36 ms more here.
             "-vf", "extractplanes=y,crop=%d:%d:0:0" % (width, self.band), "-vsync", "passthrough",
             "-flush_packets", "1", "-f", "rawvideo", "pipe:1"],
            stdout=subprocess.PIPE, env=env)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        size = self.width * self.band
        stream = self.proc.stdout
        while True:
            data = stream.read(size)
            if len(data) < size:
                return
            now = time.monotonic()
            number = pattern.read_code(numpy.frombuffer(data, numpy.uint8).reshape(self.band, self.width))
            self.shown.append((number, now))


class ViewerReader:
    """The viewer process (this script with --viewer): the lines of
    (number, time shown) it writes on a pipe of its own; the kernel's log
    goes to |log|."""

    def __init__(self, children, paths, edge_port, seconds, env, log):
        self.name = "ours"
        self.shown = []
        self.log = log
        env = dict(env)
        env["PYTHONPATH"] = os.pathsep.join([paths["wviewer_modules"], paths["presenter"], MEETING])
        env["PYTHONDONTWRITEBYTECODE"] = "1"
        read, write = os.pipe()
        with open(log, "w") as out:
            self.proc = children.start([sys.executable, "-u", os.path.abspath(__file__), "--viewer", str(edge_port),
                                        "--seconds", str(seconds), "--out-fd", str(write)],
                                       stdout=out, stderr=subprocess.STDOUT, pass_fds=(write,), env=env)
        os.close(write)
        self.results = os.fdopen(read)
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        for line in self.results:
            words = line.split()
            if len(words) == 3 and words[0] == "shown":
                self.shown.append((int(words[1]), float(words[2])))


def watch(port, seconds, out_fd):
    """--viewer: loads the edge's stream into the viewer module and prints
    each picture the presenter pulls as "shown <number> <monotonic s>"."""
    import _PyVXWViewer as v
    import _vxpresenter as P
    out = os.fdopen(out_fd, "w", buffering=1)
    viewer = v.new_PyWebinarViewer()
    presenter = None
    try:
        if not v.PyWebinarViewer_initialize(viewer, None):
            print("the viewer has no player")
            return 1
        presenter = P.new_ProbePresenter(v.PyWebinarViewer_getVideoSource(viewer), False)
        v.PyWebinarViewer_loadLive(viewer, "127.0.0.1:%d\x00127.0.0.1\x00/%s.flv\x00\x00" % (port, KEY), None)
        seen = 0
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            frames = P.ProbePresenter_Frames(presenter)
            if frames == seen:
                time.sleep(POLL_S)
                continue
            now = time.monotonic()
            seen = frames
            last = P.ProbePresenter_LastFrame(presenter)
            if last is None or len(last[3]) != 3:
                continue
            _, width, height, planes, _ = last
            y = numpy.frombuffer(planes[0], numpy.uint8).reshape(height, width)
            out.write("shown %d %.6f\n" % (pattern.read_number(y), now))
        v.PyWebinarViewer_stop(viewer)
    finally:
        if presenter is not None:
            P.ProbePresenter_Close(presenter)
            P.delete_ProbePresenter(presenter)
        v.PyWebinarViewer_close(viewer)
        v.delete_PyWebinarViewer(viewer)
    return 0


def delays(reader, drawn, skip_s):
    """ms from drawn to first shown of each number, after the reader's first
    |skip_s| seconds."""
    if not reader.shown:
        return []
    first = reader.shown[0][1]
    seen = set()
    out = []
    for number, at in reader.shown:
        if number < 0 or number in seen or number not in drawn or at - first < skip_s:
            continue
        seen.add(number)
        out.append((at - drawn[number]) * 1000.0)
    return out


def freezes(reader, fps, skip_s):
    """Gaps longer than three frame intervals between new pictures, after
    the reader's first |skip_s| seconds."""
    if not reader.shown:
        return 0
    first = reader.shown[0][1]
    seen, last, count = set(), None, 0
    for number, at in reader.shown:
        if number < 0 or number in seen or at - first < skip_s:
            continue
        seen.add(number)
        if last is not None and at - last > 3.0 / fps:
            count += 1
        last = at
    return count


def audio_losses(log):
    """(mid-stream starves, ms of sound dropped as stale) from the viewer's
    kernel log; the starve at the stop and the start-up backlog's drop (the
    first) are not counted."""
    starves, drops = [], []
    with open(log, errors="replace") as f:
        for line in f:
            if "live audio starved" in line:
                starves.append(line)
            elif "live audio behind," in line:
                words = line.split("behind,")[1].split()
                if words and words[0].isdigit():
                    drops.append(int(words[0]))
    return max(0, len(starves) - 1), sum(drops[1:]) * 1024 * 1000.0 / RATE


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--paths", help="meeting_paths.json of a release build")
    parser.add_argument("--seconds", type=float, default=40.0, help="time the readers watch")
    parser.add_argument("--skip", type=float, default=8.0, help="seconds left out after a reader's first picture")
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--fps", type=int, default=24)
    parser.add_argument("--json", help="write the figures here too")
    parser.add_argument("--jitter", type=float, help="max delay in ms of a bursty relay before the edge")
    parser.add_argument("--per-chunk", action="store_true", help="with --jitter: each chunk its own delay")
    parser.add_argument("--stall-at", type=float, help="with --jitter: a 1-s stall this many seconds in")
    parser.add_argument("--cap-at", type=float, help="with --jitter: a 5-s cap at 300 kbit/s this many seconds in")
    parser.add_argument("--seed", type=int, default=1, help="the relay's schedule")
    parser.add_argument("--log", default=os.path.join(tempfile.gettempdir(), "glass_to_glass_viewer.log"),
                        help="the viewer's log (the kernel's lines)")
    parser.add_argument("--viewer", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--out-fd", type=int, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.viewer is not None:
        return watch(args.viewer, args.seconds, args.out_fd)
    if not args.paths:
        parser.error("--paths is required")
    with open(args.paths) as f:
        paths = json.load(f)
    width, height = (int(x) for x in args.size.split("x"))
    import webinar
    # The edge lives in the meeting's viewer, which loads the modules.
    sys.path[:0] = [paths["wviewer_modules"], paths["presenter"]]
    from viewer import FlvEdge
    from pulse_fixture import PrivatePulse
    children = webinar.Children()
    pulse = PrivatePulse(sinks=("viewer",)).start()
    nginx = webinar.Nginx()
    edge = None
    relay = None
    publisher = None
    try:
        env = webinar.tool_env()
        nginx.start(children)
        url = nginx.url(KEY)
        publisher = Publisher(children, url, width, height, args.fps, env)
        # Readers join once the stream is on the server.
        time.sleep(1.5)
        import viewer as viewer_module
        viewer_module.EDGE_PATH = "/%s.flv" % KEY
        edge = FlvEdge(paths["flv_edge"], url)
        port = edge.port
        if args.jitter is not None:
            from jitter_relay import JitterRelay, Schedule
            relay = JitterRelay(edge.port, Schedule(args.jitter, args.seed, args.stall_at, per_chunk=args.per_chunk,
                                                    cap_at_s=args.cap_at))
            port = relay.port
        readers = [ViewerReader(children, paths, port, args.seconds, pulse.env(), args.log),
                   FfmpegReader(children, "ffmpeg", url, width, height, env),
                   FfmpegReader(children, "ffmpeg+edge", "http://127.0.0.1:%d/%s.flv" % (port, KEY), width,
                                height, env)]
        readers[0].proc.wait(timeout=args.seconds + 120)
        for reader in readers[1:]:
            reader.proc.terminate()
        for reader in readers:
            reader.thread.join(timeout=30)
        summary = {}
        for reader in readers:
            values = delays(reader, publisher.drawn, args.skip)
            summary[reader.name] = {"p50": percentile(values, 50), "p90": percentile(values, 90),
                                    "pictures": len(values), "freezes": freezes(reader, args.fps, args.skip)}
        peer = summary["ffmpeg"]["p50"]
        print("glass-to-glass, %dx%d at %d fps, %.0f s watched (first %.0f s of each left out):" % (
            width, height, args.fps, args.seconds, args.skip))
        if relay is not None:
            print("  ours and ffmpeg+edge behind a relay of 0-%.0f ms %s (seed %d)%s%s" % (
                args.jitter, "delays per chunk" if args.per_chunk else "bursts", args.seed,
                "" if args.stall_at is None else ", a 1-s stall at %.0f s" % args.stall_at,
                "" if args.cap_at is None else ", a 5-s cap at 300 kbit/s at %.0f s" % args.cap_at))
        for name, figures in summary.items():
            ratio = ""
            if figures["p50"] is not None and peer:
                ratio = "  (%.2fx ffmpeg)" % (figures["p50"] / peer)
            print("  %-12s p50 %s ms, p90 %s ms over %d pictures%s, %d freezes" % (
                name, "-" if figures["p50"] is None else "%.0f" % figures["p50"],
                "-" if figures["p90"] is None else "%.0f" % figures["p90"], figures["pictures"], ratio,
                figures["freezes"]))
        own, edge_p50 = summary["ours"]["p50"], summary["ffmpeg+edge"]["p50"]
        if own is not None and edge_p50 is not None:
            print("  the player's own share (ours - ffmpeg+edge at p50): %.0f ms" % (own - edge_p50))
        starves, dropped_ms = audio_losses(args.log)
        summary["ours"].update(starves=starves, dropped_audio_ms=dropped_ms)
        print("  ours: %d mid-stream starves, %.0f ms of sound dropped as stale" % (starves, dropped_ms))
        if not summary["ours"]["pictures"]:
            print("the viewer showed nothing; its log: " + args.log)
        if args.json:
            with open(args.json, "w") as f:
                json.dump(summary, f, indent=1)
    finally:
        if publisher is not None:
            publisher.stop()
        if relay is not None:
            relay.close()
        if edge is not None:
            edge.close()
        children.stop()
        nginx.close()
        pulse.stop()
    return 0


if __name__ == "__main__":
    sys.exit(main())
