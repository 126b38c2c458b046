#!/usr/bin/python3
"""WebSocket peers for the transport tests, on loopback.

echo: a python3-websockets server that sends every message back.
raw:  answers the upgrade by hand, then writes exact bytes given as hex
      and prints every frame the client sends, as python3-websockets' own
      frame parser reads it.

Both print "ready <port>" once listening and "request <path>" per upgrade.
"""
import argparse
import asyncio
import base64
import hashlib
import ssl
import sys

import websockets
from websockets.frames import Close, Frame, Opcode
from websockets.streams import StreamReader

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def say(*words):
    print(*words, flush=True)


def tls_context(args):
    if not args.cert:
        return None
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    return context


async def run_echo(args):
    async def echo(ws, path=None):
        say("request", ws.path)
        try:
            async for message in ws:
                await ws.send(message)
        except websockets.ConnectionClosed:
            pass
        say("closed")

    kwargs = {}
    if args.ping_interval:
        kwargs["ping_interval"] = args.ping_interval
        kwargs["ping_timeout"] = args.ping_timeout
    async with websockets.serve(echo, "127.0.0.1", args.port, ssl=tls_context(args),
                                max_size=16 * 1024 * 1024, **kwargs):
        say("ready", args.port)
        await asyncio.Future()


def frame_reader(reader, log):
    """Parses client frames with the library's parser; `log` gets each frame
    and the masking key it carried."""
    while True:
        reads = []

        def read_exact(n):
            data = yield from reader.read_exact(n)
            reads.append(data)
            return data

        frame = yield from Frame.parse(read_exact, mask=True, max_size=None)
        key = reads[-2] if len(reads) >= 2 and len(reads[-2]) == 4 else b""
        log(frame, key)


async def run_raw(args):
    chunks = [bytes.fromhex(h) if h != "bigfrag" else big_fragments() for h in args.after]

    async def serve(reader, writer):
        head = await reader.readuntil(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        say("request", lines[0].split(" ")[1])
        for line in lines[1:]:
            if line:
                say("header", line)
        key = [l.split(":", 1)[1].strip() for l in lines if l.lower().startswith("sec-websocket-key:")][0]
        accept = base64.b64encode(hashlib.sha1(key.encode() + GUID).digest()).decode()
        answer = ("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                  "Connection: Upgrade\r\nSec-WebSocket-Accept: %s\r\n\r\n" % accept).encode()
        first = bytes.fromhex(args.with_answer) if args.with_answer else b""
        writer.write(answer + first)
        await writer.drain()
        for chunk in chunks:
            writer.write(chunk)
            await writer.drain()
        say("written")
        stream = StreamReader()

        def log(frame, key):
            say("frame fin=%d op=%d len=%d mask=%s data=%s" % (
                frame.fin, frame.opcode.value, len(frame.data), key.hex(),
                frame.data[:16].hex()))
            if frame.opcode == Opcode.CLOSE and frame.data:
                say("close code", Close.parse(frame.data).code)

        parser = frame_reader(stream, log)
        next(parser)
        try:
            while True:
                data = await reader.read(65536)
                if not data:
                    break
                stream.feed_data(data)
                next(parser)
        except (ConnectionError, StopIteration):
            pass
        except Exception as error:  # a frame the library refuses
            say("bad frame", type(error).__name__, error)
        say("eof")
        writer.close()

    server = await asyncio.start_server(serve, "127.0.0.1", args.port, ssl=tls_context(args))
    say("ready", args.port)
    async with server:
        await server.serve_forever()


def big_fragments():
    """A binary message in 65535-byte fragments, never finished, past 10 MiB."""
    frame = Frame(websockets.frames.Opcode.BINARY, b"\x00" * 65535, fin=False).serialize(mask=False)
    more = Frame(websockets.frames.Opcode.CONT, b"\x00" * 65535, fin=False).serialize(mask=False)
    return frame + more * 161


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["echo", "raw"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--ping-interval", type=float, default=0)
    parser.add_argument("--ping-timeout", type=float, default=0)
    parser.add_argument("--with-answer", default="", help="hex bytes written with the 101 answer")
    parser.add_argument("--after", nargs="*", default=[], help="hex chunks written one by one after it")
    args = parser.parse_args()
    asyncio.run(run_echo(args) if args.mode == "echo" else run_raw(args))


if __name__ == "__main__":
    main()
