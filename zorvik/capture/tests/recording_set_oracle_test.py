"""Recording sets written by the encoding hub, judged by ffmpeg, ffprobe and
a checker written from the format alone."""
import json
import os
import resource
import shutil
import signal
import struct
import subprocess
import tempfile
import unittest

TOOL = os.environ["ZORVIK_AVEN_TOOL"]
SILENCE_STEP = 10240000000 // 48000


def need(tool):
    if shutil.which(tool) is None:
        raise AssertionError("%s is missing" % tool)


def run_tool(base, seconds, delay_ms, low=None, preexec=None):
    args = [TOOL, base, str(seconds), str(delay_ms)] + ([low] if low else [])
    done = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, preexec_fn=preexec, timeout=900)
    if done.returncode != 0:
        raise AssertionError("tool failed: %s" % done.stderr.decode(errors="replace")[-2000:])
    for line in done.stdout.decode(errors="replace").splitlines():
        if line.startswith("RESULT "):
            return json.loads(line[len("RESULT "):])
    raise AssertionError("tool printed no result")


def read_index(base):
    with open(base + ".idx", "rb") as f:
        data = f.read()
    return len(data), [struct.unpack_from("<iIq", data, at) for at in range(0, len(data) - len(data) % 16, 16)]


def check_set(test, base):
    """The format's invariants; returns the entries."""
    size, entries = read_index(base)
    test.assertEqual(0, size % 16)
    test.assertEqual(os.path.getsize(base + ".264"), sum(e[1] for e in entries if e[0] == 0))
    test.assertEqual(os.path.getsize(base + ".aac"), sum(e[1] for e in entries if e[0] in (1, 3)))
    test.assertFalse([e for e in entries if e[0] not in (0, 1, 3)])
    for kinds in ((0,), (1, 3)):
        times = [e[2] for e in entries if e[0] in kinds]
        test.assertEqual(sorted(set(times)), times, "times of kinds %s rise" % (kinds,))
    video = [e[2] for e in entries if e[0] == 0]
    audio = [e[2] for e in entries if e[0] in (1, 3)]
    test.assertTrue((video and video[0] == 30000) or (audio and audio[0] == 200000))
    return entries


def quiet_decode(fmt, path):
    return subprocess.run(["ffmpeg", "-v", "error", "-f", fmt, "-i", path, "-f", "null", "-"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT).stdout.decode(errors="replace")


class RecordingSetOracleTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        for tool in ("ffmpeg", "ffprobe"):
            need(tool)
        cls.dir = tempfile.mkdtemp(prefix="zorvik_set_")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_ten_second_dual_run_decodes_and_matches_its_index(self):
        base = os.path.join(self.dir, "B")
        low = os.path.join(self.dir, "low.264")
        result = run_tool(base, 10, 0, low)
        self.assertEqual("", quiet_decode("h264", base + ".264"))
        self.assertEqual("", quiet_decode("aac", base + ".aac"))
        entries = check_set(self, base)
        packets = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                  "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", "-f", "h264",
                                  base + ".264"], check=True, stdout=subprocess.PIPE).stdout.decode().strip()
        self.assertEqual(int(packets), len([e for e in entries if e[0] == 0]))
        self.assertTrue(result["check"])
        self.assertEqual([], result["notifies"])
        self.assertGreater(result["codecs"][0], 100)
        self.assertGreater(result["codecs"][3], 100)
        self.assertGreater(result["codecs"][1], 100)
        self.assertTrue(result["low_publisher_matches"])
        stream = json.loads(subprocess.run(["ffprobe", "-v", "error", "-f", "h264", "-show_streams", "-of", "json",
                                            low], check=True, stdout=subprocess.PIPE).stdout)["streams"][0]
        self.assertEqual((480, 480, "16:9"), (stream["width"], stream["height"], stream["sample_aspect_ratio"]))

    def test_audio_late_by_100_ms_is_preceded_by_decodable_silence(self):
        base = os.path.join(self.dir, "late")
        run_tool(base, 3, 100)
        entries = check_set(self, base)
        audio = [e for e in entries if e[0] == 1]
        silence = []
        for e in audio:
            if e[1] != 13:
                break
            silence.append(e)
        self.assertTrue(silence)
        self.assertEqual([30000 + SILENCE_STEP * k for k in range(1, len(silence) + 1)], [e[2] for e in silence])
        first_real = audio[len(silence)]
        self.assertGreater(first_real[2], silence[-1][2])
        with open(base + ".aac", "rb") as f:
            lead = f.read(13 * len(silence))
        path = os.path.join(self.dir, "lead.aac")
        with open(path, "wb") as f:
            f.write(lead)
        pcm = subprocess.run(["ffmpeg", "-v", "error", "-f", "aac", "-i", path, "-f", "s16le", "-"], check=True,
                             stdout=subprocess.PIPE).stdout
        self.assertGreater(len(pcm), 0)
        self.assertEqual(bytes(len(pcm)), pcm)

    def test_full_disk_is_reported_once_and_the_set_stays_consistent(self):
        base = os.path.join(self.dir, "full")

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (256 * 1024, 256 * 1024))

        result = run_tool(base, 6, 0, None, limit)
        self.assertEqual([[0, 1]], result["notifies"])
        self.assertEqual(0, result["open_set_files_after_failure"])
        check_set(self, base)
        self.assertGreater(result["callbacks_after_failure"], 0)
        self.assertGreater(result["main_video_after_failure"], 0)
        self.assertGreater(result["main_audio_after_failure"], 0)
        self.assertTrue(result["check"])


if __name__ == "__main__":
    unittest.main()
