"""Block statistics and levels of the stream analysis against numpy."""
import unittest

import numpy as np

from aurivox_support import probe


def values(*args, data):
    return [float(v) for v in probe(*args, input=data).stdout.split()]


def ste(x):
    return float(np.sum(x.astype(np.float64) ** 2))


def zcr(x):
    return float(np.count_nonzero(x[:-1] * x[1:] < 0)) / (len(x) - 1)


def lster(x, count, total, frame):
    frames = total // frame
    e = ste(x[:count])
    return sum((np.sign(0.5 * e / frames - ste(x[f * frame:(f + 1) * frame])) + 1) / (2 * frames)
               for f in range(frames))


def hzcrr(x, count, total, frame):
    frames = total // frame
    z = zcr(x[:count])
    return sum((np.sign(zcr(x[f * frame:(f + 1) * frame]) - 1.5 * z) + 1) / (2 * frames) for f in range(frames))


def level_db(magnitudes):
    return 20 * np.log10(np.sum(magnitudes) / (len(magnitudes) + 1))


class StatisticsTest(unittest.TestCase):
    def test_statistics_table(self):
        rng = np.random.default_rng(63)
        # samples, count, total, frame
        cases = [(48000, 48000, 48000, 480), (16000, 16000, 16000, 160), (1000, 1000, 900, 100),
                 (4410, 4410, 4410, 441)]
        for n, count, total, frame in cases:
            # Bursty: loud and quiet 10 ms frames, some near zero-crossing rich.
            env = np.repeat(rng.uniform(0.01, 1.0, n // frame + 1), frame)[:n]
            x = (rng.standard_normal(n) * env).astype(np.float32)
            x[::7] *= -1
            with self.subTest(n=n, frame=frame):
                got = values("stats", count, total, frame, data=x.tobytes())
                self.assertAlmostEqual(ste(x[:count]), got[0], delta=1e-5 * ste(x[:count]))
                self.assertAlmostEqual(zcr(x[:count]), got[1], places=6)
                self.assertAlmostEqual(lster(x, count, total, frame), got[2], places=5)
                self.assertAlmostEqual(hzcrr(x, count, total, frame), got[3], places=5)

    def test_calculate_db_table(self):
        rng = np.random.default_rng(8)
        n = 4800
        u8 = rng.integers(0, 256, n).astype(np.uint8)
        s16 = rng.integers(-32768, 32768, n).astype(np.int16)
        s24 = rng.integers(-(1 << 23), 1 << 23, n).astype(np.int32)
        b24 = np.stack([(s24 & 0xff), (s24 >> 8) & 0xff, (s24 >> 16) & 0xff], axis=1).astype(np.uint8)
        f32 = (rng.standard_normal(n) * 0.1).astype(np.float32)
        cases = [
            (8, u8.tobytes(), level_db(np.abs(u8.astype(np.float64) - 128) / 128)),
            (16, s16.tobytes(), level_db(np.abs(s16.astype(np.float64)) / 32768)),
            (24, b24.tobytes(), level_db(np.abs(s24.astype(np.float64)) / 8388608)),
            (32, f32.tobytes(), level_db(np.abs(f32.astype(np.float64)))),
            (32, np.zeros(n, dtype=np.float32).tobytes(), -300.0),
            (16, np.zeros(n, dtype=np.int16).tobytes(), -300.0),
            (12, s16.tobytes(), -300.0),  # no such depth
        ]
        for bits, data, expected in cases:
            with self.subTest(bits=bits, expected=expected):
                self.assertAlmostEqual(expected, values("db", bits, data=data)[0], places=4)

    def test_find_avg_and_std(self):
        avg, spread = values("avgstd", 0.15, data=np.arange(1, 6, dtype=np.float32).tobytes())
        self.assertAlmostEqual(3.0, avg, places=6)
        self.assertAlmostEqual(np.sqrt(4.0 / 5.0), spread, places=6)
        # 20 values: 3 dropped at each end; the spread is the largest kept entry's.
        rng = np.random.default_rng(5)
        x = rng.standard_normal(20).astype(np.float32)
        kept = np.sort(x.astype(np.float64))[3:17]
        avg, spread = values("avgstd", 0.15, data=x.tobytes())
        self.assertAlmostEqual(kept.mean(), avg, places=5)
        self.assertAlmostEqual(np.sqrt((kept[-1] - kept.mean()) ** 2 / len(kept)), spread, places=5)
        self.assertEqual([0.0, 0.0], values("avgstd", 0.15, data=b""))


if __name__ == "__main__":
    unittest.main()
