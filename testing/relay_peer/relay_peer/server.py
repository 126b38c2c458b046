"""The relay test peer: one asyncio TCP server on loopback.

Modes:
  relay   STUN side of the line: answers binding requests, then sends its own
          requests (aioice-built) and checks the answers; other frames are
          echoed back.
  frames  writes one framing scenario (see _scenario_chunks) as raw bytes,
          then reports every frame it receives.
  proxy   a scripted HTTP CONNECT proxy (see fake_proxy).
Events go to stdout as "EVENT <json>" lines, after a first "PORT <n>" line.
"""

import asyncio
import json
import struct
import sys

from .fake_proxy import FakeProxy
from .framing import encode_frame, read_frame
from .stun_side import Credentials, StunSide, is_stun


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
            emit("EVENT", {"event": "frame", "length": len(data), "head": data[:16].hex(), "uniform": len(set(data)) <= 1})

    async def _relay(self, reader, writer, peer):
        side = StunSide(self.creds, peer_addr=(peer[0], peer[1]))
        requests_left = self.args.requests
        bound = False
        while True:
            data = await read_frame(reader)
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


async def serve(args):
    if args.mode == "proxy":
        handler = FakeProxy(args.proxy_script, emit).handle
    else:
        handler = RelayPeer(args).handle
    server = await asyncio.start_server(handler, "127.0.0.1", args.port)
    emit(f"PORT {server.sockets[0].getsockname()[1]}")
    async with server:
        await server.serve_forever()
