"""The bit-depth rows against numpy and the down-mix rows against sox."""
import unittest

import numpy as np

from probe_support import run_probe, tool
import subprocess

RNG = np.random.default_rng(35)
TWO31 = 2.0 ** 31


def pack24(v):
    u = np.asarray(v, dtype=np.int64) & 0xFFFFFF
    return np.stack([u & 0xFF, (u >> 8) & 0xFF, u >> 16], axis=1).astype(np.uint8).tobytes()


def unpack24(raw):
    b = np.frombuffer(raw, dtype=np.uint8).reshape(-1, 3).astype(np.int64)
    v = b[:, 0] | (b[:, 1] << 8) | (b[:, 2] << 16)
    return np.where(v >= 1 << 23, v - (1 << 24), v)


# Input vectors: random values and each type's extremes.
INPUTS = {
    "8": np.concatenate([RNG.integers(0, 256, 997), [0, 1, 127, 128, 129, 255]]).astype(np.uint8),
    "16": np.concatenate([RNG.integers(-32768, 32768, 997),
                          [-32768, -32767, -1, 0, 1, 32767]]).astype(np.int16),
    "24": np.concatenate([RNG.integers(-(1 << 23), 1 << 23, 997),
                          [-(1 << 23), -1, 0, 1, 255, (1 << 23) - 1]]),
    "32": np.concatenate([RNG.integers(-(1 << 31), 1 << 31, 997),
                          [-(1 << 31), -1, 0, 1, 1 << 30, (1 << 31) - 1]]).astype(np.int32),
    "float": np.concatenate([RNG.uniform(-1.2, 1.2, 997),
                             [-2.0, -1.0, 0.0, 0.5, 1.0, 3.0]]).astype(np.float32),
}
BITS = {"8": (8, 0), "16": (16, 0), "24": (24, 0), "32": (32, 0), "float": (32, 1)}


def raw_of(kind, v):
    return pack24(v) if kind == "24" else v.tobytes()


def decode(kind, raw):
    return {"8": lambda: np.frombuffer(raw, np.uint8).astype(np.int64),
            "16": lambda: np.frombuffer(raw, np.int16).astype(np.int64),
            "24": lambda: unpack24(raw),
            "32": lambda: np.frombuffer(raw, np.int32).astype(np.int64),
            "float": lambda: np.frombuffer(raw, np.float32).astype(np.float64)}[kind]()


def expected(src, dst, v):
    """The conversion table's formulas, in numpy."""
    f32 = np.float32
    if src == "float":
        c = np.clip(v, f32(-1), f32(1)).astype(f32)
        if dst == "8":
            return np.trunc((c + f32(1)) * f32(127)).astype(np.int64)
        if dst == "16":
            return np.trunc(c * f32(32767)).astype(np.int64)
        if dst == "24":
            return np.trunc(c.astype(np.float64) * 8388607).astype(np.int64)
        return np.where(v >= 1, TWO31 - 1, np.where(v <= -1, -TWO31,
                        np.trunc(v.astype(np.float64) * TWO31))).astype(np.int64)
    x = v.astype(np.int64)
    if src == "8":
        s = x - 128
        return {"16": s * 256, "24": s * 65536, "32": s * 16777216,
                "float": (x.astype(f32) / f32(256) * f32(2) - f32(1))}[dst]
    if src == "16":
        return {"8": (x + 32768) >> 8, "24": x * 256, "32": x * 65536,
                "float": ((x + 32768) / 65535.0 * 2 - 1).astype(f32)}[dst]
    if src == "24":
        return {"8": ((x >> 16) + 128) & 0xFF, "16": x >> 8, "32": x * 256,
                "float": (x.astype(f32) / f32(8388608))}[dst]
    return {"8": (x + (1 << 31)) >> 24, "16": x >> 16, "24": x >> 8,
            "float": (x.astype(f32) / f32(TWO31))}[dst]


def sox_remix(channels, remix, data):
    args = [tool("sox"), "-D", "-t", "raw", "-e", "floating-point", "-b", "32", "-c", str(channels),
            "-r", "8000", "-", "-t", "raw", "-e", "floating-point", "-b", "32", "-", "remix", "-m"]
    done = subprocess.run(args + remix.split(), input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=True)
    return np.frombuffer(done.stdout, np.float32)


# Each down-mix row as sox remix channel specs (positions from 1).
DOWNMIX = {
    (2, 1): "1v0.707,2v0.707",
    (4, 1): "1v0.707,2v0.707,3v0.5,4v0.5",
    (6, 1): "3,1v0.707,2v0.707,4v0.707,5v0.5,6v0.5",
    (8, 1): "3,1v0.707,2v0.707,4v0.707,5v0.5,6v0.5,7v0.354,8v0.354",
    (4, 2): "1,3v0.707 2,4v0.707",
    (6, 2): "1,3v0.707,4v0.5,5v0.707 2,3v0.707,4v0.5,6v0.707",
    (8, 2): "1,3v0.707,4v0.5,5v0.707,7v0.5 2,3v0.707,4v0.5,6v0.707,8v0.5",
    (6, 4): "1,3v0.707,4v0.5 2,3v0.707,4v0.5 5 6",
    (8, 4): "1,3v0.707,4v0.5 2,3v0.707,4v0.5 5,7v0.707 6,8v0.707",
    (8, 6): "1 2 3 4 5,7v0.707 6,8v0.707",
}


class BitDepthTest(unittest.TestCase):
    def test_twenty_conversions_match_numpy(self):
        rows = []
        for src in BITS:
            for dst in BITS:
                if src == dst:
                    continue
                v = INPUTS[src]
                out, _ = run_probe("bitdepth", *BITS[src], *BITS[dst], 1, data=raw_of(src, v))
                got = decode(dst, out)
                want = np.asarray(expected(src, dst, v), dtype=np.float64)
                self.assertEqual(len(got), len(v), (src, dst))
                diff = float(np.max(np.abs(got - want)))
                rows.append("%6s -> %-6s %5d samples  max |diff| %g" % (src, dst, len(v), diff))
                self.assertEqual(diff, 0.0, (src, dst))
        print("\n".join(rows))
        self.assertEqual(len(rows), 20)


class DownmixTest(unittest.TestCase):
    def test_rows_match_sox_remix(self):
        for (cin, cout), remix in DOWNMIX.items():
            x = RNG.uniform(-0.9, 0.9, (4000, cin)).astype(np.float32)
            x[:200] = 0.95  # sums past full scale: the clamp
            data = x.tobytes()
            out, _ = run_probe("format", 3, cin, 8000, 32, 3, cout, 8000, 32, 800, data=data)
            got = np.frombuffer(out, np.float32)
            want = sox_remix(cin, remix, data)
            self.assertEqual(got.shape, want.shape, (cin, cout))
            err = float(np.max(np.abs(got - want)))
            print("%d -> %d: max |diff| vs sox %.2g, max %.4f" % (cin, cout, err, got.max()))
            self.assertLess(err, 1e-5, (cin, cout))
            self.assertEqual(got.max(), 1.0)

    def test_stereo_tone_to_8khz_mono(self):
        t = np.arange(48000 * 2) / 48000.0
        tone = 0.5 * np.sin(2 * np.pi * 440 * t)
        x = np.stack([tone, tone], axis=1).astype(np.float32)
        out, _ = run_probe("format", 3, 2, 48000, 32, 3, 1, 8000, 32, 4800, data=x.tobytes())
        y = np.frombuffer(out, np.float32).astype(np.float64)[800:]
        self.assertGreater(len(y), 14000)
        spectrum = np.abs(np.fft.rfft(y * np.hanning(len(y))))
        peak = np.argmax(spectrum) * 8000.0 / len(y)
        level = 20 * np.log10(np.sqrt(2 * np.mean(y ** 2)) / (0.707 * 1.0))
        print("peak %.2f Hz, level %+.3f dB against 0.707 (L + R)" % (peak, level))
        self.assertLess(abs(peak - 440), 2)
        self.assertLess(abs(level), 0.2)


if __name__ == "__main__":
    unittest.main()
