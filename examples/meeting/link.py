"""The runner's --link option: the last participant's relay lines through a
shaping proxy of our own (testing/link_shaper), impaired for a span of the
meeting. SPEC is comma-separated key=value: up and down (kbit/s caps),
rtt (ms), loss (percent of segments), at (s after the last join, 5 by
default), for (s, then lifted; 0 keeps it to the end). When it was put on
and lifted goes to work/link.json, with the meeting's start and the room
recording's, for the figures (link_figures.py)."""
import json
import os
import subprocess
import sys
import threading
import time

KEYS = {"up": "up_kbps", "down": "down_kbps", "rtt": "rtt_ms", "loss": "loss"}
START_TIMEOUT_S = 60


def parse(spec):
    """{"set": {...}, "at": s, "for": s} of a SPEC; ValueError when it does
    not read."""
    found = {"set": {}, "at": 5.0, "for": 0.0}
    for item in filter(None, spec.split(",")):
        key, _, value = item.partition("=")
        if key in KEYS:
            found["set"][KEYS[key]] = float(value)
        elif key in ("at", "for"):
            found[key] = float(value)
        else:
            raise ValueError("unknown key %r (up, down, rtt, loss, at, for)" % key)
        if float(value) < 0:
            raise ValueError("%s: below 0" % key)
    return found


class Shaper:
    """The proxy between the participants and the relay: start() gives the
    port the M server should name instead of the relay's."""

    def __init__(self, spec, client):
        self.spec, self.client = spec, client
        self.proc = None
        self.times = {"applied": None, "lifted": None}

    def start(self, children, source_dir, host, relay_port, log):
        command = [sys.executable, "-u", os.path.join(source_dir, "testing", "link_shaper", "link_shaper.py"),
                   "--host", host, "--target-port", str(relay_port)]
        self.proc = children.start(command, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("PORT "):
            raise SystemExit("the link shaper did not start: " + line + self.proc.stdout.read())
        log.write(line)
        # Its answers go on to the log as they come.
        threading.Thread(target=self._copy, args=(log,), daemon=True).start()
        return int(line.split()[1])

    def _copy(self, log):
        for line in self.proc.stdout:
            try:
                log.write(line)
                log.flush()
            except (OSError, ValueError):
                return

    def _send(self, fields, pid=""):
        self.proc.stdin.write("set " + pid + " ".join("%s=%g" % kv for kv in sorted(fields.items())) + "\n")
        self.proc.stdin.flush()

    def tick(self, start, now, pid):
        """Puts the impairment on the lines of process |pid|, and lifts it,
        when their time comes."""
        if self.times["applied"] is None and now >= start + self.spec["at"]:
            self._send(self.spec["set"], "pid=%d " % pid)
            self.times["applied"] = time.monotonic()
            print("link of participant %d: %s from %.1f s" % (self.client, self.spec["set"], now - start), flush=True)
        elif (self.times["applied"] is not None and self.times["lifted"] is None and self.spec["for"] > 0
              and now >= self.times["applied"] + self.spec["for"]):
            self._send({})
            self.times["lifted"] = time.monotonic()
            print("link of participant %d: lifted at %.1f s" % (self.client, now - start), flush=True)

    def write(self, work, start, recording_since):
        with open(os.path.join(work, "link.json"), "w") as f:
            json.dump(dict(self.times, start=start, recording_since=recording_since, client=self.client,
                           impairment=self.spec["set"]), f)
