"""The logger wrapper and the transcode manager against the logger and
transcoder library doubles: what each library is asked, the reports Python
receives from the transcoder's thread, and the logger lines."""
import json
import os
import struct
import subprocess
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


def tool_env():
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def write_recorded_set(folder, seconds=3, rate=15):
    """A recorded set of real media as the recorder lays it out: ffmpeg's
    H.264 camera stream and AAC audio, each access unit and ADTS frame a
    record of the index, and the set's descriptor."""
    media = os.path.join(folder, "media")
    os.makedirs(media)
    video_path, audio_path = os.path.join(media, "camera.264"), os.path.join(media, "mix.aac")
    for args in (["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=%d" % rate, "-t", str(seconds), "-c:v", "libx264",
                  "-profile:v", "baseline", "-g", "30", "-x264-params", "aud=1:repeat-headers=1:scenecut=0",
                  "-f", "h264", video_path],
                 ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(seconds), "-ac", "1",
                  "-c:a", "aac", "-b:a", "64k", "-f", "adts", audio_path]):
        subprocess.run(["ffmpeg", "-nostdin", "-y", "-v", "error"] + args, check=True, env=tool_env(), timeout=120)
    with open(video_path, "rb") as f:
        stream = f.read()
    delimiter = b"\x00\x00\x00\x01\x09"
    starts = []
    at = stream.find(delimiter)
    while at >= 0:
        starts.append(at)
        at = stream.find(delimiter, at + 1)
    units = [stream[a:b] for a, b in zip(starts, starts[1:] + [len(stream)])]
    with open(audio_path, "rb") as f:
        adts = f.read()
    frames, at = [], 0
    while at + 7 <= len(adts) and adts[at] == 0xFF:
        length = ((adts[at + 3] & 3) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5)
        frames.append(adts[at:at + length])
        at += length
    assert len(units) >= seconds * rate and frames, (len(units), len(frames))

    events = [(i * 1000000 // rate, 1, unit) for i, unit in enumerate(units)]
    events += [(k * 1024 * 1000000 // 48000, 0, frame) for k, frame in enumerate(frames)]
    end = seconds * 1000000
    index = [struct.pack(">Iq", 0xEEDDCC01, 0), struct.pack(">IqI", 0xEEDDCC03, 0, 2),
             struct.pack(">IqIII", 0xEEDDCC04, 0, 0, 320, 240)]
    data = {1: bytearray(), 0: bytearray()}
    counts = {1: 0, 0: 0}
    for stamp, is_video, payload in sorted((e for e in events if e[0] < end), key=lambda e: (e[0], e[1])):
        kind = 0xEEDDCC06 if is_video else 0xEEDDCC07
        index.append(struct.pack(">IqQI", kind, stamp, len(data[is_video]), len(payload)))
        data[is_video] += payload
        counts[is_video] += 1
    index.append(struct.pack(">Iq", 0xEEDDCC02, end))
    base = os.path.join(folder, "SpeakeRecord")
    for extension, content in ((".264", data[1]), (".aac", data[0]), (".index", b"".join(index))):
        with open(base + extension, "wb") as f:
            f.write(content)
    desc = {"speaker_record_overall": {"record_session_count": 1, "contain_video": 1, "contain_desktop": 0,
                                       "audio_channel_count": 1},
            "speaker_record_session": [{"sessoin_start_timestamp_us": 0, "sessoin_end_timestamp_us": end,
                                        "session_video_frame_count": counts[1],
                                        "session_audio_frame_count": counts[0],
                                        "session_video_switch_count": 1}]}
    with open(base + ".desc", "w") as f:
        json.dump(desc, f, indent=3)
    return counts[1], counts[0]


class RealTranscoderTest(unittest.TestCase):
    def test_a_recorded_set_becomes_one_h264_and_one_aac_stream(self):
        app = App(recmux="VXM_RECMUX", recmux_mc="VXM_RECMUX_MC", zorvik="VXM_ZORVIK")
        try:
            video_frames, audio_frames = write_recorded_set(os.path.join(app.root, "rec"))
            run = app.run(PRELUDE + """
t = m.new_TranscodeManager()
m.TranscodeManager_SetKernelCallback(t, on_report)
out["init"] = m.TranscodeManager_InitTranscodeManager(t)
out["start"] = m.TranscodeManager_StartTranscoding(t, "rec/", "meeting.mp4")
out["ended"] = wait_for(lambda e: e[0] in (%(finish)d, %(error)d), timeout=600)
out["last"] = events[-1] if events else None
out["progress"] = [e[1] for e in events if e[0] == %(progress)d]
m.TranscodeManager_ReleaseTranscodeManager(t)
m.delete_TranscodeManager(t)
print("OUT " + json.dumps(out))
""" % {"finish": FINISH, "error": ERROR, "progress": PROGRESS}, timeout=900)
            self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-4000:])
            out = json.loads([l for l in run.stdout.splitlines() if l.startswith("OUT ")][0][4:])
            self.assertEqual([out["init"], out["start"], out["ended"]], [True, True, True], out)
            self.assertEqual(out["last"], [FINISH], out)
            self.assertEqual(out["progress"], sorted(out["progress"]))
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,nb_read_frames",
                                    "-count_frames", "-of", "json", os.path.join(app.root, "meeting.mp4")],
                                   capture_output=True, text=True, env=tool_env(), timeout=120)
            self.assertEqual(probe.returncode, 0, probe.stderr)
            streams = json.loads(probe.stdout)["streams"]
            self.assertEqual(sorted(s["codec_name"] for s in streams), ["aac", "h264"], streams)
            frames = {s["codec_name"]: int(s["nb_read_frames"]) for s in streams}
            # Every recorded picture and frame is there; the writer may repeat
            # pictures to hold its frame rate.
            self.assertGreaterEqual(frames["h264"], video_frames, (frames, video_frames, audio_frames))
            self.assertGreaterEqual(frames["aac"], audio_frames - 2, (frames, video_frames, audio_frames))
        finally:
            app.close()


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
