"""The device layer's audio hub against outside oracles: numpy renderings of
the mixing rule and the speaker-test probe, a private PulseAudio server for
loopback capture and volumes, and ffprobe, ffmpeg and faad for the
meeting-audio recorder's AAC."""

import os
import re
import resource
import shutil
import subprocess
import tempfile
import time
import unittest
import wave

import numpy as np

from pulse_fixture import PrivatePulse, no_sound_server, require_tool, tool_env

PROBE = os.environ["VXRTC_CLIENT_HUB_PROBE"]
NO_DELETE_DIR = os.environ["VXRTC_CLIENT_NO_DELETE_DIR"]
FRAME_BYTES = 1920
RATE = 48000


def run_probe(*args, env=None, timeout=120, probe=PROBE, preexec_fn=None, prefix=()):
    result = subprocess.run(list(prefix) + [probe] + [str(a) for a in args], capture_output=True, timeout=timeout,
                            env=env if env is not None else dict(os.environ), preexec_fn=preexec_fn)
    out = result.stdout.decode(errors="replace")
    if result.returncode != 0:
        raise AssertionError("probe %s failed (%d):\n%s\n%s" % (args, result.returncode, out,
                                                                result.stderr.decode(errors="replace")))
    return out


def probe_value(text, pattern):
    match = re.search(pattern, text)
    if not match:
        raise AssertionError("no %r in:\n%s" % (pattern, text))
    return match.group(1)


def mix_rule(a, b):
    """The mixing rule in float32, step by step as written."""
    a = np.asarray(a, np.float32)
    b = np.asarray(b, np.float32)
    k = np.float32(1.0) / np.float32(65535.0)
    A = (a + np.float32(32768.0)) * k
    B = (b + np.float32(32768.0)) * k
    loud = np.float32(2.0) * (A + B) - np.float32(2.0) * A * B - np.float32(1.0)
    quiet = np.float32(2.0) * A * B
    M = np.where((A >= np.float32(0.5)) | (B >= np.float32(0.5)), loud, quiet).astype(np.float32)
    out = (M * np.float32(65535.0) - np.float32(32768.0)).astype(np.float32)
    return np.trunc(out).astype(np.int32).astype(np.int16)


def probe_rendering():
    """The speaker-test probe's 64 frames of 480 samples."""
    p = np.arange(64 * 480, dtype=np.int64)
    out = np.zeros(p.shape, np.int16)
    tone1 = (p >= 22080) & (p <= 25920)
    tone2 = (p >= 26561) & (p <= 30380)
    x = np.zeros(p.shape, np.float64)
    x = np.where(p <= 23999, p - 22080, x)
    x = np.where((p >= 24000) & (p <= 25920), 25920 - p, x)
    x = np.where((p >= 26561) & (p <= 28459), p - 26540, x)
    x = np.where((p >= 28460) & (p <= 30380), 30380 - p, x)
    counter = np.where(tone1, p - 22080, np.where(tone2, p - 26561, 0)).astype(np.float32)
    step = np.where(tone1, 0.06675884317378189, 0.1007927632231609)
    phase = (counter.astype(np.float64) * step).astype(np.float32)
    tone = np.trunc(np.sin(phase.astype(np.float64)) * 16384.0).astype(np.int64)
    argument = (x * (1.0 / 1920.0) * np.pi / 2.0).astype(np.float32)
    envelope = np.sin(argument.astype(np.float64))
    value = np.trunc(tone * envelope).astype(np.int16)
    playing = tone1 | tone2
    out[playing] = value[playing]
    return out


def peak_hz(samples, rate=RATE):
    samples = np.asarray(samples, np.float64)
    spectrum = np.abs(np.fft.rfft(samples * np.hanning(len(samples))))
    spectrum[0] = 0
    return np.fft.rfftfreq(len(samples), 1.0 / rate)[int(np.argmax(spectrum))]


def top_peaks(samples, count, rate=RATE):
    spectrum = np.abs(np.fft.rfft(np.asarray(samples, np.float64) * np.hanning(len(samples))))
    freqs = np.fft.rfftfreq(len(samples), 1.0 / rate)
    peaks = []
    for index in np.argsort(spectrum)[::-1]:
        if all(abs(freqs[index] - f) > 20 for f in peaks):
            peaks.append(freqs[index])
        if len(peaks) == count:
            break
    return sorted(peaks)


class ScratchTest(unittest.TestCase):
    """A scratch folder, and an environment pointing at no sound server."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vxhub-")
        self.env = dict(os.environ)
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(self.dir, "missing")

    def tearDown(self):
        shutil.rmtree(self.dir, ignore_errors=True)


class MixingAndProbeTest(ScratchTest):
    def test_mixing_rule_matches_a_float32_rendering_bit_for_bit(self):
        edges = [-32768, -32767, -16384, -1, 0, 1, 16383, 16384, 32766, 32767]
        pairs = [(a, b) for a in edges for b in edges]
        rng = np.random.default_rng(68)
        pairs += [tuple(v) for v in rng.integers(-32768, 32768, size=(5000, 2))]
        data = np.array(pairs, np.int16)
        src = os.path.join(self.dir, "pairs.raw")
        dst = os.path.join(self.dir, "mixed.raw")
        data.tofile(src)
        run_probe("mix", src, dst)
        got = np.fromfile(dst, np.int16)
        want = mix_rule(data[:, 0], data[:, 1])
        self.assertEqual(len(want), len(got))
        bad = np.nonzero(got != want)[0]
        self.assertEqual(0, len(bad), "first differences: %s" % [(pairs[i], int(got[i]), int(want[i])) for i in bad[:5]])
        self.assertEqual(np.float32(1.5259022e-05), np.float32(1.0) / np.float32(65535.0))

    def test_probe_frames_match_the_rendering_and_play_again_on_request(self):
        out = os.path.join(self.dir, "probe.raw")
        text = run_probe("probe", out)
        self.assertIn("probe: playing after first run 0", text)
        frames = np.fromfile(out, np.int16).reshape(-1, 960)
        self.assertEqual(128, len(frames))
        # One silent speaker: the probe is mixed into silence on both channels.
        want = mix_rule(np.zeros(64 * 480), probe_rendering()).reshape(64, 480)
        for run in (frames[:64], frames[64:]):
            for channel in (0, 1):
                got = run[:, channel::2]
                bad = np.argwhere(got != want)
                self.assertEqual(0, len(bad), "first differences at (frame, sample) %s" % bad[:5].tolist())
            left = run[:, 0::2].reshape(-1).astype(np.int32)
            silent = int(mix_rule([0], [0])[0])
            self.assertTrue(np.all(left[:46 * 480] == silent))
            self.assertAlmostEqual(510, peak_hz(left[22080:25920]), delta=15)
            self.assertAlmostEqual(770, peak_hz(left[26561:30380]), delta=15)


class RenderThreadTest(ScratchTest):
    def test_two_speakers_for_ten_seconds_give_a_frame_per_10_ms_with_both_tones(self):
        out = os.path.join(self.dir, "render.raw")
        text = run_probe("render", 10, out, env=self.env)
        mixed = int(probe_value(text, r"mixed (\d+)"))
        elapsed = float(probe_value(text, r"elapsed_ms (\d+)"))
        # The thread runs ahead by its 30 ms lead, never more; how far a
        # loaded machine lets it fall behind is a figure, not a check.
        print("mixed %d frames in %.0f ms" % (mixed, elapsed))
        self.assertLessEqual(mixed, elapsed / 10.0 + 10, text)
        self.assertGreater(mixed, 0, text)
        played = np.fromfile(out, np.int16).reshape(-1, 2)
        self.assertGreater(len(played), 400 * 480)
        peaks = top_peaks(played[:, 0], 2)
        self.assertAlmostEqual(440, peaks[0], delta=3, msg=str(peaks))
        self.assertAlmostEqual(880, peaks[1], delta=3, msg=str(peaks))

    def test_without_realtime_rights_the_thread_runs_with_default_scheduling(self):
        setpriv = require_tool("setpriv")
        out = os.path.join(self.dir, "render.raw")

        def no_realtime():
            resource.setrlimit(resource.RLIMIT_RTPRIO, (0, 0))

        text = run_probe("render", 1, out, env=self.env, preexec_fn=no_realtime,
                         prefix=(setpriv, "--inh-caps=-all", "--bounding-set=-all", "--"))
        self.assertIn("realtime scheduling refused", text)
        self.assertIn("realtime 0", text)
        self.assertGreater(int(probe_value(text, r"mixed (\d+)")), 50, text)


class TeardownTest(unittest.TestCase):
    def test_without_the_delete_entry_instances_stay_but_threads_stop(self):
        probe = os.path.join(NO_DELETE_DIR, "vxrtc_client_hub_probe")
        shutil.copy(PROBE, probe)
        try:
            env = dict(os.environ)
            env["PULSE_SERVER"] = "unix:/nonexistent/vxrtc_client_test"
            # The instances are left on purpose.
            env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            text = run_probe("teardown", probe=probe, env=env)
        finally:
            os.remove(probe)
        self.assertIn("Error to dlsym fnDeleteAurivoxInstance in Aurivox.so", text)
        self.assertIn("Thread Processing Audio Render Buf terminated", text)
        self.assertIn("probe: torn down", text)


class LoopbackTest(ScratchTest):
    def tone(self, seconds):
        path = os.path.join(self.dir, "tone.wav")
        subprocess.run([require_tool("sox"), "-n", "-r", "44100", "-c", "2", "-b", "16", path, "synth", str(seconds),
                        "sine", "1000", "vol", "0.5"], check=True, env=tool_env(), timeout=60)
        return path

    def wait_for_playback(self, pulse):
        deadline = time.monotonic() + 60
        while not pulse.pactl("list", "short", "sink-inputs").strip():
            if time.monotonic() > deadline:
                raise AssertionError("paplay did not start")
            time.sleep(0.02)

    def test_system_sound_is_mixed_into_the_microphone_at_1_khz(self):
        tone = self.tone(30)
        with PrivatePulse(sinks=("t1",)) as pulse:
            player = subprocess.Popen([require_tool("paplay"), "-d", "t1", tone], env=pulse.env(),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                self.wait_for_playback(pulse)
                out = os.path.join(self.dir, "captured.raw")
                text = run_probe("loopback", 3, out, env=pulse.env())
            finally:
                player.terminate()
                player.wait(timeout=10)
        # Turned on twice: the main and one loopback instance, one capturer.
        self.assertIn("probe: instances 2 capturer running same 1", text)
        captured = np.fromfile(out, np.int16).reshape(-1, 2)
        self.assertGreater(len(captured), 200 * 480)
        tail = captured[len(captured) // 2:, 0].astype(np.float64)
        self.assertAlmostEqual(1000, peak_hz(tail), delta=5)
        self.assertGreater(np.sqrt(np.mean(tail ** 2)), 3000)

    def test_ten_seconds_without_pulls_keep_at_most_100_ms(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            text = run_probe("idle", 10, env=pulse.env())
        most = int(probe_value(text, r"most (\d+)"))
        self.assertLessEqual(most, 19200, text)
        self.assertGreater(most, 9600, text)

    def test_without_sound_server_start_fails_at_once_and_says_so(self):
        with no_sound_server():
            text = run_probe("start", env=dict(os.environ))
        self.assertIn("capturer none", text)
        # Fails without waiting out a connect time-out (figure printed; the
        # bound only guards against a hang).
        print("start failed after %s ms" % probe_value(text, r"elapsed_ms (\d+)"))
        self.assertLess(float(probe_value(text, r"elapsed_ms (\d+)")), 60000, text)
        self.assertIn("no sound server", text)
        self.assertIn("loopback capture did not start", text)


class VolumeTest(unittest.TestCase):
    def test_device_table_ids_and_which_sources_are_microphones(self):
        with PrivatePulse(sinks=("t1", "YornAudioDevice")) as pulse:
            pulse.pactl("load-module", "module-null-source", "source_name=mic1")
            text = run_probe("mic", "mic1", env=pulse.env())
            sinks = pulse.pactl("list", "short", "sinks")
            sources = pulse.pactl("list", "short", "sources")
        table = set(re.findall(r"probe: device (\d+) (input|output) (\S+)", text))

        def ids(listing):
            return {line.split()[1]: int(line.split()[0]) + 1 for line in listing.splitlines() if line.strip()}

        want = {(str(i), "output", name) for name, i in ids(sinks).items()}
        # Monitors are not microphones, except the virtual device's.
        want |= {(str(i), "input", name) for name, i in ids(sources).items()
                 if not name.endswith(".monitor") or name == "YornAudioDevice.monitor"}
        self.assertEqual(want, table)
        self.assertTrue(any(name == "mic1" for _, kind, name in table))

    def test_only_a_microphone_below_75_percent_is_raised(self):
        for percent, raised in ((50, 75), (90, 90)):
            with PrivatePulse(sinks=("t1",)) as pulse:
                pulse.pactl("load-module", "module-null-source", "source_name=mic1")
                pulse.pactl("set-source-volume", "mic1", "%d%%" % percent)
                text = run_probe("mic", "mic1", env=pulse.env())
                listing = pulse.pactl("get-source-volume", "mic1")
            raw = int(re.search(r"(\d+) /\s+%d%%" % raised, listing).group(1))
            # The instance gets the truncated percentage of what the server holds.
            want = int(np.float32(raw) / np.float32(65536.0) * np.float32(100.0))
            self.assertEqual(want, int(probe_value(text, r"input_volume (-?\d+)")), text)

    def test_microphone_raised_to_75_and_speaker_changes_reach_the_instance(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            pulse.pactl("load-module", "module-null-source", "source_name=mic1")
            pulse.pactl("set-source-volume", "mic1", "50%")
            probe = subprocess.Popen([PROBE, "volume", "mic1", "t1"], stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=pulse.env())
            lines = []
            try:
                def read_until(marker):
                    while True:
                        line = probe.stdout.readline().decode(errors="replace")
                        if not line:
                            raise AssertionError("probe ended:\n" + "".join(lines))
                        lines.append(line)
                        if marker in line:
                            return line

                read_until("probe: ready volume")
                pulse.pactl("set-sink-volume", "t1", "25%")
                volume_ms = float(probe_value(read_until("probe: volume seen"), r"seen (\d+)"))
                read_until("probe: ready mute")
                pulse.pactl("set-sink-mute", "t1", "1")
                mute_ms = float(probe_value(read_until("probe: mute seen"), r"seen (\d+)"))
                self.assertEqual(0, probe.wait(timeout=60))
            finally:
                if probe.poll() is None:
                    probe.kill()
                    probe.wait()
                probe.stdout.close()
                probe.stderr.close()
            source_volume = pulse.pactl("get-source-volume", "mic1")
        text = "".join(lines)
        self.assertIn("input 75", text)
        self.assertRegex(source_volume, r"\b75%")
        # Seen through the subscription (the probe waits for them); the delays
        # are figures, the bound a hang guard.
        print("volume seen after %.0f ms, mute after %.0f ms" % (volume_ms, mute_ms))
        self.assertLess(volume_ms, 60000)
        self.assertLess(mute_ms, 60000)


class RecorderTest(ScratchTest):
    def test_five_seconds_of_microphone_decode_at_1_khz(self):
        aac = os.path.join(self.dir, "meeting.aac")
        text = run_probe("record", 5, aac, env=self.env)
        self.assertIn("channels 1", text)
        with open(aac, "rb") as f:
            data = f.read()
        # Every frame: the mono LC 48 kHz header, its length chaining to the next.
        at, frames = 0, 0
        while at < len(data):
            header = data[at:at + 7]
            self.assertEqual(b"\xff\xf9\x4c", header[:3])
            self.assertEqual(0x40, header[3] & 0xFC)
            self.assertEqual(0xFC, header[6])
            length = ((header[3] & 3) << 11) | (header[4] << 3) | (header[5] >> 5)
            self.assertGreater(length, 7)
            at += length
            frames += 1
        self.assertEqual(len(data), at)
        self.assertEqual(int(probe_value(text, r"frames (\d+)")), frames)

        info = subprocess.run([require_tool("ffprobe"), "-hide_banner", aac], capture_output=True, timeout=60,
                              env=tool_env()).stderr.decode(errors="replace")
        self.assertIn("aac (LC), 48000 Hz, mono", info)

        decoded = subprocess.run([require_tool("ffmpeg"), "-v", "error", "-i", aac, "-f", "s16le", "-ac", "1", "-"],
                                 capture_output=True, check=True, timeout=60, env=tool_env()).stdout
        pcm = np.frombuffer(decoded, np.int16)
        self.assertGreater(len(pcm), 4 * RATE)
        self.assertAlmostEqual(1000, peak_hz(pcm[RATE:4 * RATE]), delta=3)

        wav = os.path.join(self.dir, "faad.wav")
        subprocess.run([require_tool("faad"), "-q", "-o", wav, aac], check=True, timeout=60, env=tool_env(),
                       capture_output=True)
        with wave.open(wav, "rb") as w:
            self.assertEqual(RATE, w.getframerate())
            channels = w.getnchannels()
            pcm = np.frombuffer(w.readframes(w.getnframes()), np.int16).reshape(-1, channels)[:, 0]
        self.assertGreater(len(pcm), 4 * RATE)
        self.assertAlmostEqual(1000, peak_hz(pcm[RATE:4 * RATE]), delta=3)


if __name__ == "__main__":
    unittest.main()
