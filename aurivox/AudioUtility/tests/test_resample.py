"""The sample-rate converter on sox tones against scipy's resample_poly."""
import unittest

import numpy as np
from scipy.signal import resample_poly

from probe_support import run_probe, snr_db, sox, sox_float


def convert(samples, in_rate, out_rate, block_bytes, channels=1, fmt=4, is_float=1):
    out, path = run_probe("resample", in_rate, out_rate, channels, fmt, is_float, block_bytes,
                          data=samples.tobytes())
    dtype = {1: np.uint8, 2: "<i2", 4: np.float32 if is_float else "<i4"}[fmt]
    return np.frombuffer(out, dtype=dtype), path


def delayed_reference(x, delay, up, down):
    """resample_poly of x delayed by delay input samples (a multiple of 1/2)."""
    twice = resample_poly(x.astype(np.float64), 2, 1)
    shift = int(round(2 * delay))
    twice = np.concatenate([np.zeros(shift), twice[:len(twice) - shift]])
    return resample_poly(twice, up, 2 * down)


class ResampleTest(unittest.TestCase):
    def test_48000_to_8000_sine_matches_resample_poly(self):
        x = sox_float(48000, "synth", "1", "sine", "1000", "vol", "0.5")
        self.assertEqual(len(x), 48000)
        # 10 ms blocks, as the analysis feeds the converter.
        y, path = convert(x, 48000, 8000, 480 * 4)
        self.assertIn("polyphase=1 L=1 M=6 taps=44", path)
        self.assertEqual(len(y), 8000)
        # The causal 44-tap prototype delays by 21.5 input samples.
        ref = delayed_reference(x, 21.5, 1, 6)
        snr = snr_db(ref[100:-100], y[100:-100].astype(np.float64))
        print("48000->8000 SNR against resample_poly: %.1f dB" % snr)
        self.assertGreaterEqual(snr, 50.0)

    def test_block_size_does_not_change_the_output(self):
        x = sox_float(48000, "synth", "0.25", "sine", "440")
        whole, _ = convert(x, 48000, 8000, len(x) * 4)
        for block in [4, 28, 480 * 4, 1000 * 4]:
            with self.subTest(block=block):
                parts, _ = convert(x, 48000, 8000, block)
                np.testing.assert_array_equal(parts, whole)

    def test_44100_takes_the_fallback_with_anti_alias_filter(self):
        x = sox_float(44100, "synth", "1", "sine", "500", "vol", "0.5")
        y, path = convert(x, 44100, 8000, 441 * 4)
        self.assertIn("polyphase=0 L=80 M=441 taps=0 anti_alias=24", path)
        self.assertLessEqual(abs(len(y) - 8000), 3)
        # The 24-tap anti-alias filter delays by 11.5 input samples.
        ref = delayed_reference(x, 11.5, 80, 441)
        n = min(len(ref), len(y))
        snr = snr_db(ref[100:n - 100], y[100:n - 100].astype(np.float64))
        print("44100->8000 fallback SNR against resample_poly: %.1f dB" % snr)
        self.assertGreaterEqual(snr, 50.0)

    def test_16_bit_stereo_down_conversion_keeps_channels_apart(self):
        raw = sox("-n", "-r", "32000", "-c", "2", "-b", "16", "-e", "signed-integer", "-t", "raw",
                  "-", "synth", "0.5", "sine", "300", "sine", "700", "vol", "0.5")
        x = np.frombuffer(raw, dtype="<i2").reshape(-1, 2)
        y, path = convert(x, 32000, 16000, 640 * 2, channels=2, fmt=2, is_float=0)
        self.assertIn("polyphase=1 L=1 M=2 taps=16", path)
        y = y.reshape(-1, 2).astype(np.float64)
        self.assertEqual(len(y), len(x) // 2)
        for ch in range(2):
            ref = delayed_reference(x[:, ch], 7.5, 1, 2)
            self.assertGreaterEqual(snr_db(ref[100:-100], y[100:-100, ch]), 40.0)

    def test_up_conversion_keeps_the_level(self):
        x = sox_float(8000, "synth", "0.5", "sine", "400", "vol", "0.5")
        y, path = convert(x, 8000, 48000, 80 * 4)
        self.assertIn("polyphase=1 L=6 M=1 taps=44", path)
        self.assertIn("output_filter=1", path)
        self.assertEqual(len(y), 6 * len(x))
        peak = np.max(np.abs(y[2000:-2000]))
        self.assertAlmostEqual(peak, 0.5, delta=0.02)


if __name__ == "__main__":
    unittest.main()
