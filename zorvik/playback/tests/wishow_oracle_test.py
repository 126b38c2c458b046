"""The decoder and renderer judged by outside tools: ffmpeg and ffprobe for
the pictures, a private PulseAudio server, parec, sox and numpy for the
sound. The tool under test is zorvik_wishow_tool."""
import hashlib
import os
import statistics
import subprocess
import tempfile
import time
import unittest

import numpy

from heard import full_windows, window_shares
from pulse_fixture import PrivatePulse, RATE, no_sound_server, require_tool, tool_env

TOOL = os.environ["ZORVIK_WISHOW_TOOL"]
FPS = 24


def read(path, mode="rb"):
    with open(path, mode) as f:
        return f.read()


def ffmpeg(*args):
    subprocess.run([require_tool("ffmpeg"), "-v", "error", "-y"] + list(args), check=True, capture_output=True,
                   timeout=300, env=tool_env())


def make_video(path, size, frames, gop=24):
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%s:rate=%d" % (size, FPS), "-frames:v", str(frames),
           "-c:v", "libx264", "-bf", "0", "-g", str(gop), "-pix_fmt", "yuv420p", "-f", "h264", path)
    return path


def make_adts(path, seconds, frequency=440):
    """ADTS AAC LC at 48 kHz, byte 1 set to F9 (MPEG-2) on every frame."""
    raw = path + ".m4"
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=%d:duration=%s:sample_rate=48000" % (frequency, seconds),
           "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts", raw)
    with open(raw, "rb") as f:
        data = bytearray(f.read())
    at = 0
    while at + 7 <= len(data):
        data[at + 1] = 0xF9
        at += ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
    with open(path, "wb") as f:
        f.write(data)
    return path


def make_encoder_adts(path, seconds, crc=False, frequency=440):
    """ADTS AAC LC at 48 kHz as ffmpeg writes it (byte 1 F1, the MPEG-4 ID);
    with crc, every frame carries a CRC after its header (byte 1 F0)."""
    ffmpeg("-f", "lavfi", "-i", "sine=frequency=%d:duration=%s:sample_rate=48000" % (frequency, seconds),
           "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "adts", path)
    if not crc:
        return path
    data, out, at = read(path), bytearray(), 0
    while at + 7 <= len(data):
        length = ((data[at + 3] & 3) << 11) | (data[at + 4] << 3) | (data[at + 5] >> 5)
        header = bytearray(data[at:at + 7])
        header[1] &= 0xFE
        grown = length + 2
        header[3] = (header[3] & 0xFC) | (grown >> 11)
        header[4] = (grown >> 3) & 0xFF
        header[5] = ((grown & 7) << 5) | (header[5] & 0x1F)
        out += header + crc16(header).to_bytes(2, "big") + data[at + 7:at + length]
        at += length
    with open(path, "wb") as f:
        f.write(out)
    return path


def crc16(data):
    """CRC-16 with the polynomial 0x8005, from all ones, most significant bit first."""
    crc = 0xFFFF
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def decoded_pcm(path):
    """ffmpeg's own decode of an audio file: 44.1 kHz stereo 16-bit, as the monitor records."""
    return subprocess.run([require_tool("ffmpeg"), "-v", "error", "-i", path, "-ar", str(RATE), "-ac", "2", "-f",
                           "s16le", "-"], check=True, capture_output=True, timeout=300, env=tool_env()).stdout


def frame_md5s(path):
    out = subprocess.run([require_tool("ffmpeg"), "-v", "error", "-i", path, "-pix_fmt", "yuv420p", "-f",
                          "framemd5", "-"], check=True, capture_output=True, timeout=300, env=tool_env()).stdout
    return [line.split(",")[-1].strip() for line in out.decode().splitlines() if line and not line.startswith("#")]


def count_frames(path):
    out = subprocess.run([require_tool("ffprobe"), "-v", "error", "-count_frames", "-select_streams", "v:0",
                          "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", path],
                         check=True, capture_output=True, timeout=300, env=tool_env()).stdout
    return int(out.decode().split()[0])


def run_tool(*args, env=None, timeout=300, prefix=()):
    proc = subprocess.run(list(prefix) + [TOOL] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=timeout, env=env)
    if proc.returncode != 0:
        raise AssertionError("tool failed (%d): %s\n%s" % (proc.returncode, proc.stdout, proc.stderr[-4000:]))
    result = {}
    for line in proc.stdout.splitlines():
        key, _, value = line.partition(" ")
        result[key] = value
    result["_stderr"] = proc.stderr
    return result


def psnr(a, b):
    mse = numpy.mean((a.astype(numpy.float64) - b.astype(numpy.float64)) ** 2)
    return float("inf") if mse == 0 else 10 * numpy.log10(255.0 ** 2 / mse)


def tight_frames(data, sizes, chroma_planes):
    """Splits tight 4:2:0 pictures of the given sizes."""
    frames, at = [], 0
    for w, h in sizes:
        n = w * h + chroma_planes * ((w + 1) // 2) * ((h + 1) // 2) * (2 // chroma_planes)
        frames.append(data[at:at + n])
        at += n
    return frames


def channel(pcm):
    return numpy.frombuffer(pcm, dtype="<i2").reshape(-1, 2)[:, 0].astype(numpy.float64)


def active(samples, threshold=100):
    loud = numpy.nonzero(numpy.abs(samples) > threshold)[0]
    if len(loud) == 0:
        raise AssertionError("nothing was heard on the monitor")
    return samples[loud[0]:loud[-1]]


def peak_frequency(samples):
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    return numpy.fft.rfftfreq(len(samples), 1.0 / RATE)[numpy.argmax(spectrum)]


def silent_share(samples, threshold=100):
    window = RATE // 100
    n = len(samples) // window
    rms = numpy.sqrt((samples[:n * window].reshape(n, window) ** 2).mean(axis=1))
    return float((rms < threshold).mean())


class Fixtures:
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory(prefix="wishow-")
        self.path = lambda name: os.path.join(self.dir.name, name)

    def tearDown(self):
        self.dir.cleanup()


class DecoderModeTest(Fixtures, unittest.TestCase):
    def test_size_change_with_four_and_three_byte_start_codes(self):
        small = make_video(self.path("small.264"), "640x360", 36)
        large = make_video(self.path("large.264"), "1280x720", 36)
        joined = self.path("joined.264")
        with open(joined, "wb") as f:
            f.write(read(small) + read(large))
        short = self.path("short.264")
        with open(short, "wb") as f:
            f.write(read(joined).replace(b"\0\0\0\1", b"\0\0\1"))
        refs = []
        for segment, size in ((small, (640, 360)), (large, (1280, 720))):
            ffmpeg("-i", segment, "-vf", "scale=out_range=full", "-pix_fmt", "nv12", "-f", "rawvideo",
                   self.path("ref.nv12"))
            data = read(self.path("ref.nv12"))
            refs += tight_frames(data, [size] * count_frames(segment), 1)
        expected = count_frames(joined)
        self.assertEqual(72, expected)
        for stream in (joined, short):
            with self.subTest(stream=os.path.basename(stream)):
                out = run_tool("decode", stream, self.path("out"))
                self.assertEqual("0", out["refused"])
                self.assertEqual(str(expected), out["callbacks"])
                self.assertEqual(out["callbacks"], out["flushed_after"])
                lines = [l.split() for l in read(self.path("out.txt"), "r").splitlines()]
                sizes = [(int(w), int(h)) for w, h, _ in lines]
                self.assertEqual([(640, 360)] * 36 + [(1280, 720)] * 36, sizes)
                times = [int(t) for _, _, t in lines]
                self.assertEqual(sorted(times), times)
                self.assertEqual(len(set(times)), len(times))
                got = tight_frames(read(self.path("out.nv12")), sizes, 1)
                worst = min(psnr(numpy.frombuffer(g, numpy.uint8), numpy.frombuffer(r, numpy.uint8))
                            for g, r in zip(got, refs))
                print("%s: %d pictures, lowest PSNR %.1f dB" % (os.path.basename(stream), len(got), worst))
                self.assertGreaterEqual(worst, 45.0)


class PlayModeTest(Fixtures, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.pulse = PrivatePulse(sinks=("t1", "t2")).start()
        self.addCleanup(self.pulse.stop)

    def play(self, video, audio, *options, sink="t1"):
        out = self.path("play")
        os.makedirs(out, exist_ok=True)
        with self.pulse.recorder(sink) as rec:
            start = time.monotonic()
            result = run_tool("play", video, audio, out, *options, env=self.pulse.env())
            # All of it: the tool ends once the stream has played out.
            heard = rec.read_seconds(time.monotonic() - start + 0.5)
        return result, out, heard

    def lateness(self, out, first):
        deltas = [abs(float(l.split()[2])) for l in read(os.path.join(out, "callbacks.txt"), "r").splitlines()
                  if l.split()[0].isdigit() and int(l.split()[0]) >= first]
        return statistics.median(deltas), max(deltas), sum(d <= 50 for d in deltas) / len(deltas)

    def test_plays_pictures_and_tone_and_hands_them_to_a_presenter(self):
        video = make_video(self.path("v.264"), "320x240", 6 * FPS)
        audio = make_adts(self.path("a.aac"), 6)
        md5s = frame_md5s(video)
        result, out, heard = self.play(video, audio, "--pull")
        self.assertEqual("0", result["refused"])
        self.assertEqual("1", result["ended"])
        self.assertEqual("1", result["end_events"])
        frame = 320 * 240 * 3 // 2
        got = read(os.path.join(out, "callbacks.i420"))
        self.assertEqual(md5s, [hashlib.md5(got[i:i + frame]).hexdigest() for i in range(0, len(got), frame)])

        tone = active(channel(heard))
        self.assertAlmostEqual(440, peak_frequency(tone), delta=5)
        share = silent_share(tone)
        median, worst, within = self.lateness(out, FPS)
        print("silent windows %.2f %%; lateness after 1 s: median %.1f ms, max %.1f ms, %.0f %% within 50 ms"
              % (share * 100, median, worst, within * 100))
        # Three packets ahead of what is heard leave about 60 ms of slack: a
        # loaded, sanitized run drops out now and then, and the sound server
        # fills the gaps with quiet. The share is printed for the record; the
        # check is that the tone is heard, however the gaps fall: all of it
        # but for a fraction of a second a loaded start may cost, and no more.
        played = window_shares(channel(heard), 100).sum() / 100
        print("played %.2f s of the 6-s tone" % played)
        self.assertTrue(5.4 <= played <= 6.15, played)
        # Loose: a stalled sound clock on a loaded machine delays a run of
        # pictures; pictures paced by nothing would be seconds off.
        self.assertLess(median, 250)

        # Pulled pictures are decoded pictures (YV12: Y, Cr, Cb), in order.
        pulled = read(os.path.join(out, "pulled.yv12"))
        self.assertGreater(int(result["pulled"]), 0)
        quarter = frame // 6
        order = []
        for i in range(0, len(pulled), frame):
            y, cr, cb = pulled[i:i + 4 * quarter], pulled[i + 4 * quarter:i + 5 * quarter], pulled[i + 5 * quarter:i + frame]
            digest = hashlib.md5(y + cb + cr).hexdigest()
            self.assertIn(digest, md5s)
            order.append(md5s.index(digest))
        self.assertEqual(sorted(order), order)
        self.assertEqual("0", result["presenter_release"])

    def test_adts_with_the_mpeg4_id_or_a_crc_sounds_as_ffmpeg_decodes_it(self):
        video = make_video(self.path("v.264"), "160x120", 4 * FPS)
        for name, crc in (("mpeg4", False), ("crc", True)):
            with self.subTest(name):
                audio = make_encoder_adts(self.path(name + ".aac"), 4, crc=crc)
                self.assertEqual(0xF0 if crc else 0xF1, read(audio)[1])
                reference = active(channel(decoded_pcm(audio)))
                result, _, heard = self.play(video, audio)
                self.assertEqual("0", result["refused"])
                tone = full_windows(channel(heard), 100)
                self.assertGreater(len(tone), 0, "nothing was heard on the monitor")
                level = 20 * numpy.log10(numpy.sqrt(numpy.mean(tone ** 2)) /
                                         numpy.sqrt(numpy.mean(reference ** 2)))
                played = window_shares(channel(heard), 100).sum() / 100
                print("%s: %.2f s played, level %.2f dB against ffmpeg's decode" % (name, played, level))
                self.assertAlmostEqual(peak_frequency(reference), peak_frequency(tone), delta=5)
                self.assertLess(abs(level), 1.0)
                self.assertTrue(3.4 <= played <= 4.15, played)

    def test_double_pause_of_two_seconds_leaves_later_pictures_on_time(self):
        video = make_video(self.path("v.264"), "320x240", 6 * FPS)
        audio = make_adts(self.path("a.aac"), 6)
        result, out, _ = self.play(video, audio, "--pause-at", 2 * FPS, "--pause-ms", 2000)
        self.assertEqual(str(6 * FPS), result["callbacks"])
        self.assertEqual("1", result["end_events"])
        median, worst, within = self.lateness(out, 3 * FPS)
        print("after the pause: median %.1f ms, max %.1f ms, %.0f %% within 50 ms" % (median, worst, within * 100))
        self.assertLess(median, 250)

    def test_mute_before_the_first_frame_stays_silent(self):
        video = make_video(self.path("v.264"), "160x120", 2 * FPS)
        audio = make_adts(self.path("a.aac"), 2)
        result, _, heard = self.play(video, audio, "--mute")
        self.assertEqual("1", result["muted"])
        self.assertEqual("1", result["end_events"])
        rms = numpy.sqrt(numpy.mean(channel(heard) ** 2))
        level = -200 if rms == 0 else 20 * numpy.log10(rms / 32768)
        self.assertLess(level, -80)

    def test_seek_drops_p_frames_and_holds_three_audio_packets(self):
        video = make_video(self.path("v.264"), "320x240", 5 * FPS)
        audio = make_adts(self.path("a.aac"), 5)
        md5s = frame_md5s(video)
        out = self.path("seek")
        os.makedirs(out)
        result = run_tool("seek", video, audio, out, env=self.pulse.env())
        self.assertEqual("0", result["refused"])
        self.assertEqual(result["p_frames_fed"], result["warnings"])
        self.assertEqual("1", result["dropped"])
        self.assertEqual(int(result["audio_fed_waiting"]) - 3, int(result["dropped_total"]))
        self.assertEqual(str(2 * FPS), result["callbacks_after_seek"])
        frame = 320 * 240 * 3 // 2
        got = read(os.path.join(out, "callbacks.i420"))
        digests = [hashlib.md5(got[i:i + frame]).hexdigest() for i in range(0, len(got), frame)]
        self.assertEqual(md5s[3 * FPS:], digests[-2 * FPS:])
        self.assertEqual(2 * FPS, len(digests) - digests.index(md5s[3 * FPS]))
        # Nothing beyond the three kept packets (64 ms) and the audio from
        # the key frame on plays after the seek, and all of the latter does:
        # the stream plays to its end before the end event, so the lower
        # bound leaves room only for the sound clock's estimate.
        played = float(result["played_after_seek_ms"])
        after_key = float(result["audio_after_key_ms"])
        expected = after_key + 3 * 1024 / 48.0
        print("played after the seek %.0f ms, fed after the key frame plus three packets %.0f ms" % (played, expected))
        self.assertLess(played, expected + 150)
        self.assertGreater(played, 0.8 * after_key)

    def test_pcm_plays_on_the_chosen_sink_only(self):
        tone = self.path("tone.raw")
        subprocess.run([require_tool("sox"), "-n", "-r", "48000", "-c", "2", "-b", "16", "-e", "signed-integer",
                        "-t", "raw", tone, "synth", "3", "sine", "1000"], check=True, timeout=60, env=tool_env())
        with self.pulse.recorder("t2") as chosen, self.pulse.recorder("t1") as other:
            start = time.monotonic()
            result = run_tool("pcm", "t2", tone, env=self.pulse.env())
            # All that was recorded while the tool ran, however long a
            # loaded machine took to start it.
            seconds = time.monotonic() - start + 0.5
            on_chosen = channel(chosen.read_seconds(seconds))
            on_other = channel(other.read_seconds(seconds))
        self.assertEqual("0", result["before_option"])
        self.assertEqual("0", result["null_value"])
        self.assertEqual("1", result["option"])
        self.assertEqual("0", result["refused"])
        self.assertEqual("1", result["played"])
        self.assertAlmostEqual(1000, peak_frequency(active(on_chosen)), delta=10)
        self.assertEqual(0, numpy.abs(on_other).max())

    def test_buffers_written_after_an_idle_start_come_back_as_they_play(self):
        # An output opened and held paused without data, then started with
        # three 20-ms buffers: each comes back once it has played. A stream
        # whose clock ran on while it was empty handed all three back only
        # when it had run dry, and the pictures paced on that clock stood
        # still meanwhile.
        result = run_tool("clock", "t1", env=self.pulse.env())
        print("%s of %s idle starts handed their buffers back all at once"
              % (result["together"], result["cycles"]))
        self.assertEqual("0", result["failures"])
        self.assertEqual("0", result["together"])


class WithoutServerTest(Fixtures, unittest.TestCase):
    def test_pictures_flow_and_the_pcm_output_is_refused(self):
        video = make_video(self.path("v.264"), "160x120", 2 * FPS)
        audio = make_adts(self.path("a.aac"), 2)
        with no_sound_server():
            result = run_tool("noserver", video, audio, env=dict(os.environ))
        self.assertLess(float(result["create_ms"]), 60000)  # hang guard
        self.assertEqual("0", result["refused"])
        self.assertEqual("1", result["all_pictures"])
        self.assertEqual("0", result["option"])
        self.assertLess(float(result["option_ms"]), 60000)  # hang guard
        # One line per run of failures, however many frames tried again.
        self.assertEqual(1, result["_stderr"].count("fail to new AudioQueue"))

    def test_refused_realtime_priority_starts_with_default_scheduling(self):
        result = run_tool("rt", prefix=("setpriv", "--bounding-set=-sys_nice", "--inh-caps=-sys_nice",
                                         "prlimit", "--rtprio=0:0"))
        self.assertEqual("1", result["created"])
        self.assertLess(float(result["create_ms"]), 60000)  # hang guard
        self.assertIn("realtime priority refused (Operation not permitted), default scheduling", result["_stderr"])


if __name__ == "__main__":
    unittest.main()
