"""The shell's life cycle in an application folder: libraries loaded and
wired in order, the logger line, release order, joins and leaves."""
import os
import re
import unittest

from vxm_app import App

JOIN = ("'https://m.example', 'token', 'acct', 'E123', 'Zoë', 'hello', 3, m.Dovra_Meeting, 42, '{\"a\":1}'")


class InitTest(unittest.TestCase):
    def test_init_order_and_version_line(self):
        app = App(version="1.2.3\nsecond line\n")
        try:
            run = app.run("""
                import os, _VXMShell as m
                s = m.new_VXMShell()
                m.VXMShell_SetLogFilePath(s, "/tmp/shell.log")
                m.VXMShell_DoInit(s, 0, print, "pipe")
                print("pid", os.getpid())
                m.VXMShell_Uninit(s)
                m.delete_VXMShell(s)
            """)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            pid = re.search(r"^pid (\d+)$", run.stdout, re.M).group(1)
            calls = [line.split(" gil=")[0] for line in app.trace_lines()]
            logger = calls.index("SetVideoParam 8 (nil)") if "SetVideoParam 8 (nil)" in calls else None
            names = [c.split(" ")[0] for c in calls]
            init = names[:names.index("SetMediaFactory") + 1]
            self.assertEqual(init, ["CreateILoggerObject", "SetLogFilePath", "CreateDovraNetworkObject",
                                    "SetVideoParam", "SetDovraNetworkCallback", "OnLogMessage", "SetLogSink",
                                    "CreateVXRTCVideoFactory", "CreateVXRTCAudioFactory", "SetMediaFactory"])
            self.assertIn("SetLogFilePath /tmp/shell.log", calls)
            self.assertRegex(calls[3], r"^SetVideoParam 8 0x[0-9a-f]+$")
            self.assertEqual(calls[4], "SetDovraNetworkCallback set")
            self.assertEqual(calls[6], "SetLogSink logger")
            # Severity 2, the process id first, the version's first line with
            # its line end.
            self.assertEqual(calls[5], "OnLogMessage 2 [%s][VXMShell] Dovra Version = 1.2.3\\n\\n" % pid)
            self.assertIsNotNone(logger)
            # Released: the session object before the factories, the logger last.
            release = names[names.index("SetMediaFactory") + 1:]
            order = [n for n in release if n in ("ReleaseDovraNetworkObject", "DeleteVXRTCVideoFactory",
                                                 "DeleteVXRTCAudioFactory", "ReleaseILoggerObject")]
            self.assertEqual(order, ["ReleaseDovraNetworkObject", "DeleteVXRTCVideoFactory",
                                     "DeleteVXRTCAudioFactory", "ReleaseILoggerObject"])
        finally:
            app.close()

    def test_missing_libraries(self):
        app = App(dovra=None)
        try:
            run = app.run("""
                import _VXMShell as m
                s = m.new_VXMShell()
                print(m.VXMShell_DoInit(s, 0, print, "p"), m.VXMShell_JoinEvent(s, %s))
                m.delete_VXMShell(s)
            """ % JOIN)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("None False", run.stdout)
            self.assertIn("[ERROR][DoInit]", run.stdout + run.stderr)
            self.assertNotIn("CreateVXRTCVideoFactory", app.trace_lines())
        finally:
            app.close()
        # No logger library: the session object and factories are still made,
        # without a logger; the version line goes nowhere.
        app = App(logger=None)
        try:
            run = app.run("""
                import _VXMShell as m
                s = m.new_VXMShell()
                m.VXMShell_DoInit(s, 0, print, "p", True)
                m.VXMShell_Uninit(s)
                m.delete_VXMShell(s)
            """)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            names = [c.split(" ")[0] for c in app.trace_lines()]
            self.assertEqual(names[:4], ["CreateDovraNetworkObject", "SetDovraNetworkCallback",
                                         "CreateVXRTCVideoFactory", "CreateVXRTCAudioFactory"])
            self.assertNotIn("SetLogSink", names)
            self.assertNotIn("SetVideoParam", names[:5])
        finally:
            app.close()


class ReleaseTest(unittest.TestCase):
    def test_uninit_twice_unmaps_the_libraries_and_keeps_the_logger(self):
        app = App()
        try:
            run = app.run("""
                import os, _VXMShell as m
                def mapped():
                    with open("/proc/self/maps") as f:
                        text = f.read()
                    return [n for n, k in (("libLogger.so", "VXM_LOGGER_DOUBLE"), ("libDovra.so", "VXM_DOVRA_DOUBLE"),
                            ("libvxrtc_client.so", "VXM_DEVICE_DOUBLE")) if os.path.realpath(os.environ[k]) in text]
                s = m.new_VXMShell()
                m.VXMShell_DoInit(s, 0, print, "p")
                print(mapped())
                m.VXMShell_Uninit(s)
                m.VXMShell_Uninit(s)
                print(mapped())
                m.delete_VXMShell(s)
            """)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            lines = run.stdout.splitlines()
            self.assertIn("['libLogger.so', 'libDovra.so', 'libvxrtc_client.so']", lines)
            self.assertEqual(lines[-1], "['libLogger.so']")
            names = [c.split(" ")[0] for c in app.trace_lines()]
            self.assertEqual(names.count("ReleaseDovraNetworkObject"), 1)
            self.assertEqual(names.count("DeleteVXRTCVideoFactory"), 1)
        finally:
            app.close()

    def test_shell_dropped_without_uninit_while_doubles_fire(self):
        app = App()
        try:
            run = app.run("""
                import _VXMShell as m, time
                class VXMShell:
                    __swig_destroy__ = m.delete_VXMShell
                    def __init__(self):
                        m.VXMShell_swiginit(self, m.new_VXMShell())
                m.VXMShell_swigregister(VXMShell)
                seen = []
                s = VXMShell()
                m.VXMShell_DoInit(s, 0, lambda *a: seen.append(a), "p")
                deadline = time.monotonic() + 60
                while not seen and time.monotonic() < deadline:
                    time.sleep(0.01)
                del s
                print("dropped", bool(seen))
            """, env={"VX_DOUBLE_EVENT_THREADS": "2", "VX_DOUBLE_FRAME_THREADS": "2"})
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("dropped True", run.stdout)
            names = [c.split(" ")[0] for c in app.trace_lines()]
            self.assertIn("ReleaseDovraNetworkObject", names)
            self.assertIn("DeleteVXRTCVideoFactory", names)
        finally:
            app.close()


class JoinTest(unittest.TestCase):
    def test_join_arguments_lock_released_and_nothing_after_leave(self):
        app = App()
        try:
            run = app.run("""
                import _VXMShell as m
                seen = []
                s = m.new_VXMShell()
                print(m.VXMShell_PreparePreview(s), m.VXMShell_JoinEvent(s, %s), m.VXMShell_ConfirmJoin(s))
                m.VXMShell_DoInit(s, 0, lambda *a: seen.append(a), "p")
                print(m.VXMShell_PreJoinEvent(s, %s), m.VXMShell_JoinEvent(s, %s), m.VXMShell_ConfirmJoin(s))
                print(seen)
                print(m.VXMShell_LeaveEvent(s))
                seen.clear()
                m.VXMShell_ReplaceEventCallback(s, lambda *a: seen.append(a))
                print(m.VXMShell_JoinEvent(s, %s))
                m.VXMShell_Uninit(s)
                m.delete_VXMShell(s)
            """ % (JOIN, JOIN, JOIN, JOIN))
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            lines = run.stdout.splitlines()
            self.assertEqual(lines[0], "False False False")
            self.assertEqual(lines[1], "True True True")
            # The frame rendered during the first join reached Python while
            # the join ran; the second join's frame was not new.
            self.assertEqual(lines[2], "[(-2147483647, 'join', 16, 16, 0, 2, 7)]")
            self.assertEqual(lines[3], "True")
            joins = [l for l in app.trace_lines() if l.startswith(("JoinEvent", "PreJoinEvent"))]
            self.assertEqual(len(joins), 3)
            for line in joins:
                self.assertTrue(line.endswith(" gil=0 [https://m.example][token][acct][E123][Zoë][hello][3][1][42][{\"a\":1}]"),
                                line)
            self.assertIn("LeaveEvent gil=0", app.trace_lines())
        finally:
            app.close()


class RealLibraryTest(unittest.TestCase):
    def test_init_and_uninit_on_the_meeting_network_library(self):
        app = App(logger="VXM_LOGGER", dovra="VXM_DOVRA")
        try:
            log = os.path.join(app.root, "shell.log")
            run = app.run("""
                import _VXMShell as m
                s = m.new_VXMShell()
                m.VXMShell_SetLogFilePath(s, %r)
                m.VXMShell_DoInit(s, 0, print, "p")
                m.VXMShell_Uninit(s)
                m.delete_VXMShell(s)
                print("done")
            """ % log)
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("done", run.stdout)
            with open(log) as f:
                self.assertRegex(f.read(), r"\[\d+\]\[VXMShell\] Dovra Version = \n")
        finally:
            app.close()


if __name__ == "__main__":
    unittest.main()
