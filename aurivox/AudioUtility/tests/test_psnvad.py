"""The neural voice-activity detector end to end through the probe: the
four-frame delay on a 10 s espeak-ng recording (checked with cmp), the rates
it takes, its decisions on held-out voices and sentences in sox noise, and
the gain after sox clicks in a pause."""
import os
import subprocess
import tempfile
import unittest

import numpy as np

import psnvad_corpus as vc
import speech_corpus
from probe_support import probe_path, sox, tool

RATE = vc.RATE
FRAME = vc.FRAME
TEXT = ("Good morning everyone, thank you for joining the call today. We will start with a "
        "short review of last week and then look at the plans for the next quarter.")


def espeak_pcm(seconds):
    """A 48 kHz 16-bit recording of exactly `seconds` seconds."""
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "speech.wav")
        subprocess.run([tool("espeak-ng"), "-v", "en-us", "-w", wav, TEXT], check=True)
        raw = sox(wav, "-r", RATE, "-c", 1, "-b", 16, "-e", "signed-integer", "-t", "raw", "-",
                  "pad", 0, seconds, "trim", 0, seconds)
    return np.frombuffer(raw, dtype="<i2")


class DelayTest(unittest.TestCase):
    def check_delayed_copy(self, pcm, detect, rate=RATE, delay_frames=4):
        out, rows = vc.run_detector(probe_path(), pcm, detect, rate)
        frame = rate // 100
        delay = delay_frames * frame
        calls = len(pcm) // frame
        self.assertEqual(len(out), calls * frame - delay)
        np.testing.assert_array_equal(rows[:delay_frames, 0], 0)
        np.testing.assert_array_equal(rows[delay_frames:, 0], frame)
        with tempfile.TemporaryDirectory() as tmp:
            a, b = os.path.join(tmp, "in.raw"), os.path.join(tmp, "out.raw")
            pcm[:len(out)].tofile(a)
            out.tofile(b)
            subprocess.run([tool("cmp"), a, b], check=True)
        return rows

    def test_ten_seconds_come_out_1920_samples_later_and_unchanged(self):
        pcm = espeak_pcm(10)
        self.assertEqual(len(pcm), 480000)
        rows = self.check_delayed_copy(pcm, detect=True)
        gains = rows[4:, 3]
        self.assertTrue(np.all((gains >= 0.05) & (gains <= 1.0)))
        self.assertIn(3, rows[:, 1])  # some speech decisions
        print("10 s at 48 kHz: 1920 samples of delay, gain %.3f .. %.3f"
              % (gains.min(), gains.max()))

    def test_detection_off_keeps_gain_one_and_the_audio(self):
        rows = self.check_delayed_copy(espeak_pcm(10), detect=False)
        np.testing.assert_array_equal(rows[:, 3], 1.0)
        # Call 0 only fills the buffer; every later one records "none" at -200.
        np.testing.assert_array_equal(rows[:, 1], 0)
        np.testing.assert_array_equal(rows[1:, 2], -200)

    def test_44100_works_and_96000_is_refused(self):
        pcm = np.frombuffer(sox("-n", "-r", 44100, "-c", 1, "-b", 16, "-e", "signed-integer",
                                "-t", "raw", "-", "synth", 3, "pinknoise", "vol", 0.3),
                            dtype="<i2")
        self.check_delayed_copy(pcm, detect=True, rate=44100)
        done = subprocess.run([probe_path(), "vad-run", "96000", "1", os.devnull],
                              input=pcm.tobytes(), stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 1)
        self.assertIn(b"no detector for 96000 Hz", done.stderr)


class DecisionTest(unittest.TestCase):
    def test_held_out_speech_in_noise_at_10_db(self):
        start, seconds = speech_corpus.TEST_NOISE
        noises = [vc.noise(i, start, seconds) for i in range(len(speech_corpus.NOISES))]
        agree, total, index = 0, 0, 0
        for voice in speech_corpus.TEST_VOICES:
            for text in speech_corpus.TEST_SENTENCES[:4]:
                s = vc.speech(text, voice) * 0.3
                clean = np.concatenate([np.zeros(RATE // 2), s, np.zeros(RATE // 2)])
                noise = noises[index % len(noises)]
                index += 1
                part = np.resize(noise, len(clean))
                mixed = clean + vc.scale_to_snr(clean, part, 10)
                _, rows = vc.run_detector(probe_path(), mixed)
                # Call m analyses window m - 1 of the labels.
                decisions = rows[1:, 1]
                labels = vc.labels(clean, len(decisions))
                agree += np.sum((decisions == 3) == labels)
                total += len(decisions)
        share = agree / total
        print("held-out voices and sentences at 10 dB SNR: %.1f %% of %d frames agree"
              % (100 * share, total))
        self.assertGreaterEqual(share, 0.85)


class ClickTest(unittest.TestCase):
    def pause_after_speech(self, clicks):
        s = vc.speech(speech_corpus.TEST_SENTENCES[5], speech_corpus.TEST_VOICES[0]) * 0.3
        # About -50 dB of noise; clicks from 1 s into it, 0.3 s apart, whose
        # linear decay spreads them over a few 10 ms blocks.
        pause = np.random.default_rng(7).normal(0, 0.003, int(2.2 * RATE))
        click = vc.click("t")
        for k in range(clicks):
            at = int((1.0 + 0.3 * k) * RATE)
            pause[at:at + len(click)] += 0.9 * click
        lead = np.random.default_rng(8).normal(0, 0.003, RATE // 2)
        audio = np.concatenate([lead, s + np.random.default_rng(9).normal(0, 0.003, len(s)),
                                pause])
        _, rows = vc.run_detector(probe_path(), audio)
        return rows, len(lead) + len(s)

    def test_three_clicks_in_a_pause_pull_the_gain_down(self):
        rows, pause_at = self.pause_after_speech(3)
        first_call = pause_at // FRAME
        gains = rows[first_call:, 3]
        clicks = np.sum(rows[first_call:, 1] == 2)
        print("three clicks: %d click decisions, lowest gain %.4f" % (clicks, gains.min()))
        self.assertEqual(clicks, 3)
        self.assertLess(gains.min(), 0.1)

    def test_without_clicks_the_gain_stays_one(self):
        rows, pause_at = self.pause_after_speech(0)
        gains = rows[pause_at // FRAME:, 3]
        print("no clicks: gain %.4f .. %.4f through the pause" % (gains.min(), gains.max()))
        np.testing.assert_array_equal(gains, 1.0)


if __name__ == "__main__":
    unittest.main()
