"""The user upload test on a shaped link against iperf3 on the same shaping.
Runs inside `unshare -rn`, where the test may shape the private loopback
with tc: first unshaped (the test reports its 8000 kbps ceiling), then with a
4 Mbit/s token bucket, where iperf3 measures the reference rates (its
sender's and its receiver's over the same 10 s): the upload test sees the
shaping and reports no less than the receiver got and no more than the
sender handed on (it counts what it handed to its socket, as iperf3's sender
does)."""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

PROBE = os.environ.get("DOVRA_UPLOAD_PROBE", "")
SOURCE = os.environ.get("VX_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "../../..")))
SHAPING = ["tbf", "rate", "4mbit", "burst", "32kbit", "latency", "400ms"]


def probe(port):
    run = subprocess.run([PROBE, "127.0.0.1", str(port)], capture_output=True, text=True, timeout=240)
    match = re.search(r"^upload (\d+) (\d+) (\d+) (\d+)$", run.stdout, re.M)
    return [int(v) for v in match.groups()] if match else None


def iperf3_kbps():
    """(sender's kbps, receiver's kbps, None), or (None, None, what iperf3
    said) when no run gave its totals."""
    # A loaded machine can end a run without its totals: such a run is tried
    # again with a fresh one-off server.
    said = "no run"
    for _ in range(5):
        server = subprocess.Popen(["iperf3", "-s", "-1", "-B", "127.0.0.1", "-p", "5201"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            for _ in range(300):
                client = subprocess.run(["iperf3", "-c", "127.0.0.1", "-p", "5201", "-t", "10", "-J"],
                                        capture_output=True, text=True, timeout=60)
                try:
                    result = json.loads(client.stdout)
                except ValueError:
                    result = {"error": (client.stdout + client.stderr).strip()[-300:]}
                end = result.get("end", {})
                if client.returncode == 0 and "sum_sent" in end and "sum_received" in end:
                    return (end["sum_sent"]["bits_per_second"] / 1000.0,
                            end["sum_received"]["bits_per_second"] / 1000.0, None)
                said = result.get("error") or "a run without its totals"
                if "refused" not in said:
                    break  # the one-off server has ended with this run
                time.sleep(0.05)  # the server is not listening yet
        finally:
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()
    return None, None, said


def inside():
    report = {}
    # A token bucket passes no packet larger than its burst: loopback's 64-KiB
    # MTU would stall every full segment.
    subprocess.run(["ip", "link", "set", "lo", "up", "mtu", "1500"], check=True)
    with tempfile.TemporaryDirectory() as d:
        peer = subprocess.Popen([sys.executable, os.path.join(SOURCE, "testing", "diagnostics_peer",
                                                              "diagnostics_peer.py"), "--dir", d],
                                stdout=subprocess.PIPE, text=True)
        try:
            ready = peer.stdout.readline()
            port = int(re.search(r"plain=(\d+)", ready).group(1))
            report["unshaped"] = probe(port)
            subprocess.run(["tc", "qdisc", "add", "dev", "lo", "root", *SHAPING], check=True)
            report["iperf3_kbps"] = iperf3_kbps()
            report["shaped"] = probe(port)
        finally:
            peer.terminate()
            peer.wait(timeout=30)
    print(json.dumps(report))


class UploadOnAShapedLink(unittest.TestCase):
    def test_against_iperf3(self):
        self.assertTrue(PROBE, "DOVRA_UPLOAD_PROBE is not set")
        for tool in ("iperf3", "tc", "ip", "unshare"):
            self.assertIsNotNone(shutil.which(tool) or shutil.which(tool, path="/usr/sbin:/sbin"), tool)
        run = subprocess.run(["unshare", "-rn", sys.executable, __file__, "--inside"],
                             capture_output=True, text=True, timeout=900,
                             env=dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"))
        self.assertEqual(0, run.returncode, run.stderr[-4000:])
        report = json.loads(run.stdout.strip().splitlines()[-1])
        print("\nunshaped upload (average, max, min, samples):", report["unshaped"])
        print("shaped upload:", report["shaped"], "iperf3 kbps sent, received:", report["iperf3_kbps"])
        self.assertIsNotNone(report["unshaped"])
        self.assertEqual(8000, report["unshaped"][1])
        self.assertIsNotNone(report["shaped"])
        self.assertLess(report["shaped"][0], 0.8 * report["unshaped"][0])
        sent, received, said = report["iperf3_kbps"]
        if sent is None:
            # The reference failed, not the upload test: nothing to hold it to.
            self.skipTest("iperf3 gave no totals in five runs: %s" % said)
        # The test's kilobit is 1024 bits, iperf3's 1000. The upload test
        # counts what it hands its socket, whose send buffer is bounded, so
        # its average follows what the receiver saw.
        average = report["shaped"][0] * 1.024
        print("upload average %.1f kbps: %+.1f %% against iperf3's sender, %+.1f %% against its receiver"
              % (average, 100 * (average / sent - 1), 100 * (average / received - 1)))
        # Between what iperf3's receiver got and what its sender handed on:
        # on a loaded machine the two drift apart by more than either margin.
        self.assertGreater(average, 0.85 * received)
        self.assertLess(average, 1.15 * sent)

if __name__ == "__main__":
    if sys.argv[1:] == ["--inside"]:
        inside()
    else:
        unittest.main()
