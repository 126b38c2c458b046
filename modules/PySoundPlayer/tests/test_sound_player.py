"""_PySoundPlayer against a private sound server: open sounds at once,
duration and position, play at a device time, and the failure paths."""

import os
import tempfile
import unittest

import numpy

import _PySoundPlayer as sp
from pulse_fixture import PrivatePulse, RATE, captured_stderr, no_sound_server, sox_stat
from sound_files import sox_synth

LOUD = 300  # a sample above this is sound; the tones peak near 16384
# Seconds of recording a wait for sound may take: a hang guard far above a
# loaded machine's start.
HANG_GUARD_S = 60


def sound_mask(pcm):
    channel = numpy.frombuffer(pcm, dtype="<i2")[0::2].astype(numpy.int32)
    return numpy.abs(channel) > LOUD


def first_sound(pcm):
    loud = numpy.nonzero(sound_mask(pcm))[0]
    return int(loud[0]) if len(loud) else None


class SoundPlayerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory()
        cls.tone = sox_synth(os.path.join(cls._tmp.name, "ring tone.wav"), 2.5, "sine", "1000", "vol", "0.5")

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()

    def setUp(self):
        self.player = sp.new_PySoundPlayer()

    def tearDown(self):
        sp.delete_PySoundPlayer(self.player)

    def test_missing_file_and_no_server(self):
        lines = []
        with captured_stderr(lines):
            self.assertFalse(sp.PySoundPlayer_Open(self.player, "/nonexistent/ring.wav"))
        self.assertTrue(any(l.startswith("[AVFPlayer] Open: cannot load file:///nonexistent/ring.wav") for l in lines),
                        lines)
        self.assertEqual(sp.PySoundPlayer_GetDuration(self.player), 0)
        self.assertEqual(sp.PySoundPlayer_GetCurrentPosition(self.player), 0)
        with no_sound_server(), captured_stderr(lines):
            self.assertTrue(sp.PySoundPlayer_Open(self.player, self.tone))
            self.assertEqual(sp.PySoundPlayer_GetDuration(self.player), 25000000)
            self.assertTrue(sp.PySoundPlayer_Play(self.player))
            self.assertEqual(sp.PySoundPlayer_PlayAtTime(self.player, 10000000), 1)
            self.assertTrue(sp.PySoundPlayer_Close(self.player))
        self.assertIn("[AVFPlayer] Play: no sound output", lines)

    def test_flags_and_speaker(self):
        self.assertEqual(sp.PySoundPlayer_isPlaying(self.player), 0)
        self.assertEqual(sp.PySoundPlayer_SetSpeaker(self.player, "t2"), 1)
        self.assertTrue(sp.PySoundPlayer_Play(self.player))  # no sound: still a success
        self.assertEqual(sp.PySoundPlayer_isPlaying(self.player), 1)
        self.assertTrue(sp.PySoundPlayer_Pause(self.player))
        self.assertEqual(sp.PySoundPlayer_isPlaying(self.player), 0)
        with self.assertRaises(TypeError):
            sp.PySoundPlayer_PlayAtTime(self.player, "soon")


class SoundPlaybackTest(SoundPlayerTest):
    def setUp(self):
        self.pulse = PrivatePulse(sinks=("t1",))
        self.pulse.start()
        self.pulse.use_in_this_process()
        super().setUp()

    def tearDown(self):
        super().tearDown()
        self.pulse.stop()

    def test_open_sounds_at_once_and_position_tracks_the_capture(self):
        with self.pulse.recorder("t1") as rec:
            self.assertTrue(sp.PySoundPlayer_Open(self.player, self.tone))
            self.assertEqual(sp.PySoundPlayer_isPlaying(self.player), 0)
            self.assertEqual(sp.PySoundPlayer_GetDuration(self.player), 25000000)
            head = b""
            while first_sound(head) is None:
                self.assertLess(len(head), HANG_GUARD_S * RATE * 4, "Open did not start the sound")
                head += rec.read_seconds(0.1)
            onset = first_sound(head)
            captured = rec.read_seconds(0.7)
            position = sp.PySoundPlayer_GetCurrentPosition(self.player) / 1e7
        heard = (len(head) // 4 - onset + len(captured) // 4) / RATE
        # The capture lags what the sink played by its own small latency.
        self.assertAlmostEqual(position, heard, delta=0.1)
        stat = sox_stat(captured)
        self.assertAlmostEqual(stat["Rough frequency"], 1000, delta=50)

    def test_pause_holds_the_position_and_play_resumes(self):
        self.assertTrue(sp.PySoundPlayer_Open(self.player, self.tone))
        with self.pulse.recorder("t1") as rec:
            rec.read_seconds(0.5)
            self.assertTrue(sp.PySoundPlayer_Pause(self.player))
            held = sp.PySoundPlayer_GetCurrentPosition(self.player)
            quiet_from = rec.read_seconds(0.5)
            self.assertEqual(sp.PySoundPlayer_GetCurrentPosition(self.player), held)
            self.assertTrue(sp.PySoundPlayer_Play(self.player))
            rest = rec.read_seconds(3.0)
        self.assertGreater(held, 0)
        # After the pause the tail of the sound plays: duration minus what was held.
        self.assertFalse(sound_mask(quiet_from[len(quiet_from) // 2:]).any())
        played = sound_mask(rest).sum() / RATE
        self.assertAlmostEqual(played, 2.5 - held / 1e7, delta=0.1)

    def test_play_at_time_waits_for_the_device_clock(self):
        ms = RATE // 1000

        def envelope(pcm):
            # Sound per millisecond (a tone dips below the threshold at each zero crossing).
            mask = sound_mask(pcm)
            return mask[:len(mask) // ms * ms].reshape(-1, ms).any(axis=1)

        def read_until_resumed(rec, capture):
            """Reads until sound follows silence after the capture's first sound."""
            while True:
                capture += rec.read_seconds(0.1)
                env = envelope(capture)
                gap = int(numpy.argmax(env)) + int(numpy.argmin(env[int(numpy.argmax(env)):]))
                if env.any() and not env[gap] and env[gap:].any():
                    return capture, gap + int(numpy.argmax(env[gap:]))
                self.assertLess(len(capture), HANG_GUARD_S * RATE * 4, "no sound resumed")

        with self.pulse.recorder("t1") as rec:
            self.assertTrue(sp.PySoundPlayer_Open(self.player, self.tone))
            capture = rec.read_seconds(0.1)
            # Device times 3 s and 6 s. A monitor delivers its first second or
            # so in one burst, so the first call comes well before 3 s; the
            # second comes just after 3 s, when the first start was heard.
            self.assertEqual(sp.PySoundPlayer_PlayAtTime(self.player, 30000000), 1)
            capture, first = read_until_resumed(rec, capture)
            self.assertEqual(sp.PySoundPlayer_PlayAtTime(self.player, 60000000), 1)
            tail, second = read_until_resumed(rec, b"")
        second += len(capture) // 4 // ms
        # Each start waited for its device time: 3 s apart on the sink's own clock.
        self.assertAlmostEqual((second - first) / 1000, 3.0, delta=0.05)


if __name__ == "__main__":
    unittest.main()
