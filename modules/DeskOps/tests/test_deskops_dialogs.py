"""File and folder dialogs on a private desktop: driven by xdotool from a second process as a user would, and by a
hand inside the process that picks files through the chooser's own toolkit interface while the dialog runs."""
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
    global session, Gtk, GLib
    session = DesktopSession()
    os.environ.update(session.env)
    import gi
    gi.require_version("Gtk", "3.0")
    from gi.repository import GLib, Gtk


class ChooserHand:
    """Waits, inside the dialog's own modal loop, for the chooser titled |title|, selects |paths| (bytes) and accepts
    once the chooser reports exactly that selection; with |everything| it selects all the folder shows, as a user's
    select-all. A selection asked for while the chooser still loads its folder can be dropped, so the hand first opens
    the paths' folder and asks again at each look. Gives up after a bound by cancelling, so no run can hang."""

    POLL_MS = 20
    GIVE_UP_POLLS = 3000

    def __init__(self, title, paths, everything=False):
        self.title = title
        self.everything = everything
        self.paths = sorted(paths)
        self.polls = 0
        self.settled = 0
        self.outcome = "no chooser seen"
        GLib.timeout_add(self.POLL_MS, self.poll)

    def chooser(self):
        for window in Gtk.Window.list_toplevels():
            if isinstance(window, Gtk.FileChooserDialog) and window.get_title() == self.title and window.get_mapped():
                return window
        return None

    def poll(self):
        self.polls += 1
        dialog = self.chooser()
        if dialog is not None:
            chosen = sorted(os.fsencode(name) for name in dialog.get_filenames())
            # Accept only a selection seen on two looks in a row: a chooser
            # still settling (slow under the sanitizers) can report a row it
            # has not yet made its answer.
            if chosen == self.paths:
                self.settled += 1
                if self.settled >= 2:
                    self.outcome = "accepted"
                    dialog.response(Gtk.ResponseType.ACCEPT)
                    return False
                return self.keep_waiting(dialog)
            self.settled = 0
            self.outcome = "chooser shows %r" % chosen
            folder = os.path.dirname(self.paths[0])
            current = dialog.get_current_folder()
            if current is None or os.fsencode(current) != folder:
                dialog.set_current_folder(os.fsdecode(folder))
                self.outcome += " in %r" % current
                return self.keep_waiting(dialog)
            if self.everything:
                dialog.select_all()
                return self.keep_waiting(dialog)
            for path in self.paths:
                if path not in chosen:
                    dialog.select_filename(os.fsdecode(path))
        return self.keep_waiting(dialog)

    def keep_waiting(self, dialog):
        if self.polls >= self.GIVE_UP_POLLS:
            if dialog is not None:
                dialog.response(Gtk.ResponseType.CANCEL)
            return False
        return True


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


class ChooserHandTest(unittest.TestCase):
    def setUp(self):
        self.folder = os.fsencode(tempfile.mkdtemp(dir=session.dir.name))
        self.names = [b"a.jpg", b"b.png", b"c.txt", b"caf\xe9 \xff.png"]  # the last is no UTF-8
        for name in self.names:
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(b"x")
        self.inner = os.path.join(self.folder, b"inner \xe9")
        os.mkdir(self.inner)

    def path(self, name):
        return os.path.join(self.folder, name)

    def test_multiple_selection_gives_list_of_str(self):
        # Select-all in a folder of a.jpg, b.png and c.txt: the filter leaves two.
        os.unlink(self.path(b"caf\xe9 \xff.png"))
        os.rmdir(self.inner)
        chosen = [self.path(b"a.jpg"), self.path(b"b.png")]
        hand = ChooserHand("pick two", chosen, everything=True)
        result = d.OpenFileDialog(None, ["Images", "*.jpg;*.png"], None, None, "pick two", 0x200)
        self.assertEqual(hand.outcome, "accepted")
        self.assertIsInstance(result, list)
        self.assertTrue(all(isinstance(p, str) for p in result))
        self.assertEqual(sorted(os.fsencode(p) for p in result), sorted(chosen))

    def test_single_selection_gives_str(self):
        hand = ChooserHand("pick one", [self.path(b"b.png")])
        result = d.OpenFileDialog(None, ["Images", "*.jpg;*.png"], None, None, "pick one")
        self.assertEqual(hand.outcome, "accepted")
        self.assertEqual(result, os.fsdecode(self.path(b"b.png")))

    def test_name_that_is_not_utf8_round_trips(self):
        odd = self.path(b"caf\xe9 \xff.png")
        hand = ChooserHand("odd name", [odd])
        result = d.OpenFileDialog(None, [], None, None, "odd name")
        self.assertEqual(hand.outcome, "accepted")
        self.assertIsInstance(result, str)
        self.assertEqual(os.fsencode(result), odd)
        with open(result, "rb") as f:
            self.assertEqual(f.read(), b"x")

    def test_folder_chooser_gives_the_chosen_folder(self):
        hand = ChooserHand("where to", [self.inner])
        result = d.BrowseForFolder(None, "where to")
        self.assertEqual(hand.outcome, "accepted")
        self.assertIsInstance(result, str)
        self.assertEqual(os.fsencode(result), self.inner)

    def test_folder_chooser_cancelled_gives_none(self):
        def cancel():
            for window in Gtk.Window.list_toplevels():
                if isinstance(window, Gtk.FileChooserDialog) and window.get_mapped():
                    window.response(Gtk.ResponseType.CANCEL)
                    return False
            return True
        GLib.timeout_add(ChooserHand.POLL_MS, cancel)
        self.assertIsNone(d.BrowseForFolder(None, "no folder"))


if __name__ == "__main__":
    unittest.main()
