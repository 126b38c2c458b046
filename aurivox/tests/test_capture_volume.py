"""The capture-volume hooks on a private PulseAudio server: the capture id
is a source name, SetCaptureVolume sets v % of the normal volume and mutes
at 0, and the same volume twice writes once. Without a server every call
returns and one line says why."""
import os
import queue
import re
import subprocess
import tempfile
import threading
import time
import unittest

from aurivox_support import probe
from pulse_fixture import PrivatePulse, require_tool, tool_env

WAIT_S = 60  # a hang guard far above a loaded run


class VolumeProbe:
    """The probe's volume mode: one command per line, answered by "done"."""

    def __init__(self, env):
        path = os.environ["AURIVOX_PROBE"]
        self.proc = subprocess.Popen([path, "volume"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, env=env, text=True)

    def send(self, command):
        self.proc.stdin.write(command + "\n")
        self.proc.stdin.flush()
        lines = []
        while True:
            line = self.proc.stdout.readline()
            if not line:
                raise AssertionError("probe ended: " + self.proc.stderr.read())
            if line.startswith("done "):
                return lines
            lines.append(line.strip())

    def idle(self):
        (line,) = self.send("idle")
        match = re.match(r"(idle|busy) requests=(\d+) writes=(\d+)", line)
        return match.group(1) == "idle", int(match.group(2)), int(match.group(3))

    def close(self):
        self.proc.stdin.close()
        self.proc.wait(timeout=WAIT_S)
        err = self.proc.stderr.read()
        self.proc.stdout.close()
        self.proc.stderr.close()
        return err


class Subscription:
    """pactl subscribe, read up to marker events (sink volume changes made by
    the test)."""

    def __init__(self, pulse):
        self.pulse = pulse
        self.proc = subprocess.Popen([require_tool("pactl"), "subscribe"], stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, env=pulse.env(), text=True)
        self.lines = queue.Queue()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.marker = 30

    def _read(self):
        for line in self.proc.stdout:
            self.lines.put(line.strip())

    def mark(self):
        """Changes the sink's volume and returns the events up to that change;
        repeated until the subscription sees one (it attaches after start)."""
        seen = []
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            self.marker += 1
            self.pulse.pactl("set-sink-volume", "t1", "%d%%" % self.marker)
            try:
                while True:
                    line = self.lines.get(timeout=1.0)
                    seen.append(line)
                    if "'change' on sink #" in line:
                        return seen
            except queue.Empty:
                continue
        raise AssertionError("the subscription saw no marker: %s" % seen)

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=WAIT_S)
        self.reader.join(timeout=WAIT_S)
        self.proc.stdout.close()


class CaptureVolumeTest(unittest.TestCase):
    def test_volume_and_mute_of_a_source(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            pulse.pactl("load-module", "module-null-source", "source_name=mic")
            index = pulse.pactl("list", "short", "sources")
            mic = next(l.split()[0] for l in index.splitlines() if l.split()[1] == "mic")
            events = Subscription(pulse)
            events.mark()
            volume = VolumeProbe(pulse.env())
            try:
                volume.send("device mic")
                volume.send("volume 40")
                self.assertEqual((True, 1, 1), volume.idle())
                self.assertIn(" 40% ", pulse.pactl("get-source-volume", "mic"))
                self.assertEqual("Mute: no", pulse.pactl("get-source-mute", "mic").strip())
                # The marker ends what the first write caused.
                first = events.mark()
                self.assertTrue([l for l in first if "'change' on source #%s" % mic in l], first)

                volume.send("volume 40")
                self.assertEqual((True, 1, 1), volume.idle())
                second = events.mark()
                self.assertFalse([l for l in second if "on source #%s" % mic in l], second)

                volume.send("volume 0")
                self.assertEqual((True, 2, 2), volume.idle())
                self.assertIn(" 0% ", pulse.pactl("get-source-volume", "mic"))
                self.assertEqual("Mute: yes", pulse.pactl("get-source-mute", "mic").strip())

                # A new selection writes again, even the same value. Wait for
                # the first write: a later request would replace a waiting one.
                volume.send("volume 40")
                self.assertEqual((True, 3, 3), volume.idle())
                volume.send("device mic")
                volume.send("volume 40")
                self.assertEqual((True, 4, 4), volume.idle())
                self.assertIn(" 40% ", pulse.pactl("get-source-volume", "mic"))
                self.assertEqual("Mute: no", pulse.pactl("get-source-mute", "mic").strip())

                # An unknown source: a log line, no write.
                volume.send("device nosuch")
                volume.send("volume 30")
                self.assertEqual((True, 5, 4), volume.idle())
            finally:
                log = volume.close()
                events.close()
            self.assertIn("capture source nosuch not found", log)

    def test_without_a_sound_server_every_call_returns(self):
        with tempfile.TemporaryDirectory() as empty:
            env = tool_env()
            env["PULSE_SERVER"] = "unix:" + os.path.join(empty, "missing")
            volume = VolumeProbe(env)
            try:
                volume.send("device mic")
                for v in (40, 0, 70):
                    volume.send("volume %d" % v)
                    volume.idle()
                self.assertEqual((True, 3, 0), volume.idle())
            finally:
                log = volume.close()
        self.assertEqual(1, log.count("no sound server"), log)


if __name__ == "__main__":
    unittest.main()
