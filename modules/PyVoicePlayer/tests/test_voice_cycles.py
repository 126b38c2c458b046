"""Play, Pause and Close in quick cycles while the queue's thread reads the
file: run under the thread and address sanitizers."""

import os
import tempfile
import unittest

import _PyVoicePlayer as vp
from pulse_fixture import PrivatePulse, sox_stat
from sound_files import sox_synth

CYCLES = 50


class VoiceCyclesTest(unittest.TestCase):
    def test_cycles_during_playback(self):
        with tempfile.TemporaryDirectory() as tmp, PrivatePulse(sinks=("t1",)) as pulse:
            pulse.use_in_this_process()
            tone = sox_synth(os.path.join(tmp, "tone.wav"), 3, "sine", "1000", "vol", "0.5")
            player = vp.new_PyVoicePlayer()
            for _ in range(CYCLES):
                self.assertTrue(vp.PyVoicePlayer_Open(player, tone))
                self.assertTrue(vp.PyVoicePlayer_Play(player))
                self.assertTrue(vp.PyVoicePlayer_Pause(player))
                self.assertTrue(vp.PyVoicePlayer_Play(player))
                self.assertFalse(vp.PyVoicePlayer_Close(player))
            # Still plays afterwards.
            self.assertTrue(vp.PyVoicePlayer_Open(player, tone))
            with pulse.recorder("t1") as rec:
                self.assertTrue(vp.PyVoicePlayer_Play(player))
                # A busy machine can delay the start: look for the tone
                # within the sound's length.
                levels = [sox_stat(rec.read_seconds(0.5))["RMS amplitude"] for _ in range(5)]
                self.assertGreater(max(levels), 0.05, levels)
            vp.delete_PyVoicePlayer(player)


if __name__ == "__main__":
    unittest.main()
