"""Thread, process and date functions against the system's own tools."""
import datetime
import os
import subprocess
import sys
import textwrap
import threading
import unittest

from babel import dates as babel_dates

import _wndmac as w


def run_python(code, **env):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          env=dict(os.environ, **env), timeout=120)


def same_text(text):
    """Locale data differ only in the kind of space between words."""
    return " ".join(text.replace("\u202f", " ").replace("\u00a0", " ").split())


class ThreadTest(unittest.TestCase):
    def test_priority_names(self):
        cases = [("idle", "idle"), ("lowest", "lowest"), ("below normal", "below normal"),
                 ("normal", "normal"), ("above normal", "hightest"), ("hightest", "hightest"),
                 ("time critical", "time critical"), ("Normal", "normal"), ("", "normal")]
        for name, read in cases:
            with self.subTest(name=name):
                w.SetThreadPriority(name)
                self.assertEqual(w.GetThreadPriority(), read)
        w.SetThreadPriority("normal")

    def test_thread_name_reaches_the_kernel(self):
        cases = [("capture", "capture"), ("a-very-long-thread-name", "a-very-long-thr"),
                 ("\u00e4" * 8, "\u00e4" * 7)]
        seen = []

        def body(name):
            w.SetThreadName(name)
            with open("/proc/self/task/%d/comm" % threading.get_native_id(), encoding="utf-8") as f:
                seen.append(f.read().rstrip("\n"))

        for name, expected in cases:
            t = threading.Thread(target=body, args=(name,))
            t.start()
            t.join()
            self.assertEqual(seen[-1], expected)
        self.assertIsNone(w.InitThread())
        self.assertIsNone(w.InitThread())
        self.assertIsNone(w.UninitThread())
        self.assertIsNone(w.UninitThread())


class ProcessTest(unittest.TestCase):
    def test_arguments_reach_the_program_unchanged_and_no_zombie_stays(self):
        done = run_python("""
            import os, subprocess, _wndmac as w
            ok = w.OpenProcess("/usr/bin/printf", ["%s|", "a b", "c*"])
            # ps itself must not run under the sanitizer's preload, which hangs it.
            env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
            stats = subprocess.run(["ps", "--ppid", str(os.getpid()), "-o", "stat="],
                                   capture_output=True, text=True, env=env).stdout.split()
            print("", ok, [s for s in stats if s.startswith("Z")], flush=True)
            """)
        self.assertEqual(done.returncode, 0, done.stderr)
        # The started program shares this pipe; the child's own line ends it.
        self.assertIn("a b|c*|", done.stdout)
        self.assertIn(" True []\n", done.stdout)

    def test_refusals_leave_no_error(self):
        cases = [("/usr/bin/printf", ("x",)), ("/usr/bin/printf", None), ("/no/such/program", []),
                 ("", []), ("/usr/bin/printf", ["x", 5])]
        for path, args in cases:
            with self.subTest(path=path, args=args):
                self.assertIs(w.OpenProcess(path, args), False)


class DateTest(unittest.TestCase):
    def test_dates_and_times_match_locale_data(self):
        for locale in ("en_US", "de_DE"):
            with self.subTest(locale=locale):
                done = run_python("""
                    import _wndmac as w
                    for text in (w.GetLocalizedDateString(2024, 3, 9), w.GetLocalizedDateString(2024, 3, 9, True),
                                 w.GetLocalizedDateString(2024, 3, 9, False), w.GetLocalizedTimeString(13, 5),
                                 w.GetLocalizedTimeString(9, 30, 0), w.GetLocalizedTimeString(23, 59, 58)):
                        print(text)
                    """, LC_ALL=locale + ".UTF-8", LANG=locale + ".UTF-8")
                self.assertEqual(done.returncode, 0, done.stderr)
                day = datetime.date(2024, 3, 9)
                expected = [
                    babel_dates.format_date(day, "short", locale=locale),
                    babel_dates.format_date(day, "short", locale=locale),
                    babel_dates.format_date(day, "medium", locale=locale),
                    babel_dates.format_time(datetime.time(13, 5), "short", locale=locale),
                    babel_dates.format_time(datetime.time(9, 30, 0), "medium", locale=locale),
                    babel_dates.format_time(datetime.time(23, 59, 58), "medium", locale=locale),
                ]
                self.assertEqual([same_text(t) for t in done.stdout.splitlines()],
                                 [same_text(t) for t in expected])


if __name__ == "__main__":
    unittest.main()
