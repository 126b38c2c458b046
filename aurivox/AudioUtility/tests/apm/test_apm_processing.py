"""Echo cancellation, noise suppression and gain control of the stand-in
module through the wrapper, measured with numpy on espeak-ng speech."""
import unittest

import numpy as np

from apm_support import (SENTENCES, db, frame_power, pink_noise, process, scale_to_dbfs, speech)

RATE = 48000
FRAME = RATE // 100


class EchoCancellationTest(unittest.TestCase):
    def test_far_end_only_echo_falls_by_15_db(self):
        render = scale_to_dbfs(speech(RATE, SENTENCES), -20.0)
        rng = np.random.default_rng(11)
        # Room: 4 ms bulk delay, then a 40 ms exponentially decaying tail.
        bulk = int(0.004 * RATE)
        tail = np.arange(int(0.040 * RATE))
        impulse = np.zeros(bulk + len(tail))
        impulse[bulk:] = rng.standard_normal(len(tail)) * np.exp(-tail / (0.008 * RATE))
        impulse *= 0.5 / np.sqrt(np.sum(impulse ** 2))
        echo = np.convolve(render, impulse)[:len(render)]
        noise = scale_to_dbfs(rng.standard_normal(len(render)), -50.0)
        capture = echo + noise

        out, _, _ = process(RATE, capture, render, aec=1)
        far = frame_power(render, RATE)
        cap = frame_power(capture, RATE)[:len(far)]
        res = frame_power(out, RATE)[:len(far)]
        after = np.arange(len(far)) >= 500
        talking = after & (db(far) > db(np.max(far)) - 30)
        self.assertGreater(np.count_nonzero(talking), 200)
        reduction = db(np.sum(cap[talking])) - db(np.sum(res[talking]))
        print("far-end-only stretches after 5 s: %d frames, echo reduced by %.1f dB"
              % (np.count_nonzero(talking), reduction))
        self.assertGreaterEqual(reduction, 15.0)


class NoiseSuppressionTest(unittest.TestCase):
    def test_noise_falls_and_speech_stays(self):
        clean = speech(RATE, SENTENCES)
        clean = np.concatenate([np.zeros(2 * RATE), clean])
        noise = pink_noise(RATE, len(clean) / RATE + 1)[:len(clean)]
        noise *= np.sqrt(np.mean(clean ** 2) / np.mean(noise ** 2)) / np.sqrt(10.0)
        capture = clean + noise

        out, _, _ = process(RATE, capture, ns=3)
        sp = frame_power(clean, RATE)
        no = frame_power(noise, RATE)[:len(sp)]
        cap = frame_power(capture, RATE)[:len(sp)]
        res = frame_power(out, RATE)[:len(sp)]
        settled = np.arange(len(sp)) >= 100
        noise_only = settled & (sp < 1e-6 * np.max(sp))
        speech_only = settled & (db(sp) > db(no) + 10)
        self.assertGreater(np.count_nonzero(noise_only), 100)
        self.assertGreater(np.count_nonzero(speech_only), 100)
        noise_fall = db(np.sum(cap[noise_only])) - db(np.sum(res[noise_only]))
        speech_move = db(np.sum(res[speech_only])) - db(np.sum(cap[speech_only]))
        print("noise-only stretches fell by %.1f dB; speech stretches moved by %.2f dB"
              % (noise_fall, speech_move))
        self.assertGreaterEqual(noise_fall, 6.0)
        self.assertLess(abs(speech_move), 3.0)


class GainControlTest(unittest.TestCase):
    def test_quiet_speech_raises_the_analog_level(self):
        voice = speech(RATE, SENTENCES)
        active = np.repeat(db(frame_power(voice, RATE)) > db(np.max(frame_power(voice, RATE))) - 40,
                           FRAME)
        voice = voice[:len(active)]
        capture = scale_to_dbfs(voice, -45.0, active)
        _, levels, _ = process(RATE, capture, agc=4, level=50)
        first_rise = next((i for i, v in enumerate(levels) if v > 50), None)
        print("analog level: first rise after %s ms, range %d..%d"
              % (None if first_rise is None else first_rise * 10, min(levels), max(levels)))
        self.assertIsNotNone(first_rise)
        self.assertLess(first_rise, 1000)
        self.assertGreaterEqual(min(levels), 0)
        self.assertLessEqual(max(levels), 100)


if __name__ == "__main__":
    unittest.main()


class LowCutTest(unittest.TestCase):
    """A microphone that carries DC: what lies below the voice band is taken
    out, and nothing of it comes back as a buzz."""

    @staticmethod
    def level_dbfs(x, frequency):
        t = np.arange(len(x)) / RATE
        if frequency == 0:
            return db(np.mean(x) ** 2 / 32768.0 ** 2)
        return db(np.abs(2 * np.mean(x * np.exp(-2j * np.pi * frequency * t))) ** 2 / 32768.0 ** 2)

    def test_dc_is_taken_out_with_or_without_a_tone(self):
        cases = [("DC alone, nothing else on", 0, {}),
                 ("DC alone, the meeting's processing on", 0, {"aec": 1, "ns": 3}),
                 ("DC under a 440 Hz tone", 3000, {}),
                 ("DC under a 440 Hz tone, the meeting's processing on", 3000, {"aec": 1, "ns": 3})]
        t = np.arange(4 * RATE) / RATE
        for name, tone, settings in cases:
            with self.subTest(name):
                capture = 5000.0 + tone * np.sin(2 * np.pi * 440 * t)
                out, _, _ = process(RATE, capture, np.zeros(len(capture)), **settings)
                last = out[-2 * RATE:]
                dc = self.level_dbfs(last, 0)
                buzz = self.level_dbfs(last, 250)
                print("%s: DC %.1f dBFS, 250 Hz %.1f dBFS" % (name, dc, buzz))
                self.assertLess(dc, -60.0)
                self.assertLess(buzz, -60.0)
                if tone and not settings:
                    self.assertAlmostEqual(self.level_dbfs(last, 440), self.level_dbfs(capture, 440), delta=1.0)
