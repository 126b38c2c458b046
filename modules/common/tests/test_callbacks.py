"""The callable holder: argument shapes, empty values, errors, references."""
import contextlib
import io
import os
import subprocess
import sys
import textwrap
import unittest

import _vxprobe_a as a


class CallbackTest(unittest.TestCase):
    def setUp(self):
        self.pump = a.new_CallbackPump()
        self.calls = []

    def tearDown(self):
        a.delete_CallbackPump(self.pump)

    def record(self, *args):
        self.calls.append(args)
        return len(args)

    def stderr_of(self, fn):
        err = io.StringIO()
        with contextlib.redirect_stderr(err):
            result = fn()
        return result, err.getvalue()

    def test_argument_shapes(self):
        a.CallbackPump_Hold(self.pump, self.record)
        a.CallbackPump_CallNone(self.pump)
        a.CallbackPump_CallOne(self.pump, 7)
        a.CallbackPump_CallTwo(self.pump, 1, 2)
        self.assertEqual(self.calls, [(), (7,), (1, 2)])

    def test_single_value_format_of_two_codes_fails_in_python(self):
        a.CallbackPump_Hold(self.pump, self.record)
        _, err = self.stderr_of(lambda: a.CallbackPump_CallPacked(self.pump, "xy"))
        self.assertIn("TypeError", err)
        self.assertEqual(self.calls, [])

    def test_empty_values_without_callable(self):
        for held in (None, self.record):
            a.CallbackPump_Hold(self.pump, held)
            a.CallbackPump_Hold(self.pump, None)
            self.assertEqual(a.CallbackPump_AsLong(self.pump, 1), 0)
            self.assertEqual(a.CallbackPump_AsDouble(self.pump, 1), 0.0)
            self.assertEqual(a.CallbackPump_AsUnicode(self.pump, 1), "")
            self.assertEqual(a.CallbackPump_AsString(self.pump, 1), b"")
            self.assertEqual(a.CallbackPump_AsObject(self.pump, 1), "<null>")
        self.assertEqual(self.calls, [])

    def test_results(self):
        a.CallbackPump_Hold(self.pump, lambda v: v * 3)
        self.assertEqual(a.CallbackPump_AsLong(self.pump, 5), 15)
        self.assertEqual(a.CallbackPump_AsDouble(self.pump, 2), 6.0)
        a.CallbackPump_Hold(self.pump, lambda v: "\u00e9\U0001F600" * v)
        self.assertEqual(a.CallbackPump_AsUnicode(self.pump, 2), "\u00e9\U0001F600" * 2)
        self.assertEqual(a.CallbackPump_AsString(self.pump, 1), "\u00e9\U0001F600".encode())
        # Bytes are read as UTF-8, as a wide-string argument reads them.
        a.CallbackPump_Hold(self.pump, lambda v: "\u00e9\U0001F600".encode() * v)
        self.assertEqual(a.CallbackPump_AsUnicode(self.pump, 2), "\u00e9\U0001F600" * 2)
        a.CallbackPump_Hold(self.pump, lambda v: b"\xff")
        self.assertEqual(a.CallbackPump_AsUnicode(self.pump, 1), "")
        marker = object()
        a.CallbackPump_Hold(self.pump, lambda v: marker)
        self.assertIs(a.CallbackPump_AsObject(self.pump, 0), marker)

    def test_raising_callable_is_printed_once_and_cleared(self):
        def boom(*args):
            raise RuntimeError("boom from callback")
        a.CallbackPump_Hold(self.pump, boom)
        for call, empty in ((a.CallbackPump_AsLong, 0), (a.CallbackPump_AsUnicode, ""),
                            (a.CallbackPump_AsObject, "<null>"), (a.CallbackPump_CallOne, None)):
            result, err = self.stderr_of(lambda: call(self.pump, 1))
            self.assertEqual(result, empty)
            self.assertEqual(err.count("RuntimeError: boom from callback"), 1, err)

    def test_exit_requests_inside_callbacks_are_printed_and_cleared(self):
        # Neither may end the interpreter from inside native code, least of
        # all from a native thread, where the attempt never returns.
        code = textwrap.dedent("""
            import _vxprobe_a as a
            pump = a.new_CallbackPump()
            def on_call(i):
                if i == 0:
                    raise SystemExit(3)
                raise KeyboardInterrupt
            a.CallbackPump_Hold(pump, on_call)
            print(a.CallbackPump_RunOnThread(pump, 2))
            print(a.CallbackPump_AsLong(pump, 0), a.CallbackPump_AsLong(pump, 1))
            a.delete_CallbackPump(pump)
            print("still running")
            """)
        out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                             env=os.environ, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr[-2000:])
        self.assertEqual(out.stdout.splitlines(), ["2", "0 0", "still running"])
        self.assertEqual(out.stderr.count("SystemExit: 3"), 2, out.stderr)
        self.assertEqual(len([line for line in out.stderr.splitlines() if line == "KeyboardInterrupt"]),
                         2, out.stderr)

    def test_conversion_failure_is_printed_and_cleared(self):
        # A result of the wrong kind must not stay pending for a later call.
        a.CallbackPump_Hold(self.pump, lambda v: "not a number")
        for call in (a.CallbackPump_AsLong, a.CallbackPump_AsDouble):
            result, err = self.stderr_of(lambda: call(self.pump, 1))
            self.assertEqual(result, 0)
            self.assertIn("TypeError", err)
        a.CallbackPump_Hold(self.pump, lambda v: 5)
        self.assertEqual(a.CallbackPump_AsUnicode(self.pump, 1), "")
        a.CallbackPump_Hold(self.pump, lambda v: "a\ud800")
        self.assertEqual(a.CallbackPump_AsUnicode(self.pump, 1), "")
        self.assertEqual(a.CallbackPump_AsString(self.pump, 1), b"")

    def test_callable_that_drops_itself(self):
        pump = self.pump

        class Once:
            def __call__(self, *args):
                a.CallbackPump_Hold(pump, None)
                return 4

        a.CallbackPump_Hold(pump, Once())
        self.assertEqual(a.CallbackPump_AsLong(pump, 1), 4)
        self.assertEqual(a.CallbackPump_AsLong(pump, 1), 0)

    def test_reference_counts(self):
        first, second = (lambda *x: None), (lambda *x: None)
        base_first, base_second = sys.getrefcount(first), sys.getrefcount(second)
        a.CallbackPump_Hold(self.pump, first)
        self.assertEqual(sys.getrefcount(first), base_first + 1)
        a.CallbackPump_Hold(self.pump, second)
        self.assertEqual(sys.getrefcount(first), base_first)
        self.assertEqual(sys.getrefcount(second), base_second + 1)
        a.delete_CallbackPump(self.pump)
        self.assertEqual(sys.getrefcount(second), base_second)
        self.pump = a.new_CallbackPump()


if __name__ == "__main__":
    unittest.main()
