"""HTTPS peer of the nesting tests: the usage-log service's two paths, one
answered with the bytes of a file, the other with an empty object.

    answer_peer.py DIR PATH BODY_FILE    (the test CA goes to DIR/ca.pem)

Prints "ready PORT" once it listens, then serves until it is killed."""
import os
import sys
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "https_server"))
from https_server import HttpsServer, TestCA  # noqa: E402

directory, answered_path, body_file = sys.argv[1:4]
with open(body_file, "rb") as f:
    body = f.read()
ca = TestCA(directory)
with HttpsServer(ca) as server:
    for path in ("/nuvix/getconfig.jsp", "/nuvix/sendlog.jsp"):
        answer = body if path == answered_path else b"{}"
        server.route(path, lambda request, answer=answer: (200, {}, answer))
    print("ready", server.port, flush=True)
    threading.Event().wait()
