"""Kaiser designs and the converter's prototype against scipy."""
import unittest

import numpy as np
from scipy.signal.windows import kaiser
from scipy.special import i0

from probe_support import probe_values

DESIGN_PI = 3.1415926  # the designs' rounded pi


def expected_lowpass(attenuation, transition, cutoff):
    n = int(np.ceil((attenuation - 7.95) / (2.285 * transition)))
    n += n % 2
    beta = 0.1102 * (attenuation - 8.7)
    m = np.arange(n) - (n - 1) / 2
    taps = np.sin(cutoff * m) / (DESIGN_PI * m) * kaiser(n, beta)
    taps[np.abs(taps) < 1e-6] = 0
    return taps


def expected_prototype(factor):
    w = np.pi / (factor + 1)
    n = int(np.ceil(52.05 / (2.285 * w)))
    n += n % 2
    m = np.arange(n) - (n - 1) / 2
    return np.sin(w * m) / (np.pi * m) * kaiser(n, 5.65326)


class KaiserDesignTest(unittest.TestCase):
    def test_low_pass_designs_match_scipy(self):
        p = DESIGN_PI
        cases = [  # attenuation, transition, cutoff, taps
            (40, 0.1 * p, 0.25 * p, 46),
            (40, 0.2 * p, p / 6, 24),
            (60, p / 6, p / 6, 44),
            (40, 0.1 * p, 2 * p * 8000 / 96000, 46),
            (80, 0.05 * p, 0.5 * p, 202),
        ]
        for attenuation, transition, cutoff, count in cases:
            with self.subTest(attenuation=attenuation, transition=transition, cutoff=cutoff):
                got = probe_values("lowpass", attenuation, transition, cutoff)
                want = expected_lowpass(attenuation, transition, cutoff)
                self.assertEqual(len(got), count)
                self.assertEqual(len(want), count)
                np.testing.assert_allclose(got, want, rtol=0, atol=1e-6)
                np.testing.assert_array_equal(got, got[::-1])

    def test_converter_prototypes_match_scipy(self):
        for factor, count in [(1, 16), (3, 30), (5, 44), (79, 0), (320, 0)]:
            with self.subTest(factor=factor):
                got = probe_values("prototype", factor)
                want = expected_prototype(factor)
                if count:
                    self.assertEqual(len(got), count)
                self.assertEqual(len(got), len(want))
                np.testing.assert_allclose(got, want, rtol=0, atol=1e-6)
                # Unity gain at DC.
                self.assertAlmostEqual(float(np.sum(got)), 1.0, delta=2e-3)

    def test_prototype_and_low_pass_differ_only_by_rounded_pi(self):
        got = probe_values("lowpass", 60, np.pi / 6, np.pi / 6)
        proto = probe_values("prototype", 5)
        self.assertEqual(len(got), len(proto))
        np.testing.assert_allclose(got, proto, rtol=0, atol=1e-6)

    def test_bessel_i0_matches_scipy(self):
        xs = [0.0, 0.5, 1.0, 3.0, 3.7499, 3.75, 4.0, 5.65326, 7.857, 10.0, 20.0, -2.0]
        got = probe_values("bessel", *xs)
        np.testing.assert_allclose(got, i0(xs), rtol=2.5e-7)
        self.assertAlmostEqual(got[xs.index(5.65326)], 49.04847021078404, delta=2e-5)


if __name__ == "__main__":
    unittest.main()
