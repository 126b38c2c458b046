"""The relay-server health test against nginx on port 80. The whole scenario
runs inside `unshare -rn`: a private loopback where the test may bind port 80.
nginx serves the health page on 127.0.0.2 and 127.0.0.4; curl reads it first
as the oracle of a healthy page; then the scenario program runs.

    unshare -rn python3 health_namespace_test.py --serve <command...>
runs a command (the benchmark) beside the same peers."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SCENARIOS = os.environ.get("DOVRA_HEALTH_SCENARIOS", "")
PAGE = b"<html><head><title>Relay Health Check</title></head><body>OK</body></html>\n"
LOOKUP = b"TW:1,10.0.0.5:443\nDate: Thu, 17 Dec 2026 10:00:00 GMT\nJP:2,10.0.0.9:80\n"
HEALTHY = ["127.0.0.2", "127.0.0.4"]
FULL = "127.0.0.6"
# By their full paths: /usr/sbin is not on an ordinary user's PATH.
NGINX, IP = "/usr/sbin/nginx", "/usr/sbin/ip"

NGINX_CONF = """user root root;
daemon off;
master_process off;
pid {d}/nginx.pid;
error_log {d}/error.log info;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {d}/tmp;
  proxy_temp_path {d}/tmp;
  fastcgi_temp_path {d}/tmp;
  uwsgi_temp_path {d}/tmp;
  scgi_temp_path {d}/tmp;
  types {{ text/html html; text/plain txt; }}
  server {{ listen 127.0.0.2:80; listen 127.0.0.4:80; root {d}/html; }}
}}
"""


def wait_listening(address, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            socket.create_connection((address, 80), timeout=1).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


def curl(*args):
    return subprocess.run(["curl", "-sS", *args], capture_output=True, timeout=30)


class Peers:
    """nginx on 127.0.0.2 and 127.0.0.4, and 127.0.0.6 that takes one
    connection into its queue and no more; the caller is in the namespace."""

    def __enter__(self):
        subprocess.run([IP, "link", "set", "lo", "up"], check=True)
        self.tmp = tempfile.TemporaryDirectory()
        d = self.tmp.name
        os.makedirs(os.path.join(d, "html"))
        os.makedirs(os.path.join(d, "tmp"))
        with open(os.path.join(d, "html", "health.html"), "wb") as f:
            f.write(PAGE)
        with open(os.path.join(d, "html", "lookup.txt"), "wb") as f:
            f.write(LOOKUP)
        with open(os.path.join(d, "nginx.conf"), "w") as f:
            f.write(NGINX_CONF.format(d=d))
        self.nginx = subprocess.Popen([NGINX, "-c", os.path.join(d, "nginx.conf"), "-e",
                                       os.path.join(d, "error.log")])
        self.full = socket.socket()
        self.full.bind((FULL, 80))
        self.full.listen(0)
        self.fillers = [socket.create_connection((FULL, 80), timeout=5)]
        for _ in range(3):
            s = socket.socket()
            s.setblocking(False)
            s.connect_ex((FULL, 80))
            self.fillers.append(s)
        self.up = all(wait_listening(a) for a in HEALTHY)
        return self

    def __exit__(self, *exc):
        for s in self.fillers:
            s.close()
        self.full.close()
        self.nginx.terminate()
        self.nginx.wait(timeout=30)
        self.tmp.cleanup()


def curl_fetch():
    """curl's own fetch of the page: bytes of head and body, milliseconds."""
    timing = curl("-o", "/dev/null", "-H", "Connection: close", "-w",
                  "%{size_header} %{size_download} %{time_total}",
                  f"http://{HEALTHY[0]}/health.html").stdout.decode().split()
    return int(timing[0]) + int(timing[1]), float(timing[2]) * 1000


def inside(program):
    """Runs in the namespace: peers up, oracle, scenarios; prints one JSON."""
    report = {}
    with Peers() as peers:
        report["nginx_up"] = peers.up
        pages = {}
        for address in HEALTHY + ["127.0.0.3"]:
            got = curl("-i", "-H", "Connection: close", f"http://{address}/health.html")
            pages[address] = {"rc": got.returncode, "text": got.stdout.decode("latin-1")}
        report["pages"] = pages
        report["curl_bytes"], report["curl_ms"] = curl_fetch()
        env = dict(os.environ, HEALTH_RESPONSE_BYTES=str(report["curl_bytes"]))
        run = subprocess.run([program], env=env, capture_output=True, text=True, timeout=240)
        report["rc"] = run.returncode
        report["output"] = run.stdout + run.stderr
    print(json.dumps(report))


def serve(command):
    """Runs a command in the namespace beside the peers, with curl's fetch
    time of the page (the median of 21) in HEALTH_CURL_MS."""
    with Peers() as peers:
        if not peers.up:
            return 1
        times = sorted(curl_fetch()[1] for _ in range(21))
        env = dict(os.environ, HEALTH_CURL_MS="%.3f" % times[len(times) // 2])
        return subprocess.run(command, env=env).returncode


class HealthTestOnNginx(unittest.TestCase):
    def test_scenarios(self):
        self.assertTrue(SCENARIOS, "DOVRA_HEALTH_SCENARIOS is not set")
        for tool in ("nginx", "curl", "ip", "unshare"):
            self.assertIsNotNone(shutil.which(tool) or shutil.which(tool, path="/usr/sbin:/sbin"), tool)
        run = subprocess.run(["unshare", "-rn", sys.executable, __file__, "--inside", SCENARIOS],
                             capture_output=True, text=True, timeout=300,
                             env=dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin"))
        self.assertEqual(0, run.returncode, run.stderr)
        report = json.loads(run.stdout.strip().splitlines()[-1])
        self.assertTrue(report["nginx_up"])
        # The oracle: curl reads a healthy page from both nginx addresses,
        # and nothing from the closed one.
        for address in HEALTHY:
            page = report["pages"][address]
            self.assertEqual(0, page["rc"])
            self.assertTrue(page["text"].startswith("HTTP/1.1 200"), page["text"])
            self.assertIn(" Health Check</title>", page["text"])
            self.assertIn("<body>OK</body>", page["text"])
        self.assertNotEqual(0, report["pages"]["127.0.0.3"]["rc"])
        print(f"\ncurl fetch of the page: {report['curl_ms']:.1f} ms")
        for line in report["output"].splitlines():
            if line.startswith("figure "):
                print(line)
        self.assertEqual(0, report["rc"], report["output"][-6000:])


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--inside":
        inside(sys.argv[2])
    elif len(sys.argv) > 2 and sys.argv[1] == "--serve":
        sys.exit(serve(sys.argv[2:]))
    else:
        unittest.main()
