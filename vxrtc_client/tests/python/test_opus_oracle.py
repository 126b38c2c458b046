"""The codec module and the voice dump, checked with libopus itself (through
ctypes), sox tones and RFC 6464."""
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

import numpy

import opus_oracle
import voice_dump_blob

PROBE = os.environ["VXRTC_CLIENT_PROBE"]
FAILING_CODEC = os.environ["VXRTC_CLIENT_FAILING_CODEC"]
CORE_TESTS = os.environ["VXRTC_CLIENT_TESTS"]
MODULE = os.path.join(os.path.dirname(PROBE), "VXOpus.so")
LINKER_NAMES = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def run_probe(*args, probe=PROBE, env=None):
    done = subprocess.run([probe] + [str(a) for a in args], capture_output=True, timeout=120,
                          env=dict(os.environ, **(env or {})))
    return done.returncode, done.stdout.decode("utf-8", "replace"), done.stderr.decode("utf-8", "replace")


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="vxrtc_client_")
        self.addCleanup(shutil.rmtree, self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)


class ModuleFileTest(unittest.TestCase):
    def test_module_exports_only_its_two_entries(self):
        out = subprocess.run(["nm", "-D", "--defined-only", MODULE], check=True,
                             capture_output=True, text=True).stdout
        names = {line.split()[-1] for line in out.splitlines() if line.strip()} - LINKER_NAMES
        self.assertEqual({"CreateOpusEncoder", "CreateOpusDecoder"}, names)

    def test_core_programs_do_not_link_libopus(self):
        for program in (CORE_TESTS, PROBE):
            out = subprocess.run(["readelf", "-d", program], check=True,
                                 capture_output=True, text=True).stdout
            self.assertIn("NEEDED", out)
            self.assertNotIn("libopus", out, program)
        out = subprocess.run(["readelf", "-d", MODULE], check=True, capture_output=True, text=True).stdout
        self.assertIn("libopus.so", out)


def read_frames(path):
    """(level, payload) per frame of the probe's encode output."""
    with open(path, "rb") as f:
        data = f.read()
    frames, pos = [], 0
    while pos < len(data):
        level, length = struct.unpack_from("<BH", data, pos)
        pos += 3
        frames.append((level, data[pos:pos + length]))
        pos += length
    return frames


class EncodeThroughBindingTest(TempDirTest):
    def encode(self, pcm_path, bitrate=16000):
        code, out, err = run_probe("encode", pcm_path, self.path("frames.bin"), bitrate)
        self.assertEqual(0, code, out + err)
        self.assertIn("probe: frame samples 480", out)
        return read_frames(self.path("frames.bin"))

    def test_tone_decodes_with_libopus_to_the_same_tone(self):
        opus_oracle.sox_tone(self.path("tone.raw"), 1, 1000, "vol", "0.5")
        frames = self.encode(self.path("tone.raw"))
        self.assertEqual(100, len(frames))
        decoded = opus_oracle.decode_packets([payload for _, payload in frames])
        self.assertEqual(48000 * 2, len(decoded))
        peak = opus_oracle.peak_hz(decoded)
        snr = opus_oracle.tone_snr_db(decoded[2 * 960:], 1000.0)
        print("1 kHz tone at 16 kbit/s: peak %.1f Hz, SNR %.1f dB" % (peak, snr))
        self.assertAlmostEqual(1000.0, peak, delta=10.0)
        self.assertGreater(snr, 20.0)

    def test_level_byte_is_the_rfc6464_level_of_each_frame(self):
        # Silence, then a tone fading in over 80 dB, then full scale.
        pcm = opus_oracle.sox_tone(self.path("fade.raw"), 2, 1000, "fade", "l", "1.5", "pad", "0.2")
        frames = self.encode(self.path("fade.raw"))
        self.assertEqual(len(pcm) // 960, len(frames))
        expected = [opus_oracle.rfc6464_level(pcm[i * 960:(i + 1) * 960]) for i in range(len(frames))]
        got = [level for level, _ in frames]
        worst = max(abs(a - b) for a, b in zip(expected, got))
        print("levels %d..%d, largest difference from RFC 6464: %d" % (min(got), max(got), worst))
        self.assertLessEqual(worst, 1)
        self.assertEqual(127, got[0])
        self.assertLessEqual(min(got), 4)
        self.assertGreater(len(set(got)), 40)


class VoiceDumpTest(TempDirTest):
    TONES = ((440, 1000, 2500), (700, 1500, 3000))

    def fill(self, instance):
        paths = []
        for stream, hz in zip(voice_dump_blob.STREAMS, self.TONES[instance]):
            path = self.path("%s%d.raw" % (stream, instance))
            opus_oracle.sox_tone(path, 2, hz, "vol", "0.3")
            paths.append(path)
        delay = bytes((instance * 31 + i * 7) % 256 for i in range(244))
        with open(self.path("delay%d.bin" % instance), "wb") as f:
            f.write(delay)
        return paths + [self.path("delay%d.bin" % instance)], delay

    def dump(self, instances):
        args, delays = [], []
        for i in range(instances):
            paths, delay = self.fill(i)
            args += paths
            delays.append(delay)
        code, out, err = run_probe("dump", self.path("dump.blob"), *args)
        self.assertEqual(0, code, out + err)
        self.assertIn("probe: blob present", out)
        with open(self.path("dump.blob"), "rb") as f:
            blob = f.read()
        self.assertIn("size %d" % len(blob), out)
        return blob, delays

    def check_instances(self, blob, delays):
        instances = voice_dump_blob.parse(blob)
        self.assertEqual(len(delays), len(instances))
        for index, (instance, delay) in enumerate(zip(instances, delays)):
            for stream, hz in zip(voice_dump_blob.STREAMS, self.TONES[index]):
                with self.subTest(instance=index, stream=stream):
                    packets = instance[stream]
                    self.assertEqual(200, len(packets))  # 2 s in 10 ms packets
                    decoded = opus_oracle.decode_packets(packets)
                    self.assertEqual(2 * 96000, len(decoded))
                    self.assertAlmostEqual(hz, opus_oracle.peak_hz(decoded), delta=10.0)
                    self.assertGreater(opus_oracle.tone_snr_db(decoded[2 * 960:], hz), 20.0)
            self.assertEqual(delay, instance["delay"])

    def test_single_instance_blob_starts_with_the_far_end_count(self):
        blob, delays = self.dump(1)
        self.assertEqual(struct.pack("<H", 200), blob[:2])
        self.check_instances(blob, delays)
        print("2 s single-instance dump: %d bytes" % len(blob))

    def test_two_instance_blob_starts_with_the_marker(self):
        blob, delays = self.dump(2)
        self.assertEqual(b"\x20\x4e", blob[:2])
        self.assertEqual(struct.pack("<H", 200), blob[2:4])
        self.check_instances(blob, delays)


class ProbeCopyTest(TempDirTest):
    """Runs a copy of the probe from a directory of the test's own, where
    the module beside it is what the test puts there."""

    def dump_with(self, module_files, seconds, env=None):
        probe = self.path("vxrtc_client_probe")
        shutil.copy2(PROBE, probe)
        for source, name in module_files:
            shutil.copy2(source, self.path(name))
        paths = []
        for name in voice_dump_blob.STREAMS:
            opus_oracle.sox_tone(self.path(name + ".raw"), seconds, 1000)
            paths.append(self.path(name + ".raw"))
        with open(self.path("delay.bin"), "wb") as f:
            f.write(b"\1\2\3\4")
        return run_probe("dump", self.path("dump.blob"), *paths, self.path("delay.bin"), probe=probe,
                         env=env)


class FailingEncoderTest(ProbeCopyTest):
    def test_refused_packets_are_left_out_and_not_counted(self):
        # Four packets per stream; the encoder refuses every second call.
        code, out, err = self.dump_with([(FAILING_CODEC, "VXOpus.so")], 0.04)
        self.assertEqual(0, code, out + err)
        self.assertEqual(6, len(re.findall(r"packet [13] not encoded \(-1\), left out", out)), out)
        with open(self.path("dump.blob"), "rb") as f:
            blob = f.read()
        self.assertEqual(3 * (2 + 2 * (2 + 3)) + 2 + 4, len(blob))
        (instance,) = voice_dump_blob.parse(blob)
        for stream, first_call in zip(voice_dump_blob.STREAMS, (0, 4, 8)):
            self.assertEqual([bytes([0xAB, first_call, 0xCD]), bytes([0xAB, first_call + 2, 0xCD])],
                             instance[stream], stream)
        self.assertEqual(b"\1\2\3\4", instance["delay"])

    def test_a_frame_size_whose_double_is_no_positive_int16_leaves_the_dump_without_encoder(self):
        # 2 x 16384 wraps to -32768.
        for frame in ("16384", "0", "-480"):
            with self.subTest(frame=frame):
                code, out, err = self.dump_with([(FAILING_CODEC, "VXOpus.so")], 0.04,
                                                env={"VXRTC_CLIENT_FAILING_CODEC_FRAME": frame})
                self.assertEqual(0, code, out + err)
                self.assertIn("probe: blob null size 0", out)
                self.assertNotIn("Encode size", out)


class MissingModuleTest(ProbeCopyTest):
    def test_without_the_module_the_user_runs_without_a_codec(self):
        # The module is there under another name only.
        code, out, err = self.dump_with([(MODULE, "VXOpus.so.off")], 0.1)
        self.assertEqual(0, code, out + err)
        self.assertIn("probe: blob null size 0", out)
        console = re.findall(r"\x1b\[1;31mError to load VXOpus\.so, [^\n]*\x1b\[m\n", out)
        self.assertEqual(1, len(console), out)
        self.assertIn(self.dir + "/VXOpus.so", console[0])
        logged = re.findall(r"^\[rtc_media\]\[ERROR\]\[void dprintError\(const char \*, \.\.\.\)\]"
                            r"\[113\]Error to load VXOpus\.so, ", err, re.M)
        self.assertEqual(1, len(logged), err)
        self.assertEqual(1, out.count("Error"), out)
        self.assertFalse(os.path.exists(self.path("dump.blob")))

    def test_a_module_without_the_entry_is_refused_by_name(self):
        # libopus itself loads, but has no CreateOpusEncoder.
        cache = subprocess.run(["/sbin/ldconfig", "-p"], check=True, capture_output=True,
                               text=True).stdout
        path = re.search(r"libopus\.so\.0 \(libc6,x86-64\) => (\S+)", cache).group(1)
        code, out, err = self.dump_with([(path, "VXOpus.so")], 0.1)
        self.assertEqual(0, code, out + err)
        self.assertIn("probe: blob null size 0", out)
        logged = re.findall(r"\[113\]Error to dlsym CreateOpusEncoder in VXOpus\.so, .*"
                            r"undefined symbol: CreateOpusEncoder", err)
        self.assertEqual(1, len(logged), err)
        self.assertNotIn("Error to load", out)


if __name__ == "__main__":
    unittest.main()
