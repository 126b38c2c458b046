"""The WebSocket side channel over the real kernel against python3-websockets
peers on loopback: echo of messages up to 2047 bytes, server close, TLS with
an untrusted and a trusted test CA, and a server that never upgrades."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

from tarn_app import App

PEER = os.path.join(os.environ["VX_SOURCE_DIR"], "testing", "ws_peer", "ws_peer.py")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_pki(folder):
    """A test CA and a server certificate for 127.0.0.1 signed by it."""
    def run(*args):
        subprocess.run(["openssl"] + list(args), check=True, capture_output=True, cwd=folder)
    run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "2",
        "-subj", "/CN=tarnshell test CA")
    run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
        "-subj", "/CN=127.0.0.1")
    with open(os.path.join(folder, "ext.cnf"), "w") as f:
        f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
    run("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
        "-out", "server.pem", "-days", "2", "-extfile", "ext.cnf")
    return {k: os.path.join(folder, k + ".pem") for k in ("ca", "server")} | {
        "key": os.path.join(folder, "server.key")}


class Peer:
    """ws_peer.py echo, ready once it says so."""

    def __init__(self, tls=None):
        self.port = free_port()
        args = [sys.executable, PEER, "echo", "--port", str(self.port)]
        if tls:
            args += ["--cert", tls["server"], "--key", tls["key"]]
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("ready"):
            self.stop()
            raise RuntimeError("peer did not start: %r" % line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=60)
        self.proc.stdout.close()


CONNECT = """
o = t.new_TarnShell()
t.TarnShell_SetCallback(o, record)
init = t.TarnShell_InitWSWrapper(o)
connected = t.TarnShell_ConnectWS(o, URL)
state = t.TarnShell_GetWSState(o)
"""


# The callable closes or releases the channel from its first 800 notice;
# the close happens once that notice has returned, and the shell is then
# released and deleted from the main thread.
ASK_IN_NOTICE = """
o = t.new_TarnShell()
asked = []
done = threading.Event()
def on_notice(*args):
    if not asked:
        asked.append(getattr(t, "TarnShell_" + ENTRY)(o))
        done.set()
t.TarnShell_SetCallback(o, on_notice)
init = t.TarnShell_InitWSWrapper(o)
connected = t.TarnShell_ConnectWS(o, URL)
t.TarnShell_SendDataWS(o, b"ping")
noticed = done.wait(60)
# A closed or released channel refuses to send.
deadline = time.monotonic() + 60
while t.TarnShell_SendDataWS(o, b"x") and time.monotonic() < deadline:
    time.sleep(0.01)
report(init=init, connected=connected, noticed=noticed, asked=asked, closed=time.monotonic() < deadline)
report(released=t.TarnShell_ReleaseWSWrapper(o))
t.delete_TarnShell(o)
report(deleted=True)
"""


class SideChannelTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls._pki_dir = tempfile.TemporaryDirectory(prefix="tarnshell-pki-")
        cls.pki = make_pki(cls._pki_dir.name)

    @classmethod
    def tearDownClass(cls):
        cls._pki_dir.cleanup()

    def setUp(self):
        self.app = App(kernel="TARN_KERNEL")
        self.addCleanup(self.app.close)

    def test_echo_limits_and_server_close(self):
        peer = Peer()
        self.addCleanup(peer.stop)
        proc, result = self.app.run("URL = %r\n" % ("ws://127.0.0.1:%d/dash" % peer.port) + CONNECT + """
sent = t.TarnShell_SendDataWS(o, b'{"a":1}')
wait_calls(1)
big = bytes(range(256)) * 8
t.TarnShell_SendDataWS(o, big[:2047])
t.TarnShell_SendDataWS(o, big[:2048])
t.TarnShell_SendDataWS(o, b"end")
wait_calls(3)
not_bytes = t.TarnShell_SendDataWS(o, "text")
print("CLOSE-PEER", flush=True)
sys.stdin.readline()
deadline = time.monotonic() + 60
while t.TarnShell_GetWSState(o) != 2 and time.monotonic() < deadline:
    time.sleep(0.01)
report(init=init, connected=connected, state=state, sent=sent, not_bytes=not_bytes,
       calls=[[c[0], c[1], c[2][:16], len(c[2]) // 2, c[3]] for c in calls],
       closed_state=t.TarnShell_GetWSState(o), after_close=t.TarnShell_SendDataWS(o, b"x"))
t.TarnShell_ReleaseResource(o)
t.delete_TarnShell(o)
""", stdin_action=peer.stop)
        self.assertTrue(result.get("connected"), proc.stderr[-3000:])
        self.assertEqual([result["init"], result["state"], result["sent"], result["not_bytes"]], [True, 1, True, False])
        self.assertEqual(result["calls"], [
            [800, 7, b'{"a":1}'.hex()[:16], 7, 0],
            [800, 2047, bytes(range(8)).hex(), 2047, 0],
            [800, 3, b"end".hex(), 3, 0],
        ])
        self.assertIn("message of 2048 bytes dropped", proc.stderr)
        self.assertEqual(result["closed_state"], 2)
        self.assertFalse(result["after_close"])

    def test_tls_peer_is_verified(self):
        peer = Peer(tls=self.pki)
        self.addCleanup(peer.stop)
        code = "URL = %r\n" % ("wss://127.0.0.1:%d/dash" % peer.port) + CONNECT + """
report(connected=connected, state=state)
t.delete_TarnShell(o)
"""
        env = dict(os.environ)
        env.pop("SSL_CERT_FILE", None)
        proc, untrusted = self.app.run(code, env={"SSL_CERT_FILE": "/etc/ssl/certs/ca-certificates.crt"})
        self.assertEqual(untrusted, {"connected": False, "state": -1}, proc.stderr[-3000:])
        proc, trusted = self.app.run(code, env={"SSL_CERT_FILE": self.pki["ca"]})
        self.assertEqual(trusted, {"connected": True, "state": 1}, proc.stderr[-3000:])

    def test_close_and_release_asked_inside_the_data_notice(self):
        # The callable's own 800 notice asks each; the facade leaves it first.
        rows = [
            # (entry, its result in the notice, the entry that hands the close on)
            ("CloseConnectWS", 1, "CloseConnectWS"),
            ("CloseConnectWS_UI", 1, "CloseConnectWS"),
            ("ReleaseWSWrapper", True, "ReleaseWSWrapper"),
        ]
        for entry, result, deferred in rows:
            with self.subTest(entry=entry):
                peer = Peer()
                self.addCleanup(peer.stop)
                app = App(kernel="TARN_KERNEL")
                self.addCleanup(app.close)
                # The hang guard: a close that waits for its own notice never ends.
                proc, got = app.run("URL = %r\nENTRY = %r\n" % ("ws://127.0.0.1:%d/dash" % peer.port, entry)
                                    + ASK_IN_NOTICE, timeout=150)
                self.assertEqual(proc.returncode, 0, proc.stderr[-3000:])
                self.assertEqual(got, {"init": True, "connected": True, "noticed": True, "asked": [result],
                                       "closed": True, "released": True, "deleted": True}, proc.stderr[-3000:])
                self.assertIn("[%s] asked inside a notification" % deferred, proc.stderr)
                # The close itself, on the thread that ran it.
                self.assertIn("[CloseConnectWS] << nRet = 1", proc.stderr)

    def test_refusals_without_a_connection(self):
        proc, result = self.app.run("""
o = t.new_TarnShell()
out = [t.TarnShell_CloseConnectWS(o), t.TarnShell_ConnectWS(o, "ws://127.0.0.1:1/x"),
       t.TarnShell_SendDataWS(o, b"x"), t.TarnShell_InitWSWrapper(o), t.TarnShell_SendDataWS(o, b"x"),
       t.TarnShell_CloseConnectWS_UI(o), t.TarnShell_ReleaseWSWrapper(o)]
report(out=out)
t.delete_TarnShell(o)
""")
        self.assertEqual(result.get("out"), [0, False, False, True, False, 1, True], proc.stderr[-3000:])
        self.assertIn("erro - wrong state m_nWebSocketState:0", proc.stderr)


class NoUpgradeTest(unittest.TestCase):
    """A server that accepts and never answers: ConnectWS gives up after its
    ten one-second waits."""

    def test_gives_up_after_ten_seconds(self):
        app = App(kernel="TARN_KERNEL")
        self.addCleanup(app.close)
        server = socket.socket()
        server.bind(("127.0.0.1", 0))
        server.listen(4)
        self.addCleanup(server.close)
        held = []
        stop = threading.Event()

        def accept():
            server.settimeout(0.2)
            while not stop.is_set():
                try:
                    held.append(server.accept()[0])
                except OSError:
                    pass

        acceptor = threading.Thread(target=accept)
        acceptor.start()
        try:
            proc, result = app.run("URL = %r\n" % ("ws://127.0.0.1:%d/dash" % server.getsockname()[1]) + CONNECT + """
report(connected=connected, state=state)
t.delete_TarnShell(o)
""")
        finally:
            stop.set()
            acceptor.join()
            for c in held:
                c.close()
        # The kernel gives up on the upgrade by itself within about as long:
        # the shell ends on the failure it reports (state -1) or on its own
        # eleventh check (state 0, nRetry 11).
        self.assertFalse(result.get("connected", True), proc.stderr[-3000:])
        self.assertIn(result["state"], (0, -1))
        self.assertRegex(proc.stderr, r"Server connected result: %d, m_bStopWS:0, nRetry:%s" % (
            result["state"], "11" if result["state"] == 0 else r"\d+"))
        self.assertIn("error - server state is wrong", proc.stderr)


if __name__ == "__main__":
    unittest.main()
