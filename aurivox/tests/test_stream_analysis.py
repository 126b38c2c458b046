"""Once-a-second stream analysis on sox tones and espeak-ng speech: the render
hum detector, the speech levels and the remaining-noise bound."""
import json
import subprocess
import unittest

import numpy as np

from aurivox_support import probe, sox, speech, tool

HUM_LINE = "Continuous Noise is found. Enable EQ for loopback stream"


def sine(rate, seconds, hz, amplitude):
    raw = sox("-n", "-r", rate, "-c", 1, "-b", 32, "-e", "floating-point", "-t", "raw", "-",
              "synth", seconds, "sine", hz, "vol", amplitude)
    return np.frombuffer(raw, dtype=np.float32)[:int(rate * seconds)]


def floor(rate, seconds, dbfs, seed):
    rng = np.random.default_rng(seed)
    return (rng.standard_normal(int(rate * seconds)) * 10 ** (dbfs / 20.0)).astype(np.float32)


def run_seconds(rate, render, capture=None, output=None, volume_db=-10.0, input_zero=False):
    """One result line per second; the probe's log lines."""
    n = len(render) // rate
    capture = np.zeros(n * rate, np.float32) if capture is None else capture
    output = np.zeros(n * rate, np.float32) if output is None else output
    planes = []
    for s in range(n):
        for stream in (render, capture, output):
            planes.append(stream[s * rate:(s + 1) * rate].astype(np.float32))
    done = probe("seconds", rate, volume_db, int(input_zero), input=np.concatenate(planes).tobytes())
    return [json.loads(line) for line in done.stdout.decode().splitlines()], done.stderr.decode()


def sox_pipe(data, *args):
    return subprocess.run([tool("sox")] + [str(a) for a in args], input=data, capture_output=True,
                          check=True).stdout


def level_db(x):
    return 20 * np.log10(np.sum(np.abs(x.astype(np.float64))) / (len(x) + 1))


def lster(x, frame):
    frames = len(x) // frame
    e = np.sum(x.astype(np.float64) ** 2)
    return sum((np.sign(0.5 * e / frames - np.sum(x[f * frame:(f + 1) * frame].astype(np.float64) ** 2)) + 1)
               / (2 * frames) for f in range(frames))


def hum(rate, seconds, seed=1):
    """A bin-4 tone over a -70 dBFS white-noise floor."""
    return sine(rate, seconds, 4 * rate / 1024.0, 0.1) + floor(rate, seconds, -70, seed)


class HumDetectorTest(unittest.TestCase):
    def test_fifth_second_enables_the_loopback_equaliser_once(self):
        rate = 48000
        seconds, log = run_seconds(rate, hum(rate, 7))
        self.assertEqual([0, 0, 0, 0, 1, 1, 1], [s["eq"] for s in seconds])
        self.assertEqual([1, 2, 3, 4, 5, 5, 5], [s["hum_count"] for s in seconds])
        self.assertEqual(180, seconds[4]["analysed"])
        self.assertEqual(1, log.count(HUM_LINE))
        self.assertFalse(any(s["render_speech"] for s in seconds))

    def test_silence_and_a_break_restart_the_count(self):
        rate = 48000
        render = np.concatenate([hum(rate, 3, 2), floor(rate, 1, -70, 3), hum(rate, 5, 4),
                                 np.zeros(rate, np.float32)])
        seconds, log = run_seconds(rate, render)
        self.assertEqual([1, 2, 3, 0, 1, 2, 3, 4, 5, 5], [s["hum_count"] for s in seconds])
        self.assertEqual(8, [s["eq"] for s in seconds].index(1))
        self.assertEqual(-300.0, seconds[-1]["level"])
        self.assertEqual(0, seconds[-1]["render_speech"])
        silent, _ = run_seconds(rate, np.zeros(2 * rate, np.float32))
        self.assertEqual([0, 0], [s["hum_count"] for s in silent])
        self.assertEqual([-300.0, -300.0], [s["level"] for s in silent])

    def test_nothing_is_searched_after_180_seconds(self):
        rate = 8000  # bin 4 at 31.25 Hz; keeps three minutes of input small
        render = np.concatenate([np.zeros(176 * rate, np.float32), hum(rate, 8)])
        seconds, log = run_seconds(rate, render)
        self.assertEqual([1, 2, 3], [s["hum_count"] for s in seconds[176:179]])
        self.assertEqual(3, seconds[-1]["hum_count"])
        self.assertEqual(180, seconds[-1]["analysed"])
        self.assertEqual(0, seconds[-1]["eq"])
        self.assertEqual(0, log.count(HUM_LINE))


class SpeechLevelTest(unittest.TestCase):
    RATE = 16000

    def speech_seconds(self, gain_db):
        """Whole seconds of espeak-ng speech, peak set to gain_db dBFS by sox."""
        text = ("The quick brown fox jumps over the lazy dog while the meeting goes on and everyone "
                "keeps talking about the weather and the news of the day")
        x = speech(self.RATE, text, 160)
        y = np.frombuffer(sox_pipe(x.tobytes(), "-t", "raw", "-r", self.RATE, "-c", 1, "-b", 16, "-e",
                                   "signed-integer", "-", "-t", "raw", "-b", 32, "-e", "floating-point", "-",
                                   "norm", gain_db), dtype=np.float32)
        n = len(y) // self.RATE
        return y[:n * self.RATE]

    def test_render_and_mic_levels(self):
        rate = self.RATE
        render = self.speech_seconds(-12)
        capture = self.speech_seconds(-20)
        seconds, _ = run_seconds(rate, render, capture=capture)
        self.assertTrue(all(s["render_speech"] and s["mic_speech"] for s in seconds[:6]))
        # Two speech seconds before the first level enters the queues.
        self.assertEqual(-100.0, seconds[0]["render_db"])
        self.assertEqual(0.0, seconds[0]["mic_db"])
        self.assertAlmostEqual(level_db(render[rate:2 * rate]), seconds[1]["render_db"], places=3)
        self.assertAlmostEqual(level_db(capture[rate:2 * rate]), seconds[1]["mic_db"], places=3)
        jumps = moves = 0
        for s in range(2, len(seconds)):
            r = lster(capture[s * rate:(s + 1) * rate], rate // 100)
            trimmed = seconds[s]["mic_queue"]
            old = seconds[s - 1]["mic_db"]
            expected = trimmed if r > 0.7 else trimmed * r + old * (1 - r)
            jumps += r > 0.7
            moves += r <= 0.7
            self.assertAlmostEqual(expected, seconds[s]["mic_db"], places=3, msg="second %d, LSTER %.3f" % (s, r))
        self.assertGreater(moves, 0)

    def test_lster_above_0_7_jumps(self):
        # Loud 10 ms frames in a quiet second: most frames under half the mean energy.
        rate = self.RATE
        capture = self.speech_seconds(-20)
        sparse = capture.copy()
        for s in range(2, len(sparse) // rate):
            block = sparse[s * rate:(s + 1) * rate]
            block[rate // 5:] *= 0.05
        r = lster(sparse[2 * rate:3 * rate], rate // 100)
        self.assertGreater(r, 0.7)
        seconds, _ = run_seconds(rate, np.zeros_like(sparse), capture=sparse)
        jumped = 0
        for s, line in enumerate(seconds[3:], start=3):
            if line["mic_speech"] and lster(sparse[s * rate:(s + 1) * rate], rate // 100) > 0.7:
                self.assertAlmostEqual(line["mic_queue"], line["mic_db"], places=3, msg="second %d" % s)
                jumped += 1
        self.assertGreaterEqual(jumped, 2)


class RemainingNoiseTest(unittest.TestCase):
    def test_bound_after_five_quiet_seconds(self):
        rate = 16000
        # output floor (dBFS RMS), device volume, clamped bound expected from the measured level
        for dbfs, volume in [(-52, -10.0), (-40, -10.0), (-75, -10.0), (-56, -4.0)]:
            with self.subTest(dbfs=dbfs, volume=volume):
                out = floor(rate, 6, dbfs, 9)
                seconds, _ = run_seconds(rate, np.zeros_like(out), output=out, volume_db=volume)
                self.assertEqual([100.0] * 4, [s["noise_upper"] for s in seconds[:4]])
                levels = [level_db(out[s * rate:(s + 1) * rate]) for s in range(1, 5)]
                # The second quiet second fills all five entries.
                mean = (levels[0] + sum(levels)) / 5
                a = mean + 50
                b = volume if abs(a) < 2 else volume - a
                self.assertAlmostEqual(min(0.0, max(-9.0, b)), seconds[4]["noise_upper"], places=3)
                self.assertEqual(0, seconds[4]["output_pos"])

    def test_input_volume_zero_only_resets_the_position(self):
        rate = 16000
        out = floor(rate, 6, -52, 9)
        seconds, _ = run_seconds(rate, np.zeros_like(out), output=out, input_zero=True)
        self.assertEqual([100.0] * 6, [s["noise_upper"] for s in seconds])
        self.assertEqual([0] * 6, [s["output_pos"] for s in seconds])


if __name__ == "__main__":
    unittest.main()
