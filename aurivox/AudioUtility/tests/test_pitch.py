"""The pitch detector on sox tones."""
import unittest

import numpy as np

from probe_support import probe_values, sox


def pitch_track(*synth):
    raw = sox("-n", "-r", "48000", "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw",
              "-", "synth", "0.5", *synth, "vol", "0.5")
    return probe_values("pitch", 48000, data=raw).reshape(-1, 3)


class PitchTest(unittest.TestCase):
    def test_harmonic_tones_give_their_fundamental(self):
        cases = [
            (("sawtooth", "200"), 200.0),
            (("sine", "200", "sine", "400", "sine", "600", "sine", "800", "remix", "-"), 200.0),
            (("sawtooth", "130"), 130.0),
            (("sawtooth", "310"), 310.0),
            (("sawtooth", "80"), 80.0),
            # Odd harmonics only: no candidate may win on the missing even ones.
            (("square", "100"), 100.0),
            (("square", "200"), 200.0),
            (("square", "300"), 300.0),
            (("square", "60"), 60.0),
        ]
        for synth, f0 in cases:
            with self.subTest(synth=synth):
                track = pitch_track(*synth)
                # Four blocks fill the first frame; every block after that
                # completes one.
                np.testing.assert_array_equal(track[:4], 0.0)
                analysed = track[4:]
                self.assertEqual(len(analysed), len(track) - 4)
                print("%s: median %.1f Hz" % (" ".join(synth), np.median(analysed[:, 0])))
                np.testing.assert_allclose(analysed[:, 0], f0, atol=min(5.0, 0.05 * f0))
                self.assertTrue(np.all(analysed[:, 1] > 0), "mismatch error of a voiced tone")

    def test_pure_sine_has_too_few_peaks_but_a_centroid(self):
        track = pitch_track("sine", "1000")[4:]
        np.testing.assert_array_equal(track[:, :2], 0.0)
        np.testing.assert_allclose(track[:, 2], 1000.0, rtol=0.1)


if __name__ == "__main__":
    unittest.main()
