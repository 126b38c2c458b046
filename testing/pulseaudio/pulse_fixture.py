"""A private PulseAudio sound server for tests, with null sinks whose
monitor sources read back what was played.

    with PrivatePulse(sinks=("t1", "t2")) as pulse:
        pulse.use_in_this_process()          # modules loaded here connect to it
        with pulse.recorder("t2") as rec:    # parec on t2.monitor
            ...play...
            pcm = rec.read_seconds(1.0)      # s16le stereo 44100 Hz bytes

The daemon runs as a user daemon with its own runtime folder and socket (also
under root, as in CI), never autospawns, and is stopped when the block ends.
A missing `pulseaudio`, `pactl` or `parec` fails the test.
"""

import contextlib
import os
import shutil
import subprocess
import tempfile
import time

RATE = 44100
CHANNELS = 2
BYTES_PER_FRAME = 4
# Hang guards far above a loaded machine's start and read.
READY_TIMEOUT_S = 60
READ_TIMEOUT_S = 60


def tool_env():
    """The environment for the tools the tests run: without the sanitizer
    runtimes a sanitized test preloads into the interpreter."""
    env = dict(os.environ)
    env.pop("LD_PRELOAD", None)
    return env


def require_tool(name):
    path = shutil.which(name)
    if not path:
        raise AssertionError("test tool %r is missing (install it from scripts/deps)" % name)
    return path


class Recorder:
    """parec on one monitor source; reads exact amounts of captured audio."""

    def __init__(self, pulse, source, rate=RATE):
        self.rate = rate
        before = pulse.recording_streams()
        self._proc = subprocess.Popen(
            [require_tool("parec"), "--raw", "--format=s16le", "--rate=%d" % rate,
             "--channels=%d" % CHANNELS, "--latency-msec=10", "-d", source],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=pulse.env())
        pulse.wait_for_recording_streams(before + 1)

    def read_frames(self, frames):
        want = frames * BYTES_PER_FRAME
        chunks = []
        deadline = time.monotonic() + READ_TIMEOUT_S + frames / self.rate
        while want > 0:
            if time.monotonic() > deadline:
                raise AssertionError("parec delivered too little audio in time")
            chunk = self._proc.stdout.read1(want)
            if not chunk:
                raise AssertionError("parec ended: %s" % self._proc.stderr.read().decode(errors="replace"))
            chunks.append(chunk)
            want -= len(chunk)
        return b"".join(chunks)

    def read_seconds(self, seconds):
        return self.read_frames(int(seconds * self.rate))

    def close(self):
        if self._proc.poll() is None:
            self._proc.terminate()
        self._proc.wait(timeout=60)
        self._proc.stdout.close()
        self._proc.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class PrivatePulse:
    def __init__(self, sinks=("t1", "t2"), default_sink=None):
        self.sinks = tuple(sinks)
        self.default_sink = default_sink or (self.sinks[0] if self.sinks else None)
        self._dir = None
        self._proc = None
        self._saved_env = None

    @property
    def server(self):
        return "unix:" + os.path.join(self._dir, "runtime", "native")

    def env(self):
        env = tool_env()
        env.update({"PULSE_SERVER": self.server,
                    "XDG_RUNTIME_DIR": os.path.join(self._dir, "runtime"),
                    "HOME": os.path.join(self._dir, "home"),
                    "PULSE_RUNTIME_PATH": os.path.join(self._dir, "runtime")})
        return env

    def start(self):
        daemon = require_tool("pulseaudio")
        require_tool("pactl")
        self._dir = tempfile.mkdtemp(prefix="vxpulse-")
        for sub in ("runtime", "home"):
            os.mkdir(os.path.join(self._dir, sub), 0o700)
        script = os.path.join(self._dir, "default.pa")
        with open(script, "w") as f:
            f.write("load-module module-native-protocol-unix auth-anonymous=1 socket=%s\n"
                    % os.path.join(self._dir, "runtime", "native"))
            for sink in self.sinks:
                f.write("load-module module-null-sink sink_name=%s rate=%d channels=%d\n" % (sink, RATE, CHANNELS))
            if self.default_sink:
                f.write("set-default-sink %s\n" % self.default_sink)
        self._log = open(os.path.join(self._dir, "daemon.log"), "wb")
        self._proc = subprocess.Popen(
            [daemon, "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=false",
             "--disallow-module-loading=false", "--log-target=stderr", "-F", script],
            stdout=self._log, stderr=subprocess.STDOUT, env=self.env())
        deadline = time.monotonic() + READY_TIMEOUT_S
        while True:
            if self._proc.poll() is not None:
                raise AssertionError("pulseaudio exited: " + self.daemon_log())
            # The server is ready when it answers; each probe is bounded.
            if self.pactl_status("info") == 0:
                return self
            if time.monotonic() > deadline:
                raise AssertionError("pulseaudio did not get ready: " + self.daemon_log())
            time.sleep(0.05)

    def daemon_log(self):
        with open(os.path.join(self._dir, "daemon.log"), "rb") as f:
            return f.read().decode(errors="replace")

    def pactl_status(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self.env(), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=60).returncode

    def pactl(self, *args):
        return subprocess.run(["pactl"] + list(args), env=self.env(), check=True, capture_output=True,
                              timeout=60).stdout.decode()

    def set_default_sink(self, name):
        self.pactl("set-default-sink", name)

    def recording_streams(self):
        return len([l for l in self.pactl("list", "short", "source-outputs").splitlines() if l.strip()])

    def wait_for_recording_streams(self, count):
        """Waits until |count| recording streams are attached."""
        deadline = time.monotonic() + READY_TIMEOUT_S
        while self.recording_streams() < count:
            if time.monotonic() > deadline:
                raise AssertionError("the recording stream did not attach")
            time.sleep(0.02)

    def add_pipe_source(self, name, description=None, rate=48000, channels=2):
        """Loads a module-pipe-source microphone reading s16le from a FIFO;
        returns (module index, FIFO path). Write PCM to the FIFO to feed it."""
        fifo = os.path.join(self._dir, "pipe-%s" % name)
        args = ["load-module", "module-pipe-source", "source_name=%s" % name, "file=%s" % fifo,
                "format=s16le", "rate=%d" % rate, "channels=%d" % channels]
        if description is not None:
            # Quoted whole: the module argument parser ends an unquoted value at a space.
            args.append("source_properties=\"device.description='%s'\"" % description)
        module = int(self.pactl(*args).strip())
        return module, fifo

    def add_null_sink(self, name, description=None, rate=RATE):
        """Loads one more null sink; returns its module index."""
        args = ["load-module", "module-null-sink", "sink_name=%s" % name, "rate=%d" % rate,
                "channels=%d" % CHANNELS]
        if description is not None:
            args.append("sink_properties=\"device.description='%s'\"" % description)
        return int(self.pactl(*args).strip())

    def short_list(self, kind):
        """`pactl list short <kind>` as rows of fields."""
        return [l.split("\t") for l in self.pactl("list", "short", kind).splitlines() if l.strip()]

    def recorder(self, sink, rate=RATE):
        return Recorder(self, sink + ".monitor", rate)

    def use_in_this_process(self):
        """Points modules loaded in this process at the private server."""
        self._saved_env = {k: os.environ.get(k) for k in ("PULSE_SERVER", "XDG_RUNTIME_DIR", "HOME")}
        env = self.env()
        for k in self._saved_env:
            os.environ[k] = env[k]

    def stop(self):
        if self._saved_env is not None:
            for k, v in self._saved_env.items():
                if v is None:
                    os.environ.pop(k, None)
                else:
                    os.environ[k] = v
            self._saved_env = None
        if self._proc is not None:
            self._proc.terminate()
            try:
                self._proc.wait(timeout=60)
            except subprocess.TimeoutExpired:
                self._proc.kill()
                self._proc.wait()
            self._proc = None
            self._log.close()
        if self._dir:
            shutil.rmtree(self._dir, ignore_errors=True)
            self._dir = None

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


@contextlib.contextmanager
def no_sound_server():
    """Points this process at a server address where nothing listens."""
    saved = os.environ.get("PULSE_SERVER")
    empty = tempfile.mkdtemp(prefix="vxnopulse-")
    os.environ["PULSE_SERVER"] = "unix:" + os.path.join(empty, "missing")
    try:
        yield
    finally:
        if saved is None:
            os.environ.pop("PULSE_SERVER", None)
        else:
            os.environ["PULSE_SERVER"] = saved
        shutil.rmtree(empty, ignore_errors=True)


@contextlib.contextmanager
def captured_stderr(lines):
    """Collects what this process writes to standard error (the system log of
    the modules) into the list |lines| when the block ends."""
    import sys
    sys.stderr.flush()
    saved = os.dup(2)
    with tempfile.TemporaryFile() as sink:
        os.dup2(sink.fileno(), 2)
        try:
            yield lines
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            sink.seek(0)
            text = sink.read().decode(errors="replace")
            os.write(2, text.encode())
            lines.extend(text.splitlines())


def sox_stat(pcm, rate=RATE, channels=CHANNELS):
    """`sox -n stat` of the first channel of raw s16le audio (stat's rough
    frequency reads interleaved channels as one): {"RMS amplitude": ...,
    "Rough frequency": ...}."""
    sox = require_tool("sox")
    out = subprocess.run([sox, "-t", "raw", "-r", str(rate), "-e", "signed", "-b", "16", "-c", str(channels),
                          "-", "-n", "remix", "1", "stat"], input=pcm, capture_output=True, check=True, timeout=60,
                         env=tool_env())
    stats = {}
    for line in out.stderr.decode().splitlines():
        if ":" in line:
            key, value = line.rsplit(":", 1)
            try:
                stats[" ".join(key.split())] = float(value)
            except ValueError:
                pass
    return stats
