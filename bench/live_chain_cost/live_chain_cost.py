#!/usr/bin/python3
"""CPU cost and published frame rate of the live chain, side by side in one
run with FFmpeg coding the same streams:

  ours  the live-stream shell over the kernel (texture mode): a GL thread
        uploads each frame of a raw RGBA clip into a texture and hands it to
        the shell's frame sink, which publishes the 1280x720 main and the
        480x480 low stream (H.264 1500 and 250 kbit/s, 24 fps, AAC from a
        private sound server's microphone) to nginx-rtmp on loopback;
  peer  ffmpeg reading the same clip at the same size and rate (-re),
        scaling it to the same two sizes and coding both with libx264 at the
        same rates, frame rate, GOP and rate limits as the kernel's real-time
        encoder (veryfast, zerolatency, High, no B-frames; libx264's threads
        FFmpeg's own choice unless --peer-threads), AAC from a sine,
        published to the same nginx.

Both run at once; over the same window of --seconds (after a settling
time) each process's CPU time (user + system) is read from /proc, so the
figure is CPU-seconds per second of stream. The published pictures are
counted with ffprobe on nginx's recordings of each stream, against 24 a
second over the recording's span (ours stamps pictures by the clock, so a
lost picture is a gap), and for the peer also against 24 a second over the
time it ran (it stamps them from its input). With --stress N, `stress-ng --cpu N`
runs beside for the whole run. --threads prints ours by thread name.

A figure, never a pass or fail:
  bench/live_chain_cost/live_chain_cost.py --build build/release [--repeat 3] [--stress 4]
"""
import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "examples", "meeting"))
sys.path.insert(0, os.path.join(SOURCE, "testing", "pulseaudio"))
import webinar  # noqa: E402
from pulse_fixture import PrivatePulse  # noqa: E402

FPS_OUT = 24
MAIN_KBPS, LOW_KBPS = 1500, 250
MAIN_SIZE, LOW_SIZE = (1280, 720), (480, 480)
GOP = 48
MIC = "Live Cost Microphone"
CLIP_FRAMES = 60
SETTLE_S = 3.0
TICKS = os.sysconf("SC_CLK_TCK")

# The shell's side, run in a process of its own with the module and kernel
# in an application folder; it goes live, says "LIVE" once connected and
# stops when a line arrives on its standard input.
OURS = r"""
import ctypes, json, sys, threading, time
import _TarnShell as t
feeder = ctypes.CDLL(sys.argv[1])
feeder.FeederStart.restype = ctypes.c_void_p
feeder.FeederStart.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int, ctypes.c_double]
for name in ("FeederFrames", "FeederFailed", "FeederStop"):
    getattr(feeder, name).argtypes = [ctypes.c_void_p]
feeder.FeederFrames.restype = ctypes.c_long
clip, width, height, fps, url, url_low, mic = sys.argv[2:9]
connected = threading.Event()
notes = []
def note(*args):
    notes.append(list(args))
    if args and args[0] == t.CALLBACK_LIVE_CONNECTION_COMPLETED:
        connected.set()
o = t.new_TarnShell()
t.TarnShell_SetCallback(o, note)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_SetMicrophoneAndSpeaker(o, mic, None)
t.TarnShell_SwitchPanelistCaptureMode(o, t.PANELIST_CAPTURE_MODE_PANELIST)
sink = t.TarnShell_getRenderTextureOutput(o)
f = feeder.FeederStart(int(sink), clip.encode(), int(width), int(height), float(fps))
t.TarnShell_StartPanelistLive(o, url, url_low, None)
ok = connected.wait(60)
print("LIVE" if ok else "NOT-LIVE", flush=True)
sys.stdin.readline()
frames = feeder.FeederFrames(f)
failed = feeder.FeederFailed(f)
t.TarnShell_StopPanelistLive(o)
feeder.FeederStop(f)
print("RESULT " + json.dumps({"fed": frames, "failed": failed, "notes": notes}),
      flush=True)
t.TarnShell_ReleaseResource(o)
t.delete_TarnShell(o)
"""


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def thread_seconds(pid):
    """CPU seconds of each live thread by name."""
    totals = collections.Counter()
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                text = f.read()
        except OSError:
            continue
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text.rsplit(")", 1)[1].split()
        totals[name] += (int(fields[11]) + int(fields[12])) / TICKS
    return totals


def make_clip(path, size):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=%dx%d:rate=30" % size, "-frames:v", str(CLIP_FRAMES), "-pix_fmt", "rgba",
                    "-f", "rawvideo", path], check=True, env=webinar.tool_env(), timeout=120)


def peer_command(clip, size, fps_in, url, url_low, threads):
    def video(kbps):
        # As the kernel's encoder: the rate plus its buffer within kbps x 160 bytes.
        return ["-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-profile:v", "high", "-g",
                str(GOP), "-bf", "0", "-b:v", "%dk" % kbps, "-maxrate", "%dk" % kbps, "-bufsize",
                "%d" % (kbps * 256), "-pix_fmt", "yuv420p"] + (["-threads", str(threads)] if threads else [])
    audio = ["-c:a", "aac", "-b:a", "128k", "-ar", "48000", "-ac", "2"]
    return (["ffmpeg", "-v", "error", "-nostdin", "-re", "-stream_loop", "-1", "-f", "rawvideo", "-pix_fmt", "rgba",
             "-s", "%dx%d" % size, "-r", str(fps_in), "-i", clip, "-re", "-f", "lavfi", "-i",
             "sine=frequency=1000:sample_rate=48000", "-filter_complex",
             "[0:v]fps=%d,split=2[a][b];[a]scale=%d:%d[main];[b]scale=%d:%d[low]" % (
                 FPS_OUT, MAIN_SIZE[0], MAIN_SIZE[1], LOW_SIZE[0], LOW_SIZE[1]),
             "-map", "[main]", "-map", "1:a"] + video(MAIN_KBPS) + audio + ["-f", "flv", url,
            "-map", "[low]", "-map", "1:a"] + video(LOW_KBPS) + audio + ["-f", "flv", url_low])


def published(path):
    """(pictures, expected at 24 a second over the recording's span)."""
    if not os.path.exists(path):
        return 0, 0
    pts = sorted(p for _, p in webinar.packets(path, "v") if p is not None)
    if not pts:
        return 0, 0
    return len(pts), round((pts[-1] - pts[0]) * FPS_OUT) + 1


def app_folder(root, module, kernel):
    modules = os.path.join(root, "Modules", "Python")
    dovra = os.path.join(root, "Kernel", "Dovra")
    os.makedirs(modules)
    os.makedirs(dovra)
    os.symlink(module, os.path.join(modules, "_TarnShell.so"))
    os.symlink(kernel, os.path.join(dovra, "ZorvikTarn.so"))
    return modules


def tone(fifo, stop):
    block = (b"\x00\x10\x00\x10" * 24 + b"\x00\xf0\x00\xf0" * 24) * 10
    fd = os.open(fifo, os.O_RDWR | os.O_NONBLOCK)
    try:
        next_at = time.monotonic()
        while not stop.is_set():
            try:
                os.write(fd, block)
            except BlockingIOError:
                pass
            next_at += 0.01
            stop.wait(max(0.0, next_at - time.monotonic()))
    finally:
        os.close(fd)


def one_run(args, paths, clip, pulse, display, run):
    children = webinar.Children()
    nginx = webinar.Nginx()
    try:
        nginx.start(children)
        keys = {"ours": "ours%d" % run, "ours_low": "ours%d_low" % run, "peer": "peer%d" % run,
                "peer_low": "peer%d_low" % run}
        with tempfile.TemporaryDirectory(prefix="live-cost-app-") as root:
            modules = app_folder(root, paths["module"], paths["kernel"])
            env = dict(pulse.env(), DISPLAY=display, PYTHONPATH=modules)
            env.pop("LD_PRELOAD", None)
            ours = children.start([sys.executable, "-c", OURS, paths["feeder"], clip, str(args.size[0]),
                                   str(args.size[1]), str(args.fps_in), nginx.url(keys["ours"]),
                                   nginx.url(keys["ours_low"]), MIC],
                                  cwd=root, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=open(os.path.join(args.logs, "ours%d.log" % run), "w"), text=True)
            peer_started = time.monotonic()
            peer = children.start(peer_command(clip, args.size, args.fps_in, nginx.url(keys["peer"]),
                                               nginx.url(keys["peer_low"]), args.peer_threads),
                                  stdout=subprocess.DEVNULL,
                                  stderr=open(os.path.join(args.logs, "peer%d.log" % run), "w"),
                                  env=webinar.tool_env())
            # The kernel's log lines come on the same output: read all of it,
            # so the pipe never fills.
            said = {"live": threading.Event(), "lines": []}

            def read_ours():
                for text in ours.stdout:
                    said["lines"].append(text)
                    if text.strip() in ("LIVE", "NOT-LIVE"):
                        said["went"] = text.strip()
                        said["live"].set()
                said["live"].set()
            reader = threading.Thread(target=read_ours, daemon=True)
            reader.start()
            said["live"].wait(120)
            if said.get("went") != "LIVE":
                raise SystemExit("ours did not go live (%r); see %s" % (said.get("went"), args.logs))
            time.sleep(SETTLE_S)
            load0 = os.getloadavg()[0]
            start = time.monotonic()
            c0 = {"ours": cpu_seconds(ours.pid), "peer": cpu_seconds(peer.pid)}
            t0 = thread_seconds(ours.pid)
            if args.perf:
                subprocess.run(["perf", "record", "-q", "-F", "999", "--call-graph", args.perf_graph, "-p", str(ours.pid), "-o",
                                "%s.%d" % (args.perf, run), "--", "sleep", str(args.seconds)],
                               stdout=subprocess.DEVNULL)
            else:
                time.sleep(args.seconds)
            elapsed = time.monotonic() - start
            c1 = {"ours": cpu_seconds(ours.pid), "peer": cpu_seconds(peer.pid)}
            t1 = thread_seconds(ours.pid)
            load1 = os.getloadavg()[0]
            ours.stdin.write("\n")
            ours.stdin.flush()
            ours.wait(timeout=120)
            reader.join(timeout=60)
            out = "".join(said["lines"])
            peer.terminate()
            peer.wait(timeout=60)
            peer_wall = time.monotonic() - peer_started
        nginx.stop()
        result = {"load": (load0 + load1) / 2, "seconds": elapsed}
        for side in ("ours", "peer"):
            result[side] = (c1[side] - c0[side]) / elapsed
            result[side + "_published"] = published(os.path.join(nginx.records, keys[side] + ".flv"))
            result[side + "_low_published"] = published(os.path.join(nginx.records, keys[side + "_low"] + ".flv"))
        # The peer stamps pictures from its input, not a clock: one that
        # falls behind shows no gap but fewer pictures than its time ran.
        result["peer_wall"] = round(peer_wall * FPS_OUT)
        result["threads"] = {n: (t1[n] - t0.get(n, 0)) / elapsed for n in t1}
        for line in out.splitlines():
            if line.startswith("RESULT "):
                result["fed"] = json.loads(line[7:])["fed"]
        return result
    finally:
        children.stop()
        nginx.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build", "release"))
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--size", default="1280x720")
    parser.add_argument("--fps-in", type=float, default=30.0, help="frames offered a second (the main job: 30)")
    parser.add_argument("--kernel", default=None, help="another Zorvik.so for ours (e.g. an older build's copy)")
    parser.add_argument("--peer-threads", type=int, default=0,
                        help="libx264 threads of the peer's encoders (default: FFmpeg's own choice)")
    parser.add_argument("--stress", type=int, default=0, help="stress-ng --cpu N beside the run")
    parser.add_argument("--threads", action="store_true", help="print ours by thread name")
    parser.add_argument("--logs", default=None, help="folder for the two sides' logs")
    parser.add_argument("--perf", default=None, help="perf record ours over the window into FILE.<run>")
    parser.add_argument("--perf-graph", default="fp", help="perf's call graph mode (fp, dwarf)")
    args = parser.parse_args()
    args.size = tuple(int(v) for v in args.size.split("x"))
    paths = {"module": os.path.join(args.build, "tarnshell", "Modules", "Python", "_TarnShell.so"),
             "kernel": os.path.join(args.build, "zorvik", "foundation", "Zorvik.so"),
             "feeder": os.path.join(args.build, "bench", "live_chain_cost", "liblive_chain_feeder.so")}
    if args.kernel:
        paths["kernel"] = os.path.abspath(args.kernel)
    for name, path in paths.items():
        if not path or not os.path.exists(path):
            raise SystemExit("missing %s (%s): build Zorvik _TarnShell live_chain_feeder" % (name, path))
    work = tempfile.TemporaryDirectory(prefix="live-cost-")
    args.logs = args.logs or work.name
    os.makedirs(args.logs, exist_ok=True)
    children = webinar.Children()
    stop_tone = threading.Event()
    pulse = None
    try:
        clip = os.path.join(work.name, "clip.rgba")
        make_clip(clip, args.size)
        display = webinar.display(children)
        pulse = PrivatePulse().start()
        _, fifo = pulse.add_pipe_source("mic", description=MIC)
        pulse.pactl("set-default-source", "mic")
        threading.Thread(target=tone, args=(fifo, stop_tone), daemon=True).start()
        if args.stress:
            per_run = args.seconds + SETTLE_S + 60
            children.start(["stress-ng", "--cpu", str(args.stress), "--timeout",
                            "%ds" % int(per_run * args.repeat + 30)], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        print("%d s a run, %dx%d offered at %g fps, coded %d fps; stress-ng --cpu %d; %d cores" % (
            args.seconds, args.size[0], args.size[1], args.fps_in, FPS_OUT, args.stress, os.cpu_count()))
        print("%-4s %6s %12s %12s %7s %18s %18s %18s %s" % ("run", "load", "ours cpu-s/s", "peer cpu-s/s", "ratio",
                                                           "ours main pics", "ours low pics", "peer main pics",
                                                           "(peer: 24/s over its run)"))
        for run in range(1, args.repeat + 1):
            r = one_run(args, paths, clip, pulse, display, run)

            def pics(p):
                return "%d/%d %5.1f%%" % (p[0], p[1], 100.0 * p[0] / p[1] if p[1] else 0)
            print("%-4d %6.1f %12.3f %12.3f %7.2f %18s %18s %18s (%d)" % (
                run, r["load"], r["ours"], r["peer"], r["ours"] / r["peer"] if r["peer"] else 0,
                pics(r["ours_published"]), pics(r["ours_low_published"]), pics(r["peer_published"]),
                r["peer_wall"]), flush=True)
            if args.threads:
                for name, value in sorted(r["threads"].items(), key=lambda kv: -kv[1]):
                    if value >= 0.005:
                        print("     %-20s %6.3f" % (name, value))
    finally:
        stop_tone.set()
        if pulse:
            pulse.stop()
        children.stop()
        work.cleanup()


if __name__ == "__main__":
    main()
