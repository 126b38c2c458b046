"""Create/start/stop/release cycles of a microphone capturer and three
speakers with frames flowing, against a private PulseAudio server; run
under the sanitizers."""

import os
import re
import subprocess
import tempfile
import unittest

from pulse_fixture import PrivatePulse

PROBE = os.environ["VXRTC_CLIENT_AUDIO_DEVICE_PROBE"]


class CyclesTest(unittest.TestCase):
    def test_twenty_cycles_with_frames_flowing(self):
        with PrivatePulse(sinks=("spk",)) as pulse, tempfile.TemporaryDirectory() as scratch:
            pulse.pactl("load-module", "module-remap-source", "master=spk.monitor", "source_name=mic")
            # Audio travels over the socket, not the server's lock-free shared
            # memory rings, which the thread sanitizer cannot follow into the
            # uninstrumented client library.
            config = os.path.join(scratch, "client.conf")
            with open(config, "w") as f:
                f.write("enable-shm = no\n")
            env = pulse.env()
            env["PULSE_CLIENTCONFIG"] = config
            # The client library's own memory traffic (its threads meet in
            # code built without the sanitizer) is not ours to judge; its
            # locks still order our accesses.
            env["TSAN_OPTIONS"] = env.get("TSAN_OPTIONS", "") + ":ignore_noninstrumented_modules=1"
            result = subprocess.run([PROBE, "cycles", "mic", "20"], capture_output=True, timeout=600, env=env)
        out = result.stdout.decode(errors="replace")
        self.assertEqual(0, result.returncode, out + result.stderr.decode(errors="replace")[-5000:])
        match = re.search(r"probe: cycles 20 frames (\d+) speaker_packets (\d+) speakers_left (\d+)", out)
        self.assertIsNotNone(match, out)
        self.assertGreaterEqual(int(match.group(1)), 60)
        self.assertEqual(0, int(match.group(3)))


if __name__ == "__main__":
    unittest.main()
