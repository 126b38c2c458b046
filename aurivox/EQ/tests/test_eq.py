"""The equaliser against sox's band-pass biquads (constant 0 dB peak gain)."""
import subprocess
import unittest

import numpy as np

from probe_support import run_probe, tool

RATE = 48000
BANDS = [31.25, 62.5, 125, 250, 500, 1000, 2000, 4000, 8000, 16000]
PRESET_6 = [-9.6, -9.6, -9.6, -4, 2.4, 11.2, 16, 16, 16, 16.8]


def quality(f):
    """Q of the octave band: s sin(theta1) / (4 p) with the equaliser's angles."""
    k = np.sqrt(2)
    theta1 = 2 * np.pi * f / RATE
    theta2 = theta1 / k
    p = np.sin(theta2 * (k + 1) / 2) * np.sin(theta2 * (k - 1) / 2)
    return np.sin(theta2) * np.sin(theta1) / (4 * p)


def weight(db):
    return (10 ** (min(20, max(-100, db)) / 20) - 1) * 0.3


class EqualiserTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        rng = np.random.default_rng(3)
        cls.x = np.clip(rng.normal(0, 6000, RATE), -32768, 32767).astype(np.int16)
        cls.bands = [cls.sox_bandpass(f) for f in BANDS]

    @classmethod
    def sox_bandpass(cls, f):
        """sox's band-pass output on the integer scale of the input."""
        done = subprocess.run(
            [tool("sox"), "-D", "-t", "raw", "-r", str(RATE), "-e", "signed", "-b", "16", "-c", "1",
             "-", "-t", "raw", "-e", "floating-point", "-b", "32", "-",
             "bandpass", str(f), "%.10fq" % quality(f)],
            input=cls.x.tobytes(), stdout=subprocess.PIPE, check=True)
        return np.frombuffer(done.stdout, dtype=np.float32).astype(np.float64) * 32768

    def expected(self, gains):
        mix = 0.3 * self.x.astype(np.float64)
        for y, db in zip(self.bands, gains):
            mix += weight(db) * y
        return np.trunc(np.clip(mix, -32768, 32767))

    def filtered(self, *settings):
        out, err = run_probe("filter", RATE, 16, 1, *settings, data=self.x.tobytes())
        self.assertIn("filtered=1", err)
        return np.frombuffer(out, dtype=np.int16).astype(np.int64)

    def test_each_band_alone(self):
        for band in range(10):
            for value, db in ((26000, 6), (0, -20)):
                with self.subTest(band=band, db=db):
                    gains = [0] * 10
                    gains[band] = db
                    got = self.filtered("0:%d:%d" % (band, value))
                    np.testing.assert_allclose(got, self.expected(gains), rtol=0, atol=2)

    def test_preset_sums_the_bands(self):
        np.testing.assert_allclose(self.filtered("1:0:6"), self.expected(PRESET_6), rtol=0, atol=2)

    def test_extension_doubles_and_saturates(self):
        out, _ = run_probe("ext", data=self.x.tobytes())
        got = np.frombuffer(out, dtype=np.int16).astype(np.int64)
        gains = [0, 0, 0, 0, -10, -20, -10, 0, 0, 0]
        want = np.clip(2 * self.expected(gains), -32768, 32767)
        # Two of the filter's LSB before the doubling.
        np.testing.assert_allclose(got, want, rtol=0, atol=4)


if __name__ == "__main__":
    unittest.main()
