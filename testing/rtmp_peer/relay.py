"""Relays that carry an RTMP client's stream to a plain RTMP server.

rtmpt: an HTTP server speaking the RTMPT tunnel ("open", "send", "idle",
"close") for one client session, relaying its bytes to --upstream.

rtmpe: a TCP server for one client that answers the encrypted handshake
(C0 = 6: Diffie-Hellman over the second Oakley group, HMAC-SHA256 digests,
RC4), performs a plain handshake with --upstream and relays the decrypted
stream.

The chosen port is printed on the first line of standard output; "DONE"
when the session has ended.
"""

import argparse
import hashlib
import hmac
import http.server
import os
import select
import socket
import sys
import threading

from scripted_server import (CLIENT_KEY, SERVER_KEY, dh_offset, digest_offset, emit,
                             packet_digest, recv_exact)

OAKLEY_2 = int(
    "FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD"
    "EF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B0BFF5CB6F406B7ED"
    "EE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFF", 16)


class Rc4:
    def __init__(self, key):
        s = list(range(256))
        j = 0
        for i in range(256):
            j = (j + s[i] + key[i % len(key)]) & 0xFF
            s[i], s[j] = s[j], s[i]
        self.s, self.i, self.j = s, 0, 0

    def crypt(self, data):
        s, i, j = self.s, self.i, self.j
        out = bytearray(data)
        for n in range(len(out)):
            i = (i + 1) & 0xFF
            j = (j + s[i]) & 0xFF
            s[i], s[j] = s[j], s[i]
            out[n] ^= s[(s[i] + s[j]) & 0xFF]
        self.i, self.j = i, j
        return bytes(out)


def upstream_handshake(port):
    up = socket.create_connection(("127.0.0.1", port))
    c1 = bytes(8) + os.urandom(1528)
    up.sendall(b"\x03" + c1)
    recv_exact(up, 1)
    s1 = recv_exact(up, 1536)
    up.sendall(s1)
    recv_exact(up, 1536)
    return up


def pump(src, dst, transform):
    try:
        while True:
            data = src.recv(65536)
            if not data:
                break
            dst.sendall(transform(data))
    except OSError:
        pass
    for s in (dst, src):
        try:
            s.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def run_rtmpe(args):
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    emit(srv.getsockname()[1])
    conn, _ = srv.accept()
    c0 = recv_exact(conn, 1)[0]
    c1 = recv_exact(conn, 1536)
    scheme = None
    for sch in (1, 0):
        p = digest_offset(sch, c1)
        if packet_digest(c1, p, CLIENT_KEY[:30]) == c1[p:p + 32]:
            scheme = sch
            break
    emit("C0", c0, "SCHEME", scheme)
    if c0 != 6 or scheme is None:
        return 1
    client_digest = c1[digest_offset(scheme, c1):][:32]
    client_pub = c1[dh_offset(scheme, c1):][:128]

    private = int.from_bytes(os.urandom(128), "big")
    server_pub = pow(2, private, OAKLEY_2).to_bytes(128, "big")
    s1 = bytearray(os.urandom(1536))
    s1[0:8] = b"\x00\x00\x00\x00\x03\x05\x01\x01"
    dpos = dh_offset(scheme, s1)
    s1[dpos:dpos + 128] = server_pub
    pos = digest_offset(scheme, s1)
    s1[pos:pos + 32] = packet_digest(bytes(s1), pos, SERVER_KEY[:36])
    key = hmac.new(SERVER_KEY, client_digest, hashlib.sha256).digest()
    s2 = os.urandom(1504)
    conn.sendall(b"\x06" + bytes(s1) + s2 + hmac.new(key, s2, hashlib.sha256).digest())
    recv_exact(conn, 1536)

    shared = pow(int.from_bytes(client_pub, "big"), private, OAKLEY_2)
    raw = shared.to_bytes((shared.bit_length() + 7) // 8, "big")
    secret = raw + bytes(128 - len(raw))
    from_client = Rc4(hmac.new(secret, server_pub, hashlib.sha256).digest()[:16])
    to_client = Rc4(hmac.new(secret, client_pub, hashlib.sha256).digest()[:16])
    from_client.crypt(bytes(1536))
    to_client.crypt(bytes(1536))

    up = upstream_handshake(args.upstream)
    t = threading.Thread(target=pump, args=(up, conn, to_client.crypt))
    t.start()
    pump(conn, up, from_client.crypt)
    t.join()
    emit("DONE")
    return 0


def run_rtmpt(args):
    state = {"up": None, "done": False}

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def reply(self, body):
            self.send_response(200)
            self.send_header("Content-Type", "application/x-fcs")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            self.wfile.flush()

        def pending(self, wait):
            up = state["up"]
            data = b""
            while up is not None:
                ready, _, _ = select.select([up], [], [], wait)
                if not ready:
                    break
                chunk = up.recv(65536)
                if not chunk:
                    break
                data += chunk
                wait = 0
            return data

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length)
            command = self.path.split("/")[1]
            if command == "open":
                state["up"] = socket.create_connection(("127.0.0.1", args.upstream))
                self.reply(b"relay1\n")
            elif command == "send":
                state["up"].sendall(body)
                self.reply(b"\x01" + self.pending(0))
            elif command == "idle":
                self.reply(b"\x01" + self.pending(0.2))
            else:
                if state["up"] is not None:
                    state["up"].close()
                state["up"] = None
                state["done"] = True
                self.reply(b"\x00")

    server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
    emit(server.server_address[1])
    server.handle_request()
    server.server_close()
    emit("DONE")
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["rtmpt", "rtmpe"])
    parser.add_argument("--upstream", type=int, required=True)
    args = parser.parse_args()
    return run_rtmpt(args) if args.mode == "rtmpt" else run_rtmpe(args)


if __name__ == "__main__":
    sys.exit(main())
