"""The main job's servers for an ordinary user (a test run as root runs
them as nobody): the webinar's nginx and virtual display start from folders
of the run's own, an nginx that cannot start is reported in its own words,
and the runner has port 80 of a loopback for the relay's health page."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, HERE)
import webinar  # noqa: E402

PORT_80 = """
import os, socket, own_network
own_network.enter(80)
host = "127.%d.%d.%d" % (1 + os.getpid() % 250, os.getpid() % 256, 2 + os.getpid() % 250)
with socket.socket() as server:
    server.bind((host, 80))
    server.listen(1)
    socket.create_connection((host, 80), timeout=10).close()
    print("served on port 80")
"""

SERVE = """
import webinar
children = webinar.Children()
nginx = webinar.Nginx()
try:
    nginx.start(children)
    print("nginx listening", webinar.listening(nginx.port))
    print("display", webinar.display(children))
finally:
    children.stop()
    nginx.close()
"""


class WebinarServerTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="vxwebinar-server-")
        self.addCleanup(shutil.rmtree, self.folder, ignore_errors=True)

    def as_ordinary_user(self, script):
        """|script| run by an ordinary user beside copies of the runner's
        modules, in a temporary folder that user may write; its run."""
        os.chmod(self.folder, 0o755)
        for name in ("webinar.py", "outputs.py", "own_network.py"):
            shutil.copy(os.path.join(HERE, name), self.folder)
        tmp = os.path.join(self.folder, "tmp")
        os.mkdir(tmp)
        os.chmod(tmp, 0o1777)
        # A file, as the runner is: the namespace runs the program again.
        probe = os.path.join(self.folder, "probe.py")
        with open(probe, "w") as f:
            f.write(script)
        command = [sys.executable, probe]
        if os.geteuid() == 0:
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command
        env = dict(webinar.tool_env(), PYTHONPATH=self.folder, TMPDIR=tmp, HOME=tmp)
        return subprocess.run(command, cwd=tmp, capture_output=True, text=True, timeout=120, env=env)

    def test_the_servers_start_as_an_ordinary_user(self):
        run = self.as_ordinary_user(SERVE)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("nginx listening True", run.stdout, run.stderr)
        self.assertRegex(run.stdout, r"display :\d+")

    def test_the_runner_has_port_80_as_an_ordinary_user(self):
        run = self.as_ordinary_user(PORT_80)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("served on port 80", run.stdout, run.stderr)

    def test_an_nginx_that_cannot_start_says_why(self):
        missing = os.path.join(self.folder, "no_such_module.so")
        saved, webinar.RTMP_MODULE = webinar.RTMP_MODULE, missing
        self.addCleanup(setattr, webinar, "RTMP_MODULE", saved)
        children = webinar.Children()
        self.addCleanup(children.stop)
        nginx = webinar.Nginx()
        self.addCleanup(nginx.close)
        with self.assertRaises(SystemExit) as raised:
            nginx.start(children)
        self.assertIn(missing, str(raised.exception))


if __name__ == "__main__":
    unittest.main()
