"""The system information module: locale codes against the published
Windows list, uptime against /proc/uptime, reachability in and out of a
private network namespace, the information dictionary, the platform id and
the tabbing flag; screens and windows on a private desktop."""
import ctypes
import re
import json
import os
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

from desktop_session import DesktopSession

import _PyMacSys as m


def run_child(code, env_changes, prefix=()):
    env = {k: v for k, v in os.environ.items() if k not in ("LC_ALL", "LC_MESSAGES", "LANG")}
    env.update(env_changes)
    return subprocess.run([*prefix, sys.executable, "-c", textwrap.dedent(code)], env=env, capture_output=True,
                          text=True, timeout=60)


class LocaleTest(unittest.TestCase):
    def test_windows_codes_of_the_environment(self):
        cases = [
            ({"LANG": "en_US.UTF-8"}, "en_US", 1033),
            ({"LANG": "de_DE.UTF-8"}, "de_DE", 1031),
            ({"LANG": "ja_JP.UTF-8"}, "ja_JP", 1041),
            ({"LANG": "en_US.UTF-8", "LC_ALL": "fr_CA.UTF-8@x"}, "fr_CA", 3084),
            ({"LANG": "de"}, "de", 7),
            ({"LANG": "C.UTF-8"}, "en_US_POSIX", 1033),
            ({"LANG": "xx_YY"}, "xx_YY", 0),
            ({"LANG": "bad;value"}, "en_US_POSIX", 1033),
        ]
        for env, identifier, code in cases:
            with self.subTest(env=env):
                child = run_child("""
                    import _PyMacSys as m
                    ident = m.NSLocale_currentLocale_localeIdentifier()
                    code = m.NSLocale_windowsLocaleCodeFromLocaleIdentifier()
                    print(repr(ident), code)
                """, env)
                self.assertEqual(child.stdout, "localecode=%d\n%r %d\n" % (code, identifier, code), child.stderr)


class SystemTest(unittest.TestCase):
    def test_uptime_is_the_boot_clock(self):
        def boot_clock():
            with open("/proc/uptime") as f:
                return float(f.read().split()[0])
        before = boot_clock()
        uptime = m.NSProcessInfo_processInfo_systemUptime()
        after = boot_clock()
        self.assertIsInstance(uptime, float)
        # Read between two readings of the boot clock (kept to 10 ms there).
        self.assertGreaterEqual(uptime, before)
        self.assertLess(uptime, after + 0.01)

    def test_reachability_needs_a_name_and_a_route(self):
        self.assertIs(m.IsConnectedToInternet(b"localhost"), True)
        self.assertIs(m.IsConnectedToInternet("127.0.0.1"), True)
        self.assertIs(m.IsConnectedToInternet(None), False)
        self.assertIs(m.IsConnectedToInternet(b"x" * 300), False)
        # A fresh network namespace has its loopback down: no route anywhere.
        child = run_child("""
            import _PyMacSys as m
            print(m.IsConnectedToInternet(b"localhost"), m.IsConnectedToInternet(b"no-such-host.invalid"))
        """, {}, prefix=("unshare", "-rn"))
        self.assertEqual(child.stdout, "False False\n", child.stderr)

    def test_information_dictionary(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "Info.json")
            with open(path, "w") as f:
                json.dump({"CFBundleShortVersionString": "5.1.2", "Build": 731, "Flag": True,
                           "List": ["a"], "Name": "caf\u00e9"}, f)
            os.environ["VX_INFO_DICTIONARY"] = path
            try:
                cases = [
                    ((b"CFBundleShortVersionString", b"0"), "5.1.2"),
                    (("Build", None), "731"),
                    (("Flag", None), "true"),
                    (("Name", None), "caf\u00e9"),
                    (("List", "fallback"), "fallback"),
                    (("Missing", None), None),
                    ((None, "fallback"), "fallback"),
                ]
                for args, expected in cases:
                    with self.subTest(args=args):
                        self.assertEqual(m.get_NSBundle_mainBundle_infoDictionary(*args), expected)
                for bad in (b"[1, 2]", b"{" * 5000, b"\xff\xfe"):
                    with open(path, "wb") as f:
                        f.write(bad)
                    self.assertEqual(m.get_NSBundle_mainBundle_infoDictionary("Build", "d"), "d")
            finally:
                del os.environ["VX_INFO_DICTIONARY"]
        self.assertIsNone(m.get_NSBundle_mainBundle_infoDictionary("Build", None))

    def test_platform_id_and_temporary_folder(self):
        with tempfile.TemporaryDirectory() as folder:
            machine_id = os.path.join(folder, "machine-id")
            with open(machine_id, "w") as f:
                f.write("  0123456789abcdef0123456789abcdef \n")
            child = run_child("""
                import _PyMacSys as m
                print(m.get_IOPlatformUUID(), m.get_NSTemporaryDirectory())
            """, {"TELD_MACHINE_ID_FILE": machine_id, "TMPDIR": folder})
            self.assertEqual(child.stdout, "0123456789abcdef0123456789abcdef %s/\n" % folder, child.stderr)
            child = run_child("import _PyMacSys as m; print(m.get_IOPlatformUUID())",
                              {"TELD_MACHINE_ID_FILE": os.path.join(folder, "missing")})
            self.assertEqual(child.stdout, "None\n", child.stderr)

    def test_tabbing_flag_off_until_allowed(self):
        library = ctypes.CDLL(m.__file__)
        allowed = library.NSWindow_allowsAutomaticWindowTabbing
        allowed.restype = ctypes.c_bool
        self.assertIs(allowed(), False)
        self.assertIs(m.allowsAutomaticWindowTabbing(True), True)
        self.assertIs(allowed(), True)
        self.assertIs(m.allowsAutomaticWindowTabbing(False), True)
        self.assertIs(allowed(), False)

    def test_argument_errors(self):
        cases = [
            (m.get_NSScreen_screens_size, ("1",), TypeError, "in method 'get_NSScreen_screens_size', argument 1 of type 'int'"),
            (m.IsNSWindowHovered, (3,), TypeError, "in method 'IsNSWindowHovered', argument 1 of type 'void *'"),
            (m.get_NSBundle_mainBundle_infoDictionary, ("k", 5), TypeError,
             "in method 'get_NSBundle_mainBundle_infoDictionary', argument 2 of type 'char *'"),
        ]
        for func, args, kind, text in cases:
            with self.subTest(func=func.__name__):
                with self.assertRaises(kind) as caught:
                    func(*args)
                self.assertEqual(str(caught.exception), text)


class DesktopTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.session = DesktopSession()
        os.environ.update(cls.session.env)

    @classmethod
    def tearDownClass(cls):
        cls.session.stop()

    def test_screen_sizes(self):
        self.assertEqual(m.get_NSScreen_screens_size(0), (1440.0, 900.0))
        self.assertEqual(m.get_NSScreen_screens_size(1), (0.0, 0.0))
        self.assertEqual(m.get_NSScreen_screens_size(-1), (0.0, 0.0))

    def test_windows_without_the_window_module(self):
        child = run_child("""
            import _PyMacSys as m
            print(m.IsNSWindowHovered(None), m.is_NSApplication_mainWindow(None), m.get_NSMainMenuHeight())
        """, dict(self.session.env))
        self.assertEqual(child.stdout, "[IsNSWindowHovered] No window handle.\n(nil) (nil)\nFalse False 0\n",
                         child.stderr)

    def test_main_window_and_hover(self):
        child = run_child("""
            import os, subprocess
            import _wndmac as w
            import _PyMacSys as m
            from app_loop import AppLoop, open_window

            loop = AppLoop()
            o, h = open_window("hovered", 100, 100, 300, 200, loop)
            w.MainWnd_SetActive(o)
            loop.pump(lambda: w.MainWnd_IsFocused(o), "the window active")
            x, y = w.MainWnd_GetWindowPos(o)
            tools = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
            subprocess.run(["xdotool", "mousemove", "--sync", str(x + 10), str(y + 10)], check=True, env=tools)
            inside = m.IsNSWindowHovered(h)
            subprocess.run(["xdotool", "mousemove", "--sync", str(x + 600), str(y + 10)], check=True, env=tools)
            outside = m.IsNSWindowHovered(h)
            main = m.is_NSApplication_mainWindow(h)
            print(inside, outside, main, m.is_NSApplication_mainWindow(w.MainWnd_Int2Hwnd(o, 8)))
            w.delete_MainWnd(o)
            loop.close()
        """, dict(self.session.env, LD_PRELOAD=os.environ.get("LD_PRELOAD", "")))
        lines = child.stdout.splitlines()
        self.assertIn("True False True False", lines, child.stdout + child.stderr)
        main_line = [l for l in lines if re.fullmatch(r"0x[0-9a-f]+ 0x[0-9a-f]+", l)]
        self.assertEqual(len(main_line), 1, child.stdout)
        self.assertEqual(*main_line[0].split())
