"""Screen answers of the kernel under Xvfb (one 1920x1080 screen) and
without any display."""
import os
import subprocess
import unittest

PROBE = os.environ["ZORVIK_SCREEN_PROBE"]


def probe(env):
    out = subprocess.run([PROBE], capture_output=True, text=True, check=True, env=env).stdout.split("\n")
    size = out[0].split()
    pos = {int(p[1]): [int(v) for v in p[2:]] for p in (line.split() for line in out[1:5])}
    return (int(size[1]), int(size[2]), int(size[4])), pos


class ScreensTest(unittest.TestCase):
    def test_under_xvfb(self):
        read, write = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
                                 # No server reset between the probe's short connections.
                                 "-noreset"],
                                pass_fds=(write,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        try:
            # Xvfb writes its display number once it accepts clients.
            with os.fdopen(read) as f:
                display = f.readline().strip()
            self.assertTrue(display.isdigit(), "Xvfb gave no display")
            env = dict(os.environ, DISPLAY=":" + display)
            (w, h, primary), pos = probe(env)
            self.assertEqual((w, h, primary), (1920, 1080, 0))
            self.assertEqual(pos[0], [0, 0, 1920, 1080])
            for index in (-1, 1, 2):  # one screen: index 1 is the count
                self.assertEqual(pos[index], [0, 0, 0, 0], index)
        finally:
            xvfb.terminate()
            xvfb.wait()

    def test_without_display_every_answer_is_zero(self):
        env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        (w, h, primary), pos = probe(env)
        self.assertEqual((w, h, primary), (0, 0, 0))
        for index in (-1, 0, 1, 2):
            self.assertEqual(pos[index], [0, 0, 0, 0], index)


if __name__ == "__main__":
    unittest.main()
