#!/usr/bin/python3
"""What a stream that loses stretches of its frames sounds like where it
ran dry: through the speaker's playout queue (pcm_stall) and, beside it,
through GStreamer's Opus over RTP with its loss concealment (opusenc !
rtpopuspay, a loopback UDP hop that drops the same stretches, then
rtpjitterbuffer ! rtpopusdepay ! opusdec plc=true).

    compare_concealment.py PCM_STALL [PCM_STALL_BEFORE]

Per kind of sound (a sweep, two tones, speech from espeak-ng, noise,
clicks, silence to loud) and player, over the lost stretches and 20 ms
after each: the longest stretch that repeats one period of itself (24 to
480 samples back within 2 % of its energy, above -30 dB of the sound's
level), the largest spectral spike (the peak over the median of the
stretch's spectrum, less the same of what was sent), and clicks (steps
between samples over 1.2 times the sound's own largest plus 200). Prints
one table; nothing is judged."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy

RATE = 48000
SECONDS = 6.0
# Lost stretches (start ms, length ms): a short one, the speaker's whole
# concealment and beyond, on every kind of sound.
STALLS = [(1000, 30), (2000, 60), (3000, 100), (4000, 60), (5000, 30)]
FRAME_MS = 20
TIMEOUT_S = 120


def sounds(work):
    t = numpy.arange(int(SECONDS * RATE)) / RATE
    rate = numpy.log(64.0)
    sweep = 9000 * numpy.sin(2 * numpy.pi * 100 * (numpy.exp(rate * (t % 1.0)) - 1) / rate)
    two = 5000 * (numpy.sin(2 * numpy.pi * 440 * t) + numpy.sin(2 * numpy.pi * 660 * t))
    noise = numpy.random.default_rng(1).normal(0, 3000, t.size)
    since = t % 0.05
    clicks = 20000 * numpy.exp(-since * 300) * numpy.sin(2 * numpy.pi * 3000 * since)
    loud = numpy.zeros(t.size)
    for start, _ in STALLS:
        # Loud from 20 ms before each stall to 300 ms after it.
        s = int((start - 20) * RATE / 1000)
        loud[s:s + int(0.32 * RATE)] = 1
    silence_to_loud = loud * (2 * noise + two)
    out = {"sweep": sweep, "two tones": two, "noise": noise, "clicks": clicks, "silence to loud": silence_to_loud}
    path = os.path.join(work, "speech.wav")
    text = ("the quick brown fox jumps over the lazy dog while seven people talk about the weather "
            "and the meeting goes on for a long while")
    subprocess.run(["espeak-ng", "-s", "150", "-w", path, text], check=True, timeout=TIMEOUT_S)
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-ac", "1", "-ar", str(RATE), "-f",
                          "s16le", "-"], stdout=subprocess.PIPE, check=True, timeout=TIMEOUT_S).stdout
    speech = numpy.frombuffer(raw, dtype="<i2").astype(float) * 2
    speech = numpy.resize(speech, t.size)
    out["speech"] = speech
    return {k: numpy.clip(v, -32768, 32767).astype("<i2") for k, v in out.items()}


def through_queue(tool, pcm):
    args = [tool] + ["%d:%d" % s for s in STALLS]
    out = subprocess.run(args, input=pcm.tobytes(), stdout=subprocess.PIPE, check=True, timeout=TIMEOUT_S).stdout
    return numpy.frombuffer(out, dtype="<i2").astype(float)


def free_port(kind=socket.SOCK_DGRAM):
    with socket.socket(socket.AF_INET, kind) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def through_gstreamer(pcm, work):
    src = os.path.join(work, "in.wav")
    with wave.open(src, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())
    dst = os.path.join(work, "gst.wav")
    hop, back = free_port(), free_port()
    relay = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    relay.bind(("127.0.0.1", hop))
    relay.settimeout(0.5)
    stop = []
    first = []

    def forward():
        # Packets are numbered from the first; those of a lost stretch go.
        while not stop:
            try:
                data, _ = relay.recvfrom(65536)
            except socket.timeout:
                continue
            seq = int.from_bytes(data[2:4], "big")
            if not first:
                first.append(seq)
            ms = ((seq - first[0]) & 0xFFFF) * FRAME_MS
            if any(start <= ms < start + length for start, length in STALLS):
                continue
            relay.sendto(data, ("127.0.0.1", back))

    thread = threading.Thread(target=forward, daemon=True)
    thread.start()
    caps = "application/x-rtp,media=audio,clock-rate=48000,encoding-name=OPUS,payload=96"
    receiver = subprocess.Popen(["gst-launch-1.0", "-q", "-e", "udpsrc", "address=127.0.0.1", "port=%d" % back,
                                 "caps=" + caps, "!", "rtpjitterbuffer", "latency=60", "do-lost=true", "!",
                                 "rtpopusdepay", "!", "opusdec", "plc=true", "!", "audioconvert", "!",
                                 "audio/x-raw,format=S16LE,channels=1,rate=48000", "!", "wavenc", "!", "filesink",
                                 "location=" + dst], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    subprocess.run(["gst-launch-1.0", "-q", "filesrc", "location=" + src, "!", "wavparse", "!", "audioconvert", "!",
                    "audioresample", "!", "opusenc", "frame-size=%d" % FRAME_MS, "!", "rtpopuspay", "pt=96", "!",
                    "udpsink", "host=127.0.0.1", "port=%d" % hop, "sync=true"], check=True, timeout=TIMEOUT_S,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    receiver.send_signal(2)
    receiver.wait(timeout=TIMEOUT_S)
    stop.append(1)
    thread.join(timeout=5)
    relay.close()
    with wave.open(dst) as w:
        out = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(float)
    return align(pcm.astype(float), out)


def align(sent, heard):
    """|heard| moved so that it lines up with |sent| (the codec's delay)."""
    n = min(len(sent), len(heard), RATE // 2)
    best, lag = -1, 0
    for d in range(0, 2000):
        if d + n > len(heard):
            break
        c = numpy.dot(sent[:n], heard[d:d + n])
        if c > best:
            best, lag = c, d
    out = heard[lag:]
    return numpy.concatenate([out, numpy.zeros(max(0, len(sent) - len(out)))])[:len(sent)]


def longest_repeat_ms(x, floor):
    window, hop = 240, 48
    run = longest = 0
    for s in range(480, len(x) - window, hop):
        w = x[s:s + window]
        energy = numpy.dot(w, w)
        repeats = False
        if energy > floor * floor * window:
            for p in range(24, 481):
                d = w - x[s - p:s - p + window]
                if numpy.dot(d, d) <= 0.02 * energy:
                    repeats = True
                    break
        run = run + 1 if repeats else 0
        if run:
            longest = max(longest, (run - 1) * hop + window)
    return longest / 48.0


def spike_db(x):
    spectrum = numpy.abs(numpy.fft.rfft(x * numpy.hanning(len(x)))) + 1e-9
    return 20 * numpy.log10(spectrum.max() / numpy.median(spectrum))


def judge(sent, heard):
    own_step = numpy.abs(numpy.diff(sent)).max()
    repeat = spike = 0.0
    clicks = 0
    for start, length in STALLS:
        a = int(start * RATE / 1000)
        b = int((start + length + 20) * RATE / 1000)
        before = sent[max(0, a - int(0.04 * RATE)):a]
        level = numpy.sqrt(numpy.mean(before ** 2)) if len(before) else 0
        stretch = heard[a - 480:b]
        repeat = max(repeat, longest_repeat_ms(stretch, 0.03 * level) if level > 0 else 0)
        spike = max(spike, spike_db(heard[a:b]) - spike_db(sent[a:b]))
        clicks += int(numpy.sum(numpy.abs(numpy.diff(heard[a - 240:b + 240])) > 1.2 * own_step + 200))
    return repeat, spike, clicks


def main():
    tools = sys.argv[1:]
    if not tools:
        raise SystemExit(__doc__)
    names = ["queue" if i == 0 else "queue before" for i in range(len(tools))] + ["GStreamer Opus PLC"]
    with tempfile.TemporaryDirectory(prefix="vxconceal-") as work:
        print("%-16s %-20s %12s %12s %7s" % ("sound", "player", "repeat ms", "spike dB", "clicks"))
        for kind, pcm in sounds(work).items():
            outs = [through_queue(t, pcm) for t in tools] + [through_gstreamer(pcm, work)]
            for name, heard in zip(names, outs):
                repeat, spike, clicks = judge(pcm.astype(float), heard[:len(pcm)])
                print("%-16s %-20s %12.1f %12.1f %7d" % (kind, name, repeat, spike, clicks), flush=True)


if __name__ == "__main__":
    main()
