"""The session's phone line on the Q server's own ports 80 and 443. The whole
scenario runs inside `unshare -rnm`, a private loopback where the test may bind
those ports, with a /dev/shm of its own. squid runs there too, one user namespace further in, so that it
does not start as root (it would try to become its own user, which does not
exist in the namespace). The scenario program starts its own fake Q servers."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SCENARIOS = os.environ.get("DOVRA_PHONE_SCENARIOS", "")
SOURCE = os.environ.get("VX_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "../../..")))
SQUID_PORT = 3128


def start_squid(d):
    squid_dir = os.path.join(SOURCE, "testing", "squid")
    with open(os.path.join(squid_dir, "squid.conf.in")) as f:
        conf = f.read()
    with open(os.path.join(squid_dir, "auth_basic.conf.in")) as f:
        auth = f.read()
    conf = conf.replace("@AUTH@", auth).replace("@DIR@", d).replace("@PORT@", str(SQUID_PORT))
    with open(os.path.join(d, "squid.conf"), "w") as f:
        f.write(conf)
    subprocess.run(["/usr/bin/htpasswd", "-bc", os.path.join(d, "basic_passwd"), "quser", "qpass"],
                   check=True, capture_output=True)
    os.chmod(os.path.join(d, "basic_passwd"), 0o644)
    squid = subprocess.Popen(["unshare", "--user", "--map-user=1000", "--map-group=1000",
                              "/usr/sbin/squid", "-N", "-f", os.path.join(d, "squid.conf")])
    deadline = time.monotonic() + 60
    log = os.path.join(d, "cache.log")
    while time.monotonic() < deadline and squid.poll() is None:
        if os.path.exists(log):
            with open(log) as f:
                text = f.read()
            if "Accepting HTTP Socket connections" in text and "127.0.0.1:%d " % SQUID_PORT in text:
                return squid, True
        time.sleep(0.05)
    return squid, False


def inside(program):
    """Runs in the namespace: loopback up, squid, the scenarios; one JSON."""
    report = {}
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    # squid names its shared memory after itself: a /dev/shm of our own
    # keeps it apart from other tests' squids.
    subprocess.run(["mount", "-t", "tmpfs", "tmpfs", "/dev/shm"], check=True)
    with tempfile.TemporaryDirectory() as d:
        os.chmod(d, 0o777)
        squid, report["squid_up"] = start_squid(d)
        try:
            env = dict(os.environ, SQUID_PORT=str(SQUID_PORT), SQUID_ACCESS_LOG=os.path.join(d, "access.log"))
            run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=240)
            report["rc"] = run.returncode
            report["output"] = run.stdout + run.stderr
        finally:
            squid.terminate()
            squid.wait(timeout=30)
    print(json.dumps(report))


class PhoneLineOnQServerPorts(unittest.TestCase):
    def test_scenarios(self):
        self.assertTrue(SCENARIOS, "DOVRA_PHONE_SCENARIOS is not set")
        for tool in ("squid", "htpasswd", "ip", "unshare"):
            self.assertIsNotNone(shutil.which(tool) or shutil.which(tool, path="/usr/sbin:/sbin"), tool)
        run = subprocess.run(["unshare", "-rnm", sys.executable, __file__, "--inside", SCENARIOS],
                             capture_output=True, text=True, timeout=300,
                             env=dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"))
        self.assertEqual(0, run.returncode, run.stderr)
        report = json.loads(run.stdout.strip().splitlines()[-1])
        self.assertTrue(report["squid_up"])
        self.assertEqual(0, report["rc"], report["output"][-6000:])


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
    else:
        unittest.main()
