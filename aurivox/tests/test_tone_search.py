"""Sync-tone search on sox tone bursts in two-second buffers at 48 kHz.

A burst of amplitude 4 * 10^(dB/20) puts its bin at dB in the Hann-windowed
1024-point spectrum. It runs from the start of window `first` to the end of
window first + windows - 1, so exactly `windows` windows hold it whole; the
two half-covered neighbours sit 6 dB lower: -33 dB for a -27 dB burst, under
the -30 dB threshold, but above -60 dB when the search is sensitive.
"""
import unittest

import numpy as np

from aurivox_support import probe, sox

RATE = 48000
TOTAL = 2 * RATE
HOP = 512


def burst(hz, first, windows, db):
    start = HOP * first
    end = min(HOP * (first + windows + 1), TOTAL)
    raw = sox("-n", "-r", RATE, "-c", 1, "-b", 32, "-e", "floating-point", "-t", "raw", "-",
              "synth", "%ds" % (end - start), "sine", hz, "vol", 4 * 10 ** (db / 20.0),
              "pad", "%ds" % start, "%ds" % (TOTAL - end))
    samples = np.frombuffer(raw, dtype=np.float32)
    assert len(samples) == TOTAL
    return samples


def search(samples, sensitive, tone):
    return int(probe("tone", int(sensitive), tone, input=samples.tobytes()).stdout)


class ToneSearchTest(unittest.TestCase):
    def test_table(self):
        # hz, first window, whole windows, dB, sensitive, tone, expected start
        cases = [
            (516, 40, 5, -27, False, 1000, 40 * HOP + HOP),   # five windows: found
            (516, 40, 6, -27, False, 1000, 40 * HOP + HOP),
            (516, 40, 4, -27, False, 1000, -1),               # four: not
            (516, 3, 5, -27, False, 1000, 3 * HOP + HOP),
            (516, 178, 7, -27, False, 1000, 178 * HOP + HOP),  # ends one window short
            (516, 179, 99, -27, False, 1000, -1),             # runs to the last window
            (516, 40, 5, -27, False, 1200, -1),               # the other band
            (750, 40, 5, -27, False, 1200, 40 * HOP + HOP),   # bins 15-17
            (750, 40, 5, -27, False, 1000, -1),
            (516, 40, 5, -45, False, 1000, -1),               # under -30 dB
            (516, 40, 5, -45, True, 1000, 39 * HOP + HOP),    # sensitive: the neighbours count
            (516, 40, 4, -27, True, 1000, 39 * HOP + HOP),    # 4 + 2 half windows
            (516, 40, 5, -70, True, 1000, -1),                # under -60 dB
        ]
        for hz, first, windows, db, sensitive, tone, expected in cases:
            with self.subTest(hz=hz, first=first, windows=windows, db=db, sensitive=sensitive, tone=tone):
                self.assertEqual(expected, search(burst(hz, first, windows, db), sensitive, tone))

    def test_silence_and_short_buffers(self):
        self.assertEqual(-1, search(np.zeros(TOTAL, dtype=np.float32), True, 1000))
        tone = burst(516, 0, 1, -27)[:1024]
        self.assertEqual(-1, search(tone, False, 1000))  # no whole block after the first
        self.assertEqual(-1, search(np.zeros(0, dtype=np.float32), False, 1000))


if __name__ == "__main__":
    unittest.main()
