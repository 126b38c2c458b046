"""Loopback peers of the network-diagnostics tests.

A plain TCP port answers the speed requests by path (no Host header):
  /uspeed.bin      upload sink: reads until the client closes
  /dspeed.bin      download source: streams for --download-seconds, closes
  /jspeed.bin      jitter streamer: sends --jitter, then closes
  /speed_test.bin  payload server: --payload complete|incomplete|nomarker
A TLS port (certificate of a fresh test CA for localhost) records every
HTTP request as one JSON line on stdout and answers it in one write;
--lookup-path answers with --lookup-lines.

Prints "READY plain=<port> tls=<port> ca=<file>" once listening.
"""
import argparse
import base64
import json
import os
import socket
import ssl
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "https_server"))
from https_server import TestCA  # noqa: E402

PAYLOAD = bytes(range(256)) * 4
lock = threading.Lock()


def emit(record):
    with lock:
        print(json.dumps(record), flush=True)


def read_head(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(4096)
        if not chunk:
            return None, b""
        data += chunk
    head, rest = data.split(b"\r\n\r\n", 1)
    return head.decode("latin-1"), rest


def serve_plain(conn, args):
    with conn:
        head, _ = read_head(conn)
        if head is None:
            return
        path = head.split(" ")[1] if " " in head else ""
        emit({"plain": path})
        if path == "/uspeed.bin":
            while conn.recv(65536):
                pass
        elif path == "/dspeed.bin":
            block = b"\x0a" * 8192
            end = time.monotonic() + args.download_seconds
            while time.monotonic() < end:
                conn.sendall(block)
                time.sleep(0.01)
        elif path == "/jspeed.bin":
            conn.sendall(args.jitter.encode())
        elif path == "/speed_test.bin":
            length = len(PAYLOAD).to_bytes(4, "big")
            if args.payload == "complete":
                conn.sendall(b"\xff" * 4 + length + PAYLOAD)
            elif args.payload == "incomplete":
                conn.sendall(b"\xff" * 4 + length + PAYLOAD[:100])
            else:
                conn.sendall(b"no marker here")


def serve_tls(conn, args):
    with conn:
        try:
            head, rest = read_head(conn)
        except (ssl.SSLError, OSError):
            return
        if head is None:
            return
        lines = head.split("\r\n")
        method, path = lines[0].split(" ")[:2]
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        length = int(headers.get("content-length", "0"))
        body = rest
        while len(body) < length:
            chunk = conn.recv(65536)
            if not chunk:
                break
            body += chunk
        emit({"method": method, "path": path, "headers": headers,
              "body": base64.b64encode(body[:length]).decode()})
        payload = args.lookup_lines.replace("\\n", "\n").encode() if path == args.lookup_path else b""
        conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(payload) + payload)
        time.sleep(0.2)


def accept_loop(server, handler, args, wrap=None):
    while True:
        conn, _ = server.accept()
        if wrap:
            try:
                conn = wrap.wrap_socket(conn, server_side=True)
            except (ssl.SSLError, OSError):
                conn.close()
                continue
        threading.Thread(target=handler, args=(conn, args), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--download-seconds", type=float, default=12)
    parser.add_argument("--jitter", default="5 7 9 3 4 8 2 ")
    parser.add_argument("--payload", default="complete")
    parser.add_argument("--lookup-path", default="/lookup")
    parser.add_argument("--lookup-lines", default="")
    parser.add_argument("--ca-name", default="Test CA")
    parser.add_argument("--dir", required=True)
    parser.add_argument("--plain-host", default="127.0.0.1",
                        help="loopback address of the plain port (say 127.0.0.2 in a private namespace)")
    parser.add_argument("--plain-port", type=int, default=0, help="the plain port (443 in a private namespace)")
    args = parser.parse_args()
    ca = TestCA(args.dir, args.ca_name)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(ca.pem, ca.key)
    servers = []
    for address in ((args.plain_host, args.plain_port), ("127.0.0.1", 0)):
        server = socket.socket()
        server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        server.bind(address)
        server.listen(16)
        servers.append(server)
    threading.Thread(target=accept_loop, args=(servers[0], serve_plain, args), daemon=True).start()
    threading.Thread(target=accept_loop, args=(servers[1], serve_tls, args, context), daemon=True).start()
    print("READY plain=%d tls=%d ca=%s" % (servers[0].getsockname()[1], servers[1].getsockname()[1], ca.ca_pem),
          flush=True)
    threading.Event().wait()  # killed by the test


if __name__ == "__main__":
    main()
