"""Create/start/stop/release cycles of a microphone capturer and three
speakers with frames flowing, against a private PulseAudio server; run
under the sanitizers."""

import os
import re
import subprocess
import unittest

from pulse_fixture import PrivatePulse

PROBE = os.environ["VXRTC_CLIENT_AUDIO_DEVICE_PROBE"]


class CyclesTest(unittest.TestCase):
    def test_twenty_cycles_with_frames_flowing(self):
        with PrivatePulse(sinks=("spk",)) as pulse:
            pulse.pactl("load-module", "module-remap-source", "master=spk.monitor", "source_name=mic")
            result = subprocess.run([PROBE, "cycles", "mic", "20"], capture_output=True, timeout=600,
                                    env=pulse.env())
        out = result.stdout.decode(errors="replace")
        self.assertEqual(0, result.returncode, out + result.stderr.decode(errors="replace")[-5000:])
        match = re.search(r"probe: cycles 20 frames (\d+) speaker_packets (\d+) speakers_left (\d+)", out)
        self.assertIsNotNone(match, out)
        self.assertGreaterEqual(int(match.group(1)), 60)
        self.assertEqual(0, int(match.group(3)))


if __name__ == "__main__":
    unittest.main()
