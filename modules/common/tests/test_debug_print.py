"""The debug print switch: what reaches standard error for each setting."""
import os
import subprocess
import sys
import unittest

SCRIPT = r"""
import sys, _vxprobe_a as a
name = sys.argv[1]
if name:
    a.DebugInitEx(name)
a.DebugPrint("narrow line")
a.DebugPrintWide("wide line \u00e9")
sys.stdout.write("%d|%s" % (a.DebugEnabled(), a.DebugTag()))
"""


def clean_env():
    """The test's environment without any switch of the debug print."""
    return {k: v for k, v in os.environ.items() if not k.startswith("QVR_")}


def run(env_extra, name=""):
    env = clean_env()
    env.update(env_extra)
    out = subprocess.run([sys.executable, "-c", SCRIPT, name], capture_output=True, text=True, env=env)
    assert out.returncode == 0, out.stderr
    enabled, tag = out.stdout.split("|")
    return out.stderr, enabled == "1", tag


class DebugPrintTest(unittest.TestCase):
    def test_global_switch(self):
        cases = [({}, True), ({"QVR_DumpMsg": "0"}, False), ({"QVR_DumpMsg": "abc"}, False),
                 ({"QVR_DumpMsg": "1"}, True), ({"QVR_DumpMsg": "2"}, True), ({"QVR_DumpMsg": "-5"}, True)]
        for env, on in cases:
            with self.subTest(env=env):
                err, enabled, tag = run(env)
                self.assertEqual(enabled, on)
                self.assertEqual(tag, "")
                expected = "narrow line\nwide line \u00e9\n" if on else ""
                self.assertEqual(err, expected)

    def test_module_switch_and_tag(self):
        cases = [({"QVR_VXMShell": "-1"}, True), ({"QVR_VXMShell": "-1", "QVR_DumpMsg": "0"}, False),
                 ({"QVR_VXMShell": "0"}, False), ({"QVR_VXMShell": "-2"}, False),
                 ({"QVR_VXMShell": "3", "QVR_DumpMsg": "0"}, True)]
        for env, on in cases:
            with self.subTest(env=env):
                err, enabled, tag = run(env, "VXMShell")
                self.assertEqual(enabled, on)
                self.assertEqual(tag, "[VXMShell]")
                expected = "[VXMShell]narrow line\n[VXMShell]wide line \u00e9\n" if on else ""
                self.assertEqual(err, expected)

    def test_tag_limits(self):
        err, _, tag = run({}, "A" * 17)
        self.assertEqual(tag, "[" + "A" * 17)
        self.assertTrue(err.startswith("[" + "A" * 17 + "narrow line\n"))
        # Too long for a tag, but its variable is still read.
        err, enabled, tag = run({"QVR_" + "B" * 20: "0"}, "B" * 20)
        self.assertEqual((err, enabled, tag), ("", False, ""))

    def test_long_line_is_cut(self):
        code = "import _vxprobe_a as a; a.DebugPrintLong(2000)"
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=clean_env())
        self.assertEqual(out.stderr, "x" * 1022 + "\n")


if __name__ == "__main__":
    unittest.main()
