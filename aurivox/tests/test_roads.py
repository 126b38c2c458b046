"""The processing roads end to end through aurivox_cli and the real library
beside the real outside module: espeak-ng speech, sox tones, a numpy room.

aurivox_cli writes only the bytes each call returned; with --calls it also
prints each call's result, which places the output back on the capture's
time line (a call that returned 0 leaves a gap of one block).
"""
import os
import re
import subprocess
import tempfile
import unittest
import wave

import numpy as np

from aurivox_support import add_noise, sox, speech, tool

RATE = 48000
BLOCK = RATE // 100
PRESET_WEBINAR = 0
PRESET_MEETING = 1


def write_wav(path, mono, channels=2):
    samples = np.clip(np.round(mono), -32768, 32767).astype(np.int16)
    frames = np.repeat(samples[:, None], channels, axis=1)
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(frames.tobytes())


def read_wav(path):
    with wave.open(path) as w:
        data = np.frombuffer(w.readframes(w.getnframes()), dtype=np.int16)
        return data.reshape(-1, w.getnchannels())


def run_cli(capture, render, *options, channels=2):
    """(per-call results, output frames, stdout lines, stderr lines)."""
    cli = os.environ.get("AURIVOX_CLI")
    library = os.environ.get("AURIVOX_LIBRARY")
    if not cli or not library:
        raise AssertionError("AURIVOX_CLI and AURIVOX_LIBRARY name the built tool and library")
    with tempfile.TemporaryDirectory() as tmp:
        cap = os.path.join(tmp, "cap.wav")
        ren = os.path.join(tmp, "ren.wav")
        out = os.path.join(tmp, "out.wav")
        write_wav(cap, capture, channels)
        if render is not None:
            write_wav(ren, render, channels)
        run = subprocess.run([cli, "--library", library, "--calls"] + [str(o) for o in options]
                             + [cap, ren if render is not None else "-", out],
                             capture_output=True, text=True, check=True)
        frames = read_wav(out)
        samples = int(subprocess.run([tool("soxi"), "-s", out], capture_output=True, text=True,
                                     check=True).stdout)
        assert samples == len(frames)
    lines = run.stdout.splitlines()
    results = [int(m.group(1)) for m in (re.match(r"call \d+ returns (-?\d+)", l) for l in lines) if m]
    return results, frames, lines, run.stderr.splitlines()


def on_timeline(results, frames, frame_bytes):
    """The output's first channel with each call's block at the call's place."""
    timeline = np.zeros(len(results) * BLOCK)
    at = 0
    for i, r in enumerate(results):
        n = r // frame_bytes
        timeline[i * BLOCK:i * BLOCK + n] = frames[at:at + n, 0]
        at += n
    return timeline


def rms_db(x):
    return 10 * np.log10(np.mean(np.square(x.astype(np.float64))) + 1e-12)


class MeetingRoadTest(unittest.TestCase):
    def test_echo_goes_and_near_speech_stays(self):
        far = speech(RATE, "The quick brown fox jumps over the lazy dog. Pack my box with five dozen "
                           "liquor jugs. How vexingly quick daft zebras jump.", 150)
        near = speech(RATE, "Hello there, this is the near end talking to you.", 160)
        total = 26 * RATE
        render = np.zeros(total)
        far_stretches = [(0, 11), (14, 17), (20, 23)]
        near_stretches = [(11.6, 13.6), (17.6, 19.6), (23.6, 25.6)]
        for a, b in far_stretches:
            s, e = int(a * RATE), int(b * RATE)
            piece = np.resize(far, e - s) * 0.6
            render[s:e] = piece
        # The room: 120 ms of bulk delay, a direct path, a decaying tail.
        rng = np.random.default_rng(7)
        bulk = int(0.120 * RATE)
        tail = np.arange(int(0.1 * RATE))
        room = np.zeros(bulk + len(tail))
        room[bulk:] = 0.3 * rng.standard_normal(len(tail)) * np.exp(-tail / (0.01 * RATE))
        room[bulk] = 1.0
        room *= 0.3 / np.abs(room).max()
        echo = np.convolve(render, room)[:total]
        near_signal = np.zeros(total)
        for a, b in near_stretches:
            s, e = int(a * RATE), int(b * RATE)
            # Close talk: peaks near -1 dBFS, where the gain control leaves the level.
            near_signal[s:e] = np.resize(near, e - s) * (0.9 * 32767 / np.abs(near).max())
        capture = add_noise(np.clip(echo + near_signal, -32768, 32767).astype(np.int16), -50, 3)

        results, frames, _, log = run_cli(capture, render, "--preset", PRESET_MEETING, "--param", "19=1")
        out = on_timeline(results, frames, 4)
        cap = capture.astype(np.float64)

        delays = [int(m.group(1)) for m in (re.search(r"got new_delay (-?\d+)", l) for l in log) if m]
        self.assertTrue(delays, "no delay step in the log")
        # The correlator works on a 16 ms grid: 112 or 128 ms for 120.
        self.assertLessEqual(abs(delays[-1] - 120), 8, delays)

        for a, b in far_stretches:
            a = max(a, 10)
            s, e = int(a * RATE), int(b * RATE)
            with self.subTest(far_only=(a, b)):
                drop = rms_db(cap[s:e]) - rms_db(out[s:e])
                print("far-only %4.1f-%4.1f s: output %.1f dB below the capture" % (a, b, drop))
                self.assertGreaterEqual(drop, 15.0)
        for a, b in near_stretches:
            s, e = int(a * RATE), int(b * RATE)
            with self.subTest(near=(a, b)):
                change = rms_db(out[s:e]) - rms_db(cap[s:e])
                print("near-end %4.1f-%4.1f s: output %+.1f dB against the capture" % (a, b, change))
                self.assertLessEqual(abs(change), 3.0)

    def test_declick_holds_four_blocks(self):
        capture = add_noise(np.zeros(3 * RATE, dtype=np.int16), -40, 5)
        results, frames, _, _ = run_cli(capture, None, "--preset", PRESET_MEETING, "--declick")
        self.assertEqual([0, 0, 0, 0], results[:4])
        self.assertTrue(all(r == 4 * BLOCK for r in results[4:]), results)
        self.assertEqual(len(capture) - 4 * BLOCK, len(frames))


def burst(hz, start, length, db=-20):
    """int16 sox sine of `length` samples from `start`, in a two-second buffer."""
    total = 3 * RATE
    raw = sox("-n", "-r", RATE, "-c", 1, "-b", 16, "-e", "signed-integer", "-t", "raw", "-",
              "synth", "%ds" % length, "sine", hz, "vol", 10 ** (db / 20.0),
              "pad", "%ds" % start, "%ds" % (total - start - length))
    return np.frombuffer(raw, dtype=np.int16).astype(np.float64)


class NewComerChimeTest(unittest.TestCase):
    # Bin 11 (516 Hz) and bin 16 (750 Hz) of the 1024-point spectrum.
    def chime(self, gap):
        first = 20 * 512
        return burst(516, first, 9000) + burst(750, first + gap, 9000)

    def test_gap_decides(self):
        for gap, found in ((3409, True), (5808, False)):
            with self.subTest(gap=gap):
                _, _, lines, log = run_cli(self.chime(gap), None, "--preset", PRESET_MEETING, "--new-comer")
                signals = [l for l in lines if l.startswith("DelayChanged")]
                self.assertEqual(["DelayChanged -32768"] if found else [], signals)
                self.assertEqual(1 if found else 0, sum("found new comer's duetto" in l for l in log))

    def test_searches_once_without_a_chime(self):
        _, _, lines, log = run_cli(np.zeros(5 * RATE), None, "--preset", PRESET_MEETING, "--new-comer")
        self.assertEqual(1, sum("didn't find new comer's duetto at 2.00 sec" in l for l in log), log)
        self.assertFalse([l for l in lines if l.startswith("DelayChanged")])


def tone_db(samples, hz):
    """Amplitude of the hz component (the loopback share), in dB."""
    t = np.arange(len(samples)) / RATE
    a = 2 * np.abs(np.mean(samples * np.exp(-2j * np.pi * hz * t)))
    return 20 * np.log10(a + 1e-9)


class WebinarRoadTest(unittest.TestCase):
    TONE_HZ = 5000

    def run_webinar(self, level_db, total_s=22, speech_until_s=12):
        # The level formula of the stream analysis: mean magnitude over the
        # second, so a sine of amplitude A reads 2A / pi.
        amplitude = 10 ** (level_db / 20.0) * np.pi / 2 * 32768
        t = np.arange(total_s * RATE) / RATE
        loopback = amplitude * np.sin(2 * np.pi * self.TONE_HZ * t)
        talk = speech(RATE, "Welcome to the webinar. Today we look at the quarterly numbers and at what "
                            "they mean for all of us in the coming year.", 150)
        mic = np.zeros(total_s * RATE)
        mic[RATE:speech_until_s * RATE] = np.resize(talk, (speech_until_s - 1) * RATE) * 0.5
        results, frames, _, log = run_cli(mic, loopback, "--preset", PRESET_WEBINAR, "--param", "11=1")
        out = on_timeline(results, frames, 4)
        # The loopback share per second, against the loopback itself.
        reference = tone_db(loopback[:RATE], self.TONE_HZ)
        shares = [tone_db(out[s * RATE:(s + 1) * RATE], self.TONE_HZ) - reference for s in range(total_s)]
        return shares, log

    def test_ducking_and_return(self):
        shares, _ = self.run_webinar(-38)
        print("loopback share per second (dB):", " ".join("%.1f" % s for s in shares))
        ducked = [i for i, s in enumerate(shares) if s < -11]
        self.assertTrue(ducked, shares)
        self.assertAlmostEqual(-12.0, min(shares), delta=0.5)
        # After the speech: -9.6, -7.2, -4.8, -2.4 and 0 dB one second apart.
        steps = shares[max(ducked) + 1:max(ducked) + 6]
        for expected, got in zip([-9.6, -7.2, -4.8, -2.4, 0.0], steps):
            self.assertAlmostEqual(expected, got, delta=0.5, msg=shares)
        self.assertEqual(5, len(steps))

    def test_quiet_loopback_stays(self):
        shares, _ = self.run_webinar(-50)
        print("loopback share per second (dB):", " ".join("%.1f" % s for s in shares))
        # Speech leaks a little into the measured band beside the -50 dB tone.
        self.assertTrue(all(abs(s) < 1.0 for s in shares[1:]), shares)


if __name__ == "__main__":
    unittest.main()
