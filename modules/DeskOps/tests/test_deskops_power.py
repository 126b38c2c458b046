"""Permissions, display sleep and diagnostics on a private desktop: a
recording screen-saver service on the session bus, a private sound server,
and children that crash."""
import ctypes
import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

from desktop_session import DesktopSession, wait_for
from pulse_fixture import PrivatePulse, captured_stderr, no_sound_server

import _DeskOps as d

session = None
SCREEN_SAVER = ("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver")


def setUpModule():
    global session
    session = DesktopSession()
    os.environ.update(session.env)


def tearDownModule():
    session.stop()


def gdbus(*args):
    return session.run("gdbus", "call", "--session", "--dest", SCREEN_SAVER[0], "--object-path",
                       SCREEN_SAVER[1], "--method", *args)


def run_child(code, **env):
    """Runs |code| in a child interpreter that imports the module; its result."""
    child_env = dict(os.environ, **env)
    # The sanitizer's own fault handler would end the child with its report.
    child_env["ASAN_OPTIONS"] = child_env.get("ASAN_OPTIONS", "") + ":handle_segv=0"
    with tempfile.TemporaryDirectory() as cwd:
        return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], env=child_env, cwd=cwd,
                              capture_output=True, text=True, timeout=60)


class DisplaySleepTest(unittest.TestCase):
    def test_one_inhibit_at_a_time(self):
        mock = session.spawn(sys.executable, "-m", "dbusmock", *SCREEN_SAVER, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        try:
            session.run("gdbus", "wait", "--session", "--timeout", "60", SCREEN_SAVER[0])
            gdbus("org.freedesktop.DBus.Mock.AddMethod", SCREEN_SAVER[2], "Inhibit", "ss", "u", "ret = 4242")
            gdbus("org.freedesktop.DBus.Mock.AddMethod", SCREEN_SAVER[2], "UnInhibit", "u", "", "")
            d.restoreScreenSaver()
            d.disableScreenSaver()
            d.disableScreenSaver()
            d.restoreScreenSaver()

            inhibits = gdbus("org.freedesktop.DBus.Mock.GetMethodCalls", "Inhibit")
            uninhibits = gdbus("org.freedesktop.DBus.Mock.GetMethodCalls", "UnInhibit")
            self.assertEqual(inhibits.count("Describe Activity Type"), 1, inhibits)
            self.assertEqual(uninhibits.count("uint32 4242"), 1, uninhibits)
            self.assertEqual(ctypes.c_uint.in_dll(ctypes.CDLL(d.__file__), "assertionID").value, 4242)
        finally:
            mock.terminate()
            mock.wait(timeout=60)


class XScreenSaver:
    """The X server's screen saver as another client sees it."""
    OFF, ON = 0, 1

    class Info(ctypes.Structure):
        _fields_ = [("window", ctypes.c_ulong), ("state", ctypes.c_int), ("kind", ctypes.c_int),
                    ("til_or_since", ctypes.c_ulong), ("idle", ctypes.c_ulong), ("event_mask", ctypes.c_ulong)]

    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xss = ctypes.CDLL("libXss.so.1")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xss.XScreenSaverQueryInfo.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(self.Info)]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("no X display")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def info(self):
        info = self.Info()
        if not self.xss.XScreenSaverQueryInfo(self.display, self.root, ctypes.byref(info)):
            raise RuntimeError("no screen saver extension")
        return info


class XScreenSaverTest(unittest.TestCase):
    def test_suspended_while_display_sleep_is_disabled(self):
        saver = XScreenSaver()
        # A one-second timeout: without the suspension the server saves the
        # screen once the pointer and keys have been idle that long.
        session.run("xset", "s", "1", "0")
        try:
            d.disableScreenSaver()
            wait_for(lambda: saver.info().idle >= 3000, "three idle seconds")
            self.assertEqual(saver.info().state, XScreenSaver.OFF)
            d.restoreScreenSaver()
            wait_for(lambda: saver.info().state == XScreenSaver.ON, "the screen saver on again")
        finally:
            d.restoreScreenSaver()
            session.run("xset", "s", "reset")
            session.run("xset", "s", "default")
            saver.close()


class DiagnosticsTest(unittest.TestCase):
    def test_core_dumps_unlimited(self):
        child = run_child("""
            import _DeskOps as d
            ok = d.enable_core_dumps()
            limit = [l for l in open("/proc/self/limits") if l.startswith("Max core file size")][0]
            print(ok, limit.split()[4:6])
        """)
        self.assertEqual(child.stdout.strip(), "True ['unlimited', 'unlimited']", child.stderr)

    def test_crash_is_a_segmentation_fault(self):
        child = run_child("""
            import resource
            resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
            import _DeskOps as d
            d.dbgMakeAPCrash()
            print("returned")
        """)
        self.assertEqual(child.returncode, -11, child.stderr)
        self.assertEqual(child.stdout, "")


class PermissionTest(unittest.TestCase):
    def test_screen_readable_on_the_desktop(self):
        self.assertIs(d.testShareScreenPermission(), True)

    def test_microphone_needs_a_capture_source(self):
        lines = []
        with no_sound_server(), captured_stderr(lines):
            self.assertEqual(d.testMicPermission(), 0)
        self.assertEqual(lines[-2:], ["[MicPermission] status : 0", "[MicPermission] -- NotDetermined"])
        pulse = PrivatePulse(sinks=("speakers",)).start()
        try:
            pulse.use_in_this_process()
            # A sink's monitor is no microphone.
            self.assertEqual(d.testMicPermission(True), 0)
            pulse.pactl("load-module", "module-null-source", "source_name=mic")
            lines = []
            with captured_stderr(lines):
                self.assertEqual(d.testMicPermission(), 1)
            self.assertEqual(lines[-2:], ["[MicPermission] status : 3", "[MicPermission] -- Authorized"])
        finally:
            pulse.stop()

    def test_image_files(self):
        with tempfile.TemporaryDirectory() as folder:
            png = os.path.join(folder, "ok.png")
            session.run("convert", "-size", "4x3", "xc:red", png)
            text = os.path.join(folder, "text.png")
            with open(text, "w") as f:
                f.write("not a picture")
            self.assertIs(d.checkValidImageFile(png), True)
            lines = []
            with captured_stderr(lines):
                self.assertIs(d.checkValidImageFile(text), False)
                self.assertIs(d.checkValidImageFile(os.path.join(folder, "missing.png")), False)
            self.assertIn("[checkValidImageFile] image %s is broken." % text, lines)
            self.assertIn("[checkValidImageFile] image %s is broken." % os.path.join(folder, "missing.png"), lines)
