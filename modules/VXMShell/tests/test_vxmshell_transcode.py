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
def wait_for(match, timeout=60):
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
    args = {"recmux": "VXM_RECMUX_DOUBLE", "recmux_mc": "VXM_RECMUX_MC_DOUBLE", "zorvik": "VXM_KERNEL_DOUBLE"}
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


class MicrophonePreviewTest(unittest.TestCase):
    PREVIEW = """
s = m.new_VXMShell()
out["before"] = [m.VXMShell_GetMicPreviewVolume(s, 0), m.VXMShell_EnableMicPreview(s), m.VXMShell_ReleaseAven(s)]
out["init"] = [m.VXMShell_InitAven(s), m.VXMShell_InitAven(s)]
out["preview"] = [m.VXMShell_EnableMicPreview(s), m.VXMShell_SetAvenMicrophone(s, "busy"),
                  m.VXMShell_SetAvenMicrophone(s, "Micro \u00e9"), m.VXMShell_EnableMicPreview(s),
                  m.VXMShell_SetAvenMicrophone(s, "other"), m.VXMShell_GetMicPreviewVolume(s, 1),
                  m.VXMShell_EnableAvenPanelistAudioSetting(s, True), m.VXMShell_DisableMicPreview(s),
                  m.VXMShell_ReleaseAven(s), m.VXMShell_GetMicPreviewVolume(s, 1)]
out["left"] = m.VXMShell_InitAven(s)
m.delete_VXMShell(s)
"""

    def test_hub_life_and_preview(self):
        out, trace = run_child(self.PREVIEW)
        self.assertEqual(out["before"], [0.0, False, True])
        self.assertEqual(out["init"], [True, True])
        self.assertEqual(out["preview"], [False, False, True, True, False, 1.5, True, True, True, 0.0])
        self.assertTrue(out["left"])
        # One hub for two inits, unmuted; the one the application left is
        # released with the shell.
        self.assertEqual([l for l in trace if l.startswith(("CreateAven", "MuteAudio", "StopAven", "ReleaseAven"))],
                         ["CreateAven 1280 720 1500", "MuteAudio 0", "StopAven", "ReleaseAven",
                          "CreateAven 1280 720 1500", "MuteAudio 0", "StopAven", "ReleaseAven"])
        self.assertIn("SetMicrophone Micro_? gil=0".replace("_", " "), trace)
        self.assertIn("EnablePanelistAudioSetting 1 gil=1", trace)

    def test_without_the_kernel(self):
        out, trace = run_child("""
s = m.new_VXMShell()
out["init"] = [m.VXMShell_InitAven(s), m.VXMShell_EnableMicPreview(s), m.VXMShell_GetMicPreviewVolume(s, 0)]
m.delete_VXMShell(s)
""", zorvik=None)
        self.assertEqual(out["init"], [False, False, 0.0])


if __name__ == "__main__":
    unittest.main()
