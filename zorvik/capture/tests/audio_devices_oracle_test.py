"""The kernel's audio device directory and controls through ctypes, against
a private PulseAudio server and what pactl reports of it."""
import ctypes
import os
import unittest

from pulse_fixture import PrivatePulse, captured_stderr, no_sound_server

LIST_CHARS = 4096
SCOPE_INPUT = 0x696E7074  # 'inpt'
SCOPE_OUTPUT = 0x6F757470  # 'outp'


def load_kernel():
    kernel = ctypes.CDLL(os.environ["ZORVIK_LIBRARY"])
    p_wchar_p = ctypes.POINTER(ctypes.c_void_p)
    kernel.EnumAudioDevices.argtypes = [p_wchar_p, p_wchar_p, ctypes.POINTER(ctypes.c_uint), p_wchar_p, p_wchar_p]
    kernel.EnumAudioDevices.restype = ctypes.c_bool
    kernel.SetDeviceVolume.argtypes = [ctypes.c_wchar_p, ctypes.c_int]
    kernel.GetDeviceVolume.argtypes = [ctypes.c_wchar_p, ctypes.POINTER(ctypes.c_int)]
    kernel.SetDeviceMute.argtypes = [ctypes.c_wchar_p, ctypes.c_bool]
    kernel.GetDeviceMute.argtypes = [ctypes.c_wchar_p, ctypes.POINTER(ctypes.c_bool)]
    get_id = getattr(kernel, "_Z11GetDeviceIDPwPjS0_")
    get_id.argtypes = [ctypes.c_wchar_p, ctypes.POINTER(ctypes.c_uint), ctypes.POINTER(ctypes.c_uint)]
    for fn in (kernel.SetDeviceVolume, kernel.GetDeviceVolume, kernel.SetDeviceMute, kernel.GetDeviceMute, get_id):
        fn.restype = ctypes.c_bool
    return kernel, get_id


KERNEL, GET_DEVICE_ID = load_kernel()
LIBC_FREE = ctypes.CDLL(None).free
LIBC_FREE.argtypes = [ctypes.c_void_p]


def parse_list(address):
    """The entries of a NUL-separated wide list; fails unless the list is
    closed by an empty entry inside its 4096-character buffer."""
    chars = (ctypes.c_uint32 * LIST_CHARS).from_address(address)
    entries, current = [], []
    for code in chars:
        if code:
            current.append(chr(code))
        elif current:
            entries.append("".join(current))
            current = []
        else:
            return entries
    raise AssertionError("list not closed inside its buffer")


def enumerate_devices(loopback=True):
    names, ids = ctypes.c_void_p(), ctypes.c_void_p()
    lb_name, lb_id = ctypes.c_void_p(1), ctypes.c_void_p(1)
    count = ctypes.c_uint(99)
    lines = []
    with captured_stderr(lines):
        ok = KERNEL.EnumAudioDevices(ctypes.byref(names), ctypes.byref(ids), ctypes.byref(count),
                                     ctypes.byref(lb_name) if loopback else None,
                                     ctypes.byref(lb_id) if loopback else None)
    result = {"ok": ok, "count": count.value, "lines": lines,
              "names": parse_list(names.value) if names.value else None,
              "ids": parse_list(ids.value) if ids.value else None,
              "loopback": (lb_name.value, lb_id.value)}
    # The meeting shell frees the lists itself with the C allocator.
    LIBC_FREE(names.value)
    LIBC_FREE(ids.value)
    return result


def control_lines(call):
    lines = []
    with captured_stderr(lines):
        ok = call()
    return ok, lines


class DirectoryTest(unittest.TestCase):
    def test_no_microphone_gives_two_empty_lists(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            pulse.use_in_this_process()
            got = enumerate_devices()
        self.assertTrue(got["ok"])
        self.assertEqual((got["count"], got["names"], got["ids"]), (0, [], []))
        self.assertEqual(got["loopback"], (None, None))

    def test_lists_non_monitor_sources_without_blacklisted_names(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            pulse.use_in_this_process()
            pulse.add_pipe_source("mic1", "Mikrofon-\u00e4\u4e2d")
            pulse.add_pipe_source("mic2", "Desk-Mic")
            pulse.add_pipe_source("sf", "My-Soundflower-2ch")
            pulse.add_pipe_source("bg", "Background-DeviceName")
            # The virtual device's input is its sink's monitor, named by the sink.
            pulse.add_null_sink("YornAudioDevice", "YornAudioDevice")
            sources = [row[1] for row in pulse.short_list("sources") if not row[1].endswith(".monitor")]
            got = enumerate_devices()
        self.assertTrue(got["ok"])
        self.assertEqual(sorted(sources), ["bg", "mic1", "mic2", "sf"])
        self.assertEqual(got["count"], len(sources) - 2)
        self.assertEqual(got["names"], ["Mikrofon-\u00e4\u4e2d", "Desk-Mic"])
        self.assertEqual(got["ids"], ["mic1", "mic2"])
        self.assertEqual(got["loopback"], (None, None))
        text = "\n".join(got["lines"])
        for line in ("Soundflower --> This is a blacked device, don't use this!",
                     "Background --> This is a blacked device, don't use this!",
                     "YornAudioDevice --> This is a blacked device, don't use this!",
                     "EnumAudioDevices(0): Mikrofon-\u00e4\u4e2d, id=mic1"):
            self.assertIn(line, text)
        self.assertNotIn("DeviceName -->", text)

    def test_names_beyond_the_buffer_are_skipped_and_the_list_stays_closed(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            pulse.use_in_this_process()
            for i in range(24):
                pulse.add_pipe_source("m%02d" % i, "m%02d-" % i + "x" * 196)
            got = enumerate_devices(loopback=False)
        # Each name takes 201 characters; a 21st would leave no room for the
        # list's closing NUL.
        self.assertTrue(got["ok"])
        self.assertEqual(got["count"], 20)
        self.assertEqual(got["names"], ["m%02d-" % i + "x" * 196 for i in range(20)])
        self.assertEqual(got["ids"], ["m%02d" % i for i in range(20)])
        self.assertEqual(sum("EnumAudioDevices: Error! string buffer is not enough!" in l for l in got["lines"]), 4)

    def test_null_count_pointer_is_refused_without_allocating(self):
        names, ids = ctypes.c_void_p(), ctypes.c_void_p()
        self.assertFalse(KERNEL.EnumAudioDevices(ctypes.byref(names), ctypes.byref(ids), None, None, None))
        self.assertEqual((names.value, ids.value), (None, None))

    def test_plain_name_of_the_free_function_is_not_exported(self):
        with self.assertRaises(AttributeError):
            KERNEL.FreeAudioDevicesName
        with self.assertRaises(AttributeError):
            KERNEL.GetDeviceID
        free = getattr(KERNEL, "_Z20FreeAudioDevicesNamePwS_S_S_")
        free.argtypes = [ctypes.c_void_p] * 4
        free(None, None, None, None)

    def test_no_sound_server_gives_false_and_one_line(self):
        with no_sound_server():
            got = enumerate_devices()
            ok, lines = control_lines(lambda: KERNEL.SetDeviceMute("mic1", True))
        self.assertFalse(got["ok"])
        self.assertEqual((got["names"], got["ids"]), (None, None))
        self.assertEqual(sum("EnumAudioDevices(): no sound server" in l for l in got["lines"]), 1)
        self.assertFalse(ok)
        self.assertEqual([l for l in lines if "SetDeviceMute" in l][0].split("] ", 1)[1].split(" (")[0],
                         "SetDeviceMute(): no sound server")
        self.assertEqual(len(lines), 1)


class ControlsTest(unittest.TestCase):
    def source_state(self, pulse, name):
        volume = pulse.pactl("get-source-volume", name)
        mute = pulse.pactl("get-source-mute", name).split(":")[1].strip()
        percent = volume.split("/")[1].strip()
        return percent, mute

    def test_controls_against_pactl(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            pulse.use_in_this_process()
            pulse.add_pipe_source("mic1", "Mic-One")
            volume = ctypes.c_int(-1)
            mute = ctypes.c_bool(False)

            # (volume set, pactl's percent and mute after it)
            for percent, want in ((50, ("50%", "no")), (0, ("0%", "yes")), (100, ("100%", "no")),
                                  (150, ("100%", "no"))):
                self.assertTrue(KERNEL.SetDeviceVolume("mic1", percent))
                self.assertEqual(self.source_state(pulse, "mic1"), want, percent)

            # (raw server volume, the percent read back)
            for raw, want in ((33161, 51), (33030, 50), (65536, 100), (0, 0)):
                pulse.pactl("set-source-volume", "mic1", str(raw))
                self.assertTrue(KERNEL.GetDeviceVolume("mic1", ctypes.byref(volume)))
                self.assertEqual(volume.value, want, raw)

            for value, shown in ((True, "yes"), (False, "no")):
                self.assertTrue(KERNEL.SetDeviceMute("mic1", value))
                self.assertEqual(self.source_state(pulse, "mic1")[1], shown)
                self.assertTrue(KERNEL.GetDeviceMute("mic1", ctypes.byref(mute)))
                self.assertEqual(mute.value, value)

            # The server keeps one name space for sinks and sources, so a name
            # finds one device; its scope tells which kind.
            device, scope = ctypes.c_uint(), ctypes.c_uint()
            for name, kind, want_scope in (("mic1", "sources", SCOPE_INPUT), ("t1", "sinks", SCOPE_OUTPUT)):
                index = [int(r[0]) for r in pulse.short_list(kind) if r[1] == name][0]
                self.assertTrue(GET_DEVICE_ID(name, ctypes.byref(device), ctypes.byref(scope)))
                self.assertEqual((device.value, scope.value), (index + 1, want_scope))
            # A sink alone is controlled as an output.
            self.assertTrue(KERNEL.SetDeviceMute("t1", True))
            self.assertEqual(pulse.pactl("get-sink-mute", "t1").split(":")[1].strip(), "yes")

            # An unknown ID: every control false with its line.
            unknown = (("SetDeviceVolume", lambda: KERNEL.SetDeviceVolume("nosuch", 50)),
                       ("GetDeviceVolume", lambda: KERNEL.GetDeviceVolume("nosuch", ctypes.byref(volume))),
                       ("SetDeviceMute", lambda: KERNEL.SetDeviceMute("nosuch", True)),
                       ("GetDeviceMute", lambda: KERNEL.GetDeviceMute("nosuch", ctypes.byref(mute))))
            for name, call in unknown:
                ok, lines = control_lines(call)
                self.assertFalse(ok, name)
                self.assertIn("%s(): Cannot find deviceID of nosuch" % name, "\n".join(lines))
            self.assertFalse(GET_DEVICE_ID("nosuch", ctypes.byref(device), ctypes.byref(scope)))
            self.assertFalse(GET_DEVICE_ID("mic1", None, ctypes.byref(scope)))


if __name__ == "__main__":
    unittest.main()
