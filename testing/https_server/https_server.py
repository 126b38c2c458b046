"""HTTPS test peer on loopback: a throw-away CA made with openssl, a server
certificate for 127.0.0.1 and localhost, and a threaded server whose answers
the test chooses per path. Every request is recorded.

    ca = TestCA(directory)            # ca.pem, server.pem, server.key
    with HttpsServer(ca) as server:
        server.route("/path", lambda request: (200, {}, b"body"))
        server.route("/endless", lambda request: (200, {}, itertools.repeat(b"x")))
        server.port, server.requests
    form_parts(request)               # a multipart/form-data body, parsed
"""
import http.server
from email import policy
from email.parser import BytesParser
import os
import shutil
import ssl
import subprocess
import threading
import time


class TestCA:
    """A CA and one server certificate signed by it, made by openssl."""

    def __init__(self, directory, name="Test CA"):
        if shutil.which("openssl") is None:
            raise RuntimeError("openssl is required for the test CA")
        os.makedirs(directory, exist_ok=True)
        self.ca_key = os.path.join(directory, "ca.key")
        self.ca_pem = os.path.join(directory, "ca.pem")
        self.key = os.path.join(directory, "server.key")
        self.pem = os.path.join(directory, "server.pem")
        csr = os.path.join(directory, "server.csr")
        ext = os.path.join(directory, "server.ext")
        run = lambda *args: subprocess.run(["openssl", *args], check=True,
                                           capture_output=True)
        run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
            "-keyout", self.ca_key, "-out", self.ca_pem, "-subj", f"/CN={name}",
            "-addext", "basicConstraints=critical,CA:TRUE",
            "-addext", "keyUsage=critical,keyCertSign,cRLSign")
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key,
            "-out", csr, "-subj", "/CN=127.0.0.1")
        with open(ext, "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                    "basicConstraints=CA:FALSE\n"
                    "extendedKeyUsage=serverAuth\n")
        run("x509", "-req", "-in", csr, "-CA", self.ca_pem, "-CAkey",
            self.ca_key, "-CAcreateserial", "-days", "2", "-out", self.pem,
            "-extfile", ext)


def form_parts(request):
    """The parts of a multipart/form-data request, in order, as Python's
    email parser reads them: dicts with name, filename, type and content."""
    head = b"Content-Type: " + request.headers["Content-Type"].encode()
    message = BytesParser(policy=policy.HTTP).parsebytes(
        head + b"\r\n\r\n" + request.body)
    return [{
        "name": part.get_param("name", header="content-disposition"),
        "filename": part.get_filename(),
        "type": part.get("Content-Type"),
        "content": part.get_payload(decode=True),
    } for part in message.iter_parts()]


class Request:
    def __init__(self, method, path, headers, body):
        self.method = method
        self.path = path
        self.headers = headers
        self.body = body
        self.received = time.monotonic()
        self.answered = None


class HttpsServer:
    """Threaded HTTPS server on 127.0.0.1 with a free port (or `port`)."""

    def __init__(self, ca, port=0):
        self.requests = []
        self.routes = {}
        self.changed = threading.Condition()
        self.stopping = threading.Event()
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                self._serve()

            def do_GET(self):
                self._serve()

            def _serve(self):
                length = int(self.headers.get("Content-Length", "0"))
                body = self.rfile.read(length) if length else b""
                request = Request(self.command, self.path, self.headers, body)
                with outer.changed:
                    outer.requests.append(request)
                    outer.changed.notify_all()
                answer = outer.routes.get(self.path.split("?")[0])
                status, headers, payload = (
                    answer(request) if answer else (404, {}, b"not found"))
                try:
                    self.send_response(status)
                    for name, value in headers.items():
                        self.send_header(name, value)
                    if isinstance(payload, bytes):
                        self.send_header("Content-Length", str(len(payload)))
                        self.end_headers()
                        self.wfile.write(payload)
                    else:
                        # Chunks of an iterable, until it ends, the client
                        # leaves or the server stops; the close ends the body.
                        self.send_header("Connection", "close")
                        self.end_headers()
                        self.close_connection = True
                        for chunk in payload:
                            if outer.stopping.is_set():
                                break
                            self.wfile.write(chunk)
                            self.wfile.flush()
                except (OSError, ssl.SSLError):
                    pass
                with outer.changed:
                    request.answered = time.monotonic()
                    outer.changed.notify_all()

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ca.pem, ca.key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket,
                                                server_side=True)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever,
                                       daemon=True)

    def route(self, path, answer):
        """answer(request) -> (status, headers dict, body): bytes, or an
        iterable of byte chunks sent without a length."""
        self.routes[path] = answer

    def wait_for(self, predicate, timeout=30):
        """Waits until predicate(requests) holds; raises on time-out."""
        with self.changed:
            if not self.changed.wait_for(lambda: predicate(self.requests),
                                         timeout):
                raise AssertionError("the server did not see the expected requests")

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stopping.set()
        self.httpd.shutdown()
        self.httpd.server_close()
