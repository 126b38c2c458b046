"""The kernel's log engine seen from another module: Zorvik.so loaded
through ctypes in a child process, its files read back here."""
import ctypes
import os
import re
import subprocess
import sys
import tempfile
import unittest

LIB_DIR = os.environ["ZORVIK_LIBRARY_DIR"]
KERNEL = os.path.join(LIB_DIR, "Zorvik.so")
TARN = os.path.join(LIB_DIR, "ZorvikTarn.so")
RING_SIZE = 0x500000
LINE = re.compile(rb"(\d\d):(\d\d):(\d\d)\.(\d{3}) \[([0-9a-f]{8,})\] (.*?)(?:\r\n|\n\r)(?=\d\d:|\Z)", re.S)


def read(path):
    with open(path, "rb") as f:
        return f.read()

CHILD = r'''
import ctypes, sys, threading
kernel = ctypes.CDLL(sys.argv[1])
kernel.SetLogMode.argtypes = [ctypes.c_wchar_p, ctypes.c_bool, ctypes.c_bool]
kernel.SetLogMode.restype = ctypes.c_bool
kernel.OutputDbgMsgA.argtypes = [ctypes.c_char_p, ctypes.c_uint]
kernel.OutputDbgMsgA.restype = ctypes.c_bool
kernel.OutputDbgMsgW.argtypes = [ctypes.c_wchar_p, ctypes.c_uint]
kernel.OutputDbgMsgW.restype = ctypes.c_bool
kernel.CloseDebugFile.argtypes = [ctypes.c_wchar_p]
kernel.FlushLogFile.restype = ctypes.c_bool
'''


def run_child(body, *args):
    proc = subprocess.run([sys.executable, "-c", CHILD + body, KERNEL, *args],
                          capture_output=True, text=True, timeout=120)
    if proc.returncode != 0:
        raise AssertionError(proc.stderr)
    return proc.stdout


class KernelLogFileTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="zorvik_log_")

    def test_file_lines_carry_time_writer_thread_and_line_ends(self):
        path = os.path.join(self.dir, "kernel.log")
        out = run_child(r'''
assert kernel.SetLogMode(sys.argv[2], False, False)
texts = [b"ends in lf\n", b"no ending", b"ends in cr\r", b"crlf\r\n", b"lfcr\n\r"]
ids = []
def worker(n):
    ids.append(threading.get_native_id())
    for t in texts:
        assert kernel.OutputDbgMsgA(b"%d " % n + t, len(t) + len(b"%d " % n))
threads = [threading.Thread(target=worker, args=(n,)) for n in range(4)]
for t in threads: t.start()
for t in threads: t.join()
assert kernel.FlushLogFile()
print(" ".join(map(str, ids)))
''', path)
        writer_ids = {int(x) for x in out.split()}
        data = read(path)
        self.assertEqual(b"\xef\xbb\xbf", data[:3])
        body = data[3:]
        lines = list(LINE.finditer(body))
        self.assertEqual(b"".join(m.group(0) for m in lines), body)
        self.assertEqual(20, len(lines))
        self.assertEqual(writer_ids, {int(m.group(5), 16) for m in lines})
        endings = {b"ends in lf": b"ends in lf\r\n", b"no ending": b"no ending\r\n",
                   b"ends in cr": b"ends in cr\r\n", b"crlf": b"crlf\r\n", b"lfcr": b"lfcr\n\r"}
        stored = {}
        for m in re.finditer(rb"\[[0-9a-f]{8,}\] \d (.*?)(?=\d\d:\d\d:\d\d\.|\Z)", body, re.S):
            text = m.group(1)
            key = text.rstrip(b"\r\n")
            stored.setdefault(key, set()).add(text)
        for key, ending in endings.items():
            self.assertEqual({ending}, stored[key], key)

    def test_ring_dump_after_wrap_starts_with_oldest_bytes(self):
        dump = os.path.join(self.dir, "ring.dump")
        run_child(r'''
kernel.SetLogMode(None, True, False)
filler = b"x" * 900
for i in range(6500):
    text = b"seq %06d " % i + filler
    assert kernel.OutputDbgMsgA(text, len(text))
kernel.CloseDebugFile(sys.argv[2])
''', dump)
        data = read(dump)
        self.assertEqual(b"\xef\xbb\xbf", data[:3])
        self.assertEqual(RING_SIZE, len(data) - 3)
        ring = data[3:]
        self.assertIsNone(re.match(rb"\d\d:\d\d:\d\d\.", ring))  # cut in the middle of a line
        seqs = [int(s) for s in re.findall(rb"\] seq (\d{6}) ", ring)]
        self.assertEqual(list(range(seqs[0], 6500)), seqs)
        self.assertTrue(ring.endswith(b"x\r\n"))

    def test_path_lengths_and_length_rules(self):
        out = run_child(r'''
import os
base = sys.argv[2]
deep = base
while len(deep) + 201 < 1023:
    deep += "/" + "d" * 200
    os.mkdir(deep)
deep += "/" + "f" * (1023 - len(deep) - 1)
assert len(deep) == 1023
print(kernel.SetLogMode(deep, False, False), kernel.SetLogMode(deep + "g", False, False))
print(kernel.OutputDbgMsgA(b"abc", 3), kernel.OutputDbgMsgA(b"abc", 2), kernel.OutputDbgMsgA(None, 1),
      kernel.OutputDbgMsgA(b"", 0), kernel.OutputDbgMsgW("\u00e9t\u00e9", 3), kernel.OutputDbgMsgW("abc", 1))
kernel.FlushLogFile()
print(deep)
''', self.dir)
        first, second, deep = out.splitlines()
        self.assertEqual("True False", first)
        self.assertEqual("True False False False True False", second)
        data = read(deep)
        texts = [m.group(6) for m in LINE.finditer(data[3:])]
        self.assertIn(b"abc", texts)
        self.assertIn("\u00e9t\u00e9".encode(), texts)
        self.assertEqual(2, len([t for t in texts if not t.startswith(b"[SetLogWriteMode]")]))
        self.assertTrue(any(t.startswith(b"[SetLogWriteMode] file path too long, size:1024, ")
                        for t in texts))

    def test_both_names_load_one_kernel(self):
        self.assertTrue(os.path.islink(TARN))
        self.assertEqual("Zorvik.so", os.readlink(TARN))
        path = os.path.join(self.dir, "shared.log")
        run_child(r'''
tarn = ctypes.CDLL(sys.argv[2])
tarn.SetLogMode.argtypes = [ctypes.c_wchar_p, ctypes.c_bool, ctypes.c_bool]
assert tarn.SetLogMode(sys.argv[3], False, False)
assert kernel.OutputDbgMsgA(b"through the first name", 22)
assert tarn.FlushLogFile()
''', TARN, path)
        self.assertIn(b"] through the first name\r\n", read(path))


if __name__ == "__main__":
    unittest.main()
