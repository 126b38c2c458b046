"""The microphone and system-audio mixer behind the mixed audio source: a
pipe-source microphone and the sound played to the virtual device of a
private PulseAudio server, mixed and checked with numpy; the mix of two known
inputs against numpy's saturated sum; and mixing while another thread
toggles the bypass, the microphone and the speaker."""
import math
import os
import subprocess
import tempfile
import unittest

import numpy

from audio_capture_oracle_test import BLOCK_BYTES, HALVING, TOOL, SineFeeder, blocks_of, check_block_times
from pulse_fixture import require_tool
from yorn_pulse import YORN, YornPulse

RATE = 48000


def tone(hz, blocks, amplitude, offset=0.0):
    """Stereo s16le samples (numpy int16, interleaved) of a sine."""
    t = numpy.arange(blocks * RATE // 100) / RATE
    wave = numpy.clip(numpy.sin(2 * math.pi * hz * t) * amplitude + offset, -1.0, 1.0) * 32767
    return numpy.repeat(wave.astype("<i2"), 2)


BLOCKS, MUTE_AT = 700, 400  # the mixed blocks of the bypass run, the mute


def band(pcm, hz):
    """The first channel's spectral magnitude at hz against its strongest
    component (0 for silence)."""
    left = numpy.frombuffer(pcm, dtype="<i2")[0::2].astype(float)
    spectrum = numpy.abs(numpy.fft.rfft(left * numpy.hanning(len(left))))
    if not spectrum.max():
        return 0.0
    at = int(round(hz * len(left) / RATE))
    return spectrum[at - 3:at + 4].max() / spectrum.max()


class SystemSound:
    """pacat playing a sine to a sink at the sink's own pace. A short
    latency keeps the sink (and its monitor) in small blocks: the default
    two seconds would hold the system sound back that long."""

    def __init__(self, pulse, sink, hz):
        self._proc = subprocess.Popen([require_tool("pacat"), "--playback", "--raw", "--format=s16le",
                                       "--rate=48000", "--channels=2", "--latency-msec=10", "-d", sink], stdin=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, env=pulse.env())
        self._feeder = SineFeeder("/proc/self/fd/%d" % self._proc.stdin.fileno(), RATE, 2, freq=hz)

    def close(self):
        self._feeder.close()
        self._proc.stdin.close()
        self._proc.wait(timeout=10)


class MixerTest(unittest.TestCase):
    def test_microphone_and_system_sound_mixed_and_muted_loopback_still_heard(self):
        with YornPulse() as pulse:
            _, fifo = pulse.add_pipe_source("mic", "Mic-A")
            mic = SineFeeder(fifo, RATE, 2, freq=500.0, amplitude=0.3)
            system = SystemSound(pulse, YORN, 1500.0)
            with tempfile.TemporaryDirectory() as tmp:
                out = os.path.join(tmp, "pcm")
                # The log goes to a file: a full pipe would stop the tool.
                log = open(os.path.join(tmp, "log"), "w+b")
                proc = subprocess.Popen([TOOL, out, "--mixer", "--name", "Mic-A", "--bypass", "--blocks", str(BLOCKS),
                                         "--mute-loopback-at", str(MUTE_AT)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=log, env=pulse.env())
                lines = []
                try:
                    for raw in proc.stdout:
                        lines.append(raw.decode().strip())
                        if lines[-1] == "muted":
                            break
                    self.assertEqual(lines[-1], "muted", lines[-5:])
                    default_while_on = pulse.pactl("get-default-sink").strip()
                    with pulse.recorder("speaker", rate=RATE) as rec:
                        rec.read_seconds(0.3)
                        heard = rec.read_seconds(1.5)
                    for raw in proc.stdout:
                        lines.append(raw.decode().strip())
                        if lines[-1].startswith("delivered"):
                            break
                    proc.stdin.write(b"stop\n")
                    proc.stdin.flush()
                    proc.wait(timeout=60)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    log.seek(0)
                    err = log.read().decode(errors="replace")
                    log.close()
                    proc.stdout.close()
                    proc.stdin.close()
                    system.close()
                    mic.close()
                with open(out, "rb") as f:
                    pcm = f.read()
            default_after = pulse.pactl("get-default-sink").strip()
        self.assertEqual(proc.returncode, 0, err[-3000:])
        self.assertIn("bypass 1", lines)
        self.assertEqual(default_while_on, YORN)
        self.assertEqual(default_after, "speaker")
        got = blocks_of(lines)
        self.assertEqual(len(got), BLOCKS)
        self.assertEqual({size for size, _ in got}, {BLOCK_BYTES})
        check_block_times(self, [t for _, t in got], err)
        self.assertEqual(len(pcm), BLOCKS * BLOCK_BYTES)
        # The virtual device's monitor starts later than the microphone
        # (the mixer gives the microphone's backlog alone meanwhile): the
        # last second before the mute holds both.
        before = pcm[(MUTE_AT - 100) * BLOCK_BYTES:MUTE_AT * BLOCK_BYTES]
        self.assertGreater(band(before, 500.0), 0.2)
        self.assertGreater(band(before, 1500.0), 0.2)
        # What the loopback's ring held at the mute still comes out after
        # it, and on a loaded machine that backlog passes half a second;
        # from some window on the system sound is gone for good, with at
        # least a second of the microphone alone after it.
        step = 20
        quiet = [band(pcm[b * BLOCK_BYTES:(b + step) * BLOCK_BYTES], 1500.0) < 0.01
                 for b in range(MUTE_AT, BLOCKS, step)]
        gone = next((i for i in range(len(quiet)) if all(quiet[i:])), None)
        self.assertIsNotNone(gone, quiet)
        print("system sound gone %d ms after the mute" % (gone * step * 10))
        self.assertLessEqual(MUTE_AT + gone * step, BLOCKS - 100, quiet)
        after = pcm[(MUTE_AT + gone * step) * BLOCK_BYTES:]
        self.assertGreater(band(after, 500.0), 0.99)
        self.assertLess(band(after, 1500.0), 0.01)
        # The presenter still hears it through the bypass player: clean in
        # some half second (a starved moment on a loaded machine clicks in
        # another, 0.47 once).
        half = len(heard) // 3 // 4 * 4
        heard_bands = [band(heard[i * half:(i + 1) * half], 1500.0) for i in range(3)]
        self.assertGreater(max(heard_bands), 0.99, heard_bands)


class MixerSumTest(unittest.TestCase):
    def mix(self, a, b, processing=None):
        """The tool's mix of microphone a and loopback b; with |processing|
        a link to the tool sits beside that library as Aurivox.so."""
        with tempfile.TemporaryDirectory() as tmp:
            paths = [os.path.join(tmp, name) for name in ("mic", "loop", "out")]
            for path, samples in zip(paths, (a, b)):
                with open(path, "wb") as f:
                    f.write(samples.tobytes())
            tool = TOOL
            if processing:
                tool = os.path.join(tmp, "audio_capture_tool")
                os.symlink(TOOL, tool)
                os.symlink(processing, os.path.join(tmp, "Aurivox.so"))
            proc = subprocess.run([tool, paths[2], "--mixer", "--files", paths[0], paths[1]], capture_output=True,
                                  timeout=120)
            with open(paths[2], "rb") as f:
                mixed = numpy.frombuffer(f.read(), dtype="<i2")
        self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
        return proc, mixed

    def test_without_processing_library_the_mix_is_the_saturated_sum(self):
        blocks = 200
        a = tone(500.0, blocks, 0.8, 0.1)
        b = tone(1500.0, blocks, 0.8, -0.05)
        proc, mixed = self.mix(a, b)
        self.assertIn("delivered %d" % blocks, proc.stdout.decode().splitlines())
        self.assertIn("Error to load Aurivox.so", proc.stderr.decode())
        expected = numpy.clip(a.astype(numpy.int32) + b.astype(numpy.int32), -32768, 32767).astype("<i2")
        # The inputs saturate the sum in places.
        self.assertGreater(numpy.count_nonzero(numpy.abs(expected) == 32767), 1000)
        self.assertEqual(len(mixed), len(expected))
        self.assertTrue(numpy.array_equal(mixed, expected))

    def test_processing_library_makes_the_block_from_the_microphone(self):
        # The halving stand-in processes the capture side (the microphone)
        # and leaves the loopback out: the block is the microphone halved.
        blocks = 100
        a = tone(500.0, blocks, 0.6)
        b = tone(1500.0, blocks, 0.6)
        proc, mixed = self.mix(a, b, processing=HALVING)
        self.assertNotIn("Error to load Aurivox.so", proc.stderr.decode())
        # C's division truncates towards zero, as float to int does.
        self.assertTrue(numpy.array_equal(mixed, (a / 2).astype("<i2")))


class MixerTogglesTest(unittest.TestCase):
    def test_mixing_while_bypass_microphone_and_speaker_toggle(self):
        with YornPulse() as pulse:
            feeders = []
            for name, description in (("mic", "Mic-A"), ("mic2", "Mic-B")):
                _, fifo = pulse.add_pipe_source(name, description)
                feeders.append(SineFeeder(fifo, RATE, 2))
            try:
                with tempfile.TemporaryDirectory() as tmp:
                    proc = subprocess.run([TOOL, os.path.join(tmp, "pcm"), "--mixer", "--name", "Mic-A", "--toggles",
                                           "10", "--other-mic", "Mic-B", "--speakers", "speaker,spk2"],
                                          capture_output=True, env=pulse.env(), timeout=600)
            finally:
                for feeder in feeders:
                    feeder.close()
            default_after = pulse.pactl("get-default-sink").strip()
        self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace")[-3000:])
        summary = [l.split() for l in proc.stdout.decode().splitlines() if l.startswith("toggles ")]
        self.assertEqual(len(summary), 1)
        self.assertGreater(int(summary[0][1]), 3)
        self.assertGreater(int(summary[0][3]), 0)
        self.assertNotEqual(default_after, YORN)


if __name__ == "__main__":
    unittest.main()
