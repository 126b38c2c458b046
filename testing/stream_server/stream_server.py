#!/usr/bin/python3
"""HTTP/1.0 media server on 127.0.0.1 for the network player's tests.

Serves the files of a folder, and scripted faults by path prefix:
  /<name>            the whole file
  /paced/<name>      an FLV file, each tag sent when its time has come
  /split/<name>      the response header in two writes, the blank line cut
  /firstfive/<name>  the first 5 body bytes in a write of their own
  /cut/<name>        the first half of the file, then the connection closes
  /stall/<name>      the first half of the file, then nothing until closed
  /404/<name>        a 404 error page
Prints "PORT <n>" once listening. Every request line and header line is
appended to the log file given with --log.
"""
import argparse
import http.server
import os
import socket
import socketserver
import struct
import sys
import threading
import time


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    root = "."
    log_path = None
    log_lock = threading.Lock()

    def log_message(self, fmt, *args):
        pass

    def record_request(self):
        if not self.log_path:
            return
        with self.log_lock, open(self.log_path, "a", encoding="utf-8", errors="replace") as log:
            log.write(self.requestline + "\n")
            for name, value in self.headers.items():
                log.write("%s: %s\n" % (name, value))
            log.flush()

    def nodelay(self):
        self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def send(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def do_GET(self):
        self.record_request()
        path = self.path.split("?", 1)[0]
        parts = path.strip("/").split("/", 1)
        mode, name = (parts[0], parts[1]) if len(parts) == 2 else ("", parts[0])
        if mode == "404":
            self.send_error(404)
            return
        file_path = os.path.join(self.root, os.path.basename(name))
        if not os.path.isfile(file_path):
            self.send_error(404)
            return
        with open(file_path, "rb") as f:
            body = f.read()
        self.nodelay()
        header = b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
        if mode in ("", "split", "firstfive"):
            header += b"Content-Length: %d\r\n" % len(body)
        header += b"\r\n"
        try:
            if mode == "split":
                self.send(header[:-1])
                time.sleep(0.2)
                self.send(header[-1:] + body)
            elif mode == "firstfive":
                self.send(header)
                time.sleep(0.2)
                self.send(body[:5])
                time.sleep(0.2)
                self.send(body[5:])
            elif mode == "paced":
                self.send(header)
                self.send_paced(body)
            elif mode == "cut":
                self.send(header + body[: len(body) // 2])
            elif mode == "stall":
                self.send(header + body[: len(body) // 2])
                self.connection.settimeout(60)
                while self.connection.recv(4096):
                    pass
            else:
                self.send(header + body)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass

    def send_paced(self, body):
        start = time.monotonic()
        self.send(body[:13])
        at = 13
        while at + 11 <= len(body):
            size = struct.unpack(">I", b"\0" + body[at + 1 : at + 4])[0]
            stamp = struct.unpack(">I", b"\0" + body[at + 4 : at + 7])[0] | (body[at + 7] << 24)
            delay = start + stamp / 1000.0 - time.monotonic()
            if delay > 0:
                time.sleep(delay)
            end = at + 11 + size + 4
            self.send(body[at:end])
            at = end


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--log")
    args = parser.parse_args()
    Handler.root = args.root
    Handler.log_path = args.log
    server = Server(("127.0.0.1", 0), Handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
