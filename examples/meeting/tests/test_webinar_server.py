"""The webinar's servers as the main job starts them: nginx and the virtual
display start from folders of the run's own for an ordinary user (a test
run as root starts them as nobody), and an nginx that cannot start is
reported in its own words."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, HERE)
import webinar  # noqa: E402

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

    def test_the_servers_start_as_an_ordinary_user(self):
        # The programs and a temporary folder where nobody may read and write.
        os.chmod(self.folder, 0o755)
        for name in ("webinar.py", "outputs.py"):
            shutil.copy(os.path.join(HERE, name), self.folder)
        tmp = os.path.join(self.folder, "tmp")
        os.mkdir(tmp)
        os.chmod(tmp, 0o1777)
        command = [sys.executable, "-c", SERVE]
        if os.geteuid() == 0:
            command = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"] + command
        env = dict(webinar.tool_env(), PYTHONPATH=self.folder, TMPDIR=tmp, HOME=tmp)
        run = subprocess.run(command, cwd=tmp, capture_output=True, text=True, timeout=120, env=env)
        self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
        self.assertIn("nginx listening True", run.stdout, run.stderr)
        self.assertRegex(run.stdout, r"display :\d+")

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
