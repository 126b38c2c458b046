"""The virtual loopback device's entries through ctypes against a private
PulseAudio server: the defaults as pactl reports them, and the bypass pump's
sound as the real sinks' monitors record it."""
import array
import ctypes
import math
import os
import subprocess
import tempfile
import unittest

from pulse_fixture import captured_stderr, require_tool, tool_env
from yorn_pulse import YORN, YornPulse

KERNEL = ctypes.CDLL(os.environ["ZORVIK_LIBRARY"])
for _name in ("IsYornAudioDeviceReady", "FixYornAudSetting", "HasRealSpkDev"):
    getattr(KERNEL, _name).restype = ctypes.c_bool
KERNEL.IsYornAudioDeviceUsing.argtypes = [ctypes.POINTER(ctypes.c_int)]
KERNEL.IsYornAudioDeviceUsing.restype = ctypes.c_bool
KERNEL.EnableYornAudBypass.argtypes = [ctypes.c_bool]
KERNEL.EnableYornAudBypass.restype = ctypes.c_bool
KERNEL.SwitchYornAudSpk.argtypes = [ctypes.c_wchar_p]
KERNEL.SwitchYornAudSpk.restype = ctypes.c_bool
KERNEL.MuteYornAud.argtypes = [ctypes.c_bool]
KERNEL.MuteYornAud.restype = ctypes.c_bool
KERNEL.SetAudDropTime.argtypes = [ctypes.c_int]

def default_sink(pulse):
    return pulse.pactl("get-default-sink").strip()


def use_mode():
    mode = ctypes.c_int(-2)
    used = KERNEL.IsYornAudioDeviceUsing(ctypes.byref(mode))
    return used, mode.value


class BypassTableTest(unittest.TestCase):
    def test_bypass_moves_the_default_output_and_back(self):
        with YornPulse() as pulse:
            self.assertTrue(KERNEL.IsYornAudioDeviceReady())
            self.assertEqual(use_mode(), (False, 0))
            self.assertTrue(KERNEL.HasRealSpkDev())
            self.assertTrue(KERNEL.EnableYornAudBypass(True))
            self.assertEqual(default_sink(pulse), YORN)
            # The pump records the virtual device's input.
            self.assertGreaterEqual(pulse.recording_streams(), 1)
            lines = []
            with captured_stderr(lines):
                self.assertTrue(KERNEL.EnableYornAudBypass(True))
            self.assertTrue(any("[EnableYornAudBypass] warning - state is the same (1)" in l for l in lines))
            self.assertEqual(default_sink(pulse), YORN)
            self.assertTrue(KERNEL.EnableYornAudBypass(False))
            self.assertEqual(default_sink(pulse), "speaker")
            self.assertEqual(pulse.recording_streams(), 0)

    def test_device_in_use_by_the_application_keeps_the_defaults_and_pumps(self):
        with YornPulse(use=1) as pulse:
            self.assertEqual(use_mode(), (True, 1))
            self.assertTrue(KERNEL.EnableYornAudBypass(True))
            self.assertEqual(default_sink(pulse), "speaker")
            self.assertGreaterEqual(pulse.recording_streams(), 1)
            self.assertTrue(KERNEL.EnableYornAudBypass(False))
            self.assertEqual(default_sink(pulse), "speaker")

    def test_without_the_device(self):
        with YornPulse(virtual=False) as pulse:
            self.assertFalse(KERNEL.IsYornAudioDeviceReady())
            self.assertEqual(use_mode(), (False, -1))
            self.assertFalse(KERNEL.FixYornAudSetting())
            self.assertEqual(default_sink(pulse), "speaker")

    def test_fix_moves_a_default_left_on_the_device(self):
        # (real sinks in order, the sink the repair picks)
        cases = (
            ((("speaker", "Speaker"),), None),
            ((("bgm", "BackgroundMusic"), ("flower", "Soundflower2ch"), ("speaker", "Speaker")), "speaker"),
            ((("bgm", "BackgroundMusic"),), "bgm"),
        )
        for real, picked in cases:
            with YornPulse(real=real) as pulse:
                if picked is None:
                    # A real default: nothing to repair.
                    self.assertFalse(KERNEL.FixYornAudSetting())
                    self.assertEqual(default_sink(pulse), real[0][0])
                    continue
                pulse.set_default_sink(YORN)
                self.assertTrue(KERNEL.FixYornAudSetting(), real)
                self.assertEqual(default_sink(pulse), picked)
                # The repair saved it: a bypass cycle comes back to it.
                self.assertTrue(KERNEL.EnableYornAudBypass(True))
                self.assertEqual(default_sink(pulse), YORN)
                self.assertTrue(KERNEL.EnableYornAudBypass(False))
                self.assertEqual(default_sink(pulse), picked)


# numpy runs in a process of its own: this one runs inside the sanitized
# interpreter, where an extension module's import-time allocations read as
# leaks.
ANALYSE = """
import sys, numpy
left = numpy.frombuffer(sys.stdin.buffer.read(), dtype="<i2")[0::2].astype(float)
if not len(left) or not left.any():
    print(0.0, 0.0)
else:
    spectrum = numpy.abs(numpy.fft.rfft(left * numpy.hanning(len(left))))
    print(numpy.argmax(spectrum) * 48000.0 / len(left), numpy.sqrt(numpy.mean(left * left)))
"""


def tone_file(directory, hz, seconds=3.0, rate=48000):
    samples = array.array("h")
    for n in range(int(seconds * rate)):
        value = int(math.sin(2 * math.pi * hz * n / rate) * 0.5 * 32767)
        samples.extend((value, value))
    path = os.path.join(directory, "tone.raw")
    with open(path, "wb") as f:
        samples.tofile(f)
    return path


def level_at(pcm, rate):
    """(the strongest frequency of the first channel, its RMS) of 48-kHz
    stereo; (0.0, 0.0) for silence. The pump plays blocks as they come, so a
    busy machine may leave gaps and seams in the tone."""
    assert rate == 48000
    out = subprocess.run(["/usr/bin/python3", "-c", ANALYSE], input=pcm, capture_output=True, check=True,
                         env=tool_env(), timeout=60).stdout.decode().split()
    return float(out[0]), float(out[1])


class PumpTest(unittest.TestCase):
    def play_and_record(self, pulse, sink, seconds=1.0):
        """paplay of a 1 kHz tone to the default sink; what |sink|'s
        monitor records meanwhile (after the first half second)."""
        with tempfile.TemporaryDirectory() as tmp:
            player = subprocess.Popen([require_tool("paplay"), "--raw", "--format=s16le", "--rate=48000",
                                       "--channels=2", tone_file(tmp, 1000.0)], env=pulse.env(),
                                      stderr=subprocess.PIPE)
            try:
                with pulse.recorder(sink, rate=48000) as rec:
                    rec.read_seconds(0.5)
                    return rec.read_seconds(seconds)
            finally:
                player.kill()
                player.wait()
                player.stderr.close()

    def test_played_sound_reaches_the_real_output(self):
        with YornPulse() as pulse:
            self.assertTrue(KERNEL.EnableYornAudBypass(True))
            try:
                hz, rms = level_at(self.play_and_record(pulse, "speaker"), 48000)
                self.assertAlmostEqual(hz, 1000.0, delta=20.0)
                self.assertGreater(rms, 1000)
                self.assertEqual(level_at(self.play_and_record(pulse, "spk2", 0.5), 48000), (0.0, 0.0))
            finally:
                self.assertTrue(KERNEL.EnableYornAudBypass(False))

    def test_switch_moves_the_pump_with_the_bypass_off(self):
        with YornPulse() as pulse:
            pulse.set_default_sink(YORN)
            self.assertTrue(KERNEL.SwitchYornAudSpk("spk2"))
            try:
                hz, rms = level_at(self.play_and_record(pulse, "spk2"), 48000)
                self.assertAlmostEqual(hz, 1000.0, delta=20.0)
                self.assertGreater(rms, 1000)
                self.assertTrue(KERNEL.MuteYornAud(True))
                self.assertTrue(KERNEL.MuteYornAud(False))
            finally:
                # Off stops the pump.
                KERNEL.EnableYornAudBypass(True)
                self.assertTrue(KERNEL.EnableYornAudBypass(False))
            self.assertFalse(KERNEL.MuteYornAud(True))
            self.assertEqual(pulse.recording_streams(), 0)


class PumpDropTest(unittest.TestCase):
    def test_late_pump_ticket_carries_no_data(self):
        # (drop time, whether blocks 2 s late still carry data)
        for drop, carried in ((1000, False), (5000, True)):
            with YornPulse() as pulse:
                proc = subprocess.run([os.environ["ZORVIK_AUDIO_CAPTURE_TOOL"], os.devnull, "--pump", "speaker",
                                       str(drop)], capture_output=True, env=pulse.env(), timeout=120)
            self.assertEqual(proc.returncode, 0, proc.stderr.decode(errors="replace")[-2000:])
            line = [l.split() for l in proc.stdout.decode().splitlines() if l.startswith("after-jump")]
            self.assertEqual(len(line), 1)
            calls, data, stamped = (int(v) for v in line[0][1:])
            self.assertEqual(calls, 50)
            self.assertEqual(stamped, drop)
            if carried:
                self.assertGreater(data, 0)
            else:
                self.assertEqual(data, 0)


if __name__ == "__main__":
    unittest.main()
