"""Audio devices of the meeting shell against a private sound server: the
lists the device double reports with the server's defaults, volume and mute
read and written on the server's sinks, and the notifications of default,
device-list and mute changes."""
import json
import math
import os
import subprocess
import unittest

from pulse_fixture import PrivatePulse, require_tool, sox_stat, tool_env
from vxm_app import App
from vxm_constants import CONSTANTS

PULSE_KEYS = ("PULSE_SERVER", "XDG_RUNTIME_DIR", "HOME", "PULSE_RUNTIME_PATH")
IDS = dict(CONSTANTS)
DEFAULT_CHANGED = IDS["VXM_DefaultDeviceChanged"]
END_POINT_CHANGE = IDS["VXM_AudioEndPointChange"]
SPEAKER_MUTED = IDS["Dovra_IsSystemSpeakerMuted"]
LEVEL = IDS["VXM_MicrophoneInputLevel"]

# The child's helpers: the shell, the events it received, a bounded wait for
# one, and pactl without the sanitizer runtimes.
PRELUDE = """
import json, os, subprocess, threading, time, _VXMShell as m
events = []
arrived = threading.Condition()
def on_event(*args):
    with arrived:
        events.append(list(args))
        arrived.notify_all()
def wait_for(match, timeout=60):
    deadline = time.monotonic() + timeout
    with arrived:
        while True:
            for e in events:
                if match(e):
                    return e
            left = deadline - time.monotonic()
            if left <= 0:
                return None
            arrived.wait(left)
tool_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
def pactl(*args):
    return subprocess.run(["pactl"] + list(args), env=tool_env, check=True, capture_output=True,
                          timeout=60).stdout.decode()
out = {}
s = m.new_VXMShell()
"""

DEVICES_ENV = {
    "VX_DOUBLE_MICS": "micA,micA2,micB,%s" % ("L" * 300),
    "VX_DOUBLE_SPEAKERS": "sinkA=Speaker A,sinkB=Speaker B",
    "VX_DOUBLE_CAMERAS": "cam0=Camera Zero",
    "VX_DOUBLE_PAIRS": "Headset=Headset Mic/hsmic/1+Headset Out/hsout/0;Lonely",
}


def run_child(pulse, code, env=None, **libraries):
    app = App(**libraries)
    try:
        environment = dict(DEVICES_ENV)
        if pulse is not None:
            full = pulse.env()
            environment.update({k: full[k] for k in PULSE_KEYS})
        else:
            environment["PULSE_SERVER"] = "unix:" + os.path.join(app.root, "no-server")
        environment.update(env or {})
        # The shell goes with the scenario: nothing of it may outlive its end.
        run = app.run(PRELUDE + code + "\nm.delete_VXMShell(s)\nprint('OUT ' + json.dumps(out))\n", env=environment)
        if run.returncode != 0:
            raise AssertionError(run.stdout[-2000:] + run.stderr[-4000:])
        line = [l for l in run.stdout.splitlines() if l.startswith("OUT ")][0]
        return json.loads(line[4:]), app.trace_lines()
    finally:
        app.close()


def start_pulse():
    pulse = PrivatePulse(sinks=("sinkA", "sinkB")).start()
    for source in ("micA", "micA2", "micB"):
        pulse.pactl("load-module", "module-null-source", "source_name=%s" % source)
    pulse.pactl("set-default-source", "micA")
    return pulse


def entries(names):
    return [[friendly, unique] for friendly, unique in names]


class DeviceListTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pulse = start_pulse()

    @classmethod
    def tearDownClass(cls):
        cls.pulse.stop()

    LISTS = """
out["before"] = [m.VXMShell_GetVideoDeviceList(s), m.VXMShell_GetDesktopDeviceList(s),
                 m.VXMShell_GetAudioDeviceList(s), m.VXMShell_GetAudioSpeakerInfo(s),
                 m.VXMShell_GetAudioPairDeviceInfo(s), m.VXMShell_SetVideoDeviceByName(s, "cam0"),
                 m.VXMShell_SetAudioDeviceByName(s, "micA"), m.VXMShell_SetDesktopDeviceByName(s, "d")]
m.VXMShell_DoInit(s, 0, on_event, "p")
def show(value):
    return json.loads(json.dumps(value, default=lambda b: b.decode()))
out["mics"] = show(m.VXMShell_GetAudioDeviceList(s))
out["speakers"] = show(m.VXMShell_GetAudioSpeakerInfo(s))
out["cameras"] = show(m.VXMShell_GetVideoDeviceList(s))
out["desktops"] = show(m.VXMShell_GetDesktopDeviceList(s))
out["pairs"] = show(m.VXMShell_GetAudioPairDeviceInfo(s))
out["defaults"] = [m.VXMShell_GetDefaultMicDeviceName(s), m.VXMShell_GetDefaultDeviceName(s),
                   m.VXMShell_GetDefaultSpeakerUID(s)]
out["select"] = [m.VXMShell_SetVideoDeviceByName(s, "cam0"), m.VXMShell_SetAudioDeviceByName(s, "micB"),
                 m.VXMShell_SetDesktopDeviceByName(s, "Desktop capturer"),
                 m.VXMShell_SetLocalVideoOrientation(s, 45), m.VXMShell_SetEnableVirtualBK(s, 1, "/bk.png"),
                 m.VXMShell_RequestEncType(s), m.VXMShell_IsCreateAudioFactoryFail(s),
                 m.VXMShell_QueryMicVolumeLevel(s)]
m.VXMShell_Uninit(s)
"""

    def test_lists_defaults_and_selections(self):
        out, trace = run_child(self.pulse, self.LISTS)
        self.assertEqual(out["before"], [[], [], [], [], [], False, False, False])
        long_name = "L" * 250
        mics = [["Device micA", "micA"], ["Device micA2", "micA2"], ["Device micB", "micB"],
                ["Device " + "L" * 243, long_name]]
        # The default "micA" lies inside "micA2": only the whole name counts.
        self.assertEqual(out["mics"], [0, mics])
        self.assertEqual(out["speakers"], [0, [["Speaker A", "sinkA"], ["Speaker B", "sinkB"]]])
        self.assertEqual(out["cameras"], [["Camera Zero", "cam0"]])
        self.assertEqual(out["desktops"], [["Desktop capturer", "Desktop capturer"]])
        self.assertEqual(out["pairs"], [["Headset", ["Headset Mic", "hsmic", True], ["Headset Out", "hsout", False]],
                                        ["Lonely"]])
        self.assertEqual(out["defaults"], ["micA", "sinkA", "sinkA"])
        self.assertEqual(out["select"], [True, True, True, None, True, True, False, 0.0])
        calls = [l for l in trace if l.startswith(("SetVideoParam", "SetAudioParam", "GetVideoParam"))]
        self.assertIn("SetVideoParam 9 text=cam0 gil=0", calls)
        self.assertIn("SetAudioParam 3 text=micB gil=0", calls)
        self.assertIn("SetVideoParam 3 text=Desktop_capturer gil=0", calls)
        self.assertIn("SetVideoParam 59 {45,0,null,null} gil=1", calls)
        self.assertIn("SetVideoParam 60 {1,/bk.png} gil=0", calls)
        self.assertIn("GetVideoParam 67 gil=0", calls)
        # Microphones are read with the interpreter lock released, speakers
        # with it held; every buffer is offered as 250 bytes.
        self.assertTrue(all(l.endswith("lengths=250,250 gil=0") for l in trace if l.startswith("GetAudioCapturerInfo")))
        self.assertTrue(all(l.endswith("gil=1") for l in trace if l.startswith("GetAudioSpeakerInfo")))

    def test_last_of_equal_names_wins_and_default_follows_the_server(self):
        code = """
m.VXMShell_DoInit(s, 0, on_event, "p")
pactl("set-default-sink", "sinkB")
out["speaker_index"] = m.VXMShell_GetAudioSpeakerInfo(s)[0]
out["mic_index"] = m.VXMShell_GetAudioDeviceList(s)[0]
pactl("set-default-sink", "sinkA")
m.VXMShell_Uninit(s)
"""
        out, _ = run_child(self.pulse, code, env={"VX_DOUBLE_MICS": "micB,micA,micA", "VX_DOUBLE_SPEAKERS": "sinkA,sinkB"})
        self.assertEqual(out, {"speaker_index": 1, "mic_index": 2})

    def test_without_a_sound_server(self):
        code = """
m.VXMShell_DoInit(s, 0, on_event, "p")
out["mics"] = [m.VXMShell_GetAudioDeviceList(s)[0], len(m.VXMShell_GetAudioDeviceList(s)[1])]
out["uids"] = [m.VXMShell_GetDefaultMicDeviceName(s), m.VXMShell_GetDefaultSpeakerUID(s)]
out["volume"] = [m.VXMShell_GetDeviceVolume(s, "*"), m.VXMShell_GetDeviceVolume(s, "sinkA"),
                 m.VXMShell_canDeviceMute(s, "sinkA"), m.VXMShell_IsSystemSpeakerMute(s),
                 m.VXMShell_SetDeviceVolume(s, "sinkA", 10, False), m.VXMShell_MuteSystemSpeaker(s, True),
                 m.VXMShell_startVolumeObserver(s, "*")]
m.VXMShell_Uninit(s)
"""
        out, _ = run_child(None, code)
        self.assertEqual(out["mics"], [0, 4])
        self.assertEqual(out["uids"], [None, None])
        self.assertEqual(out["volume"], [[0, 0], [0, 0], False, False, None, None, False])


class VolumeAndMuteTest(unittest.TestCase):
    def setUp(self):
        self.pulse = start_pulse()

    def tearDown(self):
        self.pulse.stop()

    def test_steps_mute_and_the_default_speaker(self):
        code = """
m.VXMShell_DoInit(s, 0, on_event, "p")
read = {}
for percent in ("50%", "53%", "100%"):
    pactl("set-sink-volume", "sinkA", percent)
    read[percent] = [m.VXMShell_GetDeviceVolume(s, "sinkA"), m.VXMShell_GetDeviceVolume(s, "*")]
out["read"] = read
out["unknown"] = m.VXMShell_GetDeviceVolume(s, "nosuchsink")
m.VXMShell_SetDeviceVolume(s, "sinkA", 20, True)
out["step20"] = [pactl("get-sink-volume", "sinkA"), pactl("get-sink-mute", "sinkA"),
                 m.VXMShell_GetDeviceVolume(s, "sinkA")]
m.VXMShell_SetDeviceVolume(s, "sinkA", 30, False)
out["step30"] = [pactl("get-sink-volume", "sinkA"), m.VXMShell_GetDeviceVolume(s, "sinkA")]
m.VXMShell_SetDeviceVolume(s, "sinkB", 10, False)
out["sinkB"] = m.VXMShell_GetDeviceVolume(s, "sinkB")
out["can_mute"] = [m.VXMShell_canDeviceMute(s, "sinkA"), m.VXMShell_canDeviceMute(s, "*"),
                   m.VXMShell_canDeviceMute(s, "nosuchsink")]
out["speaker"] = m.VXMShell_SetSpeakerDevice(s, "sinkB")
m.VXMShell_MuteSystemSpeaker(s, True)
out["muted"] = [pactl("get-sink-mute", "sinkA").strip(), pactl("get-sink-mute", "sinkB").strip(),
                m.VXMShell_IsSystemSpeakerMute(s)]
out["state"] = m.VXMShell_SetDefaultAudioSpeakerState(s, True)
m.VXMShell_Uninit(s)
"""
        out, trace = run_child(self.pulse, code)
        self.assertEqual(out["read"], {"50%": [[0, 10], [0, 10]], "53%": [[0, 10], [0, 10]],
                                       "100%": [[0, 20], [0, 20]]})
        self.assertEqual(out["unknown"], [0, 0])
        volume, mute, read = out["step20"]
        self.assertIn("100%", volume)
        self.assertEqual(mute.strip(), "Mute: yes")
        self.assertEqual(read, [1, 20])
        # Step 30 is held at 100 %: above it the server amplifies.
        self.assertIn("100%", out["step30"][0])
        self.assertNotIn("150%", out["step30"][0])
        self.assertEqual(out["step30"][1], [0, 20])
        self.assertEqual(out["sinkB"], [0, 10])
        self.assertEqual(out["can_mute"], [True, True, False])
        self.assertTrue(out["speaker"])
        # The default output is muted, whatever speaker is watched.
        self.assertEqual(out["muted"], ["Mute: yes", "Mute: no", False])
        self.assertTrue(out["state"])
        self.assertIn("SetSpeakerDevice sinkB accepted gil=0", trace)
        self.assertIn("SetAudioParam 12 bool=1 gil=0", [l for l in trace if l.startswith("SetAudioParam")])


class NotificationTest(unittest.TestCase):
    def setUp(self):
        self.pulse = start_pulse()

    def tearDown(self):
        self.pulse.stop()

    def test_default_device_list_and_mute_changes(self):
        code = """
m.VXMShell_DoInit(s, 0, on_event, "p")
pactl("set-default-sink", "sinkB")
out["default"] = wait_for(lambda e: e == [%(default)d]) is not None
m.VXMShell_SetDefaultDeviceCangeCallback(s)
pactl("load-module", "module-null-sink", "sink_name=plugged")
out["plugged"] = wait_for(lambda e: e == [%(end_point)d]) is not None
m.VXMShell_ReleaseDefaultDeviceCangeCallback(s)
del events[:]
pactl("load-module", "module-null-sink", "sink_name=plugged2")
# The default change after it is a marker: what the plug would send came
# before it.
pactl("set-default-sink", "sinkA")
out["marker"] = wait_for(lambda e: e == [%(default)d]) is not None
out["after_release"] = [e for e in events if e == [%(end_point)d]]
out["speaker"] = m.VXMShell_SetSpeakerDevice(s, "sinkB")
out["first_state"] = wait_for(lambda e: e[0] == %(muted)d)
del events[:]
pactl("set-sink-mute", "sinkB", "1")
out["mute_event"] = wait_for(lambda e: e == [%(muted)d, 1])
out["refused"] = m.VXMShell_SetSpeakerDevice(s, "sinkA")
del events[:]
pactl("set-sink-mute", "sinkB", "0")
out["still_watched"] = wait_for(lambda e: e == [%(muted)d, 0])
m.VXMShell_Uninit(s)
""" % {"default": DEFAULT_CHANGED, "end_point": END_POINT_CHANGE, "muted": SPEAKER_MUTED}
        out, trace = run_child(self.pulse, code, env={"VX_DOUBLE_REFUSE_SPEAKER": "sinkA"})
        self.assertTrue(out["default"])
        self.assertTrue(out["plugged"])
        self.assertTrue(out["marker"])
        self.assertEqual(out["after_release"], [])
        self.assertTrue(out["speaker"])
        self.assertEqual(out["first_state"], [SPEAKER_MUTED, 0])
        self.assertEqual(out["mute_event"], [SPEAKER_MUTED, 1])
        # A refused speaker leaves the watched one in place.
        self.assertFalse(out["refused"])
        self.assertEqual(out["still_watched"], [SPEAKER_MUTED, 0])
        self.assertIn("SetSpeakerDevice sinkA refused gil=0", trace)

    def test_uninit_during_a_burst_of_changes(self):
        code = """
m.VXMShell_DoInit(s, 0, on_event, "p")
m.VXMShell_SetDefaultDeviceCangeCallback(s)
m.VXMShell_SetSpeakerDevice(s, "sinkA")
stop = threading.Event()
def burst():
    n = 0
    while not stop.is_set():
        pactl("set-default-sink", ("sinkA", "sinkB")[n %% 2])
        pactl("set-sink-mute", "sinkA", str(n %% 2))
        n += 1
worker = threading.Thread(target=burst)
worker.start()
out["some"] = wait_for(lambda e: e == [%(muted)d, 1]) is not None
m.VXMShell_Uninit(s)
stop.set()
worker.join()
out["done"] = True
""" % {"muted": SPEAKER_MUTED}
        out, _ = run_child(self.pulse, code)
        self.assertEqual(out, {"some": True, "done": True})


class ListenerFunctionsTest(unittest.TestCase):
    """The listener functions and the level meter's members as Python calls
    them, without a sound server."""

    def test_listener_functions_members_and_capture_levels(self):
        code = """
import ctypes, _vxmshell_probe as probe
m.VXMShell_ReplaceEventCallback(s, on_event)
ids = (ctypes.c_uint32 * 2)(7, 1)
obj, count = probe.ObjectIDAt(ctypes.addressof(ids)), probe.UInt32At(ctypes.addressof(ids) + 4)
def status(handle):
    return [ctypes.c_int32.from_address(int(handle)).value, handle.own()]
calls = []
for name in ("audioOutputMuteChange", "defaultSpeakerChange", "defaultMicChange", "DefaultInputDeviceChange",
             "AudioDeviceListChange"):
    listener = getattr(m, "VXMShell_" + name)
    calls.append([status(listener(obj, count, None, None)), status(listener(obj, count, None, s))])
out["calls"] = calls
out["events"] = events[:]
h = m.new_YornAudioDeviceHelper()
m.YornAudioDeviceHelper_SetCallback(h, on_event)
del events[:]
out["lost"] = [status(m.YornAudioDeviceHelper_DefaultInputDeviceLost(obj, count, None, None)),
               status(m.YornAudioDeviceHelper_DefaultInputDeviceLost(obj, count, None, h))]
out["lost_events"] = events[:]
m.delete_YornAudioDeviceHelper(h)

errors = []
for call in (lambda: m.VXMShell_defaultMicChange(None, count, None, s),
             lambda: m.VXMShell_AudioDeviceListChange(obj, None, None, s),
             lambda: m.VXMShell_onSampleBufferReady(s, None, None),
             lambda: m.VXMShell_m_serial_queue_set(s, None),
             lambda: m.VXMShell_m_csListener_set(s, m.VXMShell_m_csListener_get(s))):
    try:
        call()
        errors.append(None)
    except Exception as e:
        errors.append([type(e).__name__, str(e)])
out["errors"] = errors

def value(handle, kind=ctypes.c_void_p):
    return kind.from_address(int(handle)).value
queue = m.VXMShell_mAudioQueue_get(s)
out["queue_before"] = [value(queue), queue.own()]
cell = (ctypes.c_void_p * 1)(0x1234)
m.VXMShell_m_serial_queue_set(s, probe.DispatchQueueAt(ctypes.addressof(cell)))
serial = m.VXMShell_m_serial_queue_get(s)
out["serial_queue"] = [value(serial), serial.own()]
observer = probe.NSObjectAt(0x5678)
owned = observer.own()
m.VXMShell_m_pSourceObserver_set(s, observer)
out["observer"] = [int(m.VXMShell_m_pSourceObserver_get(s)), owned, observer.own()]
m.VXMShell_m_pSourceObserver_set(s, None)
out["observer_cleared"] = m.VXMShell_m_pSourceObserver_get(s)
lock = m.VXMShell_m_csListener_get(s)
out["lock"] = [int(lock) == int(m.VXMShell_m_csListener_get(s)), int(lock) != 0, lock.own()]

# Level reports of a capture connection, paced by the report time.
stamp = m.VXMShell_m_micCBTime_get(s)
clock = ctypes.c_long.from_address(int(stamp))
def report_time(t):
    clock.value = t
    m.VXMShell_m_micCBTime_set(s, stamp)
buffers = (ctypes.c_void_p * 2)(0x10, 0)
sample, no_sample = probe.SampleBufferAt(ctypes.addressof(buffers)), probe.SampleBufferAt(ctypes.addressof(buffers) + 8)
del events[:]
report_time(0)
m.VXMShell_onSampleBufferReady(s, sample, probe.ConnectionWithLevel(-12.5))
out["report_time_taken"] = value(m.VXMShell_m_micCBTime_get(s), ctypes.c_long) > 0
report_time(2 ** 62)
m.VXMShell_onSampleBufferReady(s, sample, probe.ConnectionWithLevel(-6.0))
for connection in (probe.ConnectionWithoutChannels(), None):
    report_time(0)
    m.VXMShell_onSampleBufferReady(s, sample, connection)
report_time(0)
m.VXMShell_onSampleBufferReady(s, no_sample, probe.ConnectionWithLevel(-3.0))
# A buffer of a queue that is not the running meter reports nothing.
report_time(0)
m.VXMShell_onBufferReady(s, queue, probe.QueueBufferAt(ctypes.addressof(buffers)), None, count, None)
ctypes.c_void_p.from_address(int(queue)).value = 0x4321
m.VXMShell_mAudioQueue_set(s, queue)
out["queue_set"] = value(m.VXMShell_mAudioQueue_get(s))
report_time(0)
m.VXMShell_onBufferReady(s, queue, probe.QueueBufferAt(ctypes.addressof(buffers)), None, count, None)
m.VXMShell_stopVolumeObserver(s)
out["queue_stopped"] = value(m.VXMShell_mAudioQueue_get(s))
out["levels"] = events[:]
"""
        out, _ = run_child(None, code)
        self.assertEqual(out["calls"], [[[0, True], [0, True]]] * 5)
        self.assertEqual(out["events"], [[SPEAKER_MUTED, 0], [DEFAULT_CHANGED], [DEFAULT_CHANGED], [DEFAULT_CHANGED],
                                         [END_POINT_CHANGE]])
        self.assertEqual(out["lost"], [[0, True], [0, True]])
        self.assertEqual(out["lost_events"], [[IDS["VXM_DefaultSpeakerLost"]]])
        self.assertEqual(out["errors"], [
            ["ValueError", "invalid null reference in method 'VXMShell_defaultMicChange', argument 1 of type "
                           "'AudioObjectID'"],
            ["ValueError", "invalid null reference in method 'VXMShell_AudioDeviceListChange', argument 2 of type "
                           "'UInt32'"],
            ["ValueError", "invalid null reference in method 'VXMShell_onSampleBufferReady', argument 2 of type "
                           "'CMSampleBufferRef'"],
            ["ValueError", "invalid null reference in method 'VXMShell_m_serial_queue_set', argument 2 of type "
                           "'dispatch_queue_t'"],
            ["AttributeError", "m_csListener is the shell's own lock and cannot be replaced"]])
        self.assertEqual(out["queue_before"], [None, True])
        self.assertEqual(out["serial_queue"], [0x1234, True])
        # The shell keeps the observer; the application's object gave it up.
        self.assertEqual(out["observer"], [0x5678, True, False])
        self.assertIsNone(out["observer_cleared"])
        self.assertEqual(out["lock"], [True, True, False])
        self.assertTrue(out["report_time_taken"])
        self.assertEqual(out["queue_set"], 0x4321)
        self.assertIsNone(out["queue_stopped"])
        # One report: later ones came too soon, had no channel or no buffer,
        # or came from a queue that does not run.
        self.assertEqual(out["levels"], [[LEVEL, -12.5]])


class LevelMeterTest(unittest.TestCase):
    # The child plays the tone to sinkA.
    PLAY = """
player = subprocess.Popen(["paplay", "--raw", "--rate=48000", "--channels=2", "--format=s16le",
                           "--device=sinkA", %r], env=tool_env)
"""

    def setUp(self):
        self.pulse = start_pulse()
        # 30 s of a 1-kHz tone at 0.1, and its level as sox reads it.
        self.tone = os.path.join(self.pulse._dir, "tone.raw")
        subprocess.run([require_tool("sox"), "-n", "-t", "raw", "-r", "48000", "-c", "2", "-b", "16", "-e", "signed",
                        self.tone, "synth", "30", "sine", "1000", "vol", "0.1"], check=True, env=tool_env(),
                       timeout=60)
        with open(self.tone, "rb") as f:
            self.expected = 20 * math.log10(sox_stat(f.read(48000 * 4), rate=48000)["RMS amplitude"])

    def tearDown(self):
        self.pulse.stop()

    def test_tone_level_matches_sox(self):
        code = self.PLAY % self.tone + """
m.VXMShell_DoInit(s, 0, on_event, "p")
out["first"] = m.VXMShell_startVolumeObserver(s, "sinkB.monitor")
out["second"] = m.VXMShell_startVolumeObserver(s, "sinkA.monitor")
out["streams"] = len([l for l in pactl("list", "short", "source-outputs").splitlines() if l.strip()])
del events[:]
levels = []
def enough(e):
    return len([x for x in events if x[0] == %(level)d]) >= 40
wait_for(enough, timeout=60)
out["levels"] = [e[1] for e in events if e[0] == %(level)d]
out["kinds"] = sorted(set(type(e[1]).__name__ for e in events if e[0] == %(level)d))
m.VXMShell_stopVolumeObserver(s)
deadline = time.monotonic() + 60
while time.monotonic() < deadline and pactl("list", "short", "source-outputs").strip():
    time.sleep(0.05)
out["after_stop"] = pactl("list", "short", "source-outputs").strip()
out["fallback"] = m.VXMShell_startVolumeObserver(s, "nosuchsource")
player.kill()
player.wait()
m.VXMShell_Uninit(s)
""" % {"level": LEVEL}
        out, _ = run_child(self.pulse, code)
        self.assertTrue(out["first"])
        self.assertTrue(out["second"])
        # The second start stopped the first meter.
        self.assertEqual(out["streams"], 1)
        self.assertGreaterEqual(len(out["levels"]), 40)
        self.assertEqual(out["kinds"], ["float"])
        # The playback starts while the meter runs: the last reports carry
        # the tone.
        for level in out["levels"][-10:]:
            self.assertAlmostEqual(level, self.expected, delta=1.0)
        self.assertEqual(out["after_stop"], "")
        self.assertTrue(out["fallback"])

    def test_reports_as_often_idle_as_busy_and_from_python(self):
        code = self.PLAY % self.tone + """
import ctypes, hashlib, _vxmshell_probe as probe
m.VXMShell_DoInit(s, 0, on_event, "p")
out["start"] = m.VXMShell_startVolumeObserver(s, "sinkA.monitor")
def levels():
    return [e for e in events if e[0] == %(level)d]
def measure(count=40):
    # Reports per second of wall time, and the share of it the process ran.
    with arrived:
        del events[:]
    wall, cpu = time.monotonic(), time.process_time()
    wait_for(lambda e: len(levels()) >= count, timeout=60)
    wall, cpu = time.monotonic() - wall, time.process_time() - cpu
    return [len(levels()) / wall, cpu / wall]
# The first reports wait for the server to start the stream.
measure(10)
out["idle"] = measure()
stop = threading.Event()
def spin():
    block = bytes(1 << 20)
    while not stop.is_set():
        hashlib.sha256(block).digest()
spinner = threading.Thread(target=spin)
spinner.start()
out["busy"] = measure()
stop.set()
spinner.join()

# Python's own call reads the running queue's level; the meter's reports
# wait far in the future meanwhile.
queue = m.VXMShell_mAudioQueue_get(s)
stamp = m.VXMShell_m_micCBTime_get(s)
clock = ctypes.c_long.from_address(int(stamp))
clock.value = 2 ** 62
m.VXMShell_m_micCBTime_set(s, stamp)
with arrived:
    del events[:]
clock.value = 0
m.VXMShell_m_micCBTime_set(s, stamp)
cells = (ctypes.c_uint64 * 2)(0, 0)
m.VXMShell_onBufferReady(s, queue, probe.QueueBufferAt(ctypes.addressof(cells)), None,
                         probe.UInt32At(ctypes.addressof(cells) + 8), None)
out["from_python"] = wait_for(lambda e: e[0] == %(level)d)
player.kill()
player.wait()
m.VXMShell_Uninit(s)
""" % {"level": LEVEL}
        out, _ = run_child(self.pulse, code)
        self.assertTrue(out["start"])
        (idle_rate, idle_cpu), (busy_rate, busy_cpu) = out["idle"], out["busy"]
        # The busy thread did keep the process running...
        self.assertGreater(busy_cpu, idle_cpu)
        # ...and the reports kept the audio's pace in both: one per 25-ms
        # buffer, however little processor time the idle process used (a
        # processor-time pace would give the idle process a few a second).
        self.assertLess(max(idle_rate, busy_rate) / min(idle_rate, busy_rate), 3.0, out)
        self.assertAlmostEqual(out["from_python"][1], self.expected, delta=1.0)

    def test_capture_session_kind_over_the_device_layer(self):
        code = self.PLAY % self.tone + """
import ctypes
flag = ctypes.c_bool.in_dll(ctypes.CDLL(m.__file__), "useAudioQueueInput")
out["flag"] = flag.value
flag.value = False
m.VXMShell_DoInit(s, 0, on_event, "p")
out["missing"] = m.VXMShell_startVolumeObserver(s, "nosuchsource")
out["start"] = m.VXMShell_startVolumeObserver(s, "sinkA.monitor")
def objects():
    # The delegate as a pointer object or None; the queue as the value its handle holds.
    observer = m.VXMShell_m_pSourceObserver_get(s)
    handle = m.VXMShell_m_serial_queue_get(s)
    return [observer is not None and int(observer) != 0, bool(ctypes.c_void_p.from_address(int(handle)).value)]
out["objects"] = objects()
outputs = pactl("list", "source-outputs")
out["clients"] = ['application.name = "vxrtc_client record"' in outputs,
                  'media.name = "VXMShell level meter"' in outputs]
with arrived:
    del events[:]
def enough(e):
    return len([x for x in events if x[0] == %(level)d]) >= 40
wait_for(enough, timeout=60)
out["levels"] = [e[1] for e in events if e[0] == %(level)d]
out["kinds"] = sorted(set(type(e[1]).__name__ for e in events if e[0] == %(level)d))
m.VXMShell_stopVolumeObserver(s)
out["objects_after"] = objects()
deadline = time.monotonic() + 60
while time.monotonic() < deadline and pactl("list", "short", "source-outputs").strip():
    time.sleep(0.05)
out["after_stop"] = pactl("list", "short", "source-outputs").strip()
with arrived:
    del events[:]
time.sleep(0.3)
out["late"] = [e for e in events if e[0] == %(level)d]
# "*" is the default input; the meter left running goes with Uninit.
out["default"] = m.VXMShell_startVolumeObserver(s, "*")
sources = dict(l.split()[:2][::-1] for l in pactl("list", "short", "sources").splitlines() if l.strip())
out["default_source"] = [l.split()[1] for l in pactl("list", "short", "source-outputs").splitlines()
                         if l.strip()] == [sources["micA"]]
player.kill()
player.wait()
m.VXMShell_Uninit(s)
out["after_uninit"] = pactl("list", "short", "source-outputs").strip()
""" % {"level": LEVEL}
        out, _ = run_child(self.pulse, code)
        self.assertTrue(out["flag"])
        # No capture device has the id: no fallback to the default input.
        self.assertFalse(out["missing"])
        self.assertTrue(out["start"])
        self.assertEqual(out["objects"], [True, True])
        # The device layer's record stream, not the audio queue's.
        self.assertEqual(out["clients"], [True, False])
        self.assertGreaterEqual(len(out["levels"]), 40)
        self.assertEqual(out["kinds"], ["float"])
        for level in out["levels"][-10:]:
            self.assertAlmostEqual(level, self.expected, delta=1.0)
        self.assertEqual(out["objects_after"], [False, False])
        self.assertEqual(out["after_stop"], "")
        self.assertEqual(out["late"], [])
        self.assertTrue(out["default"])
        self.assertTrue(out["default_source"])
        self.assertEqual(out["after_uninit"], "")


PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>CFBundleName</key><string>YornAudioDevice</string>
  <key>CFBundleShortVersionString</key>
  <string>%s</string>
</dict></plist>
"""


class VirtualDeviceTest(unittest.TestCase):
    def test_update_check_against_plistlib_files(self):
        import plistlib
        import tempfile
        cases = [("2.0.1", "2.0.2", True), ("2.0.2", "2.0.2", False), ("2.1", "2.0.5", False),
                 ("2.0", "1.5", False), ("1.9", "1.10", True), (None, "1.0", True), ("1.0", None, False)]
        with tempfile.TemporaryDirectory() as root:
            code = "h = m.new_YornAudioDeviceHelper()\nout['answers'] = []\n"
            for n, (installed, offered, _) in enumerate(cases):
                for kind, version in (("installed", installed), ("app", offered)):
                    if version is None:
                        continue
                    path = os.path.join(root, "%s%d.plist" % (kind, n))
                    with open(path, "wb") as f:
                        plistlib.dump({"CFBundleShortVersionString": version, "CFBundleName": "Yorn"}, f)
                code += ("os.environ['VXM_YORN_DRIVER_PLIST'] = %r\n"
                         "os.environ['VXM_YORN_APP_DRIVER_PLIST'] = %r\n"
                         "out['answers'].append(m.YornAudioDeviceHelper_NeedUpdateYornAudioDevice(h, False))\n"
                         % (os.path.join(root, "installed%d.plist" % n), os.path.join(root, "app%d.plist" % n)))
            code += "m.delete_YornAudioDeviceHelper(h)\n"
            out, _ = run_child(None, code)
        self.assertEqual(out["answers"], [expected for _, _, expected in cases])

    def test_kernel_exports_log_lines_and_the_lost_speaker(self):
        pulse = start_pulse()
        try:
            code = """
import locale
before = locale.setlocale(locale.LC_ALL)
h = m.new_YornAudioDeviceHelper()
m.YornAudioDeviceHelper_SetCallback(h, on_event)
out["calls"] = [m.YornAudioDeviceHelper_SetLogMode(h, "k.log", True, False), m.YornAudioDeviceHelper_IsYornAudioDeviceReady(h),
                m.YornAudioDeviceHelper_GetYornAudioDeviceUsingType(h), m.YornAudioDeviceHelper_GetAudioDevicesCount(h),
                m.YornAudioDeviceHelper_FixSetting(h), m.YornAudioDeviceHelper_EnableBypass(h, True)]
out["locale_kept"] = locale.setlocale(locale.LC_ALL) == before
m.YornAudioDeviceHelper_UIdprintf(h, "%%d literal")
module = int(pactl("load-module", "module-null-sink", "sink_name=realSpeaker").strip())
out["switch"] = m.YornAudioDeviceHelper_SwitchSpeaker(h, "realSpeaker")
pactl("unload-module", str(module))
out["lost"] = wait_for(lambda e: e == [%(lost)d]) is not None
m.delete_YornAudioDeviceHelper(h)
""" % {"lost": IDS["VXM_DefaultSpeakerLost"]}
            out, trace = run_child(pulse, code, env={"VX_DOUBLE_YORN_READY": "1", "VX_DOUBLE_YORN_MODE": "2"},
                                   zorvik="VXM_KERNEL_DOUBLE")
        finally:
            pulse.stop()
        self.assertEqual(out["calls"], [True, True, 2, 2, 1, 1])
        self.assertTrue(out["locale_kept"])
        self.assertEqual(out["switch"], 1)
        self.assertTrue(out["lost"])
        self.assertIn("SetLogMode k.log 1 0", trace)
        self.assertIn("OutputDbgMsgA [YornAudioDeviceHelper] %d literal", trace)
        self.assertIn("OutputDbgMsgW [YornAudioDeviceHelper] [SwitchSpeaker] dev: realSpeaker, ret: 1", trace)
        self.assertIn("SwitchYornAudSpk realSpeaker", trace)

    def test_the_kernel_log_file_gets_the_lines(self):
        code = """
import ctypes
# The kernel stays loaded after the helper, as it does for the application's
# other users of it: what it keeps is not lost when the helper goes.
kernel = ctypes.CDLL(os.path.join(os.getcwd(), "Kernel", "Dovra", "Zorvik.so"))
h = m.new_YornAudioDeviceHelper()
log = os.path.join(os.getcwd(), "kernel.log")
out["set"] = m.YornAudioDeviceHelper_SetLogMode(h, log, False, False)
m.YornAudioDeviceHelper_UIdprintf(h, "%d %s literal \u00e9")
# Closing the log writes out what the kernel holds.
out["closed"] = m.YornAudioDeviceHelper_SetLogMode(h, None, False, False)
m.delete_YornAudioDeviceHelper(h)
with open(log, "rb") as f:
    out["log"] = f.read().decode("utf-8")
"""
        out, _ = run_child(None, code, zorvik="VXM_ZORVIK")
        self.assertEqual([out["set"], out["closed"]], [True, True])
        self.assertTrue(out["log"].startswith("\ufeff"), out)
        lines = out["log"].splitlines()
        self.assertTrue(any(l.endswith("[YornAudioDeviceHelper] %d %s literal \u00e9") for l in lines), lines)
        # The wide line of the mode change reaches the file too.
        self.assertTrue(any("[YornAudioDeviceHelper] [SetLogMode] << bWriteMemory: 0 , bWriteDebugger: 0 , toFile: "
                            in l and l.endswith("kernel.log") for l in lines), lines)

    def test_without_the_kernel(self):
        out, _ = run_child(None, """
h = m.new_YornAudioDeviceHelper()
out["calls"] = [m.YornAudioDeviceHelper_SetLogMode(h, None, False, False), m.YornAudioDeviceHelper_IsYornAudioDeviceReady(h),
                m.YornAudioDeviceHelper_GetYornAudioDeviceUsingType(h), m.YornAudioDeviceHelper_GetAudioDevicesCount(h),
                m.YornAudioDeviceHelper_FixSetting(h), m.YornAudioDeviceHelper_EnableBypass(h, False),
                m.YornAudioDeviceHelper_SwitchSpeaker(h, "sinkA")]
m.delete_YornAudioDeviceHelper(h)
""")
        self.assertEqual(out["calls"], [False, False, -2, 0, 0, 0, 0])


if __name__ == "__main__":
    unittest.main()
