"""The relay test peer: one asyncio TCP server on loopback.

Modes:
  relay   STUN side of the line: answers binding requests, then sends its own
          requests (aioice-built) and checks the answers; other frames are
          echoed back.
  frames  writes one framing scenario (see _scenario_chunks) as raw bytes,
          then reports every frame it receives.
  proxy   a scripted HTTP CONNECT proxy (see fake_proxy).
  full    the whole relay for one client (see full_relay).
  forward a meeting of several clients (see forward_relay).
Events go to stdout as "EVENT <json>" lines, after a first "PORT <n>" line.
With --health-port it also serves the relay's health page on --host, as
"HEALTH <port>" says before "PORT <n>" ("HEALTH_FAILED <why>" and exit 3
when that port cannot be had).
In relay mode a frame "RESET" makes the peer reset that line (RST).
"""

import asyncio
import json
import socket
import struct
import sys
import time

from .fake_proxy import FakeProxy
from .forward_relay import ForwardRelay
from .full_relay import FullRelay
from .framing import encode_frame, read_frame
from .stun_side import Credentials, StunSide, is_stun, raw_uint32


def emit(kind: str, payload=None):
    line = kind if payload is None else f"{kind} {json.dumps(payload)}"
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


def _payload(n: int, seed: int) -> bytes:
    return bytes((seed + i) & 0xFF for i in range(n))


async def _write_chunks(writer, chunks):
    for chunk in chunks:
        writer.write(chunk)
        await writer.drain()
        await asyncio.sleep(0.005)


def _scenario_chunks(name: str):
    """Raw byte chunks of one framing scenario; each chunk is one write."""
    if name == "two_frames_one_write":
        return [encode_frame(_payload(10, 1)) + encode_frame(_payload(20, 2))]
    if name == "one_byte_writes":
        frame = encode_frame(_payload(5, 3))
        return [frame[i : i + 1] for i in range(len(frame))]
    if name == "largest":
        return [encode_frame(_payload(65534, 4))]
    if name == "oversize_length":
        # A length field of 65535: this frame can never fit a 65536-byte buffer.
        return [struct.pack("!H", 65535) + _payload(65535, 5)]
    if name == "above_warning":
        return [encode_frame(_payload(2049, 6))]
    if name == "zero_length":
        return [encode_frame(b"") + encode_frame(_payload(3, 7))]
    if name in ("close", "silent"):
        return []
    raise ValueError(f"unknown scenario {name}")


class RelayPeer:
    def __init__(self, args):
        self.args = args
        self.creds = Credentials(args.local_ufrag, args.local_pwd, args.remote_ufrag, args.remote_pwd)

    async def handle(self, reader, writer):
        peer = writer.get_extra_info("peername")
        emit("EVENT", {"event": "connected", "peer": list(peer)})
        try:
            if self.args.mode == "frames":
                await self._frames(reader, writer)
            else:
                await self._relay(reader, writer, peer)
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        emit("EVENT", {"event": "closed"})
        writer.close()

    async def _frames(self, reader, writer):
        if self.args.scenario == "one_byte_writes":
            # Each next byte waits for a frame from the reader, which sends one
            # once it has seen the bytes so far: the pieces are certain, not timed.
            chunks = _scenario_chunks(self.args.scenario)
            for i, chunk in enumerate(chunks):
                writer.write(chunk)
                await writer.drain()
                if i + 1 < len(chunks):
                    await read_frame(reader)
        else:
            await _write_chunks(writer, _scenario_chunks(self.args.scenario))
        if self.args.scenario == "close":
            return
        while True:
            data = await read_frame(reader)
            event = {"event": "frame", "length": len(data), "head": data[:16].hex(), "uniform": len(set(data)) <= 1}
            if is_stun(data):
                event["retransmit_count"] = raw_uint32(data, 0xFF00)
                event["t"] = time.monotonic()
            emit("EVENT", event)

    async def _relay(self, reader, writer, peer):
        side = StunSide(self.creds, peer_addr=(peer[0], peer[1]))
        requests_left = self.args.requests
        bound = False
        while True:
            data = await read_frame(reader)
            if data == b"RESET":
                # Linger 0: close sends RST, as a relay that drops a line does.
                sock = writer.get_extra_info("socket")
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                emit("EVENT", {"event": "reset"})
                writer.transport.abort()
                return
            if not is_stun(data):
                emit("EVENT", {"event": "frame", "length": len(data)})
                writer.write(encode_frame(data))
                await writer.drain()
                continue
            reply, event = side.handle(data)
            emit("EVENT", event)
            if reply is not None:
                writer.write(encode_frame(reply))
                await writer.drain()
            answered = event.get("event") == "binding_request" and event.get("integrity_ok")
            if answered and not bound:
                bound = True
                asyncio.get_running_loop().create_task(self._send_requests(side, writer, requests_left))

    async def _send_requests(self, side, writer, count):
        for _ in range(count):
            await asyncio.sleep(self.args.request_interval)
            writer.write(encode_frame(side.make_request()))
            await writer.drain()


def _held_listener(port: int):
    """A listener whose accept queue (backlog 0) is filled by a connection of
    our own: the kernel drops every further SYN, so connects stay pending
    until the queue is drained."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", port))
    listener.listen(0)
    filler = socket.create_connection(listener.getsockname())
    return listener, filler


HEALTH_PAGE = b"<html><head><title>Relay Health Check</title></head><body>OK</body></html>"


async def _health(reader, writer):
    """Answers one GET of the health page with the page a healthy relay
    shows; anything else with 404."""
    try:
        request = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), 10)
        path = request.split(b" ", 2)[1] if request.count(b" ") >= 2 else b""
        status, body = (b"200 OK", HEALTH_PAGE) if path == b"/health.html" else (b"404 Not Found", b"")
        emit("EVENT", {"event": "health", "path": path.decode(errors="replace"), "status": int(status[:3])})
        writer.write(b"HTTP/1.1 " + status + b"\r\nContent-Type: text/html\r\nContent-Length: %d\r\n"
                     b"Connection: close\r\n\r\n" % len(body) + body)
        await writer.drain()
    except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError, ConnectionError):
        pass
    writer.close()


async def serve(args):
    health = None
    if args.health_port >= 0:
        try:
            health = await asyncio.start_server(_health, args.host, args.health_port)
        except OSError as why:
            emit(f"HEALTH_FAILED {why}")
            raise SystemExit(3)
        emit(f"HEALTH {health.sockets[0].getsockname()[1]}")
    if args.mode == "proxy":
        handler = FakeProxy(args, emit).handle
    elif args.mode in ("full", "forward"):
        relay = FullRelay(args, emit) if args.mode == "full" else ForwardRelay(args, emit)
        handler = relay.handle
        control = await asyncio.start_server(relay.control, "127.0.0.1", 0)
    else:
        handler = RelayPeer(args).handle
    if args.hold_accept_ms > 0:
        listener, filler = _held_listener(args.port)
        emit(f"PORT {listener.getsockname()[1]}")
        await asyncio.sleep(args.hold_accept_ms / 1000.0)
        conn, _ = listener.accept()
        conn.close()
        filler.close()
        emit("EVENT", {"event": "accepting"})
        server = await asyncio.start_server(handler, sock=listener)
    else:
        if args.rcvbuf > 0:
            # Set before listen so accepted lines inherit it with its window.
            listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, args.rcvbuf)
            listener.bind((args.host, args.port))
            listener.listen()
            server = await asyncio.start_server(handler, sock=listener)
        else:
            server = await asyncio.start_server(handler, args.host, args.port)
        emit(f"PORT {server.sockets[0].getsockname()[1]}")
        if args.mode in ("full", "forward"):
            emit("EVENT", {"event": "control", "port": control.sockets[0].getsockname()[1]})
    async with server:
        await server.serve_forever()
