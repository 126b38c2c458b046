"""Open, Play, Pause and Close in quick cycles while the stream's thread
writes samples: run under the thread and address sanitizers."""

import os
import tempfile
import unittest

import _PySoundPlayer as sp
from pulse_fixture import PrivatePulse
from sound_files import sox_synth

CYCLES = 50


class SoundCyclesTest(unittest.TestCase):
    def test_cycles_during_playback(self):
        with tempfile.TemporaryDirectory() as tmp, PrivatePulse(sinks=("t1",)) as pulse:
            pulse.use_in_this_process()
            tone = sox_synth(os.path.join(tmp, "tone.wav"), 1, "sine", "1000", "vol", "0.5")
            player = sp.new_PySoundPlayer()
            for i in range(CYCLES):
                self.assertTrue(sp.PySoundPlayer_Open(player, tone))
                self.assertTrue(sp.PySoundPlayer_Pause(player))
                self.assertTrue(sp.PySoundPlayer_Play(player))
                self.assertEqual(sp.PySoundPlayer_PlayAtTime(player, i * 100000), 1)
                sp.PySoundPlayer_GetCurrentPosition(player)
                self.assertTrue(sp.PySoundPlayer_Close(player))
            sp.delete_PySoundPlayer(player)


if __name__ == "__main__":
    unittest.main()
