"""The flash-and-burst source of run_meeting.py --flash-burst: each camera
shows a bright picture once a second among dark ones, and its microphone
plays a 40-ms burst of its tone at the same instant. Both follow the
camera's own clock: the camera writes when it takes each picture
(its times= file), and the player times the bursts from the first of them
by the sound server's latency, so a burst sounds in the microphone when the
flash is taken. The participants take turns of TURN_S each, starting with
participant 1; only the one whose turn it is bursts, over a quiet tone of
BED_HZ that holds the voice-activity detector on through its turn, so the
speaker recording follows the turns.

    flash_burst.py play --channel-map MAP --times T1 [T2 ...] --log LOG

plays into the "mics" sink until stopped, and writes each burst's
participant, flash time and sounding time (monotonic seconds) to LOG as
JSON lines."""
import argparse
import ctypes
import json
import os
import signal
import sys
import time

import numpy

import pattern

RATE = 48000
FPS = 15
# A whole number of seconds, so the flashes stay a second apart across the
# camera's loop.
LOOP_FRAMES = 4 * FPS
DARK, BRIGHT = 40, 220
BURST_S = 0.040
TURN_S = 10.0
LEVEL = 12000
BED_HZ, BED_LEVEL = 2500, 3000
CHUNK_S = 0.005
TONES = [440, 660, 880, 1100, 1320, 1540, 1760, 1980]
AHEAD_S = 0.030  # what the player keeps queued in the server
WAIT_S = 60  # a hang guard for the cameras' first pictures


def write_frames(path, width, height, count, who, camera_height):
    """The camera's file of |count| frames, as pattern.write_frames lays
    them out: dark but for every FPS-th, each with its frame number band."""
    pad = (camera_height - height) // 2
    with open(path, "wb") as f:
        for n in range(count):
            y, u, v = pattern.picture(width, height, pattern.number_of(who, n))
            band = pattern.band_height(height)
            y[band:, :] = BRIGHT if n % FPS == 0 else DARK
            for i, plane in enumerate((y, u, v)):
                rows = pad if i == 0 else pad // 2
                fill = numpy.full((rows, plane.shape[1]), 128 if i else 80, numpy.uint8).tobytes()
                f.write(fill + plane.tobytes() + fill)


def read_times(path):
    """(frame, monotonic seconds) the camera wrote, in order."""
    out = []
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 2 and line.endswith("\n"):
                    out.append((int(parts[0]), int(parts[1]) / 1e6))
    except FileNotFoundError:
        pass
    return out


class SampleSpec(ctypes.Structure):
    _fields_ = [("format", ctypes.c_int), ("rate", ctypes.c_uint32), ("channels", ctypes.c_uint8)]


class ChannelMap(ctypes.Structure):
    _fields_ = [("channels", ctypes.c_uint8), ("map", ctypes.c_int * 32)]


class BufferAttr(ctypes.Structure):
    _fields_ = [("maxlength", ctypes.c_uint32), ("tlength", ctypes.c_uint32), ("prebuf", ctypes.c_uint32),
                ("minreq", ctypes.c_uint32), ("fragsize", ctypes.c_uint32)]


class Pulse:
    """A playback stream on the sink "mics" through libpulse-simple."""

    def __init__(self, channels, channel_map):
        self.lib = ctypes.CDLL("libpulse-simple.so.0")
        pulse = ctypes.CDLL("libpulse.so.0")
        self.lib.pa_simple_new.restype = ctypes.c_void_p
        self.lib.pa_simple_get_latency.restype = ctypes.c_uint64
        self.lib.pa_simple_get_latency.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int)]
        self.lib.pa_simple_write.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                             ctypes.POINTER(ctypes.c_int)]
        self.lib.pa_simple_free.argtypes = [ctypes.c_void_p]
        spec = SampleSpec(3, RATE, channels)  # PA_SAMPLE_S16LE
        cmap = ChannelMap()
        if not pulse.pa_channel_map_parse(ctypes.byref(cmap), channel_map.encode()):
            raise SystemExit("cannot read the channel map " + channel_map)
        frame = 2 * channels
        ahead = int(AHEAD_S * RATE) * frame
        attr = BufferAttr(0xFFFFFFFF, ahead, 0xFFFFFFFF, int(CHUNK_S * RATE) * frame, 0xFFFFFFFF)
        error = ctypes.c_int(0)
        self.handle = self.lib.pa_simple_new(None, b"flash-burst", 1, b"mics", b"bursts", ctypes.byref(spec),
                                             ctypes.byref(cmap), ctypes.byref(attr), ctypes.byref(error))
        if not self.handle:
            raise SystemExit("the sound server refused the player (error %d)" % error.value)

    def latency(self):
        error = ctypes.c_int(0)
        return self.lib.pa_simple_get_latency(self.handle, ctypes.byref(error)) / 1e6

    def write(self, pcm):
        error = ctypes.c_int(0)
        data = pcm.tobytes()
        if self.lib.pa_simple_write(self.handle, data, len(data), ctypes.byref(error)) < 0:
            raise SystemExit("the sound server took no more (error %d)" % error.value)

    def close(self):
        self.lib.pa_simple_free(self.handle)


def first_pictures(paths):
    """Each camera's first picture time, once all have one."""
    deadline = time.monotonic() + WAIT_S
    while time.monotonic() < deadline:
        firsts = [read_times(p)[:1] for p in paths]
        if all(firsts):
            return [f[0] for f in firsts]
        time.sleep(0.01)
    raise SystemExit("the cameras took no pictures in %d s" % WAIT_S)


def play(args):
    count = len(args.times)
    out = Pulse(count, args.channel_map)
    log = open(args.log, "a")
    stop = []
    signal.signal(signal.SIGTERM, lambda *_: stop.append(1))
    chunk = int(CHUNK_S * RATE)
    firsts = start = None
    written = 0
    sounding = None  # when the next sample written sounds
    logged = set()
    while not stop:
        if firsts is None and all(read_times(p)[:1] for p in args.times):
            firsts = first_pictures(args.times)
            # The turns start together, a second after the last camera.
            start = max(t for _, t in firsts) + 1.0
        if written % (RATE // 10) == 0:
            # Re-read every 100 ms: the time line stays on the server's clock.
            sounding = time.monotonic() + out.latency()
        t = sounding + numpy.arange(chunk) / RATE
        pcm = numpy.zeros((chunk, count))
        for n in range(count if firsts else 0):
            # A flash every FPS pictures: one a second from the first.
            k = numpy.floor(t - firsts[n][1])
            flash = firsts[n][1] + k
            since = t - flash
            turn = numpy.floor((flash - start) / TURN_S).astype(numpy.int64) % count
            mine = (flash >= start) & (turn == n)
            on = (since < BURST_S) & mine
            ramp = numpy.clip(numpy.minimum(since, BURST_S - since) / 0.002, 0, 1)
            pcm[:, n] = numpy.where(on, LEVEL * numpy.sin(2 * numpy.pi * TONES[n] * since) * ramp, 0)
            pcm[:, n] += numpy.where(mine, BED_LEVEL * numpy.sin(2 * numpy.pi * BED_HZ * t), 0)
            for i in numpy.flatnonzero(on)[:1]:
                if (n, int(k[i])) not in logged:
                    logged.add((n, int(k[i])))
                    log.write(json.dumps({"who": n + 1, "flash": float(flash[i]), "first_sample": float(t[i])}) + "\n")
                    log.flush()
        out.write(pcm.astype("<i2"))
        written += chunk
        sounding += chunk / RATE
        lead = sounding - time.monotonic()
        if lead > AHEAD_S:
            time.sleep(lead - AHEAD_S)
    out.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("play")
    p.add_argument("--channel-map", required=True)
    p.add_argument("--times", nargs="+", required=True)
    p.add_argument("--log", required=True)
    args = parser.parse_args()
    if args.command == "play":
        play(args)


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    main()
