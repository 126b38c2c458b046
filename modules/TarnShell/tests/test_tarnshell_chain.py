"""The live chain over the kernel double: the road of going live and of
stopping, the notifications as the application's callable sees them,
capture-mode switching and the audio controls."""
import unittest

from tarn_app import App

# (source, kernel id, value 1, value 2) -> the callable's arguments, or None.
# Sources: 0 screen source, 1 main publisher, 2 low publisher, 3 hub.
NOTIFICATIONS = [
    ((0, 0, 7, 8), [500, 0, 0, 0]),
    ((0, 1, 65, 0), [501, 65, 0, 0]),
    ((0, 2, 7, 8), [502, 0, 0, 0]),
    ((0, 3, 10, 20), [503, 10, 20, 0]),
    ((0, 4, 3, 4), [504, 3, 4, 0]),
    ((0, 5, 1, 1), None),
    ((1, 0, 0, 0), [600, 0, 0, 0]),
    ((1, 1, 9, 4294967295), [601, 9, -1, 0]),
    ((1, 2, 0, 2), [602, 0, 2, 0]),
    ((1, 3, 0, 1500), [603, 0, 1500, 0]),
    ((1, 4, 0, 0), None),
    ((2, 0, 0, 0), None),
    ((2, 1, 9, 0), None),
    ((3, 0, 1, 0), [700, 1, 0, 0]),
    ((3, 1, 5, 0), [701, 5, 0, 0]),
    ((3, 1, 6, 1), [702, 6, 0, 0]),
    ((3, 1, 6, 7), None),
    ((3, 2, 0, 0), None),
]

LIVE = """
o = t.new_TarnShell()
t.TarnShell_SetCallback(o, record)
"""


class ChainTest(unittest.TestCase):
    def setUp(self):
        self.app = App()
        self.addCleanup(self.app.close)

    def test_notifications_reach_the_callable_as_tabulated(self):
        code = LIVE + """
t.TarnShell_PreInitialize(o, None)
t.TarnShell_StartPanelistLive(o, "rtmp://h/live/k1", "rtmp://h/live/k2", None)
out = []
for source, uid, a, b in %r:
    before = len(calls)
    raised = raise_(source, uid, a, b)
    # The double calls back on a kernel thread it joins before returning.
    out.append([raised, calls[before] if len(calls) > before else None])
t.TarnShell_StopPanelistLive(o)
t.delete_TarnShell(o)
report(out=out)
""" % [n for n, _ in NOTIFICATIONS]
        proc, result = self.app.run(code)
        self.assertEqual(len(result.get("out", [])), len(NOTIFICATIONS), proc.stderr[-3000:])
        for (args, expected), (raised, got) in zip(NOTIFICATIONS, result["out"]):
            with self.subTest(args=args):
                self.assertEqual(raised, 1)
                self.assertEqual(got, expected)

    def test_a_raising_callable_is_printed_once_and_the_next_call_arrives(self):
        proc, result = self.app.run(LIVE + """
def flaky(*args):
    record(*args)
    if len(calls) == 1:
        raise ValueError("first call fails")
t.TarnShell_SetCallback(o, flaky)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_StartPanelistLive(o, "rtmp://h/live/k1", "rtmp://h/live/k2", None)
raise_(1, 0)
raise_(1, 2, 0, 1)
report(calls=calls)
t.delete_TarnShell(o)
""")
        self.assertEqual(result["calls"], [[600, 0, 0, 0], [602, 0, 1, 0]], proc.stderr[-3000:])
        self.assertEqual(proc.stderr.count("ValueError: first call fails"), 1)

    def test_going_live_builds_and_wires_the_chain_in_order_and_stop_releases_it(self):
        proc, _ = self.app.run(LIVE + """
t.TarnShell_MuteAudio(o, True)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_StartPanelistLive(o, "rtmp://h/live/k1", "rtmp://h/live/k2", None)
t.TarnShell_StopPanelistLive(o)
t.delete_TarnShell(o)
""")
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        calls = [l for l in self.app.trace_lines() if not l.startswith("log")]
        expected = [
            "CreateAven 1280 720 1500", "Aven.SetAvenCallback context=shell", "Aven.SetDualEncodeMode 1 480 480 250",
            "CreateDeca -1 1280 720 24", "Deca.SetNotifyCallback", "Deca.SetDualEncodeMode 1 480 480",
            "CreateTarnRtmp 0", "CreateTarnRtmp 1",
            "Rtmp0.SetVideoFormat 1280 720 24 1500", "Rtmp0.SetAudioFormat 48000 2 16 192",
            "Rtmp0.StartLive rtmp://h/live/k1 gil=0",
            "Rtmp1.SetVideoFormat 480 480 24 250", "Rtmp1.SetAudioFormat 48000 2 16 192",
            "Rtmp1.StartLive rtmp://h/live/k2 gil=0",
            "Rtmp0.setConnectionFlag 0", "Rtmp1.setConnectionFlag 0",
            "CreateKPlayer 1280 720 480 480 24", "KPlayer.EnableDualEncode 1",
            # The mute set before the hub existed holds.
            "Aven.MuteAudio 1 gil=0",
            "Aven.EnablePanelistAudioSetting 1", "Aven.SetTarnRtmp main low", "Aven.SetD3D11Manager set",
            "Aven.EnableAutoLoopbackVolumeDecrease 0", "Aven.SetOutputFileName null", "Aven.StartAven 1",
            "Deca.SetCaptureRate 24", "Deca.SetQualityMonitor set",
            "KPlayer.SetD3D9Manager null", "KPlayer.SetQualityMonitor set", "KPlayer.SetAven hub",
            "KPlayer.StartPlay 0",
            # Stopping.
            "KPlayer.StopPlay", "KPlayer.SetAven null", "Deca.StopRecording", "Deca.SetAven null", "Aven.StopAven",
            "KPlayer.ReleaseKPlayer", "Aven.SetAvenCallback context=null", "Aven.StopAven", "Aven.ReleaseAven",
            # Texture source and hub are gone by now: only the screen source
            # lets go of the publisher's quality interface.
            "Deca.SetQualityMonitor null", "Rtmp0.ReleaseTarnRtmp", "Rtmp1.ReleaseTarnRtmp", "Deca.ReleaseDeca",
        ]
        # Callback registrations repeat around the start; the order of the rest is the chain's,
        # but for the two publishers' releases, which run side by side.
        got = [c for c in calls if "SetCallbackFunc" not in c]
        releases = ("Rtmp0.ReleaseTarnRtmp", "Rtmp1.ReleaseTarnRtmp")
        if all(r in got for r in releases):
            first, second = sorted(got.index(r) for r in releases)
            if second == first + 1:
                got[first:second + 1] = sorted(got[first:second + 1])
        self.assertEqual(got, expected)
        logs = "\n".join(l for l in self.app.trace_lines() if l.startswith("log"))
        self.assertIn("[StartPanelistLive] (rtmp://h/live/***, rtmp://h/live/***, 0x00000000)>>", logs)
        self.assertNotIn("k1", logs)
        self.assertNotIn("zero=0", logs)

    def test_capture_mode_switching(self):
        proc, result = self.app.run(LIVE + """
t.TarnShell_SwitchPanelistCaptureMode(o, 1)
rate_no_source = t.TarnShell_GetCaptureRate(o)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_StartPanelistLive(o, "rtmp://h/live/k1", "rtmp://h/live/k2", None)
screen_rate = t.TarnShell_GetCaptureRate(o)
t.TarnShell_SwitchPanelistCaptureMode(o, 2)
t.TarnShell_SwitchPanelistCaptureMode(o, 7)
texture_rate = t.TarnShell_GetCaptureRate(o)
fps = t.TarnShell_GetStreamingFPS(o)
t.TarnShell_StopPanelistLive(o)
report(rates=[rate_no_source, screen_rate, texture_rate], fps=fps, stopped_fps=t.TarnShell_GetStreamingFPS(o))
t.delete_TarnShell(o)
""")
        self.assertEqual(result.get("rates"), [0.0, 12.5, 23.5], proc.stderr[-3000:])
        self.assertEqual(result["fps"], 24.0)
        self.assertEqual(result["stopped_fps"], 0.0)
        deca = self.app.calls("Deca.S")
        # Screen mode at going live: the screen source feeds the hub; 2 after
        # 1 changes nothing; 7 switches to the texture source.
        start = deca.index("Deca.SetQualityMonitor set")
        self.assertEqual(deca[start + 1:start + 5],
                         ["Deca.SetAven hub", "Deca.StartRecording null", "Deca.StopRecording", "Deca.SetAven null"])
        # The first switch comes before the kernel is loaded: its lines reach
        # only the console.
        logs = "\n".join(self.app.trace_lines()) + proc.stderr
        self.assertEqual(self.app.trace_lines().count("log [TarnShell] [SwitchPanelistCaptureMode] the mode is not changed zero=1"), 1)
        self.assertIn("do not really applied to stream due to lack module", logs)

    def test_mode_and_dual_switches_beside_stops_and_releases(self):
        # One thread switches capture mode and dual encoding while another
        # goes live and stops or releases the chain, which frees the
        # components the switches work on.
        proc, result = self.app.run(LIVE + """
# Short turns of the interpreter lock: many more go-lives and stops meet the switches.
sys.setswitchinterval(1e-5)
done = threading.Event()
switched = []
def switcher():
    n = 0
    while not done.is_set():
        t.TarnShell_SwitchPanelistCaptureMode(o, n % 2)
        t.TarnShell_SetDualEncodeMode(o, n % 2 == 0)
        n += 1
    switched.append(n)
worker = threading.Thread(target=switcher)
worker.start()
for i in range(400):
    t.TarnShell_PreInitialize(o, None)
    t.TarnShell_StartPanelistLive(o, "rtmp://h/live/k1", "rtmp://h/live/k2", None)
    t.TarnShell_StopPanelistLive(o) if i % 2 else t.TarnShell_ReleaseResource(o)
done.set()
worker.join(60)
report(ended=not worker.is_alive(), switched=switched, dual=t.TarnShell_SetDualEncodeMode(o, True))
t.delete_TarnShell(o)
""")
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        self.assertTrue(result.get("ended"), proc.stderr[-3000:])
        self.assertGreater(result["switched"][0], 0)
        # Some switches met a live hub (going live turns dual mode on).
        self.assertIn("Aven.SetDualEncodeMode 0 480 480 250", self.app.trace_lines())
        # Stopped: no hub to switch.
        self.assertFalse(result["dual"])

    def test_audio_controls(self):
        proc, result = self.app.run(LIVE + """
out = [t.TarnShell_SwitchMicDeviceOnLive(o, "mic"), t.TarnShell_SetAudioDeviceMute(o, "known", True),
       t.TarnShell_SetAudioDeviceMute(o, "nope", True)]
t.TarnShell_PreInitialize(o, None)
out += [t.TarnShell_SwitchMicDeviceOnLive(o, "mic"), t.TarnShell_SwitchMicDeviceOnLive(o, "other"),
        t.TarnShell_SwitchSpkOnLive(o, "spk"), t.TarnShell_SetMicrophoneAndSpeaker(o, "m", "s")]
t.TarnShell_MuteAudio(o, False)
t.TarnShell_SetProxyInfo(o, "proxy", 8080, "user", "secret-password")
report(out=out)
t.delete_TarnShell(o)
""")
        self.assertEqual(result.get("out"), [False, True, False, True, False, True, True], proc.stderr[-3000:])
        trace = self.app.trace_lines()
        self.assertIn("Aven.SwitchMic null mic gil=0", trace)
        self.assertIn("Aven.MuteAudio 0 gil=0", trace)
        logs = "\n".join(trace) + proc.stderr
        self.assertIn("[TarnShell] [TarnShell::SwitchMicDeviceOnLive] Warning - m_pAven is not exist.", proc.stderr)
        self.assertNotIn("secret-password", logs + proc.stderr)

    def test_stop_without_start_and_release_only_log(self):
        proc, _ = self.app.run(LIVE + """
t.TarnShell_StopPanelistLive(o)
t.TarnShell_ReleaseResource(o)
t.TarnShell_StartPanelistLive(o, None, "rtmp://h/live/k2", None)
t.delete_TarnShell(o)
""")
        self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
        self.assertEqual([l for l in self.app.trace_lines() if not l.startswith("log")], [])


if __name__ == "__main__":
    unittest.main()
