"""The clip aligner against numpy and scipy, on espeak-ng speech shifted by sox."""
import os
import subprocess
import tempfile
import unittest

import numpy as np
import scipy.signal

from probe_support import run_probe, tool

RATE = 48000
RNG = np.random.default_rng(35)
STORY = ("The river ran quietly past the old mill, where the miller kept his grain in tall "
         "wooden bins. Every morning he opened the gate, listened to the water turning the "
         "wheel, and counted the sacks that the farmers had left by the door.")
OTHER = "Seven bright kites rose over the green hill while a dog barked at the wind."


def speech(text, voice="en", extra=()):
    """48 kHz float32 mono speech from espeak-ng, resampled and padded by sox."""
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "s.wav")
        subprocess.run([tool("espeak-ng"), "-v", voice, "-w", wav, text], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        out = subprocess.run([tool("sox"), "-D", wav, "-r", str(RATE), "-c", "1", "-b", "32",
                              "-e", "floating-point", "-t", "raw", "-", *extra],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout
    return np.frombuffer(out, np.float32).astype(np.float64)


def noisy(x):
    """Adds white noise 20 dB below the signal."""
    rms = np.sqrt(np.mean(x ** 2))
    return (x + RNG.normal(0, rms / 10, len(x))).astype(np.float32)


def align(clips, stereo16=False):
    """Feeds the clips through the probe; returns its report as a dict."""
    with tempfile.TemporaryDirectory() as tmp:
        paths = []
        for i, x in enumerate(clips):
            path = os.path.join(tmp, "clip%d.raw" % i)
            if stereo16:
                s = np.clip(np.round(x * 16384), -32768, 32767).astype(np.int16)
                np.stack([s, s], axis=1).tofile(path)
            else:
                x.astype(np.float32).tofile(path)
            paths.append(path)
        if stereo16:
            out, _ = run_probe("align", 1, 2, RATE, 16, 1920, *paths)
        else:
            out, _ = run_probe("resampled", *paths)
    report = {"clips": {}}
    for line in out.decode().splitlines():
        words = line.split()
        if words[0] == "clip":
            report["clips"][int(words[1])] = (int(words[3]), int(words[5]), float(words[7]))
        else:
            report[words[0]] = int(words[1])
    return report


class SpectrumTest(unittest.TestCase):
    def test_levels_match_numpy_rfft(self):
        n = np.arange(512)
        for x in (RNG.normal(0, 0.1, 512), 0.5 * np.sin(2 * np.pi * 1000 * n / 8000) + 0.01):
            x = x.astype(np.float32)
            out, _ = run_probe("spectrum", data=x.tobytes())
            levels = np.array([int(v) for v in out.split()])
            w = scipy.signal.windows.hann(512, sym=True)
            spectrum = np.fft.rfft(x.astype(np.float64) * w)
            reference = (np.sum(w) / 2) ** 2
            want = 10 * np.log10(np.abs(spectrum[1:256]) ** 2 / reference)
            # Far below the strongest bins the float transform is noise.
            strong = want > want.max() - 100
            err = np.max(np.abs(levels[1:256][strong] / 1e5 - want[strong]))
            print("max level error %.5f dB over %d bins" % (err, strong.sum()))
            self.assertLess(err, 0.01)
            self.assertEqual(levels[0], int(abs(spectrum[0].real)))


class DelayTest(unittest.TestCase):
    def test_delayed_copy_gives_the_delay(self):
        for delay in (0.048, 0.100, 0.480):
            original = speech(STORY[:120])
            delayed = speech(STORY[:120], extra=("pad", str(delay)))
            for stereo16 in (False, True):
                report = align([noisy(original), noisy(delayed)], stereo16)
                print("delay %.3f s, %s: %s" % (delay, "16-bit stereo" if stereo16 else "8 kHz float",
                                                report))
                self.assertEqual(report["groups"], 1)
                self.assertLessEqual(abs(report["delay"] + delay * 1000), 16)

    def test_different_texts_form_two_groups(self):
        first = noisy(speech(OTHER))
        second = noisy(speech(STORY[:100], voice="en-us"))
        report = align([first, second])
        print(report)
        self.assertEqual(report["groups"], 2)
        duration = report["clips"][0][2]
        self.assertEqual(report["clips"][1][1], int(duration * 1000))

    def test_overlapping_windows_of_one_recording(self):
        story = noisy(speech(STORY))
        self.assertGreater(len(story), 11 * RATE)
        windows = [story[s * RATE:(s + 5) * RATE] for s in (0, 3, 6)]
        report = align(windows)
        print(report)
        self.assertEqual(report["groups"], 1)
        for clip, start in enumerate((0, 3000, 6000)):
            self.assertLessEqual(abs(report["clips"][clip][1] - start), 16, report)


if __name__ == "__main__":
    unittest.main()
