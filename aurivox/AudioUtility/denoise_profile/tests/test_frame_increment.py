"""The frame-increment initialiser of the spectral-subtraction processor
against the power-of-two one, on stationary sox white noise."""
import unittest

import numpy as np

from probe_support import run_probe, sox_float

RATE = 48000


def noise_density_db(init, samples, low_hz=300, high_hz=10000):
    """Hop, and the mean noise estimate per sample (dB) over a band."""
    out, _ = run_probe("estimate", RATE, init, data=samples.tobytes())
    values = np.frombuffer(out, dtype=np.float32).astype(np.float64)
    hop, window_sum, window_power = values[:3]
    db = values[3:]
    n = 2 * (len(db) - 1)
    hz = np.arange(len(db)) * RATE / n
    band = (hz >= low_hz) & (hz <= high_hz)
    # A bin's power is the sample variance times the window's power.
    density = 10 ** (db[band] / 10) * window_sum ** 2 / window_power
    return int(hop), 10 * np.log10(np.mean(density))


class FrameIncrementTest(unittest.TestCase):
    def test_hop_and_settled_estimate(self):
        samples = sox_float(RATE, "synth", "8", "whitenoise", "vol", "0.1")
        variance_db = 10 * np.log10(np.var(samples.astype(np.float64)))
        hop, fixed = noise_density_db(0, samples)
        self.assertEqual(512, hop)
        hop, by_increment = noise_density_db(1, samples)
        self.assertEqual(768, hop)
        print("noise estimate: %.2f dB (hop 512), %.2f dB (hop 768), sample variance %.2f dB"
              % (fixed, by_increment, variance_db))
        self.assertLess(abs(fixed - by_increment), 1.0)
        self.assertLess(abs(by_increment - variance_db), 1.0)


if __name__ == "__main__":
    unittest.main()
