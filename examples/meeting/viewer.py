"""The webinar's viewer: a small application over the webinar viewer module
(_PyVXWViewer) that watches the live stream the way the application does,
with the kernel's network stream player, and keeps what it shows: every
picture its frame source hands the presenter (here the test presenter,
which pulls frames as the renderer's does) into viewer.y4m, and when each
frame number drawn into the gallery arrived. Its sound goes to the sound
server's default sink, which run_meeting.py records as viewer.wav.

The player plays live FLV over HTTP; an edge on loopback plays the RTMP
stream from nginx with the kernel's RTMP session (testing/flv_edge's
rtmp_to_flv) and serves its bytes as such (FlvEdge). Run by
run_meeting.py with the viewer module and the test presenter on
PYTHONPATH; "leave" on stdin (or its end) stops it. What it sees goes to
stdout as one JSON object a line."""
import argparse
import json
import os
import signal
import socket
import subprocess
import sys
import threading
import time

import _PyVXWViewer as v
import _vxpresenter as P

import counter
import outputs

POLL_S = 0.002
EDGE_PATH = "/webinar.flv"


def write_failed(path, why):
    say("write_failed", path=path, error=outputs.describe(why))


def say(kind, **fields):
    fields["event"] = kind
    fields["t"] = time.monotonic()
    sys.stdout.write(json.dumps(fields) + "\n")
    sys.stdout.flush()


class FlvEdge:
    """Serves one RTMP stream as live FLV over HTTP on a loopback port: for
    each request |player| (a command taking the URL) plays the stream and
    its FLV bytes go, as they come, into the response, which ends when the
    stream or the edge does."""

    def __init__(self, player, rtmp_url):
        self.player, self.rtmp_url = player, rtmp_url
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(4)
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.lock = threading.Lock()
        self.procs = []
        self.served = 0
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(conn,), daemon=True).start()

    def _serve(self, conn):
        with conn:
            request = b""
            while b"\r\n\r\n" not in request and len(request) < 65536:
                data = conn.recv(4096)
                if not data:
                    return
                request += data
            line = request.split(b"\r\n", 1)[0].split()
            if len(line) < 2 or line[0] != b"GET" or line[1] != EDGE_PATH.encode():
                conn.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
                return
            env = {k: val for k, val in os.environ.items() if k != "LD_PRELOAD"}
            # Its words, if it cannot play, go to the viewer's log.
            proc = subprocess.Popen([self.player, self.rtmp_url], stdout=subprocess.PIPE, env=env)
            with self.lock:
                if self.stopping.is_set():
                    proc.kill()
                self.procs.append(proc)
                self.served += 1
            try:
                conn.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\nConnection: close\r\n\r\n")
                while True:
                    data = proc.stdout.read1(65536)
                    if not data:
                        break
                    conn.sendall(data)
            except OSError:
                pass
            finally:
                if proc.poll() is None:
                    proc.terminate()
                proc.wait()
                proc.stdout.close()

    def list(self):
        """The player's list for this edge: host with port, address, path."""
        return "127.0.0.1:%d\x00127.0.0.1\x00%s\x00\x00" % (self.port, EDGE_PATH)

    def close(self):
        self.stopping.set()
        self.listener.close()
        with self.lock:
            procs = list(self.procs)
        for proc in procs:
            if proc.poll() is None:
                proc.terminate()
            try:
                proc.wait(timeout=20)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


class Y4mWriter:
    """I420 pictures as Y4M; the size is the first picture's. A failed
    write (a full disk) is said once and ends the writing."""

    def __init__(self, path, fps):
        self.path, self.fps = path, fps
        self.file = None
        self.size = None
        self.frames = 0
        self.failed = False

    def write(self, width, height, y, u, v):
        if self.failed:
            return False
        try:
            if self.file is None:
                self.file = open(self.path, "wb")
                self.size = (width, height)
                self.file.write(b"YUV4MPEG2 W%d H%d F%d:1 Ip A1:1 C420jpeg\n" % (width, height, self.fps))
            if (width, height) != self.size:
                return False
            self.file.write(b"FRAME\n" + y + u + v)
        except OSError as why:
            write_failed(self.path, why)
            self.failed = True
            return False
        self.frames += 1
        return True

    def close(self):
        if self.file is not None:
            try:
                self.file.close()
            except OSError as why:
                if not self.failed:
                    write_failed(self.path, why)


def watch(args):
    edge = FlvEdge(args.edge, args.rtmp)
    viewer = v.new_PyWebinarViewer()
    events = []
    v.PyWebinarViewer_SetCallback(viewer, lambda *a: events.append([time.monotonic()] + list(a)))
    presenter = None
    writer = Y4mWriter(os.path.join(args.out, "viewer.y4m"), args.fps)
    arrivals = []
    leave = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), leave.set()), daemon=True).start()
    signal.signal(signal.SIGTERM, lambda *_: leave.set())
    try:
        if not v.PyWebinarViewer_initialize(viewer, None):
            say("error", text="the viewer has no player")
            return 1
        presenter = P.new_ProbePresenter(v.PyWebinarViewer_getVideoSource(viewer), False)
        v.PyWebinarViewer_loadLive(viewer, edge.list(), None)
        say("loaded", port=edge.port)
        seen = 0
        deadline = time.monotonic() + args.seconds
        told, told_pictures = time.monotonic(), 0
        while not leave.is_set() and time.monotonic() < deadline:
            if time.monotonic() - told >= 1.0:
                now = time.monotonic()
                say("progress", pictures=writer.frames, rate=(writer.frames - told_pictures) / (now - told),
                    number=arrivals[-1][1] if arrivals else -1)
                told, told_pictures = now, writer.frames
            frames = P.ProbePresenter_Frames(presenter)
            if frames == seen:
                time.sleep(POLL_S)
                continue
            now = time.monotonic()
            seen = frames
            last = P.ProbePresenter_LastFrame(presenter)
            if last is None or len(last[3]) != 3:
                continue
            _, width, height, planes, _ = last
            # The source hands YV12: Y, then Cr, then Cb.
            y, cr, cb = planes
            if not writer.write(width, height, y, cb, cr):
                continue
            number = counter.read_in_frame(y, width, height, args.gallery)
            arrivals.append([writer.frames - 1, number, now])
            if writer.frames == 1:
                say("first_picture", width=width, height=height, number=number)
        v.PyWebinarViewer_stop(viewer)
    finally:
        if presenter is not None:
            P.ProbePresenter_Close(presenter)
            P.delete_ProbePresenter(presenter)
        v.PyWebinarViewer_close(viewer)
        v.delete_PyWebinarViewer(viewer)
        edge.close()
        writer.close()
    frames_path = os.path.join(args.out, "work", "viewer_frames.json")
    try:
        with open(frames_path, "w") as f:
            json.dump({"size": writer.size, "frames": arrivals}, f)
    except OSError as why:
        write_failed(frames_path, why)
    say("done", pictures=writer.frames, numbered=sum(1 for a in arrivals if a[1] >= 0), edge_requests=edge.served,
        events=[e[1:] for e in events][:50])
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rtmp", required=True, help="the stream's RTMP address")
    parser.add_argument("--edge", required=True, help="the command that plays it as FLV on its stdout")
    parser.add_argument("--out", required=True, help="where viewer.y4m goes; its records go to work/ in it")
    parser.add_argument("--gallery", required=True, type=lambda s: tuple(int(x) for x in s.split("x")),
                        help="the gallery's size as drawn, WxH, to find its frame number")
    parser.add_argument("--fps", type=int, default=24, help="the rate written into viewer.y4m's header")
    parser.add_argument("--seconds", type=float, default=3600, help="the longest it watches")
    return watch(parser.parse_args())


if __name__ == "__main__":
    sys.exit(main())
