"""The microphone capturer, the speakers and the renderer against a private
PulseAudio server: a sox tone recorded through a remapped source, packets
checked with libopus itself (ctypes), and what the renderer plays read back
from the sink's monitor with parec. Timings are printed as figures; only
counts, order and content are asserted."""

import contextlib
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

import numpy as np

from opus_oracle import decode_packets
from pulse_fixture import RATE as PAREC_RATE, PrivatePulse, require_tool, tool_env

PROBE = os.environ["VXRTC_CLIENT_AUDIO_DEVICE_PROBE"]
HANG_GUARD_S = 120


def probe_value(text, pattern):
    match = re.search(pattern, text)
    if not match:
        raise AssertionError("no %r in:\n%s" % (pattern, text))
    return match.group(1)


def print_figure(line):
    # The layer's own log lines share the probe's output, colour codes and all.
    if "figure:" in line:
        print(line[line.index("figure:"):].strip())


def run_probe(*args, env):
    result = subprocess.run([PROBE] + [str(a) for a in args], capture_output=True, timeout=HANG_GUARD_S, env=env)
    out = result.stdout.decode(errors="replace")
    for line in out.splitlines():
        print_figure(line)
    if result.returncode != 0:
        raise AssertionError("probe %s failed (%d):\n%s\n%s" % (args, result.returncode, out,
                                                                result.stderr.decode(errors="replace")[-3000:]))
    return out


class InteractiveProbe:
    """The probe driven line by line over stdin and stdout."""

    def __init__(self, *args, env):
        self.lines = []
        self.proc = subprocess.Popen([PROBE] + [str(a) for a in args], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)

    def read_until(self, marker):
        deadline = time.monotonic() + HANG_GUARD_S
        while time.monotonic() < deadline:
            line = self.proc.stdout.readline().decode(errors="replace")
            if not line:
                raise AssertionError("probe ended:\n" + "".join(self.lines))
            self.lines.append(line)
            print_figure(line)
            if marker in line:
                return line
        raise AssertionError("no %r from the probe" % marker)

    def send(self, command):
        self.proc.stdin.write((command + "\n").encode())
        self.proc.stdin.flush()

    def close(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
            except BrokenPipeError:
                pass
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdout.close()
        return self.proc.returncode


def read_packets(path):
    with open(path, "rb") as f:
        data = f.read()
    packets, offset = [], 0
    while offset + 2 <= len(data):
        n = data[offset] | (data[offset + 1] << 8)
        packets.append(data[offset + 2:offset + 2 + n])
        offset += 2 + n
    return packets


def peak_hz(samples, rate):
    samples = np.asarray(samples, np.float64)
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
    spectrum[0] = 0
    return np.fft.rfftfreq(len(samples), 1.0 / rate)[int(np.argmax(spectrum))]


def longest_zero_run(samples):
    zero = np.concatenate(([0], (samples == 0).astype(np.int8), [0]))
    edges = np.flatnonzero(np.diff(zero))
    return int(np.max(edges[1::2] - edges[0::2])) if len(edges) else 0


class SoundServerTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vxaudev-")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)

    def tone(self, seconds, hz=1000):
        path = os.path.join(self.dir, "tone%d.wav" % hz)
        subprocess.run([require_tool("sox"), "-n", "-r", "48000", "-c", "2", "-b", "16", path, "synth", str(seconds),
                        "sine", str(hz), "vol", "0.5"], check=True, env=tool_env(), timeout=60)
        return path

    @contextlib.contextmanager
    def playing(self, pulse, sink, path):
        player = subprocess.Popen([require_tool("paplay"), "-d", sink, path], env=pulse.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while not pulse.pactl("list", "short", "sink-inputs").strip():
                if time.monotonic() > deadline:
                    raise AssertionError("paplay did not start")
                time.sleep(0.02)
            yield player
        finally:
            player.terminate()
            player.wait(timeout=10)

    @staticmethod
    def load_mic(pulse):
        return pulse.pactl("load-module", "module-remap-source", "master=spk.monitor", "source_name=mic").strip()

    @staticmethod
    def sink_id(pulse, name):
        for line in pulse.pactl("list", "short", "sinks").splitlines():
            fields = line.split()
            if len(fields) > 1 and fields[1] == name:
                return int(fields[0]) + 1
        raise AssertionError("no sink %s" % name)


class MicrophoneTest(SoundServerTest):
    def test_tone_becomes_100_opus_frames_a_second_at_1_khz(self):
        tone = self.tone(40)
        out = os.path.join(self.dir, "packets.bin")
        with PrivatePulse(sinks=("spk",)) as pulse:
            self.load_mic(pulse)
            with self.playing(pulse, "spk", tone):
                text = run_probe("mic", "mic", 10, out, env=pulse.env())
        frames = int(probe_value(text, r"frames (\d+)"))
        packets = read_packets(out)
        self.assertEqual(frames, len(packets))
        # The figure is printed; the count only has to show a running capture.
        self.assertGreater(frames, 500, text)
        # One frame always waits for the next device buffer.
        self.assertEqual(0, int(probe_value(text, r"first_buffer_frames (\d+)")), text)
        self.assertGreaterEqual(int(probe_value(text, r"processed (\d+)")), frames)
        pcm = decode_packets(packets).reshape(-1, 2)
        self.assertEqual(len(packets) * 480, len(pcm))
        # Every frame decodes to the tone (after the capture's first second,
        # whatever the stream started on).
        for index in range(100, len(packets), 50):
            frame = pcm[index * 480:(index + 10) * 480, 0]
            self.assertAlmostEqual(1000, peak_hz(frame, 48000), delta=100, msg="frame %d" % index)
        tail = pcm[len(pcm) // 2:, 0]
        self.assertAlmostEqual(1000, peak_hz(tail, 48000), delta=2)

    def test_muted_the_hub_still_processes_and_nothing_reaches_the_sink(self):
        tone = self.tone(20)
        out = os.path.join(self.dir, "packets.bin")
        with PrivatePulse(sinks=("spk",)) as pulse:
            self.load_mic(pulse)
            with self.playing(pulse, "spk", tone):
                text = run_probe("mic", "mic", 3, out, "mute", env=pulse.env())
        self.assertEqual(0, int(probe_value(text, r"frames (\d+)")), text)
        self.assertGreater(int(probe_value(text, r"processed (\d+)")), 50, text)

    def test_losing_the_source_is_reported_once_and_configure_reopens(self):
        tone = self.tone(60)
        with PrivatePulse(sinks=("spk",)) as pulse:
            module = self.load_mic(pulse)
            with self.playing(pulse, "spk", tone):
                probe = InteractiveProbe("loss", "mic", env=pulse.env())
                try:
                    first = int(probe_value(probe.read_until("probe: ready"), r"device (\d+)"))
                    other = pulse.pactl("load-module", "module-null-source", "source_name=other").strip()
                    pulse.pactl("unload-module", other)
                    probe.send("other")
                    line = probe.read_until("probe: other")
                    self.assertIn("flowing 1 lost 0", line)
                    self.assertNotIn("not_matched 0", line)
                    pulse.pactl("unload-module", module)
                    probe.send("gone")
                    line = probe.read_until("probe: gone")
                    # Once, running kept, the name and the id forgotten.
                    self.assertIn("lost 1 running 1 device 0 name ''", line)
                    self.load_mic(pulse)
                    probe.send("back")
                    line = probe.read_until("probe: back")
                    self.assertIn("flowing 1 lost 1", line)
                    self.assertNotEqual(first, int(probe_value(line, r"device (\d+)")))
                finally:
                    self.assertEqual(0, probe.close())


class RendererTest(SoundServerTest):
    def test_speaker_tone_plays_on_the_sink_mutes_moves_and_reports_loss(self):
        with PrivatePulse(sinks=("spk", "other")) as pulse:
            spk, other = self.sink_id(pulse, "spk"), self.sink_id(pulse, "other")
            probe = InteractiveProbe("play", spk, env=pulse.env())
            try:
                ready = probe.read_until("probe: ready")
                self.assertIn("open 1 sink spk", ready)
                # The server asks for one whole 10 ms frame at a time: a
                # smaller request leaves the rest of a frame waiting.
                self.assertEqual(1920, int(probe_value(ready, r"request (\d+)")))
                with pulse.recorder("spk") as rec:
                    rec.read_seconds(0.5)
                    pcm = np.frombuffer(rec.read_seconds(3), np.int16).reshape(-1, 2)[:, 0]
                    self.assertAlmostEqual(440, peak_hz(pcm, PAREC_RATE), delta=2)
                    # Gaps depend on the machine's scheduling: printed, not asserted.
                    print("figure: longest run of digital silence in 3 s of playback: %.1f ms"
                          % (longest_zero_run(pcm) * 1000.0 / PAREC_RATE))
                    rms = np.sqrt(np.mean(pcm.astype(np.float64) ** 2))
                    self.assertGreater(rms, 1000)

                    probe.send("mute")
                    line = probe.read_until("probe: done mute")
                    # The hub went on mixing while the output was silent.
                    self.assertGreater(int(probe_value(line, r"mixed_since (\d+)")), 10)
                    # What the sink had queued before the mute still plays
                    # out, longer on a busy machine: wait for it (bounded).
                    for _ in range(100):
                        if not np.frombuffer(rec.read_seconds(0.1), np.int16).any():
                            break
                    muted = np.frombuffer(rec.read_seconds(1), np.int16).astype(np.float64)
                    muted_rms = np.sqrt(np.mean(muted ** 2))
                    dbfs = 20 * np.log10(max(muted_rms, 1e-9) / 32768.0)
                    print("figure: muted output %.1f dBFS" % dbfs)
                    self.assertLess(dbfs, -80)
                    probe.send("unmute")
                    probe.read_until("probe: done unmute")

                # A new default sink is reported; the renderer stays where it is.
                pulse.set_default_sink("other")
                self.assertIn("probe: status 0", probe.read_until("probe: status"))

                probe.send("configure %d" % other)
                self.assertIn("open 1 sink other", probe.read_until("probe: done configure"))
                with pulse.recorder("other") as rec:
                    rec.read_seconds(0.5)
                    pcm = np.frombuffer(rec.read_seconds(1), np.int16).reshape(-1, 2)[:, 0]
                    self.assertAlmostEqual(440, peak_hz(pcm, PAREC_RATE), delta=2)

                modules = pulse.pactl("list", "short", "modules")
                index = [l.split()[0] for l in modules.splitlines() if "sink_name=other" in l][0]
                pulse.pactl("unload-module", index)
                # The default sink moves back to spk as well (status 0).
                probe.read_until("probe: status 1")
                probe.send("quit")
            finally:
                self.assertEqual(0, probe.close())


class BackgroundTest(SoundServerTest):
    def test_pink_noise_bounds_follow_the_sink_volume(self):
        for percent, bound in ((100, 25), (0, 255)):
            with PrivatePulse(sinks=("spk",)) as pulse:
                pulse.pactl("set-sink-volume", "spk", "%d%%" % percent)
                probe = InteractiveProbe("background", self.sink_id(pulse, "spk"), 1, env=pulse.env())
                try:
                    probe.read_until("probe: ready")
                finally:
                    self.assertEqual(0, probe.close())
            text = "".join(probe.lines)
            self.assertEqual("96000", probe_value(text, r"pink count (\d+)"))
            low, high = int(probe_value(text, r"pink count \d+ min (-?\d+)")), int(
                probe_value(text, r"pink count \d+ min -?\d+ max (-?\d+)"))
            print("figure: pink noise at %d%% spans %d..%d" % (percent, low, high))
            self.assertGreaterEqual(low, -bound)
            self.assertLessEqual(high, bound)
            # Not a constant: the generator moves.
            self.assertGreater(high - low, bound // 4)

    def test_pink_noise_is_heard_under_silence(self):
        with PrivatePulse(sinks=("spk",)) as pulse:
            probe = InteractiveProbe("background", self.sink_id(pulse, "spk"), 1, env=pulse.env())
            try:
                probe.read_until("probe: ready")
                with pulse.recorder("spk") as rec:
                    rec.read_seconds(0.3)
                    pcm = np.frombuffer(rec.read_seconds(1), np.int16).astype(np.float64)
            finally:
                self.assertEqual(0, probe.close())
        rms = np.sqrt(np.mean(pcm ** 2))
        print("figure: pink noise under silence, RMS %.1f" % rms)
        self.assertGreater(rms, 2)
        self.assertLess(np.max(np.abs(pcm)), 40)

    def test_kind_two_resets_the_position_and_pink_noise_is_made_once(self):
        with PrivatePulse(sinks=("spk",)) as pulse:
            text = run_probe("switch", self.sink_id(pulse, "spk"), env=pulse.env())
        self.assertIn("moved 1", text)
        before, after = int(probe_value(text, r"before (\d+)")), int(probe_value(text, r"after (\d+)"))
        self.assertLess(after, before)
        self.assertIn("pink_same 1", text)
        self.assertEqual(2 * 120039, int(probe_value(text, r"sound2 (\d+)")))


class NoServerTest(unittest.TestCase):
    def test_missing_server_fails_fast_with_log_lines(self):
        scratch = tempfile.mkdtemp(prefix="vxnopulse-")
        try:
            env = tool_env()
            env["PULSE_SERVER"] = "unix:" + os.path.join(scratch, "missing")
            text = run_probe("noserver", env=env)
        finally:
            shutil.rmtree(scratch, ignore_errors=True)
        self.assertIn("probe: start 0 running 0 configure 1 open 0", text)
        self.assertGreater(int(probe_value(text, r"queue_lines (\d+)")), 0, text)
        self.assertGreater(int(probe_value(text, r"server_lines (\d+)")), 0, text)


if __name__ == "__main__":
    unittest.main()
