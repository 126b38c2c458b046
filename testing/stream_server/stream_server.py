#!/usr/bin/python3
"""HTTP/1.0 media server on 127.0.0.1 for the network player's tests.

Serves the files of a folder, and scripted faults by path prefix:
  /<name>            the whole file
  /paced/<name>      an FLV file, each tag sent when its time has come
  /split/<name>      the response header in two writes, the blank line cut
  /firstfive/<name>  the first 5 body bytes in a write of their own
  /cut/<name>        the first half of the file, then the connection closes
  /cutpacket/<name>  the first half of the file and 100 bytes more (within a
                     TS packet), then the connection closes
  /stall/<name>      the first half of the file, then nothing until closed
  /404/<name>        a 404 error page
  /500/<name>        a 500 error page
  /loop/<name>       a 302 redirect to itself, for ever
  /moved/<name>      a 302 redirect to /<name>
  /live/<name>       an FLV file of the live/ folder played as an endless
                     live stream (see Live)
  /control?name=<name>&speed=<factor>&stall=<0|1>
                     sets a live file's speed factor and stall switch; the
                     200 answer comes once the setting holds
Prints "PORT <n>" once listening. Every request line and header line is
appended to the log file given with --log.
"""
import argparse
import http.server
import os
import select
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

FLV_HEADER_SIZE = 13
TAG_HEADER_SIZE = 11


def read_tags(body):
    """The tags of an FLV body: (type, time, bytes, key frame, codec header)."""
    tags = []
    at = FLV_HEADER_SIZE
    while at + TAG_HEADER_SIZE <= len(body):
        size = struct.unpack(">I", b"\0" + body[at + 1 : at + 4])[0]
        stamp = struct.unpack(">I", b"\0" + body[at + 4 : at + 7])[0] | (body[at + 7] << 24)
        end = at + TAG_HEADER_SIZE + size + 4
        if end > len(body):
            break
        kind = body[at]
        data = body[at + TAG_HEADER_SIZE : at + TAG_HEADER_SIZE + 1 + 1]
        key = kind == 9 and len(data) == 2 and data[0] >> 4 == 1 and data[1] == 1
        codec_header = kind == 18 or (len(data) == 2 and data[1] == 0)
        # A live stream never ends: the file's end-of-sequence tag is left out.
        if not (kind == 9 and len(data) == 2 and data[1] == 2):
            tags.append((kind, stamp, body[at:end], key, codec_header))
        at = end
    return tags


def stamped(tag, stamp):
    """The tag's bytes with another time."""
    return tag[:4] + struct.pack(">I", stamp & 0xFFFFFF)[1:] + bytes([(stamp >> 24) & 0xFF]) + tag[8:]


class Live:
    """Live streams made of looped FLV files on one clock from server start.

    A connection starts at the key frame at or before the live position, sends
    what lies between them at once and then each tag when its time has come,
    times going on across loops. A file's speed factor slows its connections'
    media clock; a stalled file sends nothing (a new connection gets its HTTP
    header only) until the switch is cleared.
    """

    lock = threading.Lock()
    start = time.monotonic()
    speed = {}
    stalled = {}
    files = {}

    @classmethod
    def set(cls, name, speed, stall):
        with cls.lock:
            if speed is not None:
                cls.speed[name] = speed
            if stall is not None:
                cls.stalled[name] = stall

    @classmethod
    def state(cls, name):
        with cls.lock:
            return cls.speed.get(name, 1.0), cls.stalled.get(name, False)

    @classmethod
    def tags(cls, path, body):
        with cls.lock:
            if path not in cls.files:
                tags = read_tags(body)
                media = [t for t in tags if not t[4]]
                # Whole seconds: the files are made a whole number of seconds long.
                loop = (max(t[1] for t in media) // 1000 + 1) * 1000 if media else 0
                cls.files[path] = (body[:FLV_HEADER_SIZE], [t for t in tags if t[4]], media, loop)
            return cls.files[path]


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
        path, _, query = self.path.partition("?")
        if path == "/control":
            self.control(urllib.parse.parse_qs(query))
            return
        parts = path.strip("/").split("/", 1)
        mode, name = (parts[0], parts[1]) if len(parts) == 2 else ("", parts[0])
        if mode in ("404", "500"):
            self.send_error(int(mode))
            return
        if mode in ("loop", "moved"):
            target = path if mode == "loop" else "/" + name
            self.send_response(302)
            self.send_header("Location", "http://127.0.0.1:%d%s" % (self.server.server_address[1], target))
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        folder = os.path.join(self.root, "live") if mode == "live" else self.root
        file_path = os.path.join(folder, os.path.basename(name))
        if not os.path.isfile(file_path):
            self.send_error(404)
            return
        with open(file_path, "rb") as f:
            body = f.read()
        self.nodelay()
        header = b"HTTP/1.0 200 OK\r\nContent-Type: application/octet-stream\r\n"
        if mode == "live":
            self.send_live(file_path, body, os.path.basename(name))
            return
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
            elif mode == "cutpacket":
                self.send(header + body[: len(body) // 2 + 100])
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


    def control(self, query):
        name = query.get("name", [""])[0]
        speed = float(query["speed"][0]) if "speed" in query else None
        stall = query["stall"][0] == "1" if "stall" in query else None
        if not name or (speed is not None and speed <= 0):
            self.send_error(400)
            return
        Live.set(name, speed, stall)
        body = b"ok\n"
        self.send(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n" % len(body) + body)

    def closed_within(self, seconds):
        """Waits up to `seconds`; True when the peer has closed meanwhile."""
        readable, _, _ = select.select([self.connection], [], [], seconds)
        if not readable:
            return False
        try:
            return not self.connection.recv(4096, socket.MSG_DONTWAIT)
        except BlockingIOError:
            return False
        except OSError:
            return True

    def send_live(self, file_path, body, name):
        header, codec_headers, media, loop = Live.tags(file_path, body)
        self.nodelay()
        try:
            self.send(b"HTTP/1.0 200 OK\r\nContent-Type: video/x-flv\r\n\r\n")
            while Live.state(name)[1]:
                if self.closed_within(0.05):
                    return
            if not media or loop <= 0:
                return
            live = int((time.monotonic() - Live.start) * 1000)
            keys = [i for i, t in enumerate(media) if t[3] and t[1] <= live % loop]
            index = keys[-1] if keys else 0
            offset = live - live % loop
            first = media[index][1] + offset
            self.send(header + b"".join(stamped(t[2], first) for t in codec_headers))
            clock = float(live)
            last = time.monotonic()
            while True:
                tag = media[index]
                due = tag[1] + offset
                while True:
                    speed, stall = Live.state(name)
                    now = time.monotonic()
                    if not stall:
                        clock += (now - last) * 1000 * speed
                    last = now
                    if not stall and clock >= due:
                        break
                    wait = 0.05 if stall else min(0.05, (due - clock) / 1000 / speed)
                    if self.closed_within(wait):
                        return
                self.send(stamped(tag[2], due))
                index += 1
                if index == len(media):
                    index = 0
                    offset += loop
        except (BrokenPipeError, ConnectionResetError, socket.timeout, OSError):
            pass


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
