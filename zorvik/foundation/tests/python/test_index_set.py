"""CheckIndexFile on a recording set made by FFmpeg: an Annex-B H.264 stream,
an ADTS AAC stream and an index written here with struct from the packet
sizes ffprobe reports."""
import ctypes
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

KERNEL = os.path.join(os.environ["ZORVIK_LIBRARY_DIR"], "Zorvik.so")

CHILD = r'''
import ctypes, sys
kernel = ctypes.CDLL(sys.argv[1])
kernel.CheckIndexFile.argtypes = [ctypes.c_wchar_p]
kernel.CheckIndexFile.restype = ctypes.c_bool
print(kernel.CheckIndexFile(sys.argv[2]))
'''


def packet_sizes(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "packet=size", "-of", "csv=p=0", path],
                         capture_output=True, text=True, check=True).stdout
    return [int(line) for line in out.split()]


def check(base):
    proc = subprocess.run([sys.executable, "-c", CHILD, KERNEL, base], capture_output=True, text=True, timeout=60)
    if proc.returncode != 0:
        raise AssertionError(proc.stderr)
    return proc.stdout.strip() == "True", proc.stderr


class RecordingSetTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="zorvik_set_")
        cls.base = os.path.join(cls.dir, "rec")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=2",
                        "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=2",
                        "-map", "0:v", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-f", "h264", cls.base + ".264",
                        "-map", "1:a", "-c:a", "aac", "-f", "adts", cls.base + ".aac"], check=True, timeout=120)
        video = [(0, size, i * 400000) for i, size in enumerate(packet_sizes(cls.base + ".264"))]
        audio = [(1, size, i * 1024 * 10000000 // 44100) for i, size in enumerate(packet_sizes(cls.base + ".aac"))]
        entries = sorted(video + audio, key=lambda e: (e[2], e[0]))
        with open(cls.base + ".idx", "wb") as f:
            for kind, size, pts in entries:
                f.write(struct.pack("<iIq", kind, size, pts))
        cls.video_sum = sum(e[1] for e in video)

    def copy_set(self, name):
        base = os.path.join(self.dir, name)
        for ext in (".264", ".aac", ".idx"):
            shutil.copy(self.base + ext, base + ext)
        return base

    def test_complete_set_checks_true(self):
        ok, log = check(self.base)
        self.assertTrue(ok, log)
        self.assertIn("[Util] analyze index file got ", log)

    def test_video_stream_one_byte_short(self):
        base = self.copy_set("short")
        with open(base + ".264", "r+b") as f:
            f.truncate(self.video_sum - 1)
        ok, log = check(base)
        self.assertFalse(ok)
        self.assertIn("[CheckIndexFile] Warning - Unmatched video size: %d vs %d\n" % (self.video_sum, self.video_sum - 1),
                      log)
        self.assertNotIn("Unmatched audio size", log)


if __name__ == "__main__":
    unittest.main()
