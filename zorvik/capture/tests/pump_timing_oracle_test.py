"""The bypass pump's delay: a tone played to the virtual device and to the
speaker at once through a combined sink of a private PulseAudio server, and
the lag between its two copies on the speaker's monitor. Paced live over
seconds, so kept out of the address-sanitizer run."""
import array
import math
import os
import random
import subprocess
import tempfile
import unittest

from pulse_fixture import require_tool, tool_env
from yorn_device_oracle_test import KERNEL, default_sink
from yorn_pulse import YORN, YornPulse

# The lag between the two copies of a gated tone in one recording: the
# strongest cross-correlation peak and the strongest one at least 20 ms away
# from it. Prints the lag in ms (positive when the stronger copy came first)
# and the weaker peak against the stronger.
LAG = """
import sys, numpy
rec = numpy.frombuffer(open(sys.argv[1], "rb").read(), dtype="<i2")[0::2].astype(float)
ref = numpy.frombuffer(open(sys.argv[2], "rb").read(), dtype="<i2")[0::2].astype(float)
n = 1 << int(numpy.ceil(numpy.log2(len(rec) + len(ref))))
corr = numpy.abs(numpy.fft.irfft(numpy.fft.rfft(rec, n) * numpy.conj(numpy.fft.rfft(ref, n)), n)[:len(rec)])
first = int(numpy.argmax(corr))
masked = corr.copy()
masked[max(0, first - 960):first + 960] = 0
second = int(numpy.argmax(masked))
print((second - first) / 48.0, masked[second] / corr[first])
"""


def gated_tone_file(directory, hz=1000.0, seconds=2.0, rate=48000):
    """A tone switched on and off at random in 10-ms steps: one sharp
    cross-correlation peak per copy."""
    chips = random.Random(7)
    samples = array.array("h")
    on = False
    for n in range(int(seconds * rate)):
        if n % (rate // 100) == 0:
            on = chips.random() < 0.5
        value = int(math.sin(2 * math.pi * hz * n / rate) * 0.4 * 32767) if on else 0
        samples.extend((value, value))
    path = os.path.join(directory, "gated.raw")
    with open(path, "wb") as f:
        samples.tofile(f)
    return path


class PumpTimingTest(unittest.TestCase):
    def test_pumped_tone_follows_the_direct_copy_within_a_second(self):
        # The lag is printed as a figure (the latency benchmark measures it
        # alike); the check is that the pump plays the tone and keeps no
        # standing delay. A starved moment makes the player buffer 240 ms
        # again before it plays on, so one run here gave 70 ms and the next
        # 508; a pump holding a second or more is broken. A machine starved
        # for over a second can delay one measurement that long, so a lag of
        # a second is measured again (a fresh pump each time, up to three):
        # a standing delay shows in every one.
        lags = []
        for _ in range(3):
            lag_ms, ratio = self.measure()
            print("pump lag %.1f ms, copies %.2f" % (lag_ms, ratio))
            self.assertGreater(ratio, 0.3)
            lags.append(lag_ms)
            if lag_ms < 1000.0:
                break
        self.assertLess(min(lags), 1000.0, lags)

    def measure(self):
        """A combined sink plays the gated tone to the virtual device (the
        default while the bypass is on) and to the speaker at once: the
        speaker's monitor holds the direct copy and, later, the pumped one.
        Returns the lag in ms and the weaker copy's peak against the
        stronger."""
        with YornPulse() as pulse:
            self.assertTrue(KERNEL.EnableYornAudBypass(True))
            try:
                self.assertEqual(default_sink(pulse), YORN)
                pulse.pactl("load-module", "module-combine-sink", "sink_name=both", "slaves=speaker,%s" % YORN,
                            "rate=48000", "channels=2")
                with tempfile.TemporaryDirectory() as tmp:
                    tone = gated_tone_file(tmp)
                    with pulse.recorder("speaker", rate=48000) as rec:
                        player = subprocess.Popen([require_tool("paplay"), "--raw", "--format=s16le", "--rate=48000",
                                                   "--channels=2", "--latency-msec=10", "-d", "both", tone],
                                                  env=pulse.env(), stderr=subprocess.DEVNULL)
                        try:
                            recorded = rec.read_seconds(3.0)
                        finally:
                            player.kill()
                            player.wait()
                    path = os.path.join(tmp, "recorded.raw")
                    with open(path, "wb") as f:
                        f.write(recorded)
                    out = subprocess.run(["/usr/bin/python3", "-c", LAG, path, tone], capture_output=True, check=True,
                                         env=tool_env(), timeout=60).stdout.decode().split()
            finally:
                self.assertTrue(KERNEL.EnableYornAudBypass(False))
        return abs(float(out[0])), float(out[1])


if __name__ == "__main__":
    unittest.main()
