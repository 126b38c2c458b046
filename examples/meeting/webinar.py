"""The webinar's server and its checks: nginx with its RTMP module on a
free loopback port, with a configuration of its own in a temporary folder
and every published stream recorded; a virtual display for the live chain; and the checks of the recording of
the main stream (ffprobe, a full FFmpeg decode)."""
import json
import os
import shutil
import socket
import subprocess
import tempfile
import time

import outputs

NGINX = "/usr/sbin/nginx"
RTMP_MODULE = "/usr/lib/nginx/modules/ngx_rtmp_module.so"
APPLICATION = "live"
KEY_MAIN, KEY_LOW = "webinar", "webinar_low"
START_TIMEOUT_S = 30
FRAME_COUNT_TOLERANCE = 0.02
# The live chain's frame rate, as it sets its encoder and publishers (the
# recording does not say; ffprobe guesses from the stamps).
LIVE_FPS = 24
# A slow start: a gap longer than this in the video's first seconds,
# after which the frames are counted.
SLOW_START_WITHIN_S, SLOW_START_GAP_S = 5.0, 0.5
# The recording's clock against the publisher's, and the frames still in
# the encoder when it stops.
END_SLACK_S = 2.0


def tool_env():
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def listening(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class Children:
    """Every process started, each in a session of its own, stopped in
    reverse order on the way out (a kill after 20 s). With |record|, their
    pids are listed in that JSON file, for whoever checks the ends (a
    failed write of it noted in |failures|)."""

    def __init__(self, record=None, failures=None):
        self.procs = []
        self.record = record
        self.failures = failures
        self.pids = []

    def start(self, command, **kwargs):
        kwargs.setdefault("start_new_session", True)
        proc = subprocess.Popen(command, **kwargs)
        self.procs.append(proc)
        self.note(proc.pid)
        return proc

    def note(self, pid):
        self.pids.append(pid)
        if self.record:
            try:
                with open(self.record, "w") as f:
                    json.dump(self.pids, f)
            except OSError as why:
                # Noted with |failures|; the children are stopped all the same.
                if self.failures is None:
                    raise
                self.failures.add(self.record, outputs.describe(why))

    def stop(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                proc.terminate()
        for proc in reversed(self.procs):
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        self.procs = []


def config(folder, servers):
    """An nginx configuration whose every file is in |folder|: Debian's
    nginx otherwise opens its built-in log and temporary paths, which only
    root may write."""
    return ("load_module %(m)s;\ndaemon off;\nmaster_process off;\nworker_processes 1;\n"
            "pid %(d)s/nginx.pid;\nerror_log %(d)s/error.log info;\n"
            "events { worker_connections 64; }\n" % {"m": RTMP_MODULE, "d": folder}) + servers


def server_command(folder, conf):
    """nginx by its full path (/usr/sbin is not on an ordinary user's
    PATH), its start-up log and prefix in |folder|."""
    return [NGINX, "-e", os.path.join(folder, "error.log"), "-p", folder + "/", "-c", conf]


class Nginx:
    """nginx-rtmp recording each published stream as <key>.flv. |start|
    runs the command through |children| (stopped with them); the folder
    goes with |close|."""

    def __init__(self):
        self.dir = tempfile.mkdtemp(prefix="vxwebinar-nginx-")
        self.records = os.path.join(self.dir, "records")
        os.mkdir(self.records)
        self.port = None
        self.proc = None

    def start(self, children):
        # A free port can be taken again before nginx binds it: a few tries.
        for _ in range(3):
            self.port = free_port()
            conf = os.path.join(self.dir, "nginx.conf")
            with open(conf, "w") as f:
                f.write(config(self.dir, "rtmp { access_log %(d)s/access.log; server { listen 127.0.0.1:%(p)d;\n"
                               "  application %(a)s { live on; record all; record_path %(r)s; } } }\n"
                               % {"d": self.dir, "p": self.port, "a": APPLICATION, "r": self.records}))
            # What nginx says before its own log is open comes on standard
            # error; kept, to say why it did not start.
            with open(os.path.join(self.dir, "stderr.log"), "wb") as stderr:
                self.proc = children.start(server_command(self.dir, conf), stdout=subprocess.DEVNULL,
                                           stderr=stderr, env=tool_env())
            deadline = time.monotonic() + START_TIMEOUT_S
            while self.proc.poll() is None and time.monotonic() < deadline:
                if listening(self.port):
                    return self
                time.sleep(0.05)
            if self.proc.poll() is None:
                self.proc.terminate()
            self.proc.wait(timeout=30)
        raise SystemExit("nginx did not start: %s" % self.error_log()[-2000:])

    def url(self, key):
        return "rtmp://127.0.0.1:%d/%s/%s" % (self.port, APPLICATION, key)

    def error_log(self):
        """What nginx said on standard error and in its log."""
        text = []
        for name in ("stderr.log", "error.log"):
            try:
                with open(os.path.join(self.dir, name), errors="replace") as f:
                    text.append(f.read().strip())
            except OSError:
                pass
        return "\n".join(t for t in text if t)

    def stop(self):
        """Ends nginx, which closes its recordings."""
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=30)

    def keep(self, key, path):
        """Ends nginx and moves the recording of |key| to |path|; whether
        there was one."""
        self.stop()
        source = os.path.join(self.records, key + ".flv")
        if not os.path.exists(source):
            return False
        shutil.move(source, path)
        return True

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def display(children):
    """A virtual X display for the live chain, whose screen source wants
    one even when frames come as textures; its name (":N")."""
    read, write = os.pipe()
    # Its words, kept to say why there is no display.
    log = tempfile.TemporaryFile()
    try:
        children.start(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x720x24", "-nolisten", "tcp",
                        "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=log, env=tool_env())
    finally:
        os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number.isdigit():
        log.seek(0)
        raise SystemExit("Xvfb gave no display: %s" % log.read().decode(errors="replace")[-2000:].strip())
    log.close()
    return ":" + number


def packets(path, stream):
    """(dts, pts) in seconds of each packet of the first |stream| ("v" or
    "a"); None where a stamp is missing."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", stream + ":0", "-show_entries",
                          "packet=dts_time,pts_time", "-of", "json", path], capture_output=True, text=True,
                         env=tool_env(), timeout=300)
    if out.returncode != 0:
        raise ValueError(out.stderr.strip())

    def seconds(value):
        return None if value in (None, "N/A") else float(value)
    return [(seconds(p.get("dts_time")), seconds(p.get("pts_time"))) for p in json.loads(out.stdout).get("packets", [])]


def restart(pts):
    """Where the video runs on from: the first frame after a gap in the
    first seconds (a slow start, when the gallery's first frames reach the
    live chain late on a loaded machine), else the first frame."""
    for a, b in zip(pts, pts[1:]):
        if a > SLOW_START_WITHIN_S:
            break
        if b - a > SLOW_START_GAP_S:
            return b
    return pts[0] if pts else 0.0


def streams(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_entries",
                          "stream=codec_type,codec_name,width,height,nb_read_frames",
                          "-of", "json", path], capture_output=True, text=True, env=tool_env(), timeout=300)
    if out.returncode != 0:
        raise ValueError(out.stderr.strip())
    return json.loads(out.stdout).get("streams", [])


def check(path, live_s, decode_errors):
    """(failures, lines) of the checks of the main stream's recording;
    |live_s|: the publisher's seconds live (connection to stop)."""
    failures, lines = 0, []
    name = os.path.basename(path)

    def verdict(ok, text):
        nonlocal failures
        failures += not ok
        lines.append(("ok   " if ok else "FAIL ") + text)

    try:
        found = streams(path)
        codecs = sorted((s["codec_type"], s["codec_name"]) for s in found)
        verdict(codecs == [("audio", "aac"), ("video", "h264")], "%s streams %s" % (
            name, [c for _, c in codecs]))
        video = [s for s in found if s["codec_type"] == "video"][:1]
        stamps = {kind: packets(path, kind) for kind in ("v", "a")}
        if video:
            # Counted over the video's own time: the publisher's clock and
            # the recording's differ by a few tenths of a second at either
            # end, more than the tolerance.
            fps = LIVE_FPS
            pts = sorted(p for _, p in stamps["v"] if p is not None)
            start = restart(pts)
            frames = sum(1 for p in pts if p >= start)
            span = pts[-1] - start + 1.0 / fps if pts and fps else 0.0
            want = span * fps
            verdict(want > 0 and abs(frames - want) <= FRAME_COUNT_TOLERANCE * want,
                    "%s: %d video frames from %.2f to %.2f s, x %.2f fps = %.0f (within %.0f %%); %s s live" % (
                        name, frames, start, pts[-1] if pts else 0.0, fps, want, 100 * FRAME_COUNT_TOLERANCE,
                        "-" if live_s is None else "%.2f" % live_s))
            # And it runs from the start to the end of the time live.
            end = pts[-1] + 1.0 / fps if pts and fps else 0.0
            verdict(live_s is not None and start <= SLOW_START_WITHIN_S and end >= live_s - END_SLACK_S,
                    "%s: video from %.2f s (at most %.0f) to %.2f s (of %s s live, at most %.0f s short)" % (
                        name, start, SLOW_START_WITHIN_S, end, "-" if live_s is None else "%.2f" % live_s,
                        END_SLACK_S))
        for kind, label in (("v", "video"), ("a", "audio")):
            dts = [d for d, _ in stamps[kind]]
            ok = bool(dts) and None not in dts and all(b > a for a, b in zip(dts, dts[1:]))
            verdict(ok, "%s %s DTS rise monotonically over %d packets" % (name, label, len(dts)))
        errors = decode_errors(path)
        verdict(not errors, "%s decodes silently" % name + ("" if not errors else ": " + errors[:300]))
    except (ValueError, KeyError, OSError, subprocess.SubprocessError) as why:
        verdict(False, "%s: %s" % (name, why))
    return failures, lines
