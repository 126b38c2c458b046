"""The logger wrapper and the transcode manager against the logger and
transcoder library doubles: what each library is asked, the reports Python
receives from the transcoder's thread, and the logger lines."""
import json
import os
import unittest

from vxm_app import App
from vxm_constants import CONSTANTS

IDS = dict(CONSTANTS)
PROGRESS, FINISH, ERROR = IDS["TM_ProgressUpdate"], IDS["TM_Finish"], IDS["TM_Error"]

PRELUDE = """
import json, os, threading, time, _VXMShell as m
events = []
arrived = threading.Condition()
def on_report(*args):
    with arrived:
        events.append(list(args))
        arrived.notify_all()
def wait_for(match, timeout=30):
    deadline = time.monotonic() + timeout
    with arrived:
        while not any(match(e) for e in events):
            left = deadline - time.monotonic()
            if left <= 0:
                return False
            arrived.wait(left)
    return True
out = {}
"""


def run_child(code, env=None, **libraries):
    args = {"recmux": "VXM_RECMUX_DOUBLE", "recmux_mc": "VXM_RECMUX_MC_DOUBLE", "zorvik": "VXM_LOGGER_DOUBLE"}
    args.update(libraries)
    app = App(**args)
    try:
        os.makedirs(os.path.join(app.root, "rec"))
        with open(os.path.join(app.root, "rec", "SpeakeRecord.desc"), "w") as f:
            f.write("x" * 42)
        run = app.run(PRELUDE + code + "\nprint('OUT ' + json.dumps(out))\n", env=env)
        if run.returncode != 0:
            raise AssertionError(run.stdout[-2000:] + run.stderr[-4000:])
        line = [l for l in run.stdout.splitlines() if l.startswith("OUT ")][0]
        return json.loads(line[4:]), app.trace_lines()
    finally:
        app.close()


class TranscodeManagerTest(unittest.TestCase):
    def test_before_init(self):
        out, trace = run_child("""
t = m.new_TranscodeManager()
out["calls"] = [m.TranscodeManager_StartTranscoding(t, "rec", "out.mp4"), m.TranscodeManager_PauseTranscoding(t),
                m.TranscodeManager_ResumeTranscoding(t), m.TranscodeManager_StopTranscoding(t),
                m.TranscodeManager_GetEstimateOutputSize(t, "rec"), m.TranscodeManager_GetDx9Caps(t)]
m.delete_TranscodeManager(t)
""")
        self.assertEqual(out["calls"], [False, False, False, False, 4000000000, -1])
        self.assertEqual(trace, [])

    def test_a_run_reports_in_order_then_finishes(self):
        out, trace = run_child("""
t = m.new_TranscodeManager()
m.TranscodeManager_SetZorvikLogFilePath(t, "zorvik.log")
out["set"] = m.TranscodeManager_SetKernelCallback(t, on_report)
out["init"] = m.TranscodeManager_InitTranscodeManager(t)
out["size"] = [m.TranscodeManager_GetEstimateOutputSize(t, "rec"), m.TranscodeManager_GetEstimateOutputSize(t, "nodir")]
out["caps"] = m.TranscodeManager_GetDx9Caps(t)
out["start"] = m.TranscodeManager_StartTranscoding(t, "rec", "out.mp4")
out["finished"] = wait_for(lambda e: e[0] == %(finish)d)
out["events"] = events[:]
out["refused"] = m.TranscodeManager_StartTranscoding(t, "rec-refuse", "out.mp4")
m.TranscodeManager_ReleaseTranscodeManager(t)
m.delete_TranscodeManager(t)
""" % {"finish": FINISH})
        self.assertEqual([out["set"], out["init"], out["start"], out["finished"]], [True, True, True, True])
        self.assertEqual(out["size"], [42000, 4000000000])
        self.assertEqual(out["caps"], 3)
        self.assertEqual(out["events"], [[PROGRESS, p, p * 10] for p in range(0, 101, 10)] + [[FINISH]])
        self.assertFalse(out["refused"])
        # Without arguments the encoder keeps its own choice.
        self.assertFalse([l for l in trace if l.startswith(("SetPreferHW", "SetD3dManger"))])
        self.assertIn("SetZorviklogPath zorvik.log", trace)
        self.assertIn("StartTranscoding rec out.mp4 factory=set gil=0", trace)
        self.assertIn("recmux_mc SetLogSink logger", trace)
        self.assertIn("recmux SetLogSink logger", trace)
        logged = [l.split("]", 1)[1] for l in trace if l.startswith("OnLogMessage 2 [")]
        self.assertIn("[TranscodeManager][InitRTCMedia] set Logger Success\\n", logged)
        self.assertIn("[TranscodeManager] Release Transcoder", logged)
        self.assertEqual(trace[-3:], ["ReleaseSpeakerRecordTranscoder live=0", "ReleaseMediaComponentFactory 1",
                                      "ReleaseILoggerObject"])

    def test_stop_mid_run_pause_error_and_a_second_init(self):
        out, trace = run_child("""
t = m.new_TranscodeManager()
m.TranscodeManager_SetKernelCallback(t, on_report)
out["init"] = [m.TranscodeManager_InitTranscodeManager(t, None, False), m.TranscodeManager_InitTranscodeManager(t)]
m.TranscodeManager_StartTranscoding(t, "rec-hold", "out.mp4")
out["held"] = wait_for(lambda e: e == [%(progress)d, 40, 400])
out["pause"] = [m.TranscodeManager_PauseTranscoding(t), m.TranscodeManager_ResumeTranscoding(t)]
out["stop"] = m.TranscodeManager_StopTranscoding(t)
out["after_stop"] = [e for e in events if e[0] != %(progress)d or e[1] > 40]
del events[:]
m.TranscodeManager_StartTranscoding(t, "rec-fail", "out.mp4")
out["failed"] = wait_for(lambda e: e[0] == %(error)d)
m.TranscodeManager_StopTranscoding(t)
out["error"] = events[-1]
m.TranscodeManager_OnProgressUpdate(t, 40, 7)
m.TranscodeManager_OnFinish(t)
out["direct"] = events[-2:]
m.TranscodeManager_ReleaseTranscodeManager(t)
m.delete_TranscodeManager(t)
""" % {"progress": PROGRESS, "error": ERROR})
        self.assertEqual(out["init"], [True, True])
        self.assertTrue(out["held"])
        self.assertEqual(out["pause"], [True, True])
        self.assertTrue(out["stop"])
        self.assertEqual(out["after_stop"], [])
        self.assertTrue(out["failed"])
        self.assertEqual(out["error"], [ERROR, 4])
        self.assertEqual(out["direct"], [[PROGRESS, 40, 7], [FINISH]])
        self.assertIn("SetPreferHW 0", trace)
        self.assertTrue(any(l.endswith("[TranscodeManager] SetPreferSW: 0, ret: 1") for l in trace))
        # The second initialisation released the first transcoder and factory.
        creates = [l for l in trace if l.startswith(("CreateSpeakerRecordTranscoder", "ReleaseSpeakerRecordTranscoder",
                                                     "CreateMediaComponentFactory", "ReleaseMediaComponentFactory"))]
        self.assertEqual(creates[:5], ["CreateMediaComponentFactory 1", "CreateSpeakerRecordTranscoder live=1",
                                       "ReleaseSpeakerRecordTranscoder live=0", "ReleaseMediaComponentFactory 1",
                                       "CreateMediaComponentFactory 2"])
        self.assertEqual(creates[5], "CreateSpeakerRecordTranscoder live=1")
        self.assertIn("StopTranscoding joined", trace)

    def test_missing_libraries_and_a_failing_factory(self):
        out, trace = run_child("""
t = m.new_TranscodeManager()
out["no_zorvik"] = m.TranscodeManager_InitTranscodeManager(t)
m.TranscodeManager_ReleaseTranscodeManager(t)
m.delete_TranscodeManager(t)
""", zorvik=None)
        self.assertFalse(out["no_zorvik"])
        self.assertTrue(any(l.endswith("[TranscodeManager] Load zorvik failed") for l in trace))
        out, trace = run_child("""
t = m.new_TranscodeManager()
out["init"] = m.TranscodeManager_InitTranscodeManager(t)
out["start"] = m.TranscodeManager_StartTranscoding(t, "rec", "out.mp4")
m.TranscodeManager_ReleaseTranscodeManager(t)
m.delete_TranscodeManager(t)
""", env={"VX_DOUBLE_FACTORY_FAIL": "1"})
        self.assertEqual(out, {"init": False, "start": False})
        self.assertTrue(any(l.endswith("[TranscodeManager] CreateMediaComponentFactory failed") for l in trace))


class LoggerBaseTest(unittest.TestCase):
    def test_lines_paths_and_release(self):
        out, trace = run_child("""
lb = m.new_LoggerBase()
out["before"] = m.LoggerBase_ReleaseLogger(lb)
m.LoggerBase_dumpLog2Logger(lb, "dropped")
out["init"] = [m.LoggerBase_InitLogger(lb), m.LoggerBase_SetLogPath(lb, "meeting.log"), m.LoggerBase_InitLogger(lb)]
m.LoggerBase_dumpLog2Logger(lb, "%d %s literal")
out["release"] = [m.LoggerBase_ReleaseLogger(lb), m.LoggerBase_ReleaseLogger(lb)]
m.delete_LoggerBase(lb)
out["pid"] = os.getpid()
""")
        self.assertEqual(out["before"], True)
        self.assertEqual(out["init"], [True, True, True])
        self.assertEqual(out["release"], [True, True])
        self.assertEqual(trace, ["CreateILoggerObject", "SetLogFilePath meeting.log",
                                 "OnLogMessage 2 [%d]%%d %%s literal" % out["pid"], "ReleaseILoggerObject"])


if __name__ == "__main__":
    unittest.main()
