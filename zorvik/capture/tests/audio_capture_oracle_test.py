"""The device audio capturer against a private PulseAudio server: pipe-source
microphones fed with a sine, read back through the capturer's blocks and
checked with numpy's FFT."""
import math
import os
import re
import select
import subprocess
import tempfile
import threading
import time
import unittest

import numpy

from pulse_fixture import PrivatePulse

TOOL = os.environ["ZORVIK_AUDIO_CAPTURE_TOOL"]
HALVING = os.environ["ZORVIK_AURIVOX_HALVING"]
AURIVOX_DIR = os.environ["ZORVIK_AURIVOX_DIR"]
BLOCK_BYTES = 1920
BLOCK_UNITS = 100000
FEED_AMPLITUDE = 0.5


def keep_alive_tones():
    """The two-tone keep-alive from its first tone sample to its last, as
    the player computes it (single-precision arguments, truncation)."""
    f32 = numpy.float32
    period, two_pi, half_pi, scale = f32(1.0 / 48000.0), f32(6.28318530717958647692), f32(1.57079632679489661923), \
        f32(1.0 / 1920.0)
    n = numpy.arange(22080, 30381)
    out = numpy.zeros(len(n), dtype=numpy.int64)
    for start, end, base, peak, hz in ((22080, 25920, 22080, 24000, 510.0), (26561, 30380, 26540, 28460, 770.0)):
        inside = (n >= start) & (n <= end)
        phase = (n[inside] - start).astype(f32)
        argument = period * phase * two_pi * f32(hz)
        value = numpy.trunc(16384.0 * numpy.sin(argument.astype(numpy.float64)))
        k = n[inside]
        ramp = numpy.where(k < peak, k - base, end - k).astype(f32)
        envelope = ramp * scale * half_pi
        out[inside] = numpy.trunc(value * numpy.sin(envelope.astype(numpy.float64)))
    return out


class SineFeeder:
    """Writes a sine into a pipe source's FIFO at the source's own pace."""

    def __init__(self, fifo, rate, channels, freq=1000.0, amplitude=0.5):
        t = numpy.arange(rate) / rate
        wave = (numpy.sin(2 * math.pi * freq * t) * amplitude * 32767).astype("<i2")
        self._second = numpy.repeat(wave, channels).tobytes()
        self._chunk = len(self._second) // 50  # 20 ms
        self._fd = os.open(fifo, os.O_WRONLY)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._run, daemon=True)
        self._thread.start()

    def _run(self):
        start, sent = time.monotonic(), 0
        while not self._stop.is_set():
            # Keep about 100 ms ahead of the wall clock. Time spent blocked
            # (an idle source reads nothing) is not made up in a burst.
            ahead = sent * 0.02 - (time.monotonic() - start)
            if ahead < 0:
                start -= ahead
                ahead = 0
            if ahead > 0.1:
                self._stop.wait(0.01)
                continue
            # A source nobody records from may stop reading: wait for room
            # (a chunk is below PIPE_BUF, so room means no blocking) while
            # watching for the stop.
            if not select.select([], [self._fd], [], 0.05)[1]:
                continue
            offset = (sent % 50) * self._chunk
            try:
                os.write(self._fd, self._second[offset:offset + self._chunk])
            except OSError:
                return
            sent += 1

    def close(self):
        self._stop.set()
        self._thread.join(timeout=10)
        os.close(self._fd)


def run_tool(*args, pulse, processing=None):
    """Runs the tool; with |processing| a link to it sits beside that
    library as Aurivox.so, where the capturer's hub looks for it."""
    with tempfile.TemporaryDirectory() as tmp:
        tool = TOOL
        if processing:
            tool = os.path.join(tmp, "audio_capture_tool")
            os.symlink(TOOL, tool)
            if os.path.isdir(processing):
                for name in os.listdir(processing):
                    os.symlink(os.path.join(processing, name), os.path.join(tmp, name))
            else:
                os.symlink(processing, os.path.join(tmp, "Aurivox.so"))
        out = os.path.join(tmp, "pcm")
        proc = subprocess.run([tool, out] + list(args), capture_output=True, env=pulse.env(), timeout=120)
        pcm = b""
        if os.path.exists(out):
            with open(out, "rb") as f:
                pcm = f.read()
    return proc, proc.stdout.decode().splitlines(), pcm


def level_db(pcm):
    """The first channel's RMS against the fed sine's."""
    left = numpy.frombuffer(pcm, dtype="<i2")[0::2].astype(float)
    rms = math.sqrt(numpy.mean(left * left))
    return 20 * math.log10(rms / (FEED_AMPLITUDE * 32767 / math.sqrt(2)))




def peak_hz(pcm):
    left = numpy.frombuffer(pcm, dtype="<i2")[0::2].astype(float)
    spectrum = numpy.abs(numpy.fft.rfft(left * numpy.hanning(len(left))))
    return numpy.argmax(spectrum) * 48000.0 / len(left)


def blocks_of(lines):
    return [tuple(int(v) for v in l.split()[1:]) for l in lines if l.startswith("block ")]


QUEUE_FULL = "queue full, oldest audio dropped"


def check_block_times(test, times, log):
    """Blocks follow each other by their sample count. A machine that starves
    the puller past the capturer's two-second queue loses the oldest blocks,
    which the capturer logs; only then may whole blocks be missing."""
    steps = [b - a for a, b in zip(times, times[1:])]
    test.assertEqual([s for s in steps if s <= 0 or s % BLOCK_UNITS], [], steps)
    if any(s != BLOCK_UNITS for s in steps):
        test.assertIn(QUEUE_FULL, log, steps)


class CapturerTest(unittest.TestCase):
    def capture(self, rate, channels, *args, processing=None):
        with PrivatePulse(sinks=("t1",)) as pulse:
            _, fifo = pulse.add_pipe_source("mic", "Mic-A", rate=rate, channels=channels)
            feeder = SineFeeder(fifo, rate, channels, amplitude=FEED_AMPLITUDE)
            try:
                return run_tool(*args, pulse=pulse, processing=processing)
            finally:
                feeder.close()

    def check_sine(self, proc, lines, pcm, blocks=100):
        self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
        self.assertIn("param 2 48000 16", lines)
        got = blocks_of(lines)
        self.assertEqual(len(got), blocks)
        self.assertEqual({size for size, _ in got}, {BLOCK_BYTES})
        check_block_times(self, [t for _, t in got], proc.stderr.decode(errors="replace"))
        self.assertEqual(len(pcm), blocks * BLOCK_BYTES)
        self.assertAlmostEqual(peak_hz(pcm), 1000.0, delta=5.0)

    def test_stereo_48k_microphone_gives_blocks_of_its_sine(self):
        proc, lines, pcm = self.capture(48000, 2, "--id", "mic", "--blocks", "100")
        self.check_sine(proc, lines, pcm)
        # The blocks are stamped on the kernel's clock, as the video encoders
        # stamp theirs: the first one's 10 ms began after the start and
        # before the tool had it.
        clock = {l.split()[0]: int(l.split()[-1]) for l in lines if l.startswith(("started ", "first at "))}
        first = blocks_of(lines)[0][1]
        self.assertLessEqual(clock["started"] - BLOCK_UNITS, first)
        self.assertLessEqual(first, clock["first"] - BLOCK_UNITS)
        self.assertIn("role MIC", lines)
        # No processing library beside the program: the capture passes as it is.
        self.assertAlmostEqual(level_db(pcm), 0.0, delta=0.5)
        self.assertIn("level 0.00", lines)
        self.assertEqual(proc.stderr.decode().count("Error to load Aurivox.so"), 1)

    def test_processing_library_beside_the_kernel_processes_every_block(self):
        # (feed rate, channels): the halving stand-in gives -6 dB in both.
        for rate, channels in ((48000, 2), (44100, 1)):
            proc, lines, pcm = self.capture(rate, channels, "--name", "Mic-A", "--blocks", "100",
                                            processing=HALVING)
            self.check_sine(proc, lines, pcm)
            self.assertAlmostEqual(level_db(pcm), -6.02, delta=0.5, msg=rate)
            self.assertIn("level 0.25", lines)
            self.assertNotIn("Error to load Aurivox.so", proc.stderr.decode())

    def test_quiet_default_input_is_raised_to_three_quarters(self):
        # (input volume before, after a capturer was made)
        for before, after in (("50%", "75%"), ("90%", "90%")):
            with PrivatePulse(sinks=("t1",)) as pulse:
                _, fifo = pulse.add_pipe_source("mic", "Mic-A")
                feeder = SineFeeder(fifo, 48000, 2)
                try:
                    pulse.pactl("set-default-source", "mic")
                    pulse.pactl("set-source-mute", "mic", "1")
                    pulse.pactl("set-source-volume", "mic", before)
                    proc, _, _ = run_tool("--id", "mic", "--blocks", "1", pulse=pulse)
                    volume = pulse.pactl("get-source-volume", "mic")
                    mute = pulse.pactl("get-source-mute", "mic").strip()
                finally:
                    feeder.close()
            self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
            self.assertEqual(set(re.findall(r"(\d+)%", volume)), {after.rstrip("%")}, volume)
            self.assertEqual(mute, "Mute: no" if before == "50%" else "Mute: yes", before)

    def test_real_processing_library_keeps_the_blocks_and_the_tone(self):
        proc, lines, pcm = self.capture(48000, 2, "--id", "mic", "--blocks", "100", processing=AURIVOX_DIR)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
        self.assertNotIn("Error to load Aurivox.so", proc.stderr.decode())
        self.assertNotIn("AudioProcessing fail", proc.stdout.decode())
        # The library may hold a few bytes back once: sizes and times follow
        # what it returned, the times never go back.
        got = blocks_of(lines)
        self.assertEqual(len(got), 100)
        self.assertEqual(sum(size for size, _ in got), len(pcm))
        self.assertGreater(len(pcm), 99 * BLOCK_BYTES)
        times = [t for _, t in got]
        self.assertEqual(times, sorted(times))
        self.assertAlmostEqual(peak_hz(pcm), 1000.0, delta=5.0)

    def test_mono_44k_source_is_delivered_in_the_kernel_format(self):
        proc, lines, pcm = self.capture(44100, 1, "--name", "Mic-A", "--blocks", "100", "--source", "3")
        self.check_sine(proc, lines, pcm)
        self.assertIn("role ANY", lines)

    def test_muted_microphone_gives_silence_at_normal_times(self):
        proc, lines, pcm = self.capture(48000, 2, "--id", "mic", "--blocks", "50", "--mute")
        self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
        times = [t for _, t in blocks_of(lines)]
        self.assertEqual(len(times), 50)
        check_block_times(self, times, proc.stderr.decode(errors="replace"))
        self.assertEqual(pcm, bytes(50 * BLOCK_BYTES))

    def test_muted_loopback_passes_its_data_unchanged(self):
        proc, lines, pcm = self.capture(48000, 2, "--id", "mic", "--blocks", "100", "--mute", "--source", "1")
        self.check_sine(proc, lines, pcm)
        self.assertIn("role SPK", lines)

    def test_late_drop_against_an_injected_clock(self):
        # (drop time, blocks delivered once the clock ran 2 s ahead)
        for drop, want in (("1000", 1), ("-1", 40), ("0", 40)):
            proc, lines, _ = self.capture(48000, 2, "--id", "mic", "--blocks", "40", "--drop-ms", drop,
                                          "--clock-jump-ms", "2000")
            self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
            self.assertIn("delivered %d" % want, lines, drop)

    def test_drift_is_logged_once_a_second_per_cause_with_the_calls_counted(self):
        # The capturer's clock set back (audio ahead) or on (audio late) by
        # 2 s after the first block: nearly every later call finds the drift.
        for jump, cause in (("-2000", "Audio ahead"), ("2000", "Audio late")):
            started = time.monotonic()
            proc, lines, _ = self.capture(48000, 2, "--id", "mic", "--blocks", "300", "--drop-ms", "-1",
                                          "--clock-jump-ms", jump)
            wall = time.monotonic() - started
            self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
            self.assertIn("delivered 300", lines)
            drift = [l for l in proc.stderr.decode().splitlines() if cause in l]
            # 3 s of blocks: at least the first line and one more, at most one
            # a second of the run (its wall time bounds the capturer's clock),
            # and the later lines stand for many calls each.
            self.assertGreaterEqual(len(drift), 2, cause)
            self.assertLessEqual(len(drift), 2 + int(wall), (cause, len(drift), drift[:3]))
            counted = [re.search(r"\((\d+) calls\)$", l) for l in drift]
            self.assertNotIn(None, counted, drift[:3])
            calls = [int(m.group(1)) for m in counted]
            self.assertEqual(calls[0], 1, drift[0])
            self.assertGreater(max(calls), 50, drift)
            self.assertLessEqual(sum(calls), 300, drift)

    def test_unknown_device_gives_no_capturer(self):
        for args in (("--name", "Mic-B"), ("--id", "nosuch")):
            proc, lines, _ = self.capture(48000, 2, *args)
            self.assertEqual(proc.returncode, 1)
            self.assertIn("no capturer", lines)
            self.assertIn("fail to get audio device.", proc.stderr.decode())

    def test_no_sound_server_gives_no_capturer_with_one_line(self):
        with tempfile.TemporaryDirectory() as empty:
            env = dict(os.environ, PULSE_SERVER="unix:" + os.path.join(empty, "missing"))
            env.pop("LD_PRELOAD", None)
            proc = subprocess.run([TOOL, os.path.join(empty, "pcm"), "--id", "mic"], capture_output=True, env=env,
                                  timeout=60)
        self.assertEqual(proc.returncode, 1)
        self.assertIn("no capturer", proc.stdout.decode())
        log = proc.stderr.decode()
        self.assertEqual(log.count("[CAudioCapturer::Init] no sound server"), 1, log)

    def test_removed_source_is_reported_once_then_nothing_is_delivered(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            module, fifo = pulse.add_pipe_source("mic", "Mic-A")
            feeder = SineFeeder(fifo, 48000, 2)
            with tempfile.TemporaryDirectory() as tmp:
                proc = subprocess.Popen([TOOL, os.path.join(tmp, "pcm"), "--id", "mic", "--until-lost"],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=pulse.env())
                try:
                    for line in proc.stdout:
                        if line.decode().strip() == "capturing":
                            break
                    pulse.pactl("unload-module", str(module))
                    rest = proc.stdout.read().decode().splitlines()
                    proc.wait(timeout=60)
                finally:
                    if proc.poll() is None:
                        proc.kill()
                        proc.wait()
                    proc.stderr.close()
                    proc.stdout.close()
                    feeder.close()
        self.assertEqual(proc.returncode, 0)
        self.assertEqual([l for l in rest if l.startswith("lost")], ["lost 1", "lost 1"])
        self.assertEqual([l for l in rest if l.startswith("after")], ["after 10 0"] * 3)


class KeepAliveTest(unittest.TestCase):
    def test_restarted_loopback_capturer_holds_one_player(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            _, fifo = pulse.add_pipe_source("mic", "Mic-A")
            feeder = SineFeeder(fifo, 48000, 2)
            try:
                proc, lines, _ = run_tool("--id", "mic", "--source", "1", "--restart", "--blocks", "150",
                                          pulse=pulse)
            finally:
                feeder.close()
        self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
        self.assertIn("players 1", lines)
        # The second player's second of silence ran out.
        self.assertEqual(proc.stderr.decode().count("[CDuetto] time to be quiet... "), 1)

    def test_two_tone_keep_alive_is_heard_on_the_default_output(self):
        tones = keep_alive_tones()
        # A busy machine may starve the player for a moment, so the sound is
        # checked by what it holds, not sample by sample: the 510 Hz tone
        # first, the 770 Hz one last, and no more sound than the 64 blocks.
        # A player starved when the tool ends leaves part of it unplayed, or
        # all of it: a fresh server each time, and a player that loses sound
        # every time fails.
        counts = []
        for _ in range(3):
            left = self.keep_alive_heard()
            heard = numpy.flatnonzero(left)
            counts.append(len(heard))
            if not len(heard):
                continue
            self.assertLessEqual(numpy.abs(left).max(), 16384)
            self.assertLessEqual(len(heard), numpy.count_nonzero(tones) * 1.02)
            span = 48000 * 60 // 1000
            for segment, hz in ((left[heard[0]:heard[0] + span], 510.0), (left[heard[-1] - span:heard[-1]], 770.0)):
                spectrum = numpy.abs(numpy.fft.rfft(segment * numpy.hanning(len(segment)), 48000))
                self.assertAlmostEqual(numpy.argmax(spectrum), hz, delta=15)
            if len(heard) >= numpy.count_nonzero(tones) * 0.9:
                break
        self.assertGreaterEqual(max(counts), numpy.count_nonzero(tones) * 0.9, counts)

    def keep_alive_heard(self):
        """The left channel a 48 kHz null sink's monitor gives back while a
        loopback capturer with the keep-alive flag runs; both channels equal."""
        # A 48 kHz null sink: the monitor gives back the samples played.
        with PrivatePulse(sinks=()) as pulse:
            pulse.add_null_sink("k48", rate=48000)
            pulse.pactl("set-default-sink", "k48")
            _, fifo = pulse.add_pipe_source("mic", "Mic-A")
            feeder = SineFeeder(fifo, 48000, 2)
            with tempfile.TemporaryFile() as recording:
                before = pulse.recording_streams()
                parec = subprocess.Popen(["parec", "--raw", "--format=s16le", "--rate=48000", "--channels=2", "--latency-msec=10",
                                          "-d", "k48.monitor"], stdout=recording, env=pulse.env())
                try:
                    pulse.wait_for_recording_streams(before + 1)
                    # What is played before the resumed sink feeds its
                    # monitor is not heard.
                    deadline = time.monotonic() + 60
                    while os.fstat(recording.fileno()).st_size == 0 and time.monotonic() < deadline:
                        time.sleep(0.02)
                    proc, _, _ = run_tool("--id", "mic", "--source", "1", "--tones", "--blocks", "150", pulse=pulse)
                    # The monitor may lag the player: a further second of
                    # what it gives holds the end of the sound.
                    ended = os.fstat(recording.fileno()).st_size
                    deadline = time.monotonic() + 60
                    while os.fstat(recording.fileno()).st_size < ended + 48000 * 4 and time.monotonic() < deadline:
                        time.sleep(0.05)
                finally:
                    parec.terminate()
                    parec.wait(timeout=10)
                    feeder.close()
                recording.seek(0)
                data = recording.read()
        self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-2000:])
        pcm = numpy.frombuffer(data[:len(data) // 4 * 4], dtype="<i2").reshape(-1, 2).astype(numpy.int64)
        self.assertTrue((pcm[:, 0] == pcm[:, 1]).all())
        return pcm[:, 0]


class CapturerCyclesTest(unittest.TestCase):
    def test_stop_and_start_against_a_running_worker(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            _, fifo = pulse.add_pipe_source("mic", "Mic-A")
            feeder = SineFeeder(fifo, 48000, 2)
            try:
                proc, lines, _ = run_tool("--id", "mic", "--cycles", "50", pulse=pulse)
            finally:
                feeder.close()
        self.assertEqual(proc.returncode, 0, proc.stderr.decode()[-3000:])
        self.assertIn("cycles 50 1", lines)


if __name__ == "__main__":
    unittest.main()
