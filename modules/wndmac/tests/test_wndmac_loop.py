"""Nested run loops driven from the dummy window's core object, on a private
X display."""
import os
import subprocess
import sys
import textwrap
import time
import unittest

from desktop_session import DesktopSession

import _wndmac as w

session = None


def setUpModule():
    global session
    session = DesktopSession()
    os.environ.update(session.env)


def tearDownModule():
    session.stop()


# Far beyond what any scenario needs on an idle machine; only a broken loop
# reaches it.
BOUND_SECONDS = 60


class Core:
    """Calls |script| with the pass number on every idle report."""

    def __init__(self, script):
        self.script = script
        self.passes = 0
        self.idle_queries = 0
        self.events = []
        self.deadline = time.monotonic() + BOUND_SECONDS

    def onIdle(self):
        self.passes += 1
        if time.monotonic() > self.deadline:
            w.LeaveLoop(5)
            w.LeaveLoop(6)
            raise AssertionError("loop did not end")
        self.script(self.passes)

    def isIdle(self):
        self.idle_queries += 1
        return True

    def onFinishLaunch(self):
        self.events.append("launch")

    def DefaultWinCallback(self, *args):
        self.events.append(args)
        return 0


def run_with(script):
    w.PrepareApp()
    core = Core(script)
    wnd = w.new_MainWnd()
    w.MainWnd_CreateDummy(wnd, None)
    w.MainWnd_SetCore(wnd, core)
    try:
        w.Run(5)
    finally:
        w.delete_MainWnd(wnd)
    return core


class NestedLoopTest(unittest.TestCase):
    def test_nesting_cases(self):
        order = []

        def leave(loop_id, n):
            order.append("leave %d" % loop_id)
            w.LeaveLoop(loop_id)

        def six_inside_five(n):
            if n == 1:
                order.append("run 6")
                w.Run(6)
                order.append("6 returned")
            elif n == 3:
                leave(5, n)
            elif n == 6:
                leave(6, n)

        def five_inside_five(n):
            if n == 1:
                order.append("run 5")
                w.Run(5)
                order.append("inner 5 returned")
            elif n == 3:
                leave(5, n)

        def unknown_id_left(n):
            if n == 1:
                self.assertIsNone(w.LeaveLoop(99))
            elif n == 4:
                leave(5, n)

        # The order shows which loop ran on and that the outer Run returned
        # once the inner one did.
        cases = [
            (six_inside_five, ["run 6", "leave 5", "leave 6", "6 returned", "5 returned"]),
            (five_inside_five, ["run 5", "leave 5", "inner 5 returned", "5 returned"]),
            (unknown_id_left, ["leave 5", "5 returned"]),
        ]
        for script, expected in cases:
            with self.subTest(script.__name__):
                order.clear()
                core = run_with(script)
                order.append("5 returned")
                self.assertEqual(order, expected)
                # Every idle report asks the dummy core whether it is idle.
                self.assertGreaterEqual(core.idle_queries, core.passes)
        # The loops ran on the display.
        self.assertEqual(w.GetFullScreenRect(None, False), (0, 0, 1440, 900))

    def test_timer_reports_keep_arriving(self):
        def until_two_ticks(n):
            if core_box[0] and core_box[0].events.count(("TIME CHANGE", 1, 0)) >= 2:
                w.LeaveLoop(5)

        core_box = [None]
        w.PrepareApp()
        core = Core(until_two_ticks)
        core_box[0] = core
        wnd = w.new_MainWnd()
        w.MainWnd_CreateDummy(wnd, None)
        w.MainWnd_SetCore(wnd, core)
        w.Run(5)
        w.delete_MainWnd(wnd)
        self.assertGreaterEqual(core.events.count(("TIME CHANGE", 1, 0)), 2)
        self.assertGreaterEqual(core.passes, 2)


def run_child(body):
    code = textwrap.dedent("""
        import sys, _wndmac as w
        class Core:
            def __init__(self): self.n = 0
            def isIdle(self): return True
            def onFinishLaunch(self): pass
            def DefaultWinCallback(self, *a): return 0
        """) + textwrap.dedent(body)
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          env=os.environ, timeout=120)


class ChildProcessTest(unittest.TestCase):
    def test_finish_launch_once_over_two_runs(self):
        done = run_child("""
            class Launch(Core):
                def onFinishLaunch(self): print("launch", flush=True)
                def onIdle(self): w.LeaveLoop(7)
            w.PrepareApp()
            d = w.new_MainWnd(); w.MainWnd_CreateDummy(d, None); w.MainWnd_SetCore(d, Launch())
            w.Run(7); w.Run(7)
            print("both returned")
            """)
        self.assertEqual((done.returncode, done.stdout), (0, "launch\nboth returned\n"), done.stderr)

    def test_core_that_deletes_the_dummy_window_while_asked_if_idle(self):
        # After isIdle the dummy window is gone: nothing may be called on it.
        done = run_child("""
            class Deleting(Core):
                def onIdle(self): pass
                def isIdle(self):
                    if windows:
                        w.delete_MainWnd(windows.pop())
                        w.LeaveLoop(4)
                        print("deleted", flush=True)
                    return False
            w.PrepareApp()
            d = w.new_MainWnd(); w.MainWnd_CreateDummy(d, None); w.MainWnd_SetCore(d, Deleting())
            windows = [d]
            del d
            w.Run(4)
            print("Run returned")
            """)
        self.assertEqual((done.returncode, done.stdout), (0, "~MainWnd\ndeleted\nRun returned\n"), done.stderr)

    def test_raising_idle_handler_ends_the_process(self):
        done = run_child("""
            class Raising(Core):
                def onIdle(self): raise ValueError("from onIdle")
            w.PrepareApp()
            d = w.new_MainWnd(); w.MainWnd_CreateDummy(d, None); w.MainWnd_SetCore(d, Raising())
            w.Run(3)
            print("Run returned")
            """)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertNotIn("Run returned", done.stdout)
        self.assertEqual(done.stderr.count("Traceback"), 1, done.stderr)
        self.assertIn("ValueError: from onIdle", done.stderr)


if __name__ == "__main__":
    unittest.main()
