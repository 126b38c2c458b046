"""Whole joins with the real engine and the relay test peer, inside
`unshare -rn`: a private loopback where nginx may serve the relay's health
page on 127.0.0.2:80 (the peers of the health test's own namespace test) and
the relay peer listens on 127.0.0.2. The scenario program starts the fake M
server and the relay peers itself."""
import json
import os
import shutil
import subprocess
import sys
import unittest

from health_namespace_test import Peers

SCENARIOS = os.environ.get("DOVRA_RELAY_SCENARIOS", "")


def inside(program):
    """Runs in the namespace: peers up, the scenarios; prints one JSON."""
    report = {}
    with Peers() as peers:
        report["nginx_up"] = peers.up
        run = subprocess.run([program], capture_output=True, text=True, timeout=600)
        report["rc"] = run.returncode
        report["output"] = run.stdout + run.stderr
    print(json.dumps(report))


class RelayJoinsInANamespace(unittest.TestCase):
    def test_scenarios(self):
        self.assertTrue(SCENARIOS, "DOVRA_RELAY_SCENARIOS is not set")
        for tool in ("nginx", "ip", "unshare"):
            self.assertIsNotNone(shutil.which(tool) or shutil.which(tool, path="/usr/sbin:/sbin"), tool)
        run = subprocess.run(["unshare", "-rn", sys.executable, __file__, "--inside", SCENARIOS],
                             capture_output=True, text=True, timeout=700,
                             env=dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"))
        self.assertEqual(0, run.returncode, run.stderr)
        report = json.loads(run.stdout.strip().splitlines()[-1])
        self.assertTrue(report["nginx_up"])
        for line in report["output"].splitlines():
            if line.startswith("figure ") or line.startswith("[ "):
                print(line)
        # The failures with the session's log, without the engine's and the
        # encoder's chatter.
        kept = [line for line in report["output"].splitlines()
                if line.strip() and not line.startswith(("[vxrtc]", "[libx264"))]
        self.assertEqual(0, report["rc"], "\n".join(kept)[-30000:])


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
    else:
        unittest.main()
