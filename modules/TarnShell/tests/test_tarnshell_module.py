"""The module's table: constants, argument refusals with their texts, the
exported names, pointer types and ownership, over the kernel double."""
import os
import subprocess
import unittest

from tarn_app import App

CONSTANTS = {
    "PANELIST_CAPTURE_MODE_PANELIST": 0, "PANELIST_CAPTURE_MODE_DESKTOP": 1, "PANELIST_CAPTURE_MODE_APPWND": 2,
    "CALLBACK_DECA_STOP_ANNOTATION": 500, "CALLBACK_DECA_KEYSTROKE": 501, "CALLBACK_DECA_WND_CHANGED": 502,
    "CALLBACK_DECA_CURSOR_IN_HOT_AREA": 503, "CALLBACK_DECA_2ND_WND_CLOSED": 504,
    "CALLBACK_DECA_FOCUS_CHANGED": 505, "CALLBACK_LIVE_CONNECTION_COMPLETED": 600,
    "CALLBACK_LIVE_DISCONNECTED": 601, "CALLBACK_LIVE_QUALITY_CHANGED": 602,
    "CALLBACK_LIVE_LACK_OF_STREAM_DATA": 603, "CALLBACK_AVEN_WRITE_FILE_FAILURE": 700,
    "CALLBACK_AVEN_MIC_DEVICE_CHANGED": 701, "CALLBACK_AVEN_LOOPBACK_DEVICE_CHANGED": 702,
    "CALLBACK_AVEN_ENCODER_FAILURE": 703, "CALLBACK_DASHBOARD_JSON_MSG": 800,
}


class ModuleTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.close)

    def test_constants(self):
        _, result = self.app.run("""
            report(values={k: getattr(t, k) for k in dir(t) if k.isupper() and not k.startswith("ZORVIK")})
        """)
        self.assertEqual(result["values"], CONSTANTS)

    def test_refusals_name_the_argument_and_its_type(self):
        # (call, exception, text it contains)
        cases = [
            ("t.TarnShell_SetCaptureRate(o, -1)", "OverflowError",
             "in method 'TarnShell_SetCaptureRate', argument 2 of type 'unsigned int'"),
            ("t.TarnShell_MuteAudio(o, 'yes')", "TypeError", "in method 'TarnShell_MuteAudio', argument 2 of type 'bool'"),
            ("t.TarnShell_StartPanelistLive(o, 'a', 'b', 5)", "TypeError",
             "in method 'TarnShell_StartPanelistLive', argument 4 of type 'void *'"),
            ("t.TarnShell_PreInitialize(None, None)", "TypeError",
             "in method 'TarnShell_PreInitialize', argument 1 of type 'TarnShell *'"),
            ("t.delete_TarnShell(5)", "TypeError", "in method 'delete_TarnShell', argument 1 of type 'TarnShell *'"),
            ("t.TarnShell_MuteAudio(o)", "TypeError", "TarnShell_MuteAudio expected 2 arguments, got 1"),
            ("t.TarnShell_UIdprintf2(o, 'a', 'b')", "NotImplementedError", "Possible C/C++ prototypes are:"),
        ]
        code = "o = t.new_TarnShell()\nout = []\n"
        for call, _, _ in cases:
            code += "try:\n    %s\n    out.append(['none', ''])\nexcept Exception as e:\n" \
                    "    out.append([type(e).__name__, str(e)])\n" % call
        code += "t.delete_TarnShell(o)\nreport(out=out)\n"
        proc, result = self.app.run(code)
        self.assertEqual(len(result.get("out", [])), len(cases), proc.stderr[-2000:])
        for (call, kind, text), (got_kind, got_text) in zip(cases, result["out"]):
            with self.subTest(call=call):
                self.assertEqual(got_kind, kind, got_text)
                self.assertIn(text, got_text)
        overload = result["out"][-1][1]
        self.assertIn("UIdprintf2(wchar_t *)", overload)
        self.assertIn("UIdprintf2(char *)", overload)

    def test_accepted_forms_reach_the_shell(self):
        proc, result = self.app.run("""
            o = t.new_TarnShell()
            t.TarnShell_PreInitialize(o, None)
            ok = t.TarnShell_SetCaptureRate(o, 24)
            t.TarnShell_MuteAudio(o, 1)
            t.TarnShell_UIdprintf2(o, "100%s done")
            log_ok = t.TarnShell_SetLogMode(o, "/tmp/x.log", True, False)
            out = t.TarnShell_getRenderTextureOutput(o)
            report(ok=ok, log_ok=log_ok, out=repr(out), abnormal=t.TarnShell_GetAbnormalCount(o, True),
                   bitrate=t.TarnShell_GetStreamingBitrate(o, 3))
            t.TarnShell_ReleaseResource(o)
            t.delete_TarnShell(o)
        """)
        self.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
        self.assertTrue(result["ok"])
        self.assertTrue(result["log_ok"])
        self.assertIn("IRenderTextureOutput *", result["out"])
        self.assertEqual(result["abnormal"], [0, 0])
        self.assertEqual(result["bitrate"], 0.0)
        trace = self.app.trace_lines()
        self.assertIn("Aven.MuteAudio 1 gil=0", trace)
        self.assertIn("SetLogMode /tmp/x.log 1 0", trace)
        # Verbatim, never a format; the kernel sees the length up to its zero.
        self.assertIn("logw [TarnShell] 100%s done zero=1", trace)

    def test_delete_destroys_an_unowned_shell(self):
        proc, result = self.app.run("""
            o = t.new_TarnShell()
            t.TarnShell_PreInitialize(o, None)
            o.disown()
            t.delete_TarnShell(o)
            try:
                t.TarnShell_GetWSState(o)
                after = "usable"
            except TypeError:
                after = "refused"
            report(after=after, owns=o.own())
        """)
        self.assertEqual(proc.returncode, 0, proc.stderr[-2000:])
        self.assertEqual(result, {"after": "refused", "owns": False})
        self.assertIn("Aven.ReleaseAven", self.app.trace_lines())

    def test_refused_realtime_threads_start_with_default_scheduling(self):
        # No real-time priority allowed (and, for root, no capability that
        # overrides the limit): the command threads still start.
        prefix = ["setpriv", "--bounding-set=-sys_nice"] if os.geteuid() == 0 else []
        proc, result = self.app.run("""
import resource
resource.setrlimit(resource.RLIMIT_RTPRIO, (0, 0))
started = time.monotonic()
o = t.new_TarnShell()
made_in = time.monotonic() - started
t.delete_TarnShell(o)
report(made_in=made_in)
""", prefix=prefix)
        self.assertIn("made_in", result, proc.stderr[-2000:])
        print("new_TarnShell under RLIMIT_RTPRIO 0: %.3f s" % result["made_in"])
        for name in ("UI", "CB"):
            self.assertIn("[PThreader] (name:%s) real-time scheduling refused" % name, proc.stderr)

    def test_exports_only_entry_and_kernel_path(self):
        out = subprocess.run(["nm", "-D", "--defined-only", os.environ["TARN_MODULE"]], capture_output=True,
                             text=True, check=True).stdout
        names = sorted(line.split()[-1] for line in out.splitlines() if line.strip())
        self.assertEqual(names, ["PyInit__TarnShell", "ZORVIK_PATH"])
        _, result = self.app.run("""
            report(path=ctypes.c_char_p.in_dll(ctypes.CDLL(t.__file__), "ZORVIK_PATH").value.decode())
        """)
        self.assertEqual(result["path"], "/../../Kernel/Dovra/ZorvikTarn.so")


if __name__ == "__main__":
    unittest.main()
