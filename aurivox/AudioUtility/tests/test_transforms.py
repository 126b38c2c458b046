"""The FFTW transforms and the fixed-length real FFT against numpy.fft.rfft."""
import unittest

import numpy as np

from probe_support import run_probe


def floats(raw):
    return np.frombuffer(raw, dtype=np.float32).astype(np.float64)


def signals(n, count=3, seed=7):
    rng = np.random.default_rng(seed + n)
    t = np.arange(n)
    rows = [rng.uniform(-1, 1, n),
            0.8 * np.sin(2 * np.pi * 37.3 * t / n) + 0.1 * np.cos(2 * np.pi * 5 * t / n),
            np.ones(n)]
    return np.array(rows[:count], dtype=np.float32)


def ccs(spectrum):
    """numpy's rfft in the CCS packing: re, im of bins 0 .. N / 2."""
    out = np.empty(2 * len(spectrum))
    out[0::2] = spectrum.real
    out[1::2] = spectrum.imag
    return out


def fix_len_packing(spectrum, n):
    """Real parts of bins 0 .. N / 2, then imaginary parts of bins 1 .. N / 2 - 1."""
    return np.concatenate([spectrum.real, spectrum.imag[1:n // 2]])


class TransformTest(unittest.TestCase):
    def check(self, got, want, scale):
        # 1e-4 relative to the spectrum's size: float32 transforms of
        # values up to N in magnitude.
        np.testing.assert_allclose(got / scale, want / scale, rtol=0, atol=1e-4)

    def test_fft_and_dft_equal_rfft_in_ccs_packing(self):
        for kind, lengths in [("fft", [512, 1024, 2048, 4096]), ("dft", [400, 257, 1000, 2])]:
            for n in lengths:
                with self.subTest(kind=kind, n=n):
                    x = signals(n)
                    out, _ = run_probe(kind, n, data=x.tobytes())
                    got = floats(out).reshape(len(x), n + 2)
                    for row, sig in zip(got, x):
                        want = ccs(np.fft.rfft(sig.astype(np.float64)))
                        # An odd length leaves the last of the N + 2 floats at 0.
                        self.check(row[:len(want)], want, max(1.0, np.sqrt(n)))
                        self.assertTrue(np.all(row[len(want):] == 0))

    def test_dft_of_ones_is_n_at_bin_zero(self):
        out, _ = run_probe("dft", 400, data=np.ones(400, dtype=np.float32).tobytes())
        got = floats(out)
        self.assertEqual(got[0], 400.0)
        np.testing.assert_allclose(got[1:], 0.0, atol=1e-4)

    def test_forward_then_inverse_returns_the_input(self):
        for kind, n in [("fft", 512), ("fft", 4096), ("dft", 400), ("dft", 999)]:
            with self.subTest(kind=kind, n=n):
                x = signals(n)
                out, _ = run_probe(kind, n, "inverse", data=x.tobytes())
                np.testing.assert_allclose(floats(out).reshape(x.shape), x, atol=1e-5)

    def test_unsupported_fft_length_is_refused_with_its_text(self):
        for n in [256, 3072, 1000]:
            with self.subTest(n=n):
                with self.assertRaisesRegex(RuntimeError, r"ippsFFTInitAlloc_R_32f\(\) fail"):
                    run_probe("fft", n, data=b"")
        with self.assertRaisesRegex(RuntimeError, r"ippsDFTInitAlloc_R_32f\(\) fail"):
            run_probe("dft", 0, data=b"")

    def test_fixed_length_fft_equals_rfft_in_its_packing(self):
        for bits in [8, 10, 11]:
            n = 1 << bits
            with self.subTest(n=n):
                x = signals(n)
                out, _ = run_probe("fixfft", bits, data=x.tobytes())
                got = floats(out).reshape(len(x), n)
                for row, sig in zip(got, x):
                    want = fix_len_packing(np.fft.rfft(sig.astype(np.float64)), n)
                    self.check(row, want, max(1.0, np.sqrt(n)))
                back, _ = run_probe("fixfft", bits, "inverse", data=x.tobytes())
                np.testing.assert_allclose(floats(back).reshape(x.shape), x, atol=1e-5)


if __name__ == "__main__":
    unittest.main()
