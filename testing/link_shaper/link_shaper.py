"""A shaping TCP proxy in front of the relay test peer: one client's relay
lines (its main line and its assistant lines) pass through a link of their
own, the others straight through. The shaped client is the process the
first command names: a line is its when the line's socket is among the
process's open files.

The shaped client's link, both directions:
- a rate cap shared by all its lines (a drop-tail bottleneck of
  QUEUE_S of queue: while it is full the proxy stops reading the client's
  lines, so the client's own sockets fill as behind a real bottleneck).
  What the proxy's own sockets hold is already acknowledged to the sender
  yet not past the bottleneck: it counts as queue, and a segment of one
  line leaves after what the other lines held when it came, as in one
  queue. Lines waiting for room take it in the order they came;
- a one-way delay of half the round trip;
- loss as TCP shows it to an application: a lost segment holds its line
  (and only its line) back by a retransmission, one round trip and the
  200-ms floor of the retransmission timer, after which the bytes come in
  order. The sender goes on writing meanwhile, as it does within its
  congestion window while the receiver waits for the lost segment.

    link_shaper.py --host H --target-port P

prints "PORT <n>" once listening and reads commands on standard input,
one a line: "set pid=N up_kbps=X down_kbps=Y rtt_ms=Z loss=P" (the
client's process, kept from an earlier command when left out; missing
figures 0: no impairment), each answered with an "EVENT {...}" line."""
import argparse
import asyncio
import collections
import fcntl
import json
import os
import random
import socket
import struct
import sys
import termios
import time

SEGMENT = 1400  # bytes read at a time: what one TCP segment carries
QUEUE_S = 0.2  # the bottleneck's queue
MIN_QUEUE_BYTES = 3 * SEGMENT
RTO_FLOOR_S = 0.2
# A small receive buffer on the proxy's sockets: what they hold counts as
# the bottleneck's queue, and takes from it.
CLIENT_RCVBUF = 4096  # any smaller and loopback TCP stalls on window probes now and then


def emit(kind, **fields):
    sys.stdout.write(kind + " " + json.dumps(fields) + "\n")
    sys.stdout.flush()


def socket_inode(host, port):
    """The inode of the loopback TCP socket bound to (host, port), from
    /proc/net/tcp, or None."""
    a, b, c, d = (int(x) for x in host.split("."))
    local = "%02X%02X%02X%02X:%04X" % (d, c, b, a, port)
    with open("/proc/net/tcp") as f:
        for line in f.readlines()[1:]:
            fields = line.split()
            if fields[1] == local:
                return int(fields[9])
    return None


def socket_inodes(pid):
    """The inodes of the sockets process |pid| holds open."""
    found = set()
    try:
        for fd in os.listdir("/proc/%d/fd" % pid):
            try:
                target = os.readlink("/proc/%d/fd/%s" % (pid, fd))
            except OSError:
                continue
            if target.startswith("socket:["):
                found.add(int(target[8:-1]))
    except OSError:
        pass
    return found


class Impairment:
    def __init__(self, up_kbps=0.0, down_kbps=0.0, rtt_ms=0.0, loss=0.0):
        self.up_kbps, self.down_kbps = float(up_kbps), float(down_kbps)
        self.rtt_ms, self.loss = float(rtt_ms), float(loss)

    def describe(self):
        return dict(up_kbps=self.up_kbps, down_kbps=self.down_kbps, rtt_ms=self.rtt_ms, loss=self.loss)


def unread(sock):
    """Bytes waiting in |sock|'s receive buffer."""
    try:
        return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.FIONREAD, b"\0" * 4))[0]
    except OSError:
        return 0


class Stream:
    """One line in one direction: bytes leave in order at their due time."""

    def __init__(self, sock):
        self.sock = sock
        self.queue = asyncio.Queue()
        self.last_due = 0.0
        self.task = asyncio.get_running_loop().create_task(self._run())

    def send(self, data, due):
        self.last_due = max(self.last_due, due)
        self.queue.put_nowait((self.last_due, data))

    async def _run(self):
        loop = asyncio.get_running_loop()
        try:
            while True:
                due, data = await self.queue.get()
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                if not data:
                    self.sock.shutdown(socket.SHUT_WR)
                    return
                await loop.sock_sendall(self.sock, data)
        except (OSError, asyncio.CancelledError):
            pass


class Direction:
    """One direction of the shaped client's link: the bottleneck shared by
    its lines, then each line's delay and retransmission stalls."""

    def __init__(self, link, up):
        self.link, self.up = link, up
        self.queue = asyncio.Queue()
        self.queued = 0
        self.room = asyncio.Event()
        self.room.set()
        self.waiting = collections.deque()  # one ticket a line waiting for room, first come first
        self.free_at = 0.0
        self.sources = {}  # the sockets its lines are read from: the most each was seen to hold unread
        self.task = asyncio.get_running_loop().create_task(self._run())

    def kbps(self):
        imp = self.link.impairment
        return imp.up_kbps if self.up else imp.down_kbps

    def limit(self):
        return max(MIN_QUEUE_BYTES, self.kbps() * 125 * QUEUE_S) if self.kbps() > 0 else 1 << 22

    def held(self):
        """What the link holds: its queue and what its lines' sockets hold
        unread (acknowledged to the sender, not yet past the bottleneck),
        each as much as it was ever seen to hold: a sender behind a full
        queue tops a socket up to that at once."""
        for s in self.sources:
            self.sources[s] = max(self.sources[s], unread(s))
        return self.queued + sum(self.sources.values())

    def full(self):
        return self.queued > 0 and self.held() + SEGMENT > self.limit()

    async def wait_room(self):
        """Until a segment more fits in the queue. An empty queue always
        takes one: the sockets alone may hold more than the queue's worth.
        Lines take the room in the order they began to wait for it, as
        segments enter a bottleneck in the order they come: else the line
        that always has data (the pictures) would take every segment's
        room and a thin one (the sound) would wait for seconds."""
        if not self.waiting and not self.full():
            return
        ticket = object()
        self.waiting.append(ticket)
        try:
            while self.waiting[0] is not ticket or self.full():
                self.room.clear()
                await self.room.wait()
        finally:
            self.waiting.remove(ticket)
            # The next in line looks again: this one may have nothing to send.
            self.room.set()

    def put(self, stream, data, source):
        # What the other lines' sockets hold came before this segment: in a
        # bottleneck's one queue it leaves after them.
        ahead = sum(unread(s) for s in self.sources if s is not source)
        self.queued += len(data)
        self.queue.put_nowait((stream, data, ahead))

    async def _run(self):
        while True:
            stream, data, ahead = await self.queue.get()
            rate = self.kbps() * 1000.0
            now = time.monotonic()
            if rate > 0:
                self.free_at = max(self.free_at, now) + len(data) * 8 / rate
                if self.free_at > now:
                    await asyncio.sleep(self.free_at - now)
            self.queued -= len(data)
            self.room.set()
            imp = self.link.impairment
            due = time.monotonic() + imp.rtt_ms / 2000.0
            if rate > 0:
                due += ahead * 8 / rate
            if imp.loss > 0 and self.link.rng.random() * 100.0 < imp.loss:
                due += imp.rtt_ms / 1000.0 + RTO_FLOOR_S
                self.link.lost += 1
            stream.send(data, due)


class Link:
    def __init__(self, seed):
        self.impairment = Impairment()
        self.rng = random.Random(seed)
        self.lost = 0
        self.up = self.down = None

    def start(self):
        if self.up is None:
            self.up, self.down = Direction(self, True), Direction(self, False)


class Shaper:
    def __init__(self, args):
        self.args = args
        self.pid = None  # the shaped client's
        self.inodes = set()  # the sockets it held when last looked at
        self.link = Link(args.seed)

    async def handle(self, client):
        loop = asyncio.get_running_loop()
        upstream = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        upstream.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, CLIENT_RCVBUF)
        upstream.setblocking(False)
        try:
            await loop.sock_connect(upstream, (self.args.host, self.args.target_port))
        except OSError:
            upstream.close()
            client.close()
            return
        peer = client.getpeername()
        inode = socket_inode(peer[0], peer[1])
        if self.pid is not None and inode not in self.inodes:
            self.inodes = socket_inodes(self.pid)
        up, down = Stream(upstream), Stream(client)
        try:
            await asyncio.gather(self._pipe(client, up, inode, True), self._pipe(upstream, down, inode, False))
        finally:
            for s in (up, down):
                s.task.cancel()
            for s in (up, down):
                try:
                    await s.task
                except asyncio.CancelledError:
                    pass
                s.sock.close()

    async def _pipe(self, source, stream, inode, up):
        loop = asyncio.get_running_loop()
        direction = None
        try:
            while True:
                # Once shaped, always through the link: bytes must keep
                # their order when the impairment is lifted.
                if direction is None and inode is not None and inode in self.inodes:
                    self.link.start()
                    direction = self.link.up if up else self.link.down
                    direction.sources[source] = 0
                if direction is not None:
                    await direction.wait_room()
                data = await loop.sock_recv(source, SEGMENT)
                if not data:
                    break
                if direction is None:
                    stream.send(data, 0.0)
                else:
                    direction.put(stream, data, source)
        except OSError:
            pass
        finally:
            if direction is not None:
                direction.sources.pop(source, None)
        # The other side learns of the end once what was read has left.
        stream.send(b"", 0.0)
        await asyncio.wait([stream.task])

    def command(self, line):
        words = line.split()
        if not words:
            return
        if words[0] == "set":
            try:
                fields = dict(w.split("=", 1) for w in words[1:])
                if "pid" in fields:
                    self.pid = int(fields.pop("pid"))
                    self.inodes = socket_inodes(self.pid)
                self.link.impairment = Impairment(**{k: float(v) for k, v in fields.items()})
            except (TypeError, ValueError) as why:
                emit("EVENT", event="bad_command", line=line, why=str(why))
                return
            emit("EVENT", event="set", t=time.monotonic(), pid=self.pid, **self.link.impairment.describe())
        elif words[0] == "count":
            emit("EVENT", event="count", lost=self.link.lost)
        else:
            emit("EVENT", event="bad_command", line=line)


async def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--target-port", type=int, required=True)
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    shaper = Shaper(args)
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, CLIENT_RCVBUF)
    listener.bind((args.host, 0))
    listener.listen(64)
    listener.setblocking(False)
    loop = asyncio.get_running_loop()
    tasks = set()

    async def accept():
        while True:
            client, _ = await loop.sock_accept(listener)
            client.setblocking(False)
            task = loop.create_task(shaper.handle(client))
            tasks.add(task)
            task.add_done_callback(tasks.discard)

    acceptor = loop.create_task(accept())
    print("PORT %d" % listener.getsockname()[1], flush=True)
    stdin = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
    while True:
        line = await stdin.readline()
        if not line:
            break
        shaper.command(line.decode(errors="replace"))
    acceptor.cancel()
    listener.close()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
