"""The trace log, switched by "vesktrace" and "veskdumpfile" as the kernel
is loaded."""
import os
import re
import subprocess
import tempfile
import unittest

PROBE = os.environ["ZORVIK_KPRINTF_PROBE"]


def run(**env):
    full = dict(os.environ)
    full.update(env)
    return subprocess.run([PROBE], capture_output=True, text=True, env=full, timeout=60, check=True).stdout


class TraceLogTest(unittest.TestCase):
    def test_switches(self):
        dump = os.path.join(tempfile.mkdtemp(prefix="zorvik_trace_"), "trace.txt")
        self.assertEqual("narrow 7 -9000000000\nwide \u00e9t\u00e9\n", run(vesktrace="1", veskdumpfile=dump))
        self.assertFalse(os.path.exists(dump))
        self.assertEqual("", run(vesktrace="2", veskdumpfile=dump))
        self.assertEqual("", run(vesktrace="0", veskdumpfile=dump))
        run(vesktrace="3", veskdumpfile=dump)
        with open(dump, "rb") as f:
            data = f.read()
        line = rb"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\t"
        self.assertRegex(data, re.compile(b"^" + line + b"narrow 7 -9000000000\n\r\n" + line +
                                          "wide \u00e9t\u00e9\n\r\n".encode() + b"(" + line + b".*){2}$", re.S))


if __name__ == "__main__":
    unittest.main()
