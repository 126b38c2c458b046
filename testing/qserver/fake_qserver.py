#!/usr/bin/python3
"""A fake Q (phone-line) server for the phone-line client's tests, on loopback.

Packets both ways are a 32-bit little-endian payload length and the payload;
a payload is a big-endian int32 type and the fields of the phone-line table:
17 invite (text, text, int32, text, text, text event id, text URL, text join
token, int32), 18 invite answer (int32 result), 19 cancel (int32), 20 tone
(int32). A text is an int32 length and its bytes. A payload must end exactly
after its last field.

Prints "ready <port>", "conn <n>" per connection, for every packet
"wire <hex of length word and payload>" (payloads up to 256 bytes) and
"pkt <type> <size> <fields>" (or "bad <type> <size> <why>"), and
"closed <n>" when the n-th connection ends.

--on-invite HEX and --on-connect HEX send raw bytes after each invite or as
a connection opens (repeatable, in order); --ack N answers every invite with
an 18 holding N (repeatable), after the --on-invite bytes. --big LENGTH sends, as a connection opens, a packet
whose length word is LENGTH with LENGTH payload bytes (an 18 holding 5, then
zeros). --one-byte writes everything one byte at a time, each byte flushed
before the next. --close-after-invite hangs up after answering an invite.
"""
import argparse
import asyncio
import struct

LAYOUTS = {17: ["s", "s", "i", "s", "s", "s", "s", "s", "i"], 18: ["i"], 19: ["i"], 20: ["i"]}


class Short(Exception):
    pass


def decode(payload):
    at = 4
    fields = []

    def take(n):
        nonlocal at
        if at + n > len(payload):
            raise Short("ends inside a field at %d" % at)
        part = payload[at:at + n]
        at += n
        return part

    for kind in LAYOUTS[struct.unpack(">i", payload[:4])[0]]:
        if kind == "i":
            fields.append(str(struct.unpack(">i", take(4))[0]))
        else:
            length = struct.unpack(">I", take(4))[0]
            fields.append("'%s'" % take(length).decode("utf-8", "replace"))
    if at != len(payload):
        raise Short("%d bytes after the last field" % (len(payload) - at))
    return fields


def packet(payload):
    return struct.pack("<I", len(payload)) + payload


async def write(writer, data, one_byte):
    if not one_byte:
        writer.write(data)
        await writer.drain()
        return
    for i in range(len(data)):
        writer.write(data[i:i + 1])
        await writer.drain()
        # Let each byte leave on its own segment.
        await asyncio.sleep(0.001)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--ack", type=int, action="append", default=[])
    parser.add_argument("--on-invite", action="append", default=[])
    parser.add_argument("--on-connect", action="append", default=[])
    parser.add_argument("--big", type=lambda t: int(t, 0), default=None)
    parser.add_argument("--one-byte", action="store_true")
    parser.add_argument("--close-after-invite", action="store_true")
    args = parser.parse_args()
    count = 0

    async def serve(reader, writer):
        nonlocal count
        count += 1
        n = count
        print("conn %d" % n, flush=True)
        try:
            for text in args.on_connect:
                await write(writer, bytes.fromhex(text), args.one_byte)
            if args.big is not None:
                body = struct.pack(">ii", 18, 5)
                body += bytes(max(0, args.big - len(body)))
                writer.write(struct.pack("<I", args.big) + body[:args.big])
                await writer.drain()
            while True:
                head = await reader.readexactly(4)
                length = struct.unpack("<I", head)[0]
                payload = await reader.readexactly(length)
                if length <= 256:
                    print("wire %s" % (head + payload).hex(), flush=True)
                if length < 4:
                    print("bad - %d no type" % length, flush=True)
                    continue
                kind = struct.unpack(">i", payload[:4])[0]
                if kind not in LAYOUTS:
                    print("bad %d %d unknown type" % (kind, length), flush=True)
                    continue
                try:
                    print("pkt %d %d %s" % (kind, length, " ".join(decode(payload))), flush=True)
                except Short as e:
                    print("bad %d %d %s" % (kind, length, e), flush=True)
                    continue
                if kind == 17:
                    out = b"".join(bytes.fromhex(t) for t in args.on_invite)
                    out += b"".join(packet(struct.pack(">ii", 18, a)) for a in args.ack)
                    if out:
                        await write(writer, out, args.one_byte)
                    if args.close_after_invite:
                        break
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        finally:
            print("closed %d" % n, flush=True)
            writer.close()

    async def run():
        server = await asyncio.start_server(serve, args.host, args.port)
        print("ready %d" % server.sockets[0].getsockname()[1], flush=True)
        async with server:
            await server.serve_forever()

    asyncio.run(run())


if __name__ == "__main__":
    main()
