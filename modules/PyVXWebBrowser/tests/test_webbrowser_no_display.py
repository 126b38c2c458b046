"""The web browser without a display: creation gives None with a log line,
and the interpreter goes on."""
import os
import subprocess
import sys
import unittest

CHILD = """
import _PyVXWebBrowser as b
made = b.new_CVXWebBrowser(%s)
print("made", made, flush=True)
print("alive", flush=True)
"""


class NoDisplayTest(unittest.TestCase):
    def test_creation_without_a_display_is_none(self):
        env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        # The overloads of the constructor: (bool, HWND), (bool), ().
        for args in ("True, None", "True", ""):
            with self.subTest(args=args):
                run = subprocess.run([sys.executable, "-c", CHILD % args], env=env, capture_output=True, text=True,
                                     timeout=120)
                self.assertEqual((run.returncode, run.stdout.splitlines()), (0, ["made None", "alive"]),
                                 run.stderr[-2000:])
                self.assertIn("[WebBrowser] no display: the browser window is not created", run.stdout + run.stderr)


if __name__ == "__main__":
    unittest.main()
