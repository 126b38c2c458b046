"""The noise reducer against numpy and scipy, on sox sweeps and espeak-ng speech."""
import os
import subprocess
import tempfile
import unittest

import numpy as np
import scipy.signal

from probe_support import run_probe, sox, sox_float, tool

RATE = 48000
HOP = 512


def floats(raw):
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64)


def hann():
    return scipy.signal.windows.hann(1024, sym=True)


class EstimatorTest(unittest.TestCase):
    def test_tracks_gaussian_noise_and_a_step_up(self):
        sigma = 0.01
        rng = np.random.default_rng(1)
        before, after = 5 * RATE, 3 * RATE
        x = np.concatenate([rng.normal(0, sigma, before),
                            rng.normal(0, sigma * np.sqrt(10), after)]).astype(np.float32)
        out, _ = run_probe("track", RATE, data=x.tobytes())
        # One profile per 512-sample block, each after the frame that block
        # completed.
        profiles = floats(out).reshape(-1, 513)
        median = np.median(profiles[:, 10:501], axis=1)
        w = hann()
        level = 10 * np.log10(sigma ** 2 * np.sum(w ** 2) / np.sum(w) ** 2)
        at_3s = 3 * RATE // HOP
        self.assertLess(abs(median[at_3s] - level), 3, (median[at_3s], level))
        step = before // HOP
        for block in range(step, step + 19):
            self.assertLess(abs(median[block] - level), 3, block)
        later = step + int(2.5 * RATE) // HOP
        self.assertLess(abs(median[later] - (level + 10)), 3, (median[later], level + 10))

    def test_silence_reads_minus_200_db(self):
        out, _ = run_probe("track", RATE, data=np.zeros(RATE // 2, np.float32).tobytes())
        profiles = floats(out).reshape(-1, 513)
        np.testing.assert_array_equal(profiles[2:], -200.0)


class ReconstructionTest(unittest.TestCase):
    def test_unit_gains_rebuild_the_input(self):
        x = sox_float(RATE, "synth", "2", "sine", "100-9000", "vol", "0.8").astype(np.float64)
        out, _ = run_probe("reconstruct", RATE, 480, data=x.astype(np.float32).tobytes())
        y = floats(out)
        self.assertEqual(len(y), len(x) // HOP * HOP - HOP)
        np.testing.assert_allclose(y[512:], x[512:len(y)], rtol=0, atol=1e-4)
        w = hann()
        weight = w[:512] ** 2 / (w[:512] ** 2 + w[512:] ** 2)
        np.testing.assert_allclose(y[:512], x[:512] * weight, rtol=0, atol=1e-4)


def speech(rate):
    with tempfile.TemporaryDirectory() as d:
        wav = os.path.join(d, "speech.wav")
        subprocess.run([tool("espeak-ng"), "-w", wav,
                        "The quick brown fox jumps over the lazy dog. "
                        "A large fawn jumped quickly over white zinc boxes."], check=True)
        raw = sox(wav, "-r", rate, "-c", "1", "-b", "32", "-e", "floating-point", "-t", "raw", "-")
    clean = floats(raw)
    return clean / np.max(np.abs(clean)) * 0.5


class NoiseReductionTest(unittest.TestCase):
    FRAME = 960  # 20 ms

    @classmethod
    def setUpClass(cls):
        lead = 2 * RATE
        clean = np.concatenate([np.zeros(lead), speech(RATE)])
        power = np.mean(clean[lead:] ** 2)
        noise = np.random.default_rng(5).normal(0, np.sqrt(power / 10 ** 0.5), len(clean))
        cls.lead = lead
        cls.clean = clean
        cls.noisy = (clean + noise).astype(np.float32)
        energy = np.sum(cls.frames(clean) ** 2, axis=1)
        cls.energy = energy
        # Noise-only: silent clean frames after the first half second, which
        # the reducer spends finding the noise.
        cls.quiet = energy == 0
        cls.quiet[:RATE // 2 // cls.FRAME] = False
        cls.active = energy > np.max(energy) * 1e-4
        cls.results = {level: cls.denoise(3, level) for level in range(1, 6)}

    @classmethod
    def frames(cls, v):
        count = len(v) // cls.FRAME
        return v[:count * cls.FRAME].reshape(count, cls.FRAME)

    @classmethod
    def denoise(cls, sensitivity, level):
        out, _ = run_probe("denoise", RATE, sensitivity, level, cls.lead, 480,
                           data=cls.noisy.tobytes())
        return floats(out)

    def segmental_snr(self, y):
        err = np.sum((self.frames(self.clean) - self.frames(y)) ** 2, axis=1)
        snr = 10 * np.log10(self.energy[self.active] / np.maximum(err[self.active], 1e-20))
        return np.mean(np.clip(snr, -10, 35))

    def noise_drop(self, y):
        x = self.frames(self.noisy.astype(np.float64))
        return 10 * np.log10(np.sum(x[self.quiet] ** 2) / np.sum(self.frames(y)[self.quiet] ** 2))

    def test_level_5_removes_noise_and_keeps_speech(self):
        y = self.results[5]
        self.assertEqual(len(y), len(self.noisy))
        self.assertLessEqual(np.max(np.abs(y)), 1.0)
        self.assertGreaterEqual(self.noise_drop(y), 15)
        gain = self.segmental_snr(y) - self.segmental_snr(self.noisy.astype(np.float64))
        self.assertGreaterEqual(gain, 3)

    def test_residual_noise_falls_with_the_level(self):
        drops = [self.noise_drop(self.results[level]) for level in range(1, 6)]
        for level, drop in enumerate(drops, start=1):
            print("level %d: noise-only stretches fall %.1f dB" % (level, drop))
        self.assertTrue(all(b > a for a, b in zip(drops, drops[1:])), drops)


if __name__ == "__main__":
    unittest.main()
