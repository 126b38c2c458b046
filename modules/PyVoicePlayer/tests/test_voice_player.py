"""_PyVoicePlayer against a private sound server: packet sizing, routing by
sink, fidelity, pause and resume, and the failure paths."""

import os
import re
import tempfile
import unittest

import numpy

import _PyVoicePlayer as vp
import _vxvoice_probe
from pulse_fixture import PrivatePulse, RATE, captured_stderr, no_sound_server, sox_stat
from sound_files import decoded_s16, ffmpeg_sine, sox_synth

# The tones (half scale, or ffmpeg's 1/8 at RMS about 0.06) read above this
# RMS even when a loaded machine drops a stretch; silence reads far below.
TONE_RMS = 0.02
SILENCE_RMS = 0.001


def samples(pcm):
    return numpy.frombuffer(pcm, dtype="<i2").astype(numpy.float64)


def first_sound_frame(pcm, threshold=300):
    loud = numpy.nonzero(numpy.abs(samples(pcm)) > threshold)[0]
    return int(loud[0]) // 2 if len(loud) else None


def first_sound_after_silence(pcm, seconds, threshold=300):
    """First loud frame that follows at least |seconds| of quiet frames."""
    loud = numpy.nonzero(numpy.abs(samples(pcm)).reshape(-1, 2).max(axis=1) > threshold)[0]
    need = int(seconds * RATE)
    gaps = numpy.diff(numpy.concatenate(([-1], loud)))
    after_quiet = loud[gaps > need]
    return int(after_quiet[0]) if len(after_quiet) else None


def best_offset(haystack, needle):
    """Offset (in samples) of |needle| in |haystack| and its correlation."""
    # Through the FFT and running sums: the direct sliding products took
    # seconds a call for the same figures.
    n = len(needle)
    size = 1 << (len(haystack) + n - 1).bit_length()
    corr = numpy.fft.irfft(numpy.fft.rfft(haystack, size) * numpy.conj(numpy.fft.rfft(needle, size)), size)
    corr = corr[:len(haystack) - n + 1]
    squares = numpy.concatenate(([0.0], numpy.cumsum(haystack ** 2)))
    window = numpy.maximum(squares[n:] - squares[:-n], 0.0)
    energy = numpy.sqrt(window) * numpy.sqrt((needle ** 2).sum())
    # Over silence the transform leaves rounding noise where the direct sum
    # gave zero.
    score = numpy.where(window > 1e-9 * window.max(), corr / numpy.maximum(energy, 1e-9), 0.0)
    at = int(numpy.argmax(score))
    return at, float(score[at])


class Media:
    @classmethod
    def setUpClass(cls):
        cls._tmp = tempfile.TemporaryDirectory()
        d = cls._tmp.name
        cls.tone = sox_synth(os.path.join(d, "tone 1k.wav"), 3, "sine", "1000", "vol", "0.5")
        cls.sweep = sox_synth(os.path.join(d, "sweep.wav"), 3, "sine", "200-4000", "vol", "0.5")
        cls.aac = ffmpeg_sine(os.path.join(d, "tone.m4a"), 3, codec_args=("-c:a", "aac"))
        cls.mp3 = ffmpeg_sine(os.path.join(d, "tone.mp3"), 3)
        cls.pcm8 = sox_synth(os.path.join(d, "mono8.wav"), 1, "sine", "500", rate=8000, channels=1, bits=8,
                             encoding="unsigned-integer")

    @classmethod
    def tearDownClass(cls):
        cls._tmp.cleanup()


class PacketSizingTest(Media, unittest.TestCase):
    def test_packets_per_read_follow_the_packet_size(self):
        cases = [  # file, m_maxPacketSize, m_numPacketsToRead
            (self.tone, 4, 16384),
            (self.aac, 1536, 42),
            (self.pcm8, 1, 65536),
        ]
        for path, size, count in cases:
            with self.subTest(path=os.path.basename(path)):
                player = vp.new_PyVoicePlayer()
                lines = []
                with captured_stderr(lines):
                    self.assertTrue(vp.PyVoicePlayer_Open(player, path))
                self.assertIn("bool PyVoicePlayer::Open(wchar_t *), m_maxPacketSize : %d, m_numPacketsToRead : %d"
                              % (size, count), lines)
                vp.delete_PyVoicePlayer(player)

    def test_variable_rate_file_takes_its_largest_packet(self):
        player = vp.new_PyVoicePlayer()
        lines = []
        with captured_stderr(lines):
            self.assertTrue(vp.PyVoicePlayer_Open(player, self.mp3))
        sizing = [l for l in lines if "m_numPacketsToRead" in l]
        self.assertEqual(len(sizing), 1)
        size, count = map(int, re.findall(r": (\d+)", sizing[0]))
        self.assertGreater(size, 0)
        self.assertEqual(count, 65536 // size)
        self.assertIn("bool PyVoicePlayer::Open(wchar_t *), mFormatID : .mp3", lines)
        vp.delete_PyVoicePlayer(player)


class FailureTest(Media, unittest.TestCase):
    def test_missing_and_foreign_inputs(self):
        player = vp.new_PyVoicePlayer()
        lines = []
        with captured_stderr(lines):
            self.assertFalse(vp.PyVoicePlayer_Open(player, "/nonexistent/none.wav"))
            self.assertFalse(vp.PyVoicePlayer_Open(player, "http://127.0.0.1:9/x.wav"))
        self.assertIn("AudioFileOpenURL could not open audio file. Path given was: /nonexistent/none.wav", lines)
        with self.assertRaises(ValueError) as raised:
            vp.PyVoicePlayer_FillAudioBuffer(player, None)
        self.assertEqual(str(raised.exception), "invalid null reference in method 'PyVoicePlayer_FillAudioBuffer', "
                                                "argument 2 of type 'AudioQueueBufferRef'")
        with self.assertRaises(ValueError):
            vp.PyVoicePlayer_ReadPacketsIntoBuffer(player, None)
        self.assertTrue(vp.PyVoicePlayer_Open(player, "file://" + self.tone.replace(" ", "%20")))
        foreign = _vxvoice_probe.ForeignBuffer()
        self.assertFalse(vp.PyVoicePlayer_FillAudioBuffer(player, foreign))
        self.assertFalse(vp.PyVoicePlayer_ReadPacketsIntoBuffer(player, foreign))
        self.assertFalse(vp.PyVoicePlayer_Close(player))
        self.assertEqual(vp.PyVoicePlayer_GetCurrentPosition(player), 0)
        self.assertEqual(vp.PyVoicePlayer_GetDuration(player), 0)
        self.assertEqual(vp.PyVoicePlayer_PlayAtTime(player, 10000000), 1)
        vp.delete_PyVoicePlayer(player)

    def test_no_sound_server(self):
        player = vp.new_PyVoicePlayer()
        lines = []
        with no_sound_server(), captured_stderr(lines):
            self.assertTrue(vp.PyVoicePlayer_Open(player, self.tone))
            self.assertFalse(vp.PyVoicePlayer_Play(player))
            self.assertEqual(vp.PyVoicePlayer_isPlaying(player), 0)
            self.assertEqual(vp.PyVoicePlayer_SetSpeaker(player, "t2"), 0)
            self.assertEqual(vp.PyVoicePlayer_SetSpeaker(player, "*"), 1)
            self.assertTrue(vp.PyVoicePlayer_Pause(player))
        self.assertIn("Fail to new AudioQueue", lines)
        self.assertIn("BOOL PyVoicePlayer::SetSpeaker(wchar_t *), Can't get kAudioHardwarePropertyDevices size", lines)
        self.assertIn("BOOL PyVoicePlayer::SetSpeaker(wchar_t *), Get default deviceID fail", lines)
        vp.delete_PyVoicePlayer(player)

    def test_play_without_a_file_fails_at_queue_creation(self):
        player = vp.new_PyVoicePlayer()
        lines = []
        with captured_stderr(lines):
            self.assertFalse(vp.PyVoicePlayer_Play(player))
        self.assertIn("Fail to new AudioQueue", lines)
        vp.delete_PyVoicePlayer(player)


class PlaybackTest(Media, unittest.TestCase):
    def setUp(self):
        self.pulse = PrivatePulse(sinks=("t1", "t2"))
        self.pulse.start()
        self.pulse.use_in_this_process()
        self.player = vp.new_PyVoicePlayer()

    def tearDown(self):
        vp.delete_PyVoicePlayer(self.player)
        self.pulse.stop()

    def assert_tone(self, pcm):
        stat = sox_stat(pcm)
        self.assertGreater(stat["RMS amplitude"], TONE_RMS, stat)
        self.assertAlmostEqual(stat["Rough frequency"], 1000, delta=50)

    def test_routes_to_the_chosen_sink(self):
        self.assertTrue(vp.PyVoicePlayer_Open(self.player, self.tone))
        self.assertEqual(vp.PyVoicePlayer_SetSpeaker(self.player, "t2"), 1)
        with self.pulse.recorder("t1") as quiet, self.pulse.recorder("t2") as loud:
            self.assertTrue(vp.PyVoicePlayer_Play(self.player))
            self.assertEqual(vp.PyVoicePlayer_isPlaying(self.player), 1)
            loud.read_seconds(0.5)  # start-up
            self.assert_tone(loud.read_seconds(1.0))
            quiet.read_seconds(0.5)
            self.assertLess(sox_stat(quiet.read_seconds(1.0))["RMS amplitude"], SILENCE_RMS)

    def test_unknown_and_default_ids_play_on_the_default_sink(self):
        for speaker, default in (("nope", "t2"), ("*", "t2"), ("*", "t1")):
            with self.subTest(speaker=speaker, default=default):
                self.pulse.set_default_sink(default)
                self.assertTrue(vp.PyVoicePlayer_Open(self.player, self.tone))
                self.assertEqual(vp.PyVoicePlayer_SetSpeaker(self.player, speaker), 1)
                with self.pulse.recorder(default) as rec:
                    self.assertTrue(vp.PyVoicePlayer_Play(self.player))
                    rec.read_seconds(0.5)
                    self.assert_tone(rec.read_seconds(1.0))
                vp.PyVoicePlayer_Close(self.player)

    def test_capture_matches_the_decoded_file(self):
        reference = samples(decoded_s16(self.sweep))
        self.assertTrue(vp.PyVoicePlayer_Open(self.player, self.sweep))
        with self.pulse.recorder("t1") as rec:
            self.assertTrue(vp.PyVoicePlayer_Play(self.player))
            captured = rec.read_seconds(4.0)
        start = first_sound_frame(captured)
        self.assertIsNotNone(start)
        # A quarter second from the onset: the stream starts from a full
        # buffer, while later stretches can break up on a loaded machine.
        piece = samples(captured)[2 * start:2 * start + 2 * RATE // 4]
        at, score = best_offset(reference, piece)
        # The onset is the file's start: a monitor misses the first 10 ms of a
        # new stream (paplay shows the same).
        self.assertLessEqual(at, 2 * RATE * 0.015)
        self.assertGreaterEqual(score, 0.99)

    def test_play_after_pause_continues_after_the_read_ahead(self):
        reference = samples(decoded_s16(self.sweep))
        self.assertTrue(vp.PyVoicePlayer_Open(self.player, self.sweep))
        with self.pulse.recorder("t1") as rec:
            self.assertTrue(vp.PyVoicePlayer_Play(self.player))
            before = rec.read_seconds(0.6)
            self.assertTrue(vp.PyVoicePlayer_Pause(self.player))
            self.assertEqual(vp.PyVoicePlayer_isPlaying(self.player), 0)
            # The recorder lags the sink, so the tail of the first play lands
            # in this stretch; the second play starts after a long silence.
            paused = rec.read_seconds(1.0)
            self.assertTrue(vp.PyVoicePlayer_Play(self.player))
            after = paused + rec.read_seconds(3.0)
        played_before = len(before) // 4
        onset = first_sound_after_silence(after, 0.5)
        self.assertIsNotNone(onset, "nothing played after the second Play")
        piece = samples(after)[2 * onset + 2 * 2048:2 * onset + 2 * 6144]
        at, score = best_offset(reference, piece)
        self.assertGreater(score, 0.9)
        # Three 16384-frame buffers were read ahead when the first queue started.
        self.assertGreater(at // 2, max(played_before, 3 * 16384))

    def test_short_file_plays_and_stays_playing(self):
        short = sox_synth(os.path.join(self._tmp.name, "short.wav"), 0.2, "sine", "1000", "vol", "0.5")
        self.assertTrue(vp.PyVoicePlayer_Open(self.player, short))
        with self.pulse.recorder("t1") as rec:
            self.assertTrue(vp.PyVoicePlayer_Play(self.player))
            captured = rec.read_seconds(1.0)
        sound = numpy.abs(samples(captured)) > 300
        self.assertAlmostEqual(sound.sum() / 2 / RATE, 0.2, delta=0.03)
        self.assertEqual(vp.PyVoicePlayer_isPlaying(self.player), 1)
        self.assertFalse(vp.PyVoicePlayer_Close(self.player))
        self.assertEqual(vp.PyVoicePlayer_isPlaying(self.player), 0)

    def test_compressed_files_play(self):
        for path in (self.aac, self.mp3):
            with self.subTest(path=os.path.basename(path)):
                self.assertTrue(vp.PyVoicePlayer_Open(self.player, path))
                with self.pulse.recorder("t1") as rec:
                    self.assertTrue(vp.PyVoicePlayer_Play(self.player))
                    rec.read_seconds(0.5)
                    self.assert_tone(rec.read_seconds(1.0))
                vp.PyVoicePlayer_Close(self.player)


if __name__ == "__main__":
    unittest.main()
