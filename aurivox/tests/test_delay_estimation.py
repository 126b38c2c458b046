"""The delay estimator on espeak-ng speech whose capture copy sox delays,
with -50 dBFS noise on the capture, fed in 10 ms blocks. The oracle is the
peak of scipy's cross-correlation of the two 8 kHz copies. The estimator's
correlator places clips on a 16 ms grid (128 samples at 8 kHz), so a
confirmed delay lies within half of that of the oracle's lag."""
import json
import os
import tempfile
import unittest

import numpy as np
from scipy import signal

from aurivox_support import add_noise, probe, resample, sox_delay, speech

RATE = 48000
GRID_MS = 16
TEXTS = ("The quick brown fox jumps over the lazy dog. Seven silver swans swam silently seaward. "
         "A journey of a thousand miles begins with a single step. Bright morning light fell across "
         "the quiet harbour. Every morning the baker sold warm bread to the people of the village.",
         "Numbers like forty two and nineteen eighty four appear in many stories. She sells sea shells "
         "by the sea shore while the tide comes in. Please call Stella and ask her to bring these things "
         "with her from the store. The rain in Spain stays mainly in the plain.")


def oracle_lag_ms(capture, render):
    c8 = resample(capture, RATE, 8000).astype(np.float64)
    r8 = resample(render, RATE, 8000).astype(np.float64)
    corr = signal.correlate(c8, r8, mode="full", method="fft")
    return (int(np.argmax(corr)) - (len(r8) - 1)) / 8.0


class DelayEstimationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.speech = np.concatenate([speech(RATE, TEXTS[0]), speech(RATE, TEXTS[1])])
        cls.tmp = tempfile.TemporaryDirectory()

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def pair(self, ms, length=None):
        """(capture, render): the capture lags by ms (leads when negative)."""
        render = self.speech[:length]
        if ms >= 0:
            capture = sox_delay(render, RATE, ms)
        else:
            capture, render = render, sox_delay(render, RATE, -ms)
        return add_noise(capture, -50, 1), render

    def run_estimator(self, capture, render, *extra):
        cap = os.path.join(self.tmp.name, "cap.raw")
        ren = os.path.join(self.tmp.name, "ren.raw")
        capture.astype(np.int16).tofile(cap)
        render.astype(np.int16).tofile(ren)
        lines = probe("delay", RATE, cap, ren, *extra).stdout.decode().splitlines()
        events = [json.loads(line) for line in lines]
        return events[:-1], events[-1]

    def test_confirmed_delay_matches_the_cross_correlation(self):
        for ms in (0, 50, 300, -100):
            with self.subTest(delay=ms):
                capture, render = self.pair(ms, 20 * RATE)
                lag = oracle_lag_ms(capture, render)
                self.assertEqual(ms, lag)
                events, final = self.run_estimator(capture, render)
                self.assertTrue(final["has"], events)
                self.assertLessEqual(abs(final["delay"] - lag), GRID_MS / 2, final)
                # Four consistent windows: one window plus three search hops.
                first = next(e for e in events if e["has"])
                self.assertAlmostEqual(2.3, first["t"], delta=0.05)

    def test_drift_within_20_ms_is_tracked_beyond_it_searched(self):
        parts = []
        bounds = ((0, 12), (12, 22), (22, None))
        for ms, (start, end) in zip((50, 65, 75), bounds):
            capture, render = self.pair(ms)
            parts.append((capture[start * RATE:end * RATE if end else None],
                          render[start * RATE:end * RATE if end else None]))
        capture = np.concatenate([p[0] for p in parts])
        render = np.concatenate([p[1] for p in parts])
        events, final = self.run_estimator(capture, render)
        confirmed = [e for e in events if e["has"] and not e["searching"]]
        first = confirmed[0]
        self.assertLessEqual(abs(first["delay"] - 50), GRID_MS / 2, events)
        # The 65 ms stretch changes nothing; the 75 ms one is searched and
        # confirmed.
        self.assertFalse([e for e in events if 12.0 < e["t"] <= 22.0], events)
        later = [e for e in events if e["t"] > 22.0]
        self.assertTrue(any(e["searching"] for e in later), events)
        self.assertLessEqual(abs(final["delay"] - 75), GRID_MS / 2, events)

    def test_huge_negative_delay_needs_four_candidates(self):
        capture, render = self.pair(-300, 20 * RATE)
        events, final = self.run_estimator(capture, render)
        self.assertTrue(final["has"], events)
        self.assertLessEqual(abs(final["delay"] + 300), GRID_MS / 2, final)
        first = next(e for e in events if e["has"])
        # Four rounds of a window and three hops.
        self.assertAlmostEqual(4 * 2.3, first["t"], delta=0.05)

    def test_a_muted_side_confirms_nothing(self):
        capture, render = self.pair(50, 20 * RATE)
        events, final = self.run_estimator(capture, render, "muted")
        self.assertFalse(final["has"], events)
        self.assertEqual(0.0, final["active_s"])

    def test_silence_confirms_nothing(self):
        capture, render = self.pair(50, 20 * RATE)
        events, final = self.run_estimator(capture, np.zeros_like(render))
        self.assertFalse(final["has"], events)


if __name__ == "__main__":
    unittest.main()
