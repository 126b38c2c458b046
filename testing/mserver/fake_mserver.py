#!/usr/bin/python3
"""A fake M server for the signalling client's tests, on loopback.

Speaks WebSocket through python3-websockets (ws, or wss with --cert/--key)
and decodes every binary message the client sends with the layouts below,
written from the signalling tables: big-endian int32 ("i"), one byte ("b"),
an int32 length and that many bytes ("s"), "list:<kinds>" (an int32 count and
that many groups), "rest:i" (int32s to the end). A message must end exactly
after its last field.

Prints "ready <port>", "GET <path> HTTP/1.1" per connection, one line
"msg <type> <size> <fields>" per message (or "bad <type> <size> <why>"),
and "closed <n>" when the n-th connection ends.

With --answer "<type>=<message>", it sends that server message each time a
message of <type> arrives (after printing its line). "<type>@<n>=..." answers
only the n-th message of that type since the server started, "<type>@<n>-<m>"
the n-th to the m-th; the message "drop" cuts the TCP link without a close
instead of sending anything.

With --send, it also sends server messages as each connection opens, built
from a type and fields: "i:<int32>", "b:<byte>", "l:<int64>", "s:<text>"
(int32 length and bytes) and "x:<hex>" (raw bytes, for malformed ones).

With --check-json "<type>:<index>", the text at that field index of every
message of that type is read with Python's json module: "json <type>
<index> ok <sorted top-level keys>" or "json <type> <index> bad <why>".

With --control, a loopback control port (printed as "control <port>" before
"ready") takes one command a line, answered "OK" (or "ERR <why>"), acting on
the newest open connection: "send <message>", "close" (a WebSocket close),
"drop" (the TCP link cut without a close), "answer <type>=<message>" (added
to the answers), "unanswer <type>" (the answers of that type forgotten).
"to <client id> <command>" acts on that participant's connection instead.

With --meeting <first client id>, the connections are the participants of
one meeting: each join (345) is given the next client id, "{client}" in an
answer stands for the connection's own, and every join sends all joined
participants the roster (249) with each one's key block from its join. When
a joined participant's link closes (or drops), the others get the leave
(207) with its client id, and "left <id>" is printed. An
initial message (215) is relayed to its target as 216 from the sender, and
kept: a query for it (231) sends it again. Chat from a participant reaches
the others as the server's message (303 as 305, 224 as 226) and is kept for
the histories: 336 is answered with 337 and 228 with 229 of every kept
message of that generation. Control commands: "corrupt <305|226> <message
id>" flips the last byte of that kept message; "keep <305|226> <client id>
<text>" adds an unflagged (plain) entry to a history.
"""
import argparse
import asyncio
import json
import ssl
import struct

import websockets

JOIN = ["i", "s", "s", "s", "s", "i", "i", "i", "s", "s", "b", "i", "i", "i", "s", "i", "s", "s", "i", "s"]
PREJOIN = ["i", "s", "s", "s", "s", "i", "s", "s", "s", "i", "s", "s", "i", "s"]
CHAT3 = ["i", "i", "i", "i", "s", "i", "s"]
QUALITY = ["s", "s", "s", "s", "i", "b", "i", "i", "b", "i", "i", "b", "i", "i"]

LAYOUTS = {
    11: [], 23: ["i", "i", "i", "s"], 32: ["s"], 59: ["i"], 60: ["i"], 65: ["b"],
    68: ["b", "i", "i", "i"], 79: ["s"], 82: ["s", "b", "i", "i", "i", "s"], 92: [], 93: [],
    113: ["s"], 132: "userinfo", 134: ["i", "b"], 138: ["i", "s", "i", "s"], 143: ["i"],
    151: ["i", "i"], 155: [], 156: ["i", "i"], 158: ["i", "i"], 171: ["i"], 189: QUALITY,
    197: ["b", "i", "i", "i", "i", "i"], 203: QUALITY, 208: ["i", "i"], 215: ["i", "s"],
    222: ["i", "i", "i", "i", "s"], 224: ["i", "i", "i", "s"], 228: ["i", "i"], 231: ["i"],
    235: ["i", "i", "i"], 237: ["i", "i", "i"], 241: ["i", "i"], 244: ["i", "b"], 250: ["i"],
    252: ["i", "i"], 257: ["i"], 260: ["list:i"], 262: ["s"], 271: ["rest:i"], 274: [],
    279: ["list:ss", "i"], 283: ["list:i", "list:s", "s"], 286: ["i"], 288: ["i"],
    291: ["list:i", "i", "list:s", "i", "i"], 293: [], 296: ["s", "s"], 303: CHAT3,
    307: ["s"], 316: ["i"], 317: ["i"], 320: ["list:i"], 325: ["i", "list:si"], 328: [],
    120: ["rest:i"], 163: ["i"], 174: ["i", "i"],
    330: ["i"], 335: [], 336: ["i", "i"], 345: JOIN, 347: PREJOIN,
    352: ["i", "s", "s", "i", "s"], 370: ["s", "i", "i", "s"], 372: [], 375: ["b"],
}


class Short(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0
        self.last_bytes = b""

    def take(self, n):
        if self.at + n > len(self.data):
            raise Short("ends inside a field at %d" % self.at)
        part = self.data[self.at:self.at + n]
        self.at += n
        return part

    def field(self, kind):
        if kind == "i":
            return struct.unpack(">i", self.take(4))[0]
        if kind == "b":
            return "b%d" % self.take(1)[0]
        if kind == "s":
            length = struct.unpack(">I", self.take(4))[0]
            self.last_bytes = self.take(length)
            return text(self.last_bytes)
        raise ValueError(kind)

    def left(self):
        return len(self.data) - self.at


def text(data):
    return "'" + "".join(chr(c) if 32 <= c < 127 and c not in b"'\\" else "\\x%02x" % c for c in data) + "'"


def decode(data, texts=None):
    """The type and printable fields; the bytes of each top-level text go
    into texts (by field index) when given."""
    reader = Reader(data)
    kind = reader.field("i")
    layout = LAYOUTS.get(kind)
    if layout is None:
        raise Short("unknown type")
    fields = []
    if layout == "userinfo":
        sub = reader.field("i")
        fields.append(sub)
        layout = ["i", "s"] if sub in (12, 13) else ["i", "i"]
    for item in layout:
        if item.startswith("list:"):
            count = reader.field("i")
            if count < 0:
                raise Short("negative count")
            group = [[reader.field(k) for k in item[5:]] for _ in range(count)]
            fields.append("[" + ",".join(" ".join(str(v) for v in g) for g in group) + "]")
        elif item == "rest:i":
            if reader.left() % 4:
                raise Short("not whole int32s")
            while reader.left():
                fields.append(reader.field("i"))
        else:
            fields.append(reader.field(item))
            if item == "s" and texts is not None:
                texts[len(fields) - 1] = reader.last_bytes
    if reader.left():
        raise Short("%d bytes after the last field" % reader.left())
    return kind, fields


def encode(spec):
    """One server message from "<type> <kind>:<value> ..."."""
    words = spec.split(" ")
    out = struct.pack(">i", int(words[0]))
    for word in words[1:]:
        kind, value = word.split(":", 1)
        if kind == "i":
            out += struct.pack(">i", int(value))
        elif kind == "b":
            out += struct.pack(">B", int(value))
        elif kind == "l":
            out += struct.pack(">q", int(value))
        elif kind == "s":
            out += struct.pack(">i", len(value.encode())) + value.encode()
        elif kind == "x":
            out += bytes.fromhex(value)
        else:
            raise ValueError("unknown field kind " + kind)
    return out


def check_json(kind, index, raw):
    if raw is None:
        return "json %d %d bad no text there" % (kind, index)
    try:
        value = json.loads(raw.decode("utf-8"))
    except ValueError as why:
        return "json %d %d bad %s" % (kind, index, why)
    keys = sorted(value) if isinstance(value, dict) else [type(value).__name__]
    return "json %d %d ok %s" % (kind, index, " ".join(keys))


def parse_answer(spec):
    """"<type>[@<n>[-<m>]]=<message|drop>" as (type, (n, m), payload)."""
    key, message = spec.split("=", 1)
    kind, _, span = key.partition("@")
    first, last = 1, None
    if span:
        low, _, high = span.partition("-")
        first = int(low)
        last = int(high) if high else first
    # An answer naming the connection's client id is built when it is sent.
    payload = message if message == "drop" or "{client}" in message else encode(message)
    return int(kind), (first, last), payload


def pack_text(data):
    return struct.pack(">i", len(data)) + data


class Meeting:
    """One meeting of all connections: client ids, keys, relayed initial
    messages and chat, and the histories."""

    def __init__(self, first_id):
        self.next_id = first_id
        self.clients = {}  # ws -> client id
        self.joined = []  # (client id, name, key block, ws) in join order
        self.initials = {}  # (sender, target) -> text
        self.kept = {305: [], 226: []}

    def client(self, ws):
        if ws not in self.clients:
            self.clients[ws] = self.next_id
            self.next_id += 1
        return self.clients[ws]

    def link(self, client_id):
        for ws, known in self.clients.items():
            if known == client_id:
                return ws
        return None

    def roster(self):
        out = struct.pack(">ii", 249, len(self.joined))
        for stamp, (client_id, name, keys, _) in enumerate(self.joined):
            # Video and audio on, in the meeting (state 2), no account.
            out += struct.pack(">i", client_id) + pack_text(name) + pack_text(b"") + bytes([5, 0, 0])
            out += struct.pack(">i", 2) + pack_text(keys) + struct.pack(">q", 1000 * (stamp + 1))
        return out

    async def on_message(self, ws, kind, data, texts):
        """Reacts to one decoded client message."""
        sender = self.client(ws)
        if kind == 345:
            self.joined = [j for j in self.joined if j[0] != sender]
            self.joined.append((sender, texts.get(4, b""), texts.get(17, b""), ws))
            roster = self.roster()
            for _, _, _, link in self.joined:
                await send_quietly(link, roster)
        elif kind == 215:
            target = struct.unpack(">i", data[4:8])[0]
            text = texts.get(1, b"")
            self.initials[(sender, target)] = text
            await self.relay_initial(sender, target, text)
        elif kind == 231:
            wanted = struct.unpack(">i", data[4:8])[0]
            if (wanted, sender) in self.initials:
                await self.relay_initial(wanted, sender, self.initials[(wanted, sender)])
        elif kind == 303:
            chat_type, private, encrypted = struct.unpack(">iii", data[4:16])
            msg_id = struct.unpack(">i", data[20 + 4 + len(texts[4]):24 + 4 + len(texts[4])])[0]
            # Anonymous chat (type 2) names no sender.
            user = 0 if chat_type == 2 else sender
            self.kept[305].append([msg_id, chat_type, encrypted, user, texts[4], texts[6]])
            out = struct.pack(">iiiii", 305, chat_type, private, encrypted, user) + pack_text(texts[4])
            out += struct.pack(">qi", 5000 + msg_id, msg_id) + pack_text(texts[6])
            await self.to_others(sender, out)
        elif kind == 224:
            private, _, msg_id = struct.unpack(">iii", data[4:16])
            self.kept[226].append([msg_id, 1, 1, sender, b"", texts[3]])
            out = struct.pack(">iiiiq", 226, private, sender, msg_id, 5000 + msg_id) + pack_text(texts[3])
            await self.to_others(sender, out)
        elif kind == 336:
            out = struct.pack(">ii", 337, len(self.kept[305]))
            for msg_id, chat_type, encrypted, user, name, body in self.kept[305]:
                out += struct.pack(">iiBiq", msg_id, chat_type, encrypted, user, 5000 + msg_id) + pack_text(body)
                out += bytes([chat_type == 2]) + pack_text(name) + struct.pack(">i", 0)
            await send_quietly(ws, out)
        elif kind == 228:
            out = struct.pack(">ii", 229, len(self.kept[226]))
            for msg_id, _, encrypted, user, name, body in self.kept[226]:
                out += struct.pack(">iiq", msg_id, user, 5000 + msg_id) + pack_text(body)
                out += bytes([0]) + pack_text(name) + struct.pack(">i", 0)
            await send_quietly(ws, out)

    async def leave(self, ws):
        """A participant's link closed: the others are told it left (207,
        the count and the ids)."""
        gone = [j[0] for j in self.joined if j[3] is ws]
        self.joined = [j for j in self.joined if j[3] is not ws]
        if not gone:
            return
        out = struct.pack(">i%di" % (len(gone) + 1), 207, len(gone), *gone)
        for _, _, _, link in self.joined:
            await send_quietly(link, out)
        say("left %s" % " ".join(str(g) for g in gone))

    async def relay_initial(self, sender, target, text):
        link = self.link(target)
        if link is None:
            say("unrelayed 215 %d %d" % (sender, target))
            return
        await send_quietly(link, struct.pack(">ii", 216, sender) + pack_text(text))
        say("relayed 216 %d %d" % (sender, target))

    async def to_others(self, sender, out):
        for client_id, _, _, link in self.joined:
            if client_id != sender:
                await send_quietly(link, out)

    def command(self, word, rest):
        """A meeting control command; False when it is none."""
        if word == "corrupt":
            kind, msg_id = rest.split(" ")
            entry = [e for e in self.kept[int(kind)] if e[0] == int(msg_id)][0]
            entry[5] = entry[5][:-1] + bytes([entry[5][-1] ^ 0xFF])
        elif word == "keep":
            kind, client_id, text = rest.split(" ", 2)
            kind = int(kind)
            msg_id = 800 + len(self.kept[kind])
            self.kept[kind].append([msg_id, 1, 0, int(client_id), b"", text.encode()])
        else:
            return False
        return True


async def send_quietly(ws, data):
    try:
        await ws.send(data)
    except websockets.ConnectionClosed:
        pass


def say(*words):
    print(*words, flush=True)


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--close-on-type", type=int, default=0,
                        help="close the connection when a message of this type arrives")
    parser.add_argument("--quiet-type", type=int, default=0,
                        help="count messages of this type instead of printing each")
    parser.add_argument("--send", action="append", default=[],
                        help="a server message to send when a connection opens")
    parser.add_argument("--answer", action="append", default=[],
                        help="<type>=<server message> sent whenever a message of that type arrives")
    parser.add_argument("--control", action="store_true", help="open a control port for the test")
    parser.add_argument("--check-json", action="append", default=[],
                        help="<type>:<field index> of a text to read as JSON")
    parser.add_argument("--meeting", type=int, default=0,
                        help="the connections meet; client ids start at this one")
    args = parser.parse_args()
    meeting = Meeting(args.meeting) if args.meeting else None
    outgoing = [encode(spec) for spec in args.send]
    json_fields = {}
    for spec in args.check_json:
        kind, index = spec.split(":")
        json_fields.setdefault(int(kind), []).append(int(index))
    answers = {}
    for spec in args.answer:
        kind, span, payload = parse_answer(spec)
        answers.setdefault(kind, []).append((span, payload))
    seen = {}
    context = None
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)

    ended = [0]
    open_links = []

    async def command(line):
        word, _, rest = line.partition(" ")
        target = None
        if word == "to":
            if meeting is None:
                raise ValueError("no meeting")
            client_id, _, line = rest.partition(" ")
            target = meeting.link(int(client_id))
            if target is None:
                raise ValueError("no connection of client %s" % client_id)
            word, _, rest = line.partition(" ")
        if meeting is not None and meeting.command(word, rest):
            return
        if word == "answer":
            kind, span, payload = parse_answer(rest)
            answers.setdefault(kind, []).append((span, payload))
            return
        if word == "unanswer":
            answers.pop(int(rest), None)
            return
        if target is None and not open_links:
            raise ValueError("no open connection")
        ws = target or open_links[-1]
        if word == "send":
            await ws.send(encode(rest))
        elif word == "close":
            await ws.close()
        elif word == "drop":
            ws.transport.abort()
        else:
            raise ValueError("unknown command " + word)

    async def control(reader, writer):
        while True:
            line = await reader.readline()
            if not line:
                break
            try:
                await command(line.decode().strip())
                writer.write(b"OK\n")
            except (ValueError, KeyError, IndexError, websockets.ConnectionClosed) as why:
                writer.write(("ERR %s\n" % why).encode())
            await writer.drain()
        writer.close()

    async def serve(ws, path=None):
        say("GET %s HTTP/1.1" % ws.path)
        open_links.append(ws)
        quiet = 0
        try:
            for data in outgoing:
                await ws.send(data)
            async for message in ws:
                data = message if isinstance(message, bytes) else message.encode()
                kind = struct.unpack(">i", data[:4])[0] if len(data) >= 4 else -1
                texts = {}
                try:
                    kind, fields = decode(data, texts)
                    line = "msg %d %d %s" % (kind, len(data), " ".join(str(f) for f in fields))
                except Short as why:
                    line = "bad %d %d %s" % (kind, len(data), why)
                for index in json_fields.get(kind, []):
                    say(check_json(kind, index, texts.get(index)))
                if kind == args.quiet_type and line.startswith("msg"):
                    quiet += 1
                else:
                    say(line.rstrip())
                seen[kind] = seen.get(kind, 0) + 1
                for (first, last), answer in list(answers.get(kind, [])):
                    if seen[kind] < first or (last is not None and seen[kind] > last):
                        continue
                    if answer == "drop":
                        ws.transport.abort()
                        break
                    if isinstance(answer, str):
                        client_id = meeting.client(ws) if meeting else 0
                        answer = encode(answer.replace("{client}", str(client_id)))
                    await ws.send(answer)
                if meeting is not None and line.startswith("msg"):
                    await meeting.on_message(ws, kind, data, texts)
                if kind == args.close_on_type:
                    await ws.close()
        except websockets.ConnectionClosed:
            pass
        open_links.remove(ws)
        if meeting is not None:
            await meeting.leave(ws)
        if args.quiet_type:
            say("counted %d %d" % (args.quiet_type, quiet))
        ended[0] += 1
        say("closed %d" % ended[0])

    if args.control:
        control_server = await asyncio.start_server(control, "127.0.0.1", 0)
        say("control", control_server.sockets[0].getsockname()[1])
    async with websockets.serve(serve, "127.0.0.1", args.port, ssl=context, max_size=16 * 1024 * 1024) as server:
        # Port 0 takes a free one.
        say("ready", server.sockets[0].getsockname()[1])
        await asyncio.Future()


if __name__ == "__main__":
    asyncio.run(main())
