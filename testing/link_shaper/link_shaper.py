"""A shaping TCP proxy in front of the relay test peer: one client's relay
lines (its main line and its assistant lines) pass through a link of their
own, the others straight through. The shaped client is the process the
first command names: a line is its when the line's socket is among the
process's open files.

The shaped client's link, both directions:
- a rate cap shared by all its lines (a drop-tail bottleneck of
  QUEUE_S of queue: while it is full the proxy stops reading the client's
  lines, so the client's own sockets fill as behind a real bottleneck);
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
import json
import os
import random
import socket
import sys
import time

SEGMENT = 1400  # bytes read at a time: what one TCP segment carries
QUEUE_S = 0.2  # the bottleneck's queue
MIN_QUEUE_BYTES = 3 * SEGMENT
RTO_FLOOR_S = 0.2
# A small receive buffer on the client's side: the proxy's own socket must
# not hold a hidden queue of its own in front of the bottleneck.
CLIENT_RCVBUF = 4096  # any smaller and loopback TCP stalls on window probes now and then
# Nor its stream readers, which by default read ahead up to 128 KiB.
READ_AHEAD = SEGMENT // 2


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


class Stream:
    """One line in one direction: bytes leave in order at their due time."""

    def __init__(self, writer):
        self.writer = writer
        self.queue = asyncio.Queue()
        self.last_due = 0.0
        self.task = asyncio.get_running_loop().create_task(self._run())

    def send(self, data, due):
        self.last_due = max(self.last_due, due)
        self.queue.put_nowait((self.last_due, data))

    async def _run(self):
        try:
            while True:
                due, data = await self.queue.get()
                wait = due - time.monotonic()
                if wait > 0:
                    await asyncio.sleep(wait)
                self.writer.write(data)
                await self.writer.drain()
        except (ConnectionError, asyncio.CancelledError):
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
        self.free_at = 0.0
        self.task = asyncio.get_running_loop().create_task(self._run())

    def kbps(self):
        imp = self.link.impairment
        return imp.up_kbps if self.up else imp.down_kbps

    def limit(self):
        return max(MIN_QUEUE_BYTES, self.kbps() * 125 * QUEUE_S) if self.kbps() > 0 else 1 << 22

    async def put(self, stream, data):
        while self.queued > self.limit():
            self.room.clear()
            await self.room.wait()
        self.queued += len(data)
        self.queue.put_nowait((stream, data))

    async def _run(self):
        while True:
            stream, data = await self.queue.get()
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

    async def handle(self, reader, writer):
        try:
            upstream_reader, upstream_writer = await asyncio.open_connection(self.args.host, self.args.target_port,
                                                                               limit=READ_AHEAD)
        except OSError:
            writer.close()
            return
        peer = writer.get_extra_info("peername")
        inode = socket_inode(peer[0], peer[1])
        if self.pid is not None and inode not in self.inodes:
            self.inodes = socket_inodes(self.pid)
        up, down = Stream(upstream_writer), Stream(writer)
        await asyncio.gather(self._pipe(reader, up, inode, True), self._pipe(upstream_reader, down, inode, False))
        for s in (up, down):
            s.task.cancel()
            s.writer.close()

    async def _pipe(self, reader, stream, inode, up):
        direction = None
        try:
            while True:
                data = await reader.read(SEGMENT)
                if not data:
                    break
                # Once shaped, always through the link: bytes must keep
                # their order when the impairment is lifted.
                if direction is None and inode is not None and inode in self.inodes:
                    self.link.start()
                    direction = self.link.up if up else self.link.down
                if direction is None:
                    stream.send(data, 0.0)
                else:
                    await direction.put(stream, data)
        except ConnectionError:
            pass
        # The other side learns of the end once what was read has left.
        stream.send(b"", 0.0)
        while not stream.queue.empty():
            await asyncio.sleep(0.05)
        stream.writer.close()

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
    server = await asyncio.start_server(shaper.handle, sock=listener, limit=READ_AHEAD)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    loop = asyncio.get_running_loop()
    stdin = asyncio.StreamReader()
    await loop.connect_read_pipe(lambda: asyncio.StreamReaderProtocol(stdin), sys.stdin)
    async with server:
        while True:
            line = await stdin.readline()
            if not line:
                break
            shaper.command(line.decode(errors="replace"))


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
