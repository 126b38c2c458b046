"""The speech classifier on held-out espeak-ng speech and sox noise and
silence: sentences, voices and noise stretches that training never saw."""
import unittest

import numpy as np

import speech_corpus
from probe_support import probe_path


class SpeechClassifierTest(unittest.TestCase):
    def test_held_out_speech_is_detected(self):
        sentences = speech_corpus.speech_seconds(probe_path(), speech_corpus.TEST_SENTENCES,
                                                 speech_corpus.TEST_VOICES)
        seconds = np.vstack(sentences)
        per_second = seconds[:, 0].mean()
        per_sentence = np.mean([rows[:, 0].mean() >= 0.5 for rows in sentences])
        print("speech: %.1f %% of %d seconds, %.1f %% of %d sentences (most of their seconds)"
              % (100 * per_second, len(seconds), 100 * per_sentence, len(sentences)))
        self.assertGreaterEqual(per_sentence, 0.9)
        self.assertGreaterEqual(per_second, 0.9)

    def test_held_out_noise_and_silence_are_rejected(self):
        seconds = speech_corpus.noise_seconds(probe_path(), speech_corpus.TEST_NOISE, 3)
        rejected = 1 - seconds[:, 0].mean()
        print("noise and silence: %.1f %% of %d seconds rejected (%d by the broadband check)"
              % (100 * rejected, len(seconds), int(seconds[:, 1].sum())))
        self.assertGreaterEqual(rejected, 0.9)
        silence = seconds[-3:]
        np.testing.assert_array_equal(silence[:, 0], 0)
        np.testing.assert_array_equal(silence[:, 7], 0)  # no modulation energy


if __name__ == "__main__":
    unittest.main()
