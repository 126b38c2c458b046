"""libvxrtc_client.so as the meeting shell uses it, loaded by a C++ harness,
against a private PulseAudio server whose null sinks and sources carry the
bus, id and bus-path properties the device lists read."""

import os
import re
import subprocess
import unittest

from pulse_fixture import PrivatePulse, no_sound_server

HARNESS = os.environ["VXRTC_CLIENT_LIBRARY_HARNESS"]
LIBRARY = os.environ["VXRTC_CLIENT_LIBRARY"]
HANG_GUARD_S = 120


def figures(out):
    return [line[line.index("figure:") + 8:].strip() for line in out.splitlines() if "figure:" in line]


def run(*commands, env, stdin_text=None):
    result = subprocess.run([HARNESS, LIBRARY] + list(commands), capture_output=True, timeout=HANG_GUARD_S, env=env,
                            input=(stdin_text or "").encode())
    out = result.stdout.decode(errors="replace")
    if result.returncode != 0:
        raise AssertionError("harness failed (%d):\n%s\n%s" % (result.returncode, out,
                                                              result.stderr.decode(errors="replace")[-3000:]))
    return figures(out), result.stderr.decode(errors="replace")


def sink(pulse, name, description, *properties):
    props = " ".join(["device.description=%s" % description] + list(properties))
    pulse.pactl("load-module", "module-null-sink", "sink_name=%s" % name, 'sink_properties="%s"' % props)


def source(pulse, name, master, description, *properties):
    # A source that is no monitor, with properties: remapped from a sink's
    # monitor (the null source takes no properties).
    props = " ".join(["device.description=%s" % description] + list(properties))
    pulse.pactl("load-module", "module-remap-source", "master=%s.monitor" % master, "source_name=%s" % name,
                'source_properties="%s"' % props)


def field(figures_, pattern):
    for line in figures_:
        match = re.search(pattern, line)
        if match:
            return match
    raise AssertionError("no %r in %s" % (pattern, figures_))


class DeviceLibraryTest(unittest.TestCase):
    def test_shell_cycle_without_a_sound_server(self):
        with no_sound_server():
            out, err = run("objects", "cameras", "speakers", env=dict(os.environ))
        self.assertIn("factories video=1 audio=1", out)
        self.assertIn("release foreign=0 null=0", out)
        self.assertIn("release first=1 again=0", out)
        self.assertIn("second mute=1", out)
        self.assertIn("release second=1 speaker=1 recorder=1", out)
        self.assertIn("renderer=1 capture=1 type2=0 encoder=1 decoder=1", out)
        self.assertIn("video releases=1111 nulls=1111", out)
        self.assertIn("desktop[0] ok=1 friendly=<Desktop capturer> unique=<Desktop capturer> lengths=16,16", out)
        self.assertIn("desktop[1] ok=0 friendly=<untouched> unique=<untouched> lengths=0,0", out)
        self.assertIn("speakers count=0 ok=0", out)
        match = field(out, r"pointers null=(\d) lines=(\d+) tagged=(\d+) audio library lines=(\d+)")
        self.assertEqual(match.group(1), "1")
        # Every line the sink saw came after the first video factory set the tag.
        self.assertGreater(int(match.group(2)), 0)
        self.assertEqual(match.group(2), match.group(3))
        # The audio library beside it writes to the same sink.
        self.assertGreater(int(match.group(4)), 0)
        # Log lines only: the codec library prints lines of its own.
        stderr_lines = [l for l in err.splitlines() if re.match(r"\[[^\]]*\]\[(INFO|WARNING|ERROR)\]", l)]
        self.assertTrue(stderr_lines and all(l.startswith("[rtc_media][") for l in stderr_lines), stderr_lines[:3])
        self.assertNotIn("[VERBOSE]", err)

    def test_libraries_found_beside_the_library(self):
        folder = os.path.dirname(os.path.realpath(LIBRARY))
        with no_sound_server():
            out, err = run("neighbours", env=dict(os.environ))
        for name in ("Aurivox.so", "VXApm.so", "VXOpus.so", "libvxblur.so"):
            self.assertIn("loaded %s from <%s>" % (name, folder), out)
        for name in ("psnvad_enc.param", "psnvad_enc.bin"):
            self.assertTrue(os.path.isfile(os.path.join(folder, name)), name)
        self.assertIn("load errors=0", out, err[-2000:])

    def test_cameras_named_and_not(self):
        with no_sound_server():
            env = dict(os.environ)
            env.pop("VXRTC_CLIENT_SYNTHETIC_CAMERA", None)
            base, _ = run("cameras", env=env)
            env["VXRTC_CLIENT_SYNTHETIC_CAMERA"] = "id=synthetic:test,name=Test Camera"
            named, _ = run("cameras", env=env)
        cameras = int(field(base, r"cameras=(\d+)").group(1))
        self.assertEqual(int(field(named, r"cameras=(\d+)").group(1)), cameras + 1)
        self.assertIn("camera[%d] ok=0 friendly=<untouched> unique=<untouched>" % cameras, base)
        self.assertIn("camera[%d] ok=1 friendly=<Test Camera> unique=<synthetic:test>" % cameras, named)
        print("figure: cameras without the synthetic one %d" % cameras)

    def test_speaker_and_microphone_lists(self):
        with PrivatePulse(sinks=()) as pulse:
            empty, _ = run("speakers", env=pulse.env())
            self.assertIn("speakers count=0 ok=1", empty)
            sink(pulse, "zzz_plain", "Plain")
            sink(pulse, "aaa_plain", "Plain")
            sink(pulse, "usb_b", "Bravo", "device.bus=usb", "device.vendor.id=046d", "device.product.id=0a44")
            sink(pulse, "usb_a", "Zulu", "device.bus=usb", "device.vendor.id=046d", "device.product.id=0a44")
            sink(pulse, "usb_c", "Alpha", "device.bus=usb", "device.vendor.id=0b0e", "device.product.id=0001")
            sink(pulse, "bt", "Buds", "device.bus=bluetooth")
            sink(pulse, "long", "L" * 300)
            source(pulse, "mic", "zzz_plain", "DeskMic")
            pulse.set_default_sink("usb_a")
            out, _ = run("speakers", "mics", env=pulse.env())
        speakers = [re.search(r"unique=<([^>]*)>", l).group(1) for l in out if l.startswith("speaker[")]
        self.assertEqual(speakers, ["*", "bt", "usb_b", "usb_a", "usb_c", "long", "aaa_plain", "zzz_plain"])
        self.assertIn("speaker[0] ok=1 friendly=<Zulu> unique=<*> lengths=4,1 strlen=4 guard=1", out)
        # The 300-byte description reaches the 250-byte buffer as 249 bytes.
        self.assertIn("speaker[5] ok=1 friendly=<%s> unique=<long> lengths=249,4 strlen=249 guard=1" % ("L" * 249), out)
        self.assertIn("speaker past end ok=0 buffer=<untouched>", out)
        # Monitors are no microphones.
        mics = [re.search(r"unique=<([^>]*)>", l).group(1) for l in out if l.startswith("mic[")]
        self.assertEqual(mics, ["mic"])

    def test_pairs_by_bus_path(self):
        with PrivatePulse(sinks=()) as pulse:
            sink(pulse, "dock_out", "Dock", "device.bus_path=pci-0000:00:14.0-usb-0:3")
            source(pulse, "dock_in", "dock_out", "DockMic", "device.bus_path=pci-0000:00:14.0-usb-0:3")
            sink(pulse, "hub_out", "Hub", "device.bus_path=hub")
            source(pulse, "hub_a", "hub_out", "HubA", "device.bus_path=hub")
            source(pulse, "hub_b", "hub_out", "HubB", "device.bus_path=hub")
            sink(pulse, "lonely", "Lonely")
            out, _ = run("pairs", env=pulse.env())
        self.assertIn("pairs count=1 ok=1", out)
        self.assertIn("pair[0] root=<Dock> children=2", out)
        self.assertIn("pair[0].child[0] friendly=<Dock> unique=<dock_out> is_mic=0", out)
        self.assertIn("pair[0].child[1] friendly=<DockMic> unique=<dock_in> is_mic=1", out)
        self.assertIn("pair[0].child[2] refused", out)

    def test_speaker_device_choice(self):
        with PrivatePulse(sinks=("t1", "t2", "t3")) as pulse:
            proc = subprocess.Popen([HARNESS, LIBRARY, "listen", "set=*", "wait", "changed", "set=*", "wait",
                                     "set=nothere", "wait", "set=t3", "wait"],
                                    stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                    env=pulse.env())
            try:
                seen = []

                def until_wait():
                    while True:
                        line = proc.stdout.readline().decode(errors="replace")
                        if not line:
                            raise AssertionError("harness ended early: %s" % seen)
                        seen.extend(figures(line))
                        if "figure: waiting" in line:
                            return

                def playing_on():
                    sinks = {l.split()[1]: l.split()[0] for l in pulse.pactl("list", "short", "sinks").splitlines()}
                    inputs = [l.split()[1] for l in pulse.pactl("list", "short", "sink-inputs").splitlines()]
                    return [name for name, index in sinks.items() if index in inputs]

                def answer():
                    proc.stdin.write(b"\n")
                    proc.stdin.flush()

                until_wait()
                self.assertIn("SetSpeakerDevice(*)=1", seen)
                self.assertEqual(playing_on(), ["t1"])
                pulse.set_default_sink("t2")
                answer()
                until_wait()
                self.assertRegex(" ".join(seen), r"output device changes=[1-9]")
                self.assertEqual(playing_on(), ["t2"])
                answer()
                until_wait()
                self.assertIn("SetSpeakerDevice(nothere)=0", seen)
                self.assertEqual(playing_on(), ["t2"])
                answer()
                until_wait()
                self.assertIn("SetSpeakerDevice(t3)=1", seen)
                self.assertEqual(playing_on(), ["t3"])
                answer()
                self.assertEqual(proc.wait(timeout=HANG_GUARD_S), 0)
            finally:
                if proc.poll() is None:
                    proc.kill()
                    proc.wait()


if __name__ == "__main__":
    unittest.main()
