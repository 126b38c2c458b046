"""File and folder dialogs on a private desktop, driven by xdotool from a second process as a user would."""
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from desktop_session import DesktopSession

import _DeskOps as d

session = None

# Waits for the dialog by its title, activates it and sends the keys; each argument after the title is one
# xdotool command line, words split at blanks.
DRIVER = textwrap.dedent("""
    import subprocess, sys
    def xdo(*args):
        return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True, timeout=60).stdout
    window = xdo("search", "--sync", "--name", sys.argv[1]).split()[0]
    xdo("windowactivate", "--sync", window)
    for step in sys.argv[2:]:
        xdo(*step.split(" "))
""")


def setUpModule():
    global session
    session = DesktopSession()
    os.environ.update(session.env)


def tearDownModule():
    session.stop()


class DialogTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(dir=session.dir.name)
        for name in ("a.jpg", "b.png", "c.txt"):
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(b"x")

    def drive(self, title, *steps):
        return subprocess.Popen([sys.executable, "-c", DRIVER, title, *steps], env=session.helper_env)

    def finish(self, driver):
        self.assertEqual(driver.wait(timeout=120), 0)

    def test_odd_filter_list_shows_no_dialog(self):
        self.assertEqual(d.OpenFileDialog(None, ["Images", "*.png", "x"]), "filter list must be paired!")
        self.assertEqual(d.OpenFileDialog(None, ["folder"], None, None, None, 0x80000000),
                         "filter list must be paired!")
        # No dialog window stayed behind.
        probe = subprocess.run(["xdotool", "search", "--name", "."], env=session.helper_env, capture_output=True,
                               text=True, timeout=60)
        titles = [subprocess.run(["xdotool", "getwindowname", w], env=session.helper_env, capture_output=True,
                                 text=True, timeout=60).stdout.strip() for w in probe.stdout.split()]
        self.assertNotIn("Open", " ".join(titles))

    def test_escape_gives_none(self):
        driver = self.drive("pick one", "key --clearmodifiers Escape")
        self.assertIsNone(d.OpenFileDialog(None, [], None, None, "pick one"))
        self.finish(driver)

    def test_save_request_uses_name_and_folder(self):
        driver = self.drive("save as", "key Return")
        result = d.OpenFileDialog(None, ["Images", "*.jpg;*.png"], self.folder, "shot.png", "save as", 0x80000000)
        self.finish(driver)
        self.assertEqual(result, os.path.join(self.folder, "shot.png"))


if __name__ == "__main__":
    unittest.main()
