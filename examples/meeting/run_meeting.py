"""The loopback meeting the way the application holds one: each participant
is participant.py, a Python application over the meeting shell and the
scene renderer modules, run from an application folder that holds them
and the libraries the shell loads. This program starts, on loopback only, a private PulseAudio daemon
(null sinks as speakers and as microphones, each microphone playing its
participant's tone), the fake M server (joins, participant list, relay
address, chat) and the relay test peer; runs the participants; prints a
table of what each receives every second; and at the end checks the
outputs (check_meeting.py), writes manifest.json and prints join times,
capture-to-render latencies, CPU and memory. Everything it started is
stopped on the way out, also on Ctrl-C or a failure.

    run_meeting.py --paths BUILD/examples/meeting/meeting_paths.json
                   [--participants 2] [--seconds 20] [--out out] [--no-webinar]
                   [--steady-tone] [--flash-burst] [--assistant-lines 3] [--link SPEC]

Participant 1 also publishes its gallery live (live.py) to nginx-rtmp
started here on loopback (with an Xvfb display for the live chain), whose
recording becomes webinar.flv; a viewer (viewer.py) plays the stream back
through the webinar viewer module into viewer.y4m and viewer.wav and
times each gallery frame from its drawing to the viewer; beside it, for the
same span, FFmpeg plays the same stream from nginx at its lowest delay, timed
alike (a figure to hold the viewer's against, never a check). --no-webinar
leaves the webinar out.

Exit status 0 only when every participant joined, media flowed both ways
and every output passed its checks; 3 when media stopped in a window of a
pair, a window's pictures came over 1 s late (p50) or more than half of its
sound bursts were not heard, a participant was lost or the relay ended; 4 when a file of the run
could not be written (a full disk: the first one is named on standard
error) or the speaker recording was not made whole; 2 for bad options,
also a participant count the sound server cannot serve; 130 when
interrupted."""
import argparse
import contextlib
import json
import os
import random
import signal
import subprocess
import sys
import threading
import time
import wave

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(1, os.path.join(HERE, "..", "..", "testing", "pulseaudio"))
import check_meeting  # noqa: E402
import counter  # noqa: E402
import flash_burst  # noqa: E402
import link  # noqa: E402
import outputs  # noqa: E402
import own_network  # noqa: E402
import pattern  # noqa: E402
import tone_phase  # noqa: E402
import viewer_check  # noqa: E402
import webinar  # noqa: E402

RATE = 48000
FPS = 15
# A picture's number repeats only every NUMBER_SPAN frames (4.5 min): a
# rendered picture is matched to the sender's latest preview of its number
# within half of that.
LATENCY_SPAN_S = pattern.NUMBER_SPAN / FPS / 2
WIDTH, HEIGHT = 640, 360  # what the engine asks of the camera
CAMERA_HEIGHT = 480  # the device layer's synthetic camera: 640x480
TONES = [440, 660, 880, 1100, 1320, 1540, 1760, 1980]
BURST_S, PERIOD_S = 0.25, 1.0
# Where a burst starts in its period: one of BURST_SLOTS steps of
# BURST_STEP_S. The latest start leaves more than half a period of quiet
# before the next burst, which an onset needs.
BURST_SLOTS, BURST_STEP_S = 9, 0.025
PROBE_PIECE_S = 60.0  # the probe recordings are measured a piece at a time
TONE_SETTLE_S = 1.0  # --steady-tone: the start of the heard tone (the speaker-test probe) a second count leaves out
# A heard burst's onset: where it first reaches this share of the burst's
# own level; a burst heard below the floor (in its tone's band) is not heard.
HEARD_SHARE, HEARD_FLOOR = 0.15, 300.0
# A heard burst is looked for around the delay of the last one found, so a
# delay that grows to seconds is followed; after this many bursts in a row
# not heard the search starts again at the burst itself.
AUDIO_TRACK_EARLY_S, AUDIO_TRACK_LATE_S, AUDIO_TRACK_MISSES = 0.4, 0.6, 3
MAX_AUDIO_DELAY_S = 5.0
# Media is judged in windows from when every participant has the pictures
# of every other one, at most this long after the last join.
FLOW_START_MAX_S = 10.0
WEBINAR_MICROPHONE = "Webinar mix"
VIEWER_SPEAKER = "viewer_spk"
VIEWER_MIN_PICTURES = 48  # two seconds of the stream
VIEWER_WAIT_S = 120
RELAY_USER, RELAY_PASSWORD = "rlyU", "relay-password-0123456789"
ASSISTANT_LINES = 3  # what the relay grants each participant by default
# The client checks a relay address by fetching its health page from port
# 80 before it uses it.
HEALTH_PORT = 80
RELAY_HOST_TRIES = 3
FIRST_CLIENT = 101  # the relay test peer numbers its users from 101 as well
START_TIMEOUT_S = 60
# A loopback's ends stay where they were put: one over the monitor of the
# default sink would otherwise follow the default source to the first
# microphone loaded after it.
PINNED = ("source_dont_move=true", "sink_dont_move=true")
# The sound server drops every connection past 64 ("Too many connections"
# in its log; a limit built into PulseAudio's native protocol, shared by all
# its sockets). A participant whose device layer cannot connect lists no
# microphone and no speaker and stays silent.
PULSE_MAX_CONNECTIONS = 64
DEVICE_LAYER_CONNECTIONS = 8  # each participant's, while it is in the meeting
RUNNER_CONNECTIONS = 3  # the tones' player, the room's recorder, pactl
WEBINAR_CONNECTIONS = 4  # the viewer's player, the live chain's microphone
# The session downloads the videos of five other participants at most (its
# default download count): a seventh one's pictures reach nobody.
REMOTE_VIDEOS = 5


def tool_env():
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


class Lines:
    """A child's stdout lines, kept as they come, each passed to |on_line|
    and copied to the file |copy|. A copy that cannot be written is noted
    in |failures| and given up; the lines are still read, so the child
    never waits on its pipe."""

    def __init__(self, stream, on_line=None, copy=None, failures=None):
        self.lines = []
        self.cond = threading.Condition()
        self.on_line, self.copy, self.failures = on_line, copy, failures
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            line = line.rstrip("\n")
            if self.copy is not None and not self.copy.closed:
                try:
                    self.copy.write(line + "\n")
                    self.copy.flush()
                except OSError as why:
                    if self.failures is not None:
                        self.failures.add(self.copy.name, outputs.describe(why))
                    self.copy = None
            if self.on_line:
                self.on_line(line)
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def wait(self, test, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                for line in self.lines:
                    if line is not None and test(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or (self.lines and self.lines[-1] is None):
                    return None
                self.cond.wait(left)

    def text(self):
        with self.cond:
            return "\n".join(l for l in self.lines if l is not None)


class SharedLog:
    """A log file that the readers of a child's standard output and
    standard error write whole lines to, one at a time."""

    def __init__(self, f):
        self.f = f
        self.name = f.name
        self.lock = threading.Lock()

    @property
    def closed(self):
        return self.f.closed

    def write(self, text):
        with self.lock:
            if not self.f.closed:
                self.f.write(text)

    def flush(self):
        with self.lock:
            if not self.f.closed:
                self.f.flush()


def read_participant(proc, meeting, number, log):
    """Readers of a participant's standard output (its events) and
    standard error, both copied into |log| line by line."""
    shared, failures = SharedLog(log), meeting.failures
    return (Lines(proc.stdout, on_line=lambda line: meeting.on_line(number, line), copy=shared, failures=failures),
            Lines(proc.stderr, copy=shared, failures=failures))


def burst_starts(n, periods):
    """When in each period participant |n|'s burst starts: slot k x n + r(k)
    of period k, r a scramble of the period's number shared by all. Two
    microphones' bursts then never keep in step: from one period to the
    next the offset between them moves by a step or more. In step, what a
    participant hears would follow what it says by the meeting's own delay
    every second, and its echo canceller would take that for an echo ahead
    of the sound it echoes and hold the microphone back by as much. The
    scramble keeps one microphone's bursts from coming at one spacing for
    periods on end, where a delay a period longer or shorter lines up with
    what was heard as well as the true one. It is a full integer mix of k:
    a multiplicative step alone (k times a constant) gives slots that come
    back nearly in the same order every few periods, and a delay that many
    periods longer then reads as well as the true one."""
    k = numpy.arange(periods, dtype=numpy.uint64)
    with numpy.errstate(over="ignore"):
        x = k + numpy.uint64(0x9E3779B97F4A7C15)
        x = (x ^ (x >> numpy.uint64(30))) * numpy.uint64(0xBF58476D1CE4E5B9)
        x = (x ^ (x >> numpy.uint64(27))) * numpy.uint64(0x94D049BB133111EB)
        scramble = (x ^ (x >> numpy.uint64(31))) >> numpy.uint64(40)
    return ((k * numpy.uint64(n) + scramble) % numpy.uint64(BURST_SLOTS)).astype(numpy.int64) * BURST_STEP_S


def tone(frequency, t, starts):
    """A burst of the tone in every period, from |starts| of that period on,
    with 5 ms ramps, at the times |t|."""
    period = numpy.floor(t / PERIOD_S).astype(numpy.int64)
    phase = t - period * PERIOD_S - starts[period]
    ramp = numpy.clip(numpy.minimum(phase, BURST_S - phase) / 0.005, 0, 1)
    on = (phase >= 0) & (phase < BURST_S)
    return 12000 * numpy.sin(2 * numpy.pi * frequency * t) * ramp * on


def recording_start(path, channels, recorder, errors, failures):
    """When the first sample of a recorder's file was taken. An idle sink
    hands a new monitor stream its sound only from its next block, up to
    2 s after the recorder started: the time the file first grows, less
    what it holds."""
    deadline = time.monotonic() + START_TIMEOUT_S
    while time.monotonic() < deadline and recorder.poll() is None:
        size = os.path.getsize(path)
        if size:
            return time.monotonic() - size / (2.0 * channels * RATE)
        time.sleep(0.005)
    if recorder.poll() is not None:
        recorder_ended(path, recorder, errors, failures)
        raise outputs.OutputError(*failures.first())
    raise SystemExit("the room's recorder took no sound in %d s (exit %s)" % (START_TIMEOUT_S, recorder.poll()))


def recorder_ended(path, recorder, errors, failures):
    """The room's recorder ended before the meeting did (its file could not
    be written, as on a full disk): its file is incomplete."""
    errors.thread.join(timeout=10)
    said = [line for line in errors.text().splitlines() if line.strip()]
    failures.add(path, "the room's recorder ended (exit %s)%s" % (recorder.returncode,
                                                                  ": " + said[-1] if said else ""))


def steady_tone(n, t):
    """Participant |n|'s microphone with --steady-tone: participant 1's tone
    unbroken, the others silent."""
    return 12000 * numpy.sin(2 * numpy.pi * TONES[0] * t) if n == 0 else numpy.zeros(t.size)


def write_tones(path, count, seconds, steady=False):
    """Every microphone's tone, one channel each, as s16le, a minute at a
    time."""
    starts = [burst_starts(n + 1, int(seconds / PERIOD_S) + 2) for n in range(count)]
    with open(path, "wb") as f:
        for first in range(0, int(seconds * RATE), 60 * RATE):
            t = numpy.arange(first, min(int(seconds * RATE), first + 60 * RATE)) / RATE
            f.write(numpy.stack([steady_tone(n, t) if steady else tone(TONES[n], t, starts[n]) for n in range(count)],
                                axis=1).astype("<i2").tobytes())


class Room:
    """The channels of the room sink: each microphone's tone, then each
    speaker, then the viewer's left and right."""

    def __init__(self, count, viewer):
        self.count = count
        self.mics = list(range(count))
        self.viewer = [2 * count, 2 * count + 1] if viewer else []
        self.channels = 2 * count + len(self.viewer)

    def mic(self, n):
        return n - 1

    def speaker(self, n):
        return self.count + n - 1

    def channel_map(self, channels=None):
        return ",".join("aux%d" % c for c in (range(self.channels) if channels is None else channels))

    def split(self, raw, out, work, failures):
        """The room's recording as heard_<n>.wav, viewer.wav and, in |work|,
        probe_<n>.raw: a sender's microphone on the left, the next
        participant's speaker on the right. A minute at a time."""
        files = [(os.path.join(out, "heard_%d.wav" % n), [self.speaker(n)]) for n in range(1, self.count + 1)]
        files += [(os.path.join(work, "probe_%d.raw" % n), [self.mic(n), self.speaker(n % self.count + 1)])
                  for n in range(1, self.count + 1)]
        if self.viewer:
            files.append((os.path.join(out, "viewer.wav"), self.viewer))
        with contextlib.ExitStack() as stack:
            writers = []
            for path, channels in files:
                with failures.guard(path):
                    if path.endswith(".wav"):
                        w = wave.open(path, "wb")
                        stack.callback(failures.close, w, path)
                        w.setnchannels(len(channels))
                        w.setsampwidth(2)
                        w.setframerate(RATE)
                        writers.append((path, w.writeframes, channels))
                    else:
                        writers.append((path, failures.open(stack, path, "wb").write, channels))
            with open(raw, "rb") as f:
                while True:
                    piece = numpy.frombuffer(f.read(60 * RATE * 2 * self.channels), dtype="<i2")
                    if not piece.size:
                        break
                    frames = piece[:piece.size // self.channels * self.channels].reshape(-1, self.channels)
                    for path, write, channels in writers:
                        with failures.guard(path):
                            write(numpy.ascontiguousarray(frames[:, channels]).tobytes())


def set_up_room(pulse, room):
    """One sink, the room, holds every microphone's tone and every speaker
    (and the viewer's) as a channel of its own, on one clock: one player
    plays all tones into "mics", one recorder takes them all from
    "room.monitor", and the server's connections are left to the
    participants, who find "microphone_<n>" and "spk_<n>"."""
    pulse.pactl("load-module", "module-null-sink", "sink_name=room", "rate=%d" % RATE,
                "channels=%d" % room.channels, "channel_map=" + room.channel_map())
    pulse.pactl("load-module", "module-remap-sink", "sink_name=mics", "master=room", "channels=%d" % room.count,
                "channel_map=" + room.channel_map(room.mics), "master_channel_map=" + room.channel_map(room.mics),
                "remix=no")
    for n in range(1, room.count + 1):
        pulse.pactl("load-module", "module-remap-sink", "sink_name=spk_%d" % n, "master=room", "channels=1",
                    "channel_map=mono", "master_channel_map=" + room.channel_map([room.speaker(n)]), "remix=no")
        # Each microphone: a source of its own over its tone's channel (the
        # device layer lists no monitors as microphones).
        pulse.pactl("load-module", "module-remap-source", "source_name=microphone_%d" % n, "master=room.monitor",
                    "channels=1", "channel_map=mono", "master_channel_map=" + room.channel_map([room.mic(n)]),
                    "remix=no")
    if room.viewer:
        pulse.pactl("load-module", "module-remap-sink", "sink_name=" + VIEWER_SPEAKER, "master=room", "channels=2",
                    "channel_map=front-left,front-right", "master_channel_map=" + room.channel_map(room.viewer),
                    "remix=no")
    pulse.set_default_sink("spk_1")


def application_folder(root, paths):
    """The application layout the shells load from: the modules in
    Modules/Python, every library beside libDovra in Kernel/Dovra (the
    kernel also as ZorvikTarn.so, the name the live-stream shell loads)."""
    modules = os.path.join(root, "Modules", "Python")
    kernel = os.path.join(root, "Kernel", "Dovra")
    os.makedirs(modules, exist_ok=True)
    os.makedirs(kernel, exist_ok=True)
    links = {os.path.join(modules, os.path.basename(paths[key])): paths[key]
             for key in ("vxmshell", "scenegl", "scenegl_window", "font", "tarnshell")}
    for folder in (paths["dovra_dir"], paths["device_dir"]):
        for name in os.listdir(folder):
            links[os.path.join(kernel, name)] = os.path.join(folder, name)
    for name, key in (("libLogger.so", "logger"), ("librecmux.so", "recmux"), ("librecmux_mc.so", "recmux_mc"),
                      ("Zorvik.so", "zorvik"), ("ZorvikTarn.so", "zorvik")):
        links[os.path.join(kernel, name)] = paths[key]
    for link, target in links.items():
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(target, link)
    return modules


def percentile(values, p):
    if not values:
        return None
    return float(numpy.percentile(numpy.array(values), p))


def timed_video_latencies(frames, count):
    """Per (sender, receiver), (render time, capture-to-render latency in
    ms) of each frame the receiver rendered from the sender: its arrival
    against the sender's own preview of the same number, the latest one
    before it."""
    latencies = {}
    for sender in range(1, count + 1):
        previews = {}
        for t, number in frames[sender]:
            if number >= 0 and number >> 12 == sender:
                previews.setdefault(number, []).append(t)
        for receiver in range(1, count + 1):
            if receiver == sender:
                continue
            found = []
            for t, number in frames[receiver]:
                if number < 0 or number >> 12 != sender:
                    continue
                before = [s for s in previews.get(number, []) if s <= t]
                if before and t - before[-1] < LATENCY_SPAN_S:
                    found.append((t, 1000 * (t - before[-1])))
            latencies[(sender, receiver)] = found
    return latencies


def video_latencies(frames, count):
    """Per (sender, receiver), the latencies in ms alone."""
    return {pair: [ms for _, ms in found] for pair, found in timed_video_latencies(frames, count).items()}


def onsets(signal_, threshold):
    """Sample indices where the envelope first rises over |threshold| after
    at least half a period below it."""
    window = RATE // 1000  # 1 ms
    n = len(signal_) // window
    env = numpy.abs(signal_[:n * window].astype(numpy.float64)).reshape(n, window).max(axis=1)
    above = env > threshold
    found, quiet = [], PERIOD_S * 500
    run = quiet
    for i, a in enumerate(above):
        if a and run >= quiet:
            found.append(i * window)
        run = 0 if a else run + 1
    return found


def band(signal_, frequency):
    """The signal through a narrow band around |frequency| (FFT mask)."""
    spectrum = numpy.fft.rfft(signal_.astype(numpy.float64))
    freqs = numpy.fft.rfftfreq(len(signal_), 1.0 / RATE)
    spectrum[numpy.abs(freqs - frequency) > 60] = 0
    return numpy.fft.irfft(spectrum, n=len(signal_))


def audio_latencies(probe, frequency):
    """Onset delays in ms from the sender's microphone (left) to the
    receiver's speaker (right) on one probe recording (a raw file)."""
    return [ms for _, ms in audio_delays(probe, frequency) if ms is not None]


def audio_delays(probe, frequency):
    """(when in the recording in s, onset delay in ms or None when not
    heard) of each burst sent on one probe recording, read in pieces of
    PROBE_PIECE_S so that memory stays bounded at any length."""
    frame = 4  # two s16le channels
    piece, lead, tail = (int(RATE * x) for x in (PROBE_PIECE_S, PERIOD_S, MAX_AUDIO_DELAY_S + PERIOD_S))
    total = os.path.getsize(probe) // frame
    found, track = [], {"delay_s": 0.0, "misses": 0}
    with open(probe, "rb") as f:
        start = 0
        while start < total:
            # One period before the piece gives its onsets their quiet
            # history; after it, the sounds heard of its last bursts.
            stop = total if total - start <= piece + tail else start + piece
            first = max(0, start - lead)
            f.seek(first * frame)
            both = numpy.frombuffer(f.read((min(total, stop + tail) - first) * frame), dtype="<i2").reshape(-1, 2)
            found += [((first + s) / RATE, ms) for s, ms in
                      piece_latencies(both, frequency, start - first, stop - first, first == 0, track)]
            start = stop
    return found


def piece_latencies(both, frequency, begin, end, at_start, track):
    """(sample, onset delay in ms or None) of the bursts sent from |begin|
    to |end| of one piece of a probe recording. Each burst's onset is where
    the heard sound first rises over a share of that burst's own level: the
    sender's gain control and echo suppression leave some bursts far
    quieter than others, and against one level for the whole recording a
    quiet burst would cross late, or never, and count as a delay. |track|
    carries the delay followed from one piece to the next."""
    sent = [s for s in onsets(both[:, 0], 3000) if begin <= s < end]
    heard_band = numpy.abs(band(both[:, 1], frequency))
    if at_start:
        # The first sound heard is where the stream began, often inside a
        # burst rather than at its start: that burst and the ones before it
        # have no onset to measure.
        level = numpy.percentile(heard_band, 99.5)
        first = onsets(heard_band, max(HEARD_FLOOR, level * HEARD_SHARE))
        sent = [s for s in sent if first and s > first[0]]
    found = []
    quiet = int(RATE * PERIOD_S * 0.5)
    for s in sent:
        delay = track["delay_s"]
        low = s + int(RATE * max(0.0, delay - AUDIO_TRACK_EARLY_S))
        high = s + int(RATE * (delay + AUDIO_TRACK_LATE_S))
        burst = heard_band[low:high]
        if len(burst) == 0:
            continue
        level = numpy.percentile(burst, 99)
        # Half a period before the search gives its onset its quiet history.
        start = max(0, low - quiet)
        later = [h for h in onsets(heard_band[start:high], level * HEARD_SHARE) if h >= low - start]
        if level >= HEARD_FLOOR and later:
            found.append((s, 1000.0 * (start + later[0] - s) / RATE))
            track.update(delay_s=(start + later[0] - s) / RATE, misses=0)
            continue
        found.append((s, None))
        track["misses"] += 1
        if track["misses"] >= AUDIO_TRACK_MISSES:
            track.update(delay_s=0.0, misses=0)
    return found


class Meeting:
    def __init__(self, args, paths, failures=None):
        self.args, self.paths = args, paths
        self.failures = failures if failures is not None else outputs.WriteFailures()
        self.count = args.participants
        self.frames = {n: [] for n in range(1, self.count + 1)}
        self.events = {n: [] for n in range(1, self.count + 1)}
        self.unreadable = {n: 0 for n in range(1, self.count + 1)}
        self.viewer = []
        self.relay_end = self.windows = None
        self.first_seen = {}  # (sender, receiver): the first picture's time
        self.ended = {}  # participant: when its process ended while the meeting ran
        self.lock = threading.Lock()

    def on_line(self, number, line):
        event, unreadable = check_meeting.parse_event(line)
        if event is None:
            if unreadable:
                with self.lock:
                    self.unreadable[number] += 1
            return
        if event.get("event") == "write_failed":
            # A participant's own output (its gallery, say): it leaves.
            self.failures.add(event.get("path"), event.get("error"), event.get("t"))
        with self.lock:
            if event.get("event") == "frame":
                self.frames[number].append((event["t"], event["number"]))
                if event["number"] >= 0 and event["number"] >> 12 != number:
                    self.first_seen.setdefault((event["number"] >> 12, number), event["t"])
            else:
                self.events[number].append(event)

    def on_end(self, number, t):
        """Participant |number|'s process ended at |t| while the meeting
        ran: its pairs are judged up to then."""
        with self.lock:
            self.ended.setdefault(number, t)

    def pair_first(self, sender, receiver, start):
        """Seconds from |start| to |receiver|'s first picture of |sender|,
        at most FLOW_START_MAX_S (a pair not seen yet counts as that)."""
        with self.lock:
            seen = self.first_seen.get((sender, receiver))
        return FLOW_START_MAX_S if seen is None else min(FLOW_START_MAX_S, max(0.0, seen - start))

    def flow_first(self, start):
        """Seconds from |start| until every participant still in the
        meeting had pictures of every other one still in it, at most
        FLOW_START_MAX_S."""
        with self.lock:
            present = [n for n in range(1, self.count + 1) if n not in self.ended]
        return max([0.0] + [self.pair_first(s, r, start) for s in present for r in present if s != r])

    def first_pictures(self):
        """Per pair "s->r", ms from when both had joined to r's first
        picture of s (None when it never came or one never joined)."""
        joined = {n: (self.find(n, "joined") or [{}])[0].get("t") for n in range(1, self.count + 1)}
        found = {}
        with self.lock:
            for s in range(1, self.count + 1):
                for r in range(1, self.count + 1):
                    if s == r:
                        continue
                    seen, both = self.first_seen.get((s, r)), None
                    if joined[s] is not None and joined[r] is not None:
                        both = max(joined[s], joined[r])
                    found["%d->%d" % (s, r)] = None if seen is None or both is None else 1000 * (seen - both)
        return found

    def find(self, number, kind):
        with self.lock:
            return [e for e in self.events[number] if e.get("event") == kind]

    def on_viewer_line(self, line):
        try:
            event = json.loads(line)
        except ValueError:
            return
        if isinstance(event, dict) and event.get("event") == "write_failed":
            self.failures.add(event.get("path"), event.get("error"), event.get("t"))
        with self.lock:
            self.viewer.append(event)

    def viewer_events(self, kind):
        with self.lock:
            return [e for e in self.viewer if e.get("event") == kind]

    def viewer_pictures(self):
        progress = self.viewer_events("progress")
        return progress[-1]["pictures"] if progress else 0

    def viewer_row(self):
        """The viewer: pictures so far, the last frame number it read."""
        progress = self.viewer_events("progress")
        if not progress:
            return "view  waiting for pictures"
        last = progress[-1]
        return "view  %d pictures, %5.1f a second, gallery frame %d" % (last["pictures"], last["rate"],
                                                                      last["number"])

    def live_row(self):
        """Participant 1's publisher: its quality level (the last one it
        reported), frames sent a second, frames captured a second."""
        stats = self.find(1, "live_stats")
        if not stats:
            return "live  not yet"
        last = stats[-1]
        return "live  %-9s quality %-4s %5.1f frames/s sent, %5.1f captured, lack of data %d, disconnected %d" % (
            "lost" if last.get("lost") else "connected" if last["connected"] else "waiting",
            "-" if last["quality"] is None else last["quality"],
            last["fps"], last["capture_rate"], last["lack_of_data"], last["disconnected"])

    def live_lost(self):
        stats = self.find(1, "live_stats")
        return bool(stats and stats[-1].get("lost"))

    def table_row(self, number, since):
        """Who, joined, frames of the last second by sender, their latency
        (p50 in ms) and the chat messages received."""
        with self.lock:
            frames = {n: [(t, k) for t, k in f if t >= since - LATENCY_SPAN_S]
                      for n, f in self.frames.items()}
        recent = [(t, k) for t, k in frames[number] if t >= since]
        per_sender = {}
        for _, k in recent:
            if k >= 0:
                per_sender[k >> 12] = per_sender.get(k >> 12, 0) + 1
        latencies = []
        for (sender, receiver), values in video_latencies(frames, self.count).items():
            if receiver == number:
                latencies += values[-per_sender.get(sender, 0):] if per_sender.get(sender) else []
        joined = "yes" if self.find(number, "joined") else "no"
        chat = len(self.find(number, "chat"))
        fps = " ".join("p%d:%d" % (s, per_sender.get(s, 0)) for s in range(1, self.count + 1))
        late = percentile(latencies, 50)
        return "p%-3d %-6s %-24s %-10s %d" % (number, joined, fps, "-" if late is None else "%.0f" % late, chat)


def sound_connections(count, webinar):
    """The sound server connections a meeting of |count| participants holds
    at most."""
    return count * DEVICE_LAYER_CONNECTIONS + RUNNER_CONNECTIONS + (WEBINAR_CONNECTIONS if webinar else 0)


def max_participants(webinar):
    return min(REMOTE_VIDEOS + 1,
               max(n for n in range(1, len(TONES) + 1) if sound_connections(n, webinar) <= PULSE_MAX_CONNECTIONS))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--paths", required=True, help="meeting_paths.json of the build")
    parser.add_argument("--participants", type=int, default=2)
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--out", default="out")
    parser.add_argument("--webinar", dest="webinar", action="store_true", default=True,
                        help="participant 1 also publishes the gallery live to nginx-rtmp, recorded as webinar.flv, "
                        "and a viewer plays it back (the default)")
    parser.add_argument("--no-webinar", dest="webinar", action="store_false", help="no webinar")
    parser.add_argument("--steady-tone", action="store_true",
                        help="participant 1's microphone plays its tone unbroken and the others are silent; prints "
                        "the tone's phase jumps in what each other participant heard (the burst checks then fail)")
    parser.add_argument("--assistant-lines", type=int, default=ASSISTANT_LINES,
                        help="assistant lines the relay grants each participant, as a relay server does (default "
                        "%d; 0: the main line alone)" % ASSISTANT_LINES)
    parser.add_argument("--flash-burst", action="store_true",
                        help="each camera flashes once a second and its microphone plays a 40-ms burst at the same "
                        "instant, the participants in turns of %.0f s; prints where the marks sit in speaker.mp4 "
                        "(the burst checks then fail)" % flash_burst.TURN_S)
    parser.add_argument("--link", metavar="SPEC",
                        help="the last participant's relay lines through a link of their own: " + link.__doc__.split(
                            "SPEC is ", 1)[1].split(". When", 1)[0])
    args = parser.parse_args()
    if args.link is not None:
        try:
            args.link = link.parse(args.link)
        except ValueError as why:
            parser.error("--link: %s" % why)
    if not 2 <= args.participants <= len(TONES):
        parser.error("--participants: 2 to %d" % len(TONES))
    most = max_participants(args.webinar)
    if args.participants > most:
        reasons = []
        if args.participants > REMOTE_VIDEOS + 1:
            reasons.append("a participant is shown the videos of %d others at most (the session's download count)"
                           % REMOTE_VIDEOS)
        if sound_connections(args.participants, args.webinar) > PULSE_MAX_CONNECTIONS:
            reasons.append("the private sound server takes at most %d connections and %d participants %sneed %d "
                           "(%d each for its device layer, %d more)" % (
                               PULSE_MAX_CONNECTIONS, args.participants, "with the webinar " if args.webinar else "",
                               sound_connections(args.participants, args.webinar), DEVICE_LAYER_CONNECTIONS,
                               RUNNER_CONNECTIONS + (WEBINAR_CONNECTIONS if args.webinar else 0)))
        parser.error("--participants %d: %s; this machine serves at most %d" % (
            args.participants, "; ".join(reasons), most))
    # The relay's health page wants port 80.
    own_network.enter(HEALTH_PORT)
    with open(args.paths) as f:
        paths = json.load(f)
    out = os.path.abspath(args.out)
    os.makedirs(out, exist_ok=True)
    # SIGTERM ends the meeting as Ctrl-C does: through the cleanup below.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(130))
    failures = outputs.WriteFailures()
    children = webinar.Children(os.path.join(out, "started.json"), failures)
    try:
        with contextlib.ExitStack() as stack:
            stack.callback(children.stop)
            try:
                return run(args, paths, out, children, stack, failures)
            except KeyboardInterrupt:
                print("interrupted: stopping everything", flush=True)
                return 130
    except outputs.OutputError:
        # Before the meeting could begin: nothing to judge.
        print("%s could not be written: %s" % failures.first(), file=sys.stderr)
        return 4


def run(args, paths, out, children, stack, failures):
    sys.path.insert(0, os.path.join(paths["source_dir"], "testing", "pulseaudio"))
    from pulse_fixture import PrivatePulse

    count, seconds = args.participants, args.seconds
    work = os.path.join(out, "work")
    os.makedirs(work, exist_ok=True)
    modules = application_folder(os.path.join(out, "app"), paths)
    for n in range(1, count + 1):
        camera = os.path.join(work, "camera_%d.yuv" % n)
        with failures.guard(camera):
            if args.flash_burst:
                flash_burst.write_frames(camera, WIDTH, HEIGHT, flash_burst.LOOP_FRAMES, n, CAMERA_HEIGHT)
            else:
                pattern.write_frames(camera, WIDTH, HEIGHT, pattern.LOOP_FRAMES, n, CAMERA_HEIGHT)

    pulse = PrivatePulse(sinks=[]).start()
    stack.callback(pulse.stop)
    children.note(pulse._proc.pid)
    # The participants and players go before the sound server.
    stack.callback(children.stop)
    room = Room(count, args.webinar)
    set_up_room(pulse, room)
    if args.webinar:
        # The live chain's microphone: participant 1's microphone and what
        # it hears, mixed in a sink of their own.
        pulse.pactl("load-module", "module-null-sink", "sink_name=webinar_mix", "rate=%d" % RATE)
        for source in ("microphone_1", "spk_1.monitor"):
            pulse.pactl("load-module", "module-loopback", "source=" + source, "sink=webinar_mix",
                        "latency_msec=5", *PINNED)
        pulse.pactl("load-module", "module-remap-source", "master=webinar_mix.monitor", "source_name=webinar_source",
                    "source_properties=\"device.description='%s'\"" % WEBINAR_MICROPHONE)
    pulse_env = pulse.env()

    relay_log = failures.open(stack, os.path.join(out, "relay.log"))
    relay, relay_host, relay_port = start_relay(children, paths, relay_log, failures, args.assistant_lines)
    shaper = None
    if args.link is not None:
        shaper = link.Shaper(args.link, count)
        relay_port = shaper.start(children, paths["source_dir"], relay_host, relay_port,
                                  failures.open(stack, os.path.join(out, "link.log")))
    # Each client its own relay user name: the relay knows it by the id in it.
    relay_part = "i:1 s:%s i:1 i:%d s:%s-{client} s:%s" % (relay_host, relay_port, RELAY_USER, RELAY_PASSWORD)

    server_cmd = [sys.executable, "-u", paths["fake_mserver"], "--port", "0", "--meeting", str(FIRST_CLIENT),
                  "--quiet-type", "32",
                  "--answer", "345=346 i:1 s:server-token s: i:{client} " + relay_part,
                  # A lost relay link: the relay-disconnect message brings
                  # the relay re-initialisation, the update-RTC-info of the
                  # rejoin the relay's record.
                  "--answer", "92=56 i:0", "--answer", "82=349 i:1 " + relay_part,
                  # Download counts as the server gives them (the engine cuts
                  # the 200 to its limit); echoes keep the link from falling
                  # silent.
                  "--answer", "345=42 i:1 i:200 i:0", "--answer", "32=119 i:1 i:2"]
    server = children.start(server_cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                            env=tool_env())
    server_log = failures.open(stack, os.path.join(out, "mserver.log"))
    server_lines = Lines(server.stdout, copy=server_log, failures=failures)
    ready = server_lines.wait(lambda l: l.startswith("ready "), START_TIMEOUT_S)
    if not ready:
        raise SystemExit("the fake M server did not start:\n" + server_lines.text())
    url = "ws://127.0.0.1:%s/meeting/loopback" % ready.split()[1]

    # The microphones play from now until well after the meeting.
    tones = os.path.join(work, "tones.raw")
    with failures.guard(tones):
        write_tones(tones, count, seconds + 180, args.steady_tone)
    if args.flash_burst:
        player = children.start([sys.executable, os.path.join(HERE, "flash_burst.py"), "play", "--channel-map",
                                 room.channel_map(room.mics), "--log", os.path.join(work, "bursts.jsonl"), "--times"]
                                + [os.path.join(work, "camera_times_%d.txt" % n) for n in range(1, count + 1)],
                                env=pulse_env)
    else:
        player = children.start(["pacat", "--raw", "--format=s16le", "--rate=%d" % RATE, "--channels=%d" % count,
                                 "--channel-map=" + room.channel_map(room.mics), "-d", "mics", tones], env=pulse_env)
    raw = open(os.path.join(work, "room.raw"), "wb")
    stack.callback(raw.close)
    recorder = children.start(["parec", "--raw", "--format=s16le", "--rate=%d" % RATE,
                               "--channels=%d" % room.channels, "--channel-map=" + room.channel_map(),
                               "--latency-msec=10", "-d", "room.monitor"], stdout=raw, stderr=subprocess.PIPE,
                              text=True, env=pulse_env)
    recorder_errors = Lines(recorder.stderr)
    recording_since = recording_start(raw.name, room.channels, recorder, recorder_errors, failures)

    nginx = live_display = None
    if args.webinar:
        nginx = webinar.Nginx()
        stack.callback(nginx.close)
        # Kept however the run ends, an interrupted one too.
        stack.callback(keep_webinar, nginx, out, failures)
        nginx.start(children)
        live_display = webinar.display(children)

    meeting = Meeting(args, paths, failures)
    participants = {}
    errors = []
    logs = {}
    for n in range(1, count + 1):
        env = dict(pulse_env)
        env["PYTHONPATH"] = os.pathsep.join([modules, HERE])
        # No accessibility bridge: its bus daemon would outlive the run.
        env.update(NO_AT_BRIDGE="1", GTK_A11Y="none")
        camera = os.path.join(work, "camera_%d.yuv" % n)
        env["VXRTC_CLIENT_SYNTHETIC_CAMERA"] = ("id=meeting-cam-%d,name=Meeting camera %d,format=y420,rate=%d,"
                                                "code_band=%s,file=%s" % (
                                                    n, n, FPS, pattern.code_band(HEIGHT, n, CAMERA_HEIGHT), camera))
        if args.flash_burst:
            env["VXRTC_CLIENT_SYNTHETIC_CAMERA"] += ",times=" + os.path.join(work, "camera_times_%d.txt" % n)
        command = [sys.executable, "-u", os.path.join(HERE, "participant.py"), "--server", url,
                   "--name", "Participant %d" % n, "--number", str(n), "--participants", str(count),
                   "--seconds", str(seconds + START_TIMEOUT_S * count), "--camera", "meeting-cam-%d" % n,
                   "--microphone", "microphone_%d" % n, "--speaker", "spk_%d" % n,
                   "--chat", check_meeting.chat_text(n), "--out", out, "--size", "%dx%d" % (WIDTH, HEIGHT)]
        if n == 1:
            command += ["--record", os.path.join(work, "record")]
            if nginx is not None:
                env["DISPLAY"] = live_display
                command += ["--webinar", nginx.url(webinar.KEY_MAIN), nginx.url(webinar.KEY_LOW),
                            "--webinar-microphone", WEBINAR_MICROPHONE]
        logs[n] = failures.open(stack, os.path.join(out, "participant_%d.log" % n))
        # Standard error in a pipe of its own: a library's message written
        # in pieces there would otherwise split an event line.
        proc = children.start(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              text=True, cwd=os.path.dirname(os.path.dirname(modules)), env=env)
        out_lines, error_lines = read_participant(proc, meeting, n, logs[n])
        participants[n] = (proc, out_lines)
        errors.append(error_lines)
        # One after the other: the M server and the relay then number the
        # participants alike.
        if not participants[n][1].wait(lambda l: '"event": "joined"' in l, START_TIMEOUT_S):
            print("participant %d did not join in %d s" % (n, START_TIMEOUT_S), flush=True)

    print("%-4s %-6s %-24s %-10s %s" % ("who", "joined", "frames/s by sender", "video ms", "chat"), flush=True)
    # The meeting's length counts from the last join; then everyone leaves.
    start = time.monotonic()
    end = start + seconds
    relay_end = None
    viewer = peer = None
    # On a loaded machine the webinar's viewer may still be buffering when
    # the time is up: the meeting goes on until it has shown a few seconds
    # (within a hang guard), so that there is something to compare.
    # A link the live chain lost brings no more pictures: no waiting then.
    def viewer_wanted():
        return (nginx is not None and time.monotonic() < end + VIEWER_WAIT_S and not meeting.live_lost() and
                (viewer is None or viewer[0].poll() is None) and meeting.viewer_pictures() < VIEWER_MIN_PICTURES)

    def flow_wanted():
        # At least one whole window of the meeting's media to judge.
        return time.monotonic() < start + meeting.flow_first(start) + check_meeting.WINDOW_S

    # A participant lost on the way fails its own pairs; the others meet on
    # while two of them are left.
    def present():
        for n, (proc, _) in participants.items():
            if proc.poll() is not None and n not in meeting.ended:
                meeting.on_end(n, time.monotonic())
                print("participant %d ended (exit %s) %.1f s into the meeting" % (
                    n, proc.returncode, meeting.ended[n] - start), flush=True)
        return count - len(meeting.ended)

    # A file that cannot be written (a full disk) ends the meeting.
    def writing():
        if recorder.poll() is not None and not failures.failed(raw.name):
            recorder_ended(raw.name, recorder, recorder_errors, failures)
        return not failures

    while (time.monotonic() < end or viewer_wanted() or flow_wanted()) and writing() and present() >= 2:
        time.sleep(min(1.0, max(0.0, end - time.monotonic())) if time.monotonic() < end else 1.0)
        now = time.monotonic()
        if shaper is not None:
            shaper.tick(start, now, participants[count][0].pid)
        if relay_end is None and relay.poll() is not None:
            relay_end = (relay.returncode, now - start)
            print("the relay test peer ended (exit %s) %.1f s into the meeting" % relay_end, flush=True)
        for n in range(1, count + 1):
            print(meeting.table_row(n, now - 1), flush=True)
        if nginx is not None:
            print(meeting.live_row(), flush=True)
            if viewer is None and any(e.get("connected") for e in meeting.find(1, "live_stats")):
                # Watched once it is published, as a viewer joins a webinar.
                viewer = start_viewer(children, paths, out, nginx, pulse_env, meeting, stack)
                peer = start_peer(children, nginx, meeting, work, stack)
            if viewer is not None:
                print(meeting.viewer_row(), flush=True)
    stopped = time.monotonic()
    if relay_end is None and relay.poll() is not None:
        relay_end = (relay.returncode, stopped - start)
    meeting.relay_end = relay_end
    if shaper is not None:
        shaper.write(work, start, recording_since)
    meeting.windows = flow_windows(meeting, start, stopped, recording_since)
    for proc, _ in participants.values():
        try:
            proc.stdin.write("leave\n")
            proc.stdin.close()
        except (BrokenPipeError, ValueError):
            pass
    deadline = time.monotonic() + 300
    while any(p.poll() is None for p, _ in participants.values()) and time.monotonic() < deadline:
        time.sleep(0.2)
    for proc, lines in participants.values():
        if proc.poll() is None:
            proc.terminate()
        proc.wait(timeout=60)
        lines.thread.join(timeout=10)
    for lines in errors:
        lines.thread.join(timeout=10)
    if viewer is not None:
        # The viewer plays to the stream's end, then leaves; its peer
        # with it.
        stop_viewer(*viewer)
    if peer is not None:
        peer.stop()
    if nginx is not None:
        # nginx closes its recordings as it ends.
        nginx.stop()
        keep_webinar(nginx, out, failures)
    player.terminate()
    recorder.terminate()
    recorder.wait(timeout=20)
    raw.close()
    try:
        room.split(raw.name, out, work, failures)
    except outputs.OutputError:
        pass  # noted; judged with the rest
    return report(meeting, out, work, participants, failures)


def keep_webinar(nginx, out, failures):
    """nginx's recording of the main stream as out/webinar.flv; once."""
    path = os.path.join(out, "webinar.flv")
    try:
        with failures.guard(path):
            nginx.keep(webinar.KEY_MAIN, path)
    except outputs.OutputError:
        pass


def relay_hosts():
    """Loopback addresses to try for the relay, 127.0.0.1 last: the
    others are picked at random from 127.0.0.0/8, so that meetings that run
    at once seldom want the same health port."""
    rng = random.Random()
    return ["127.%d.%d.%d" % (rng.randint(1, 254), rng.randint(0, 255), rng.randint(2, 254))
            for _ in range(RELAY_HOST_TRIES)] + ["127.0.0.1"]


def start_relay(children, paths, log, failures, assistant_lines):
    """The relay test peer with its health page on port 80 of a loopback
    address of its own (the port the client's address check fetches it
    from); (process, host, port). Where no such port can be had (another
    program holds it, or no right to it), the relay goes without: each join
    then waits out the check's grace period before it uses the relay."""
    command = [sys.executable, "-u", "-m", "relay_peer", "--mode", "forward", "--local-ufrag", RELAY_USER,
               "--local-pwd", RELAY_PASSWORD, "--assistant-lines", str(assistant_lines)]
    env = dict(tool_env(), PYTHONPATH=paths["relay_peer_dir"])
    refused = []
    for host in relay_hosts():
        health = ["--health-port", str(HEALTH_PORT)] if host != "127.0.0.1" else []
        relay = children.start(command + ["--host", host] + health, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True, env=env)
        lines = Lines(relay.stdout, copy=log, failures=failures)
        line = lines.wait(lambda l: l.startswith(("PORT ", "HEALTH_FAILED ")), START_TIMEOUT_S)
        if line and line.startswith("PORT "):
            if refused:
                print("the relay's health page could not be served (%s): each join waits out its address "
                      "check" % refused[-1], flush=True)
            return relay, host, int(line.split()[1])
        relay.wait(timeout=START_TIMEOUT_S)
        lines.thread.join(timeout=10)
        if not line:
            raise SystemExit("the relay test peer did not start:\n" + lines.text())
        refused.append("%s:%d: %s" % (host, HEALTH_PORT, line.split(" ", 1)[1]))
    raise SystemExit("the relay test peer did not start: " + "; ".join(refused))


def flow_windows(meeting, start, stop, recording_since):
    """The windows of the meeting its media is judged in, pair by pair
    (times in seconds from |start|, the last join): each pair's from when
    its receiver first had a picture of its sender (at most
    FLOW_START_MAX_S) until either of them left, whole windows only; the
    distinct pictures the receiver rendered of the sender in each and their
    latency's median (ms, None without one); which of the two was lost on
    the way, and when; and where the meeting began in each participant's
    heard_<n>.wav."""
    size = check_meeting.WINDOW_S
    count = meeting.count
    with meeting.lock:
        frames = {n: list(f) for n, f in meeting.frames.items()}
        ended = dict(meeting.ended)
    latencies = timed_video_latencies(frames, count)
    pairs = {}
    for receiver in range(1, count + 1):
        for sender in range(1, count + 1):
            if sender == receiver:
                continue
            first = meeting.pair_first(sender, receiver, start)
            until = min([stop] + [ended[n] for n in (sender, receiver) if n in ended]) - start
            windows = max(0, int((until - first) // size))
            seen = [set() for _ in range(windows)]
            for t, k in frames[receiver]:
                i = int((t - start - first) // size)
                if k >= 0 and k >> 12 == sender and 0 <= i < windows:
                    seen[i].add(k)
            late = [[] for _ in range(windows)]
            for t, ms in latencies[(sender, receiver)]:
                i = int((t - start - first) // size)
                if 0 <= i < windows:
                    late[i].append(ms)
            lost = sorted((ended[n], n) for n in (sender, receiver) if n in ended)
            pairs["%d->%d" % (sender, receiver)] = {
                "first_s": first, "until_s": until, "pictures": [len(s) for s in seen],
                "latency_p50_ms": [percentile(values, 50) for values in late],
                "lost": {"participant": lost[0][1], "at_s": lost[0][0] - start} if lost else None}
    return {"seconds": size, "pairs": pairs,
            "heard_offset_s": {str(n): start - recording_since for n in range(1, count + 1)}}


def sound_windows(windows, delays, sender, receiver):
    """Adds to the windows of the pair the bursts the sender's microphone
    sent in each and how many of them the receiver heard ([heard, sent]),
    from the probe's |delays| (audio_delays)."""
    judged = windows["pairs"].get("%d->%d" % (sender, receiver))
    offset = windows.get("heard_offset_s", {}).get(str(receiver))
    if judged is None or offset is None:
        return
    counts = [[0, 0] for _ in judged["pictures"]]
    for t, ms in delays:
        i = int((t - offset - judged["first_s"]) // windows["seconds"])
        if 0 <= i < len(counts):
            counts[i][0] += ms is not None
            counts[i][1] += 1
    judged["sound_bursts"] = counts


def start_viewer(children, paths, out, nginx, pulse_env, meeting, stack):
    """The viewer process watching the main stream, its sound on a sink of
    its own; (process, its lines)."""
    env = dict(pulse_env, PULSE_SINK=VIEWER_SPEAKER)
    env["PYTHONPATH"] = os.pathsep.join([paths["wviewer_modules"], paths["presenter"], HERE])
    gallery = gallery_size(meeting)
    proc = children.start([sys.executable, "-u", os.path.join(HERE, "viewer.py"), "--rtmp",
                           nginx.url(webinar.KEY_MAIN), "--edge", paths["flv_edge"], "--out", out, "--gallery",
                           "%dx%d" % gallery],
                          stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
    log = meeting.failures.open(stack, os.path.join(out, "viewer.log"))
    return proc, Lines(proc.stdout, on_line=meeting.on_viewer_line, copy=log, failures=meeting.failures)


class Peer:
    """The viewer's peer: FFmpeg at its lowest delay playing the stream the
    viewer watches, from the same nginx, over RTMP; each picture's luma
    comes on a pipe, and when it came and the gallery frame number it
    carries are kept as the viewer keeps its own (work/peer_frames.json
    once stopped)."""

    LOW_DELAY = ["-fflags", "nobuffer", "-flags", "low_delay"]

    def __init__(self, children, url, gallery, work):
        self.gallery, self.work = gallery, work
        self.size = None
        self.arrivals = []
        self.log = open(os.path.join(work, "peer.log"), "w")
        try:
            # Only the luma, as decoded (a conversion to grey would scale
            # its range): the number is read as from the viewer's pictures.
            command = (["ffmpeg", "-nostdin", "-v", "error"] + self.LOW_DELAY +
                       ["-i", url, "-map", "0:v:0", "-vf", "extractplanes=y", "-fps_mode", "passthrough",
                        "-flush_packets", "1", "-f", "yuv4mpegpipe", "pipe:1"])
            self.proc = children.start(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=self.log,
                                       env=tool_env())
        except OSError:
            self.log.close()
            raise
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        try:
            for width, height, luma in viewer_check.y4m_lumas(self.proc.stdout):
                now = time.monotonic()
                self.size = (width, height)
                self.arrivals.append([len(self.arrivals), counter.read_in_frame(luma, width, height, self.gallery),
                                      now])
        except (ValueError, OSError) as why:
            self.log.write("the peer's pictures: %s\n" % why)

    def stop(self):
        """Ends FFmpeg and keeps what it showed; once."""
        if self.log.closed:
            return
        # FFmpeg leaves a read it waits in (a stream that ended brings no
        # more) only on a second signal.
        for wait in (0.5, 20):
            if self.proc.poll() is None:
                self.proc.terminate()
            try:
                self.proc.wait(timeout=wait)
                break
            except subprocess.TimeoutExpired:
                pass
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.thread.join(timeout=10)
        self.proc.stdout.close()
        self.log.close()
        path = os.path.join(self.work, "peer_frames.json")
        try:
            with open(path, "w") as f:
                json.dump({"size": self.size, "frames": list(self.arrivals)}, f)
        except OSError as why:
            # A figure beside the viewer's, never a check: missing, it fails nothing.
            print("the viewer's peer's times: %s: %s" % (path, outputs.describe(why)), flush=True)


def gallery_size(meeting):
    """The gallery's size as drawn, boxed in the stream's pictures."""
    return meeting.count * WIDTH, HEIGHT + counter.STRIP


def start_peer(children, nginx, meeting, work, stack):
    """The peer beside the viewer (stopped however the run ends), or None
    when FFmpeg cannot start: the figure is then missing, nothing fails."""
    try:
        peer = Peer(children, nginx.url(webinar.KEY_MAIN), gallery_size(meeting), work)
    except OSError as why:
        print("the viewer's peer did not start: %s" % why, flush=True)
        return None
    stack.callback(peer.stop)
    return peer


def stop_viewer(proc, lines):
    try:
        proc.stdin.write("leave\n")
        proc.stdin.close()
    except (BrokenPipeError, ValueError):
        pass
    try:
        proc.wait(timeout=120)
    except subprocess.TimeoutExpired:
        proc.terminate()
        proc.wait(timeout=60)
    lines.thread.join(timeout=10)


def report(meeting, out, work, participants, failures):
    count = meeting.count
    summary = {"participants": [], "latency_ms": {}, "seconds": meeting.args.seconds}
    for n in range(1, count + 1):
        proc = participants[n][0]
        joined = meeting.find(n, "joined")
        usage = meeting.find(n, "usage")
        summary["participants"].append({
            "number": n, "exit": proc.returncode, "joined": bool(joined),
            "join_ms": joined[0]["join_ms"] if joined else None,
            "cpu_s": usage[0]["cpu_s"] if usage else None,
            "max_rss_kb": usage[0]["max_rss_kb"] if usage else None,
            "gallery_renderer": (meeting.find(n, "gallery") or [{}])[0].get("renderer"),
            "unreadable_lines": meeting.unreadable[n],
            "chat_received": [e["text"] for e in meeting.find(n, "chat")]})
    video = video_latencies(meeting.frames, count)
    all_video = [v for values in video.values() for v in values]
    audio = []
    for n in range(1, count + 1):
        try:
            delays = audio_delays(os.path.join(work, "probe_%d.raw" % n), TONES[n - 1])
        except OSError:
            continue  # not written (a full disk): a figure less, the failure is named below
        audio += [ms for _, ms in delays if ms is not None]
        if meeting.windows and not meeting.args.steady_tone:
            # The probe pairs each microphone with the next participant's speaker.
            sound_windows(meeting.windows, delays, n, n % count + 1)
    summary["latency_ms"] = {
        "video": {"p50": percentile(all_video, 50), "p99": percentile(all_video, 99), "frames": len(all_video)},
        "audio": {"p50": percentile(audio, 50), "p99": percentile(audio, 99), "onsets": len(audio)}}
    firsts = meeting.first_pictures()
    summary["latency_ms"]["first_picture"] = {"pairs": firsts,
                                              "max": max(firsts.values()) if firsts and None not in firsts.values()
                                              else None}
    summary["windows"] = meeting.windows
    if meeting.relay_end is not None:
        summary["relay_exit"], summary["relay_ended_s"] = meeting.relay_end
    summary["frames_by_pair"] = {"%d->%d" % (s, r): sum(1 for _, k in meeting.frames[r] if k >= 0 and k >> 12 == s)
                                 for s, r in video}
    transcoded = meeting.find(1, "transcoded")
    recording = meeting.find(1, "recording")
    summary["recorded_wall_s"] = (recording[-1]["t"] - recording[0]["t"]) if len(recording) > 1 else None
    summary["recorded_s"] = recorded_span(os.path.join(work, "record", "SpeakeRecord.desc"))
    summary["transcode"] = transcoded[0] if transcoded else None
    if meeting.args.webinar:
        stopped = meeting.find(1, "live_stopped")
        started = meeting.find(1, "live")
        summary["webinar"] = dict(stopped[0] if stopped else {}, microphone=(started or [{}])[0].get("microphone"))
        summary["webinar"].pop("t", None)
        summary["webinar"].pop("event", None)
        summary["viewer"] = (meeting.viewer_events("done") or [{}])[-1]
        summary["latency_ms"]["glass_to_glass"] = viewer_check.latency(work)
        summary["latency_ms"]["glass_to_glass_peer"] = viewer_check.latency(work, "peer_frames.json")

    failed, lines = check_meeting.check(out, count, summary)
    summary["checks"] = lines
    names = ["speaker.mp4"] + ["%s_%d.%s" % (kind, n, ext) for n in range(1, count + 1)
                               for kind, ext in (("gallery", "png"), ("gallery", "y4m"), ("heard", "wav"),
                                                 ("participant", "log"), ("shell", "log"))]
    if meeting.args.webinar:
        names += ["webinar.flv", "viewer.y4m", "viewer.wav", "viewer.log"]
    summary["outputs"] = [{"file": name, "bytes": os.path.getsize(os.path.join(out, name))
                           if os.path.exists(os.path.join(out, name)) else None,
                           "complete": not failures.failed(os.path.join(out, name)),
                           "checks": [line for line in lines if check_meeting.concerns(line, name)]}
                          for name in names]
    summary["incomplete"] = failures.incomplete()
    summary["ok"] = not failed and not failures
    manifest = os.path.join(out, "manifest.json")
    try:
        with failures.guard(manifest), open(manifest, "w") as f:
            json.dump(summary, f, indent=2)
    except outputs.OutputError:
        pass  # named below with the others
    print()
    for p in summary["participants"]:
        print("p%d: exit %s, joined in %s ms, CPU %s s, max RSS %s MiB, chat received %s" % (
            p["number"], p["exit"], fmt(p["join_ms"]), fmt(p["cpu_s"], 2),
            fmt(p["max_rss_kb"] and p["max_rss_kb"] / 1024.0, 1), p["chat_received"]))
    for kind in ("video", "audio"):
        figure = summary["latency_ms"][kind]
        print("%s capture-to-render latency: p50 %s ms, p99 %s ms (%s samples)" % (
            kind, fmt(figure["p50"]), fmt(figure["p99"]), figure.get("frames", figure.get("onsets"))))
    first = summary["latency_ms"]["first_picture"]
    print("first picture after both joined: %s (slowest %s ms)" % (
        ", ".join("%s %s ms" % (pair, fmt(ms)) for pair, ms in sorted(first["pairs"].items())), fmt(first["max"])))
    glass = summary["latency_ms"].get("glass_to_glass")
    if glass:
        print("glass-to-glass latency, gallery to viewer: p50 %s ms, p99 %s ms (%s frames)" % (
            fmt(glass["p50"]), fmt(glass["p99"]), glass["frames"]))
    peer = summary["latency_ms"].get("glass_to_glass_peer")
    if peer:
        print("glass-to-glass latency, gallery to its peer (%s on nginx's RTMP): p50 %s ms, p99 %s ms (%s frames); "
              "the viewer's at %s (p50) and %s (p99) of the peer's" % (
                  " ".join(["ffmpeg"] + Peer.LOW_DELAY), fmt(peer["p50"]), fmt(peer["p99"]), peer["frames"],
                  ratio(glass and glass["p50"], peer["p50"]), ratio(glass and glass["p99"], peer["p99"])))
    for line in lines:
        print(line)
    if meeting.args.steady_tone:
        for n in range(2, count + 1):
            heard, rate = tone_phase.first_channel(os.path.join(out, "heard_%d.wav" % n))
            jumps, judged, largest = tone_phase.phase_jumps_in(heard, rate, TONES[0])
            # Its start carries the hub's speaker-test probe (bursts at 510
            # and 770 Hz), which the count reads as steps of the tone.
            settled, settled_judged, _ = tone_phase.phase_jumps_in(tone_phase.heard_from(heard, rate, TONE_SETTLE_S),
                                                                   rate, TONES[0])
            print("heard_%d.wav: %d phase jumps over %.1f rad in %.1f s of steady tone (%.1f a minute), largest %.2f "
                  "rad; %d from %.0f s after it is first heard (%.1f a minute)"
                  % (n, jumps, tone_phase.LIMIT_RAD, judged, jumps / judged * 60 if judged else 0, largest, settled,
                     TONE_SETTLE_S, settled / settled_judged * 60 if settled_judged else 0))
    print("outputs in %s: gallery_<n>.png, gallery_<n>.y4m, heard_<n>.wav, speaker.mp4, participant_<n>.log, "
          "shell_<n>.log, %smanifest.json" % (out, "webinar.flv, viewer.y4m, viewer.wav, viewer.log, "
                                              if meeting.args.webinar else ""))
    return exit_status(summary, lines, failures.first())


def exit_status(summary, lines, unwritten=None):
    """4 when an output could not be written (|unwritten|: the first one,
    path and reason, named here) or the speaker recording was not written
    whole (the transcoder reported a failure or never its end, a full disk
    for example), over 3 when media stopped while the meeting ran, over 1
    for any other failed check."""
    if unwritten:
        print("%s could not be written: %s" % unwritten, file=sys.stderr)
        return 4
    transcode = summary.get("transcode")
    if transcode and transcode.get("start") and not transcode.get("finished"):
        print("speaker.mp4 is incomplete: the transcoder's last report was %s" % (transcode.get("last"),),
              file=sys.stderr)
        return 4
    if summary["ok"]:
        return 0
    # Media that stopped while the meeting ran: the meeting failed.
    return 3 if any(line.startswith("FAIL") and check_meeting.is_flow(line) for line in lines) else 1


def recorded_span(desc):
    """Seconds the speaker recorder says it recorded (its descriptor's
    sessions, first start to last end), or None."""
    try:
        with open(desc) as f:
            sessions = json.load(f)["speaker_record_session"]
        return (max(s["sessoin_end_timestamp_us"] for s in sessions) -
                min(s["sessoin_start_timestamp_us"] for s in sessions)) / 1e6
    except (OSError, ValueError, KeyError, TypeError):
        return None


def ratio(value, base):
    return "-" if value is None or not base else "%.2fx" % (value / base)


def fmt(value, decimals=0):
    return "-" if value is None else "%.*f" % (decimals, value)


if __name__ == "__main__":
    sys.exit(main())
