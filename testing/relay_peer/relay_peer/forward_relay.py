"""The forwarding relay: one meeting of several engine clients.

Each client binds its main line and assistant lines as in the full relay
(the relay's user name, ".AL<n>" for assistant line n); its own ICE user
name, the part after ":", tells the clients apart. A client joins with the
cookie acknowledgement of its main line under the user id it presents, as
the M server gave it in the relay's user name ("<user>-<id>", the part
before ":"), so the numbering never depends on which link came first; a
client presenting none gets the next unused id. Every
client then receives its video user map (118) and audio user map (84),
listing the others in joining order, and again whenever the set changes.

RTP from a client's camera video (webcam 20000000, remote-video source
20000010) and microphone (20000002) goes to
every other client with the SSRC of the sender's place in that client's map
(1230000000 + i for video, 1450000000 + i for audio). Every 100 ms each
client gets the RTP receive status (334) of the newest packet per line.
Client pings (209) are answered with 210, keep-alives and reconnect
requests as in the full relay. A joined client is granted
--assistant-lines assistant lines (relay message 302; 0 grants none). A
client leaves when its main line closes or when none of its open lines has
brought a frame for --link-timeout-s (a line black-holed on the way sends
no FIN, but a client that gives up its link closes the others); its other
lines are then closed.

Impairments per direction (up: client to relay, down: relay to client):
loss in percent (RTP only), delay in ms and a bandwidth cap in kbps (token
bucket). A capped direction holds little in its queue, so a full queue stops
reading the client's line and the client's own TCP sending slows down.

Control port commands:
  impair <up|down> <loss> <delay_ms> <kbps>   new impairments, 0 for none
  users                                       event "users" (id and user name)
  count                                       event "count": frames forwarded
                                              and dropped per user id
  blackhole <user id> <line>                  that line neither reads nor
                                              writes any more (a link dead
                                              without FIN or RST)
"""

import asyncio
import random
import re
import socket
import struct
import time

from . import datachannel, rtp_report
from .framing import encode_frame, read_frame
from .full_relay import ASSISTANT_USER, COOKIE_ACK, Line, control_loop, line_reply, stun_username
from .stun_side import Credentials, StunSide, is_stun

# Both travel as camera video; a client sends one of them at a time.
CAMERA_SSRCS = (20000000, 20000010)
MICROPHONE_SSRC = 20000002
REMOTE_VIDEO_SSRC_BASE = 1230000000
REMOTE_AUDIO_SSRC_BASE = 1450000000
CAMERA_VIDEO = 2
MSG_USER_MAP2 = 118
MSG_AUDIO_USER_MAP = 84
MSG_RTP_RECV_STATUS = 334
MSG_MAX_ASSISTANT_LINES = 302
STATUS_PERIOD_S = 0.1
# The relay user name the M server gives a client: "<relay user>-<user id>".
PRESENTED_ID = re.compile(r"^(?P<base>.+)-(?P<id>\d+)$")
# Without a cap a direction only needs to bound what a stalled peer can queue.
UNCAPPED_QUEUE_BYTES = 4 * 1024 * 1024
CAP_QUEUE_SECONDS = 0.2


def is_rtcp(data: bytes) -> bool:
    return len(data) >= 2 and 192 <= data[1] <= 223


class Impairment:
    def __init__(self, loss=0.0, delay_ms=0.0, kbps=0.0):
        self.loss = float(loss)
        self.delay_ms = float(delay_ms)
        self.kbps = float(kbps)

    def describe(self):
        return {"loss": self.loss, "delay_ms": self.delay_ms, "kbps": self.kbps}


class Pipe:
    """One direction of one client: frames leave in order after the delay,
    RTP ones may be lost, and all of them pass a token bucket."""

    def __init__(self, impairment, deliver, rng):
        self.impairment = impairment
        self.deliver = deliver
        self.rng = rng
        self.queue = asyncio.Queue()
        self.queued_bytes = 0
        self.room = asyncio.Event()
        self.room.set()
        self.tokens = 0.0
        self.refilled = time.monotonic()
        self.dropped = 0
        self.task = asyncio.get_running_loop().create_task(self._run())

    def _limit(self):
        imp = self.impairment
        if imp.kbps <= 0:
            return UNCAPPED_QUEUE_BYTES
        return max(16 * 1024, imp.kbps * 125 * (CAP_QUEUE_SECONDS + imp.delay_ms / 1000.0))

    async def put(self, item, size, droppable):
        while self.queued_bytes > self._limit():
            if self.task.done():
                return
            self.room.clear()
            await self.room.wait()
        self.queued_bytes += size
        self.queue.put_nowait((time.monotonic(), item, size, droppable))

    async def _run(self):
        while True:
            arrived, item, size, droppable = await self.queue.get()
            imp = self.impairment
            wait = arrived + imp.delay_ms / 1000.0 - time.monotonic()
            if wait > 0:
                await asyncio.sleep(wait)
            await self._take_tokens(size * 8)
            self.queued_bytes -= size
            self.room.set()
            if droppable and imp.loss > 0 and self.rng.random() * 100.0 < imp.loss:
                self.dropped += 1
                continue
            await self.deliver(item)

    async def _take_tokens(self, bits):
        rate = self.impairment.kbps * 1000.0
        if rate <= 0:
            return
        burst = max(rate * 0.05, 8 * 3000)
        now = time.monotonic()
        self.tokens = min(burst, self.tokens + (now - self.refilled) * rate)
        self.refilled = now
        if self.tokens < bits:
            await asyncio.sleep((bits - self.tokens) / rate)
            self.tokens = bits
            self.refilled = time.monotonic()
        self.tokens -= bits

    def close(self):
        self.task.cancel()
        # A sender waiting for room in a closed pipe goes on without it.
        self.room.set()


class Client:
    def __init__(self, relay, ufrag):
        self.relay = relay
        self.ufrag = ufrag
        self.presented_id = None
        self.user_id = None
        self.lines = {}
        self.tsn = 1
        self.newest_rtp = {}
        self.forwarded = 0
        self.closed = False
        self.up = Pipe(relay.up, self._from_client, relay.rng)
        self.down = Pipe(relay.down, self._to_client, relay.rng)
        self.status_task = asyncio.get_running_loop().create_task(self._send_status())

    def close(self):
        self.closed = True
        self.up.close()
        self.down.close()
        self.status_task.cancel()
        for line in self.lines.values():
            line.writer.close()
            # A line held unread ends its loop too.
            line.reading.set()

    async def _from_client(self, item):
        line, data = item
        if datachannel.is_data_channel(data):
            await self.relay.data_channel(self, line, data[1:])
        else:
            await self.relay.forward(self, line, data)

    async def _to_client(self, item):
        number, frame = item
        line = self.lines.get(number) or self.lines.get(0)
        if line is None or line.blackholed:
            return
        line.writer.write(frame)
        await line.writer.drain()

    async def send_message(self, number, message: bytes):
        frame = encode_frame(datachannel.encode(message, self.tsn))
        self.tsn += 1
        await self.down.put((number, frame), len(frame), False)

    async def send_rtp(self, data: bytes):
        frame = encode_frame(data)
        await self.down.put((0, frame), len(frame), True)

    async def _send_status(self):
        while True:
            await asyncio.sleep(STATUS_PERIOD_S)
            if not self.newest_rtp or self.user_id is None:
                continue
            entries = sorted(self.newest_rtp.items())
            self.newest_rtp = {}
            message = struct.pack("!II", MSG_RTP_RECV_STATUS, len(entries))
            for number, (ssrc, ts, seq) in entries:
                message += struct.pack("!IIII", number, ssrc, ts, seq)
            await self.send_message(0, message)


class ForwardRelay:
    def __init__(self, args, emit):
        self.args = args
        self.emit = emit
        self.rng = random.Random(args.seed)
        self.up = Impairment(args.up_loss, args.up_delay_ms, args.up_kbps)
        self.down = Impairment(args.down_loss, args.down_delay_ms, args.down_kbps)
        self.clients = {}
        self.members = []
        self.next_user_id = args.first_user_id
        self.watch = asyncio.get_running_loop().create_task(self._watch_links())

    async def handle(self, reader, writer):
        line = Line(writer)
        peer = writer.get_extra_info("peername")
        self.emit("EVENT", {"event": "connected", "peer": list(peer)})
        side = None
        client = None
        try:
            while True:
                await line.reading.wait()
                data = await read_frame(reader)
                line.heard = time.monotonic()
                if is_stun(data):
                    side, client = self._stun(line, side, client, data, peer)
                elif client is None:
                    self.emit("EVENT", {"event": "unbound_frame", "length": len(data)})
                elif data == COOKIE_ACK:
                    self.emit("EVENT", {"event": "cookie_ack", "user": client.ufrag, "line": line.number})
                    if line.number == 0 and client.user_id is None:
                        await self._join(client)
                elif not client.closed:
                    await client.up.put((line.number, data), len(data), rtp_report.is_rtp(data))
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        self.emit("EVENT", {"event": "closed", "line": line.number})
        writer.close()
        if client is not None and client.lines.get(line.number) is line:
            del client.lines[line.number]
            if line.number == 0:
                await self._leave(client)

    def _stun(self, line, side, client, data, peer):
        username = stun_username(data) or ""
        match = ASSISTANT_USER.match(username)
        presented = self._presented_id(match)
        if side is None:
            if presented is False:
                self.emit("EVENT", {"event": "unknown_user", "username": username})
                return None, None
            ufrag = username.split(":", 1)[1]
            side = StunSide(Credentials(username.split(":", 1)[0], self.args.local_pwd, ufrag, self.args.remote_pwd),
                            peer_addr=(peer[0], peer[1]))
        reply, event = side.handle(data)
        if client is None and event.get("integrity_ok") and event.get("username_ok"):
            ufrag = side.creds.remote_ufrag
            client = self.clients.get(ufrag)
            if client is None:
                client = self.clients[ufrag] = Client(self, ufrag)
            if line.number is None and presented is not None:
                client.presented_id = presented
            line.number = int(match.group("line") or 0)
            client.lines[line.number] = line
        event["line"] = line.number
        self.emit("EVENT", event)
        if reply is not None:
            line.writer.write(encode_frame(reply))
        return side, client

    def _presented_id(self, match):
        """The user id in the relay user name, None without one, False for
        another relay's user name."""
        if not match:
            return False
        base = match.group("base")
        if base == self.args.local_ufrag:
            return None
        given = PRESENTED_ID.match(base)
        if given and given.group("base") == self.args.local_ufrag:
            return int(given.group("id"))
        return False

    def _free_id(self):
        taken = {m.user_id for m in self.members}
        while self.next_user_id in taken:
            self.next_user_id += 1
        return self.next_user_id

    async def _join(self, client):
        if client.presented_id is not None and all(m.user_id != client.presented_id for m in self.members):
            client.user_id = client.presented_id
        else:
            client.user_id = self._free_id()
            self.next_user_id += 1
        self.members.append(client)
        self.emit("EVENT", {"event": "joined", "user_id": client.user_id, "user": client.ufrag})
        if self.args.assistant_lines > 0:
            await client.send_message(0, struct.pack("!II", MSG_MAX_ASSISTANT_LINES, self.args.assistant_lines))
        await self._send_maps()

    async def _watch_links(self):
        while True:
            await asyncio.sleep(0.5)
            now = time.monotonic()
            for client in list(self.clients.values()):
                if all(now - line.heard > self.args.link_timeout_s for line in list(client.lines.values())):
                    self.emit("EVENT", {"event": "link_gone", "user_id": client.user_id, "user": client.ufrag})
                    await self._leave(client)

    async def _leave(self, client):
        client.close()
        self.clients.pop(client.ufrag, None)
        if client in self.members:
            self.members.remove(client)
            self.emit("EVENT", {"event": "left", "user_id": client.user_id})
            await self._send_maps()

    def _others(self, client):
        return [m for m in self.members if m is not client]

    async def _send_maps(self):
        for client in self.members:
            others = self._others(client)
            # A map of no one is refused by the client: it keeps its last one.
            if not others:
                continue
            video = struct.pack("!II", MSG_USER_MAP2, len(others))
            for other in others:
                video += struct.pack("!II", other.user_id, CAMERA_VIDEO)
            audio = struct.pack("!II", MSG_AUDIO_USER_MAP, len(others)) + b"".join(
                struct.pack("!I", o.user_id) for o in others)
            await client.send_message(0, video)
            await client.send_message(0, audio)
            self.emit("EVENT", {"event": "maps", "user_id": client.user_id,
                                "others": [o.user_id for o in others]})

    async def data_channel(self, client, number, sctp):
        for _flags, _tsn, _ppid, message in datachannel.data_chunks(sctp):
            msg_id = struct.unpack("!I", message[:4])[0] if len(message) >= 4 else None
            self.emit("EVENT", {"event": "dc_message", "user_id": client.user_id, "line": number, "id": msg_id})
            reply, event = line_reply(message, 0, True)
            if event is not None:
                event["line"] = number
                self.emit("EVENT", event)
            if reply is not None:
                await client.send_message(number, reply)

    async def forward(self, sender, number, data):
        if not rtp_report.is_rtp(data) or is_rtcp(data) or sender.user_id is None:
            return
        ssrc, = struct.unpack("!I", data[8:12])
        seq, ts = struct.unpack("!HI", data[2:8])
        sender.newest_rtp[number] = (ssrc, ts, seq)
        if ssrc in CAMERA_SSRCS:
            base = REMOTE_VIDEO_SSRC_BASE
        elif ssrc == MICROPHONE_SSRC:
            base = REMOTE_AUDIO_SSRC_BASE
        else:
            return
        for receiver in self.members:
            if receiver is sender:
                continue
            place = self._others(receiver).index(sender)
            await receiver.send_rtp(data[:8] + struct.pack("!I", base + place) + data[12:])
            sender.forwarded += 1

    async def control(self, reader, writer):
        await control_loop(reader, writer, self._command)

    def _command(self, words):
        cmd = words[0]
        if cmd == "impair" and len(words) == 5 and words[1] in ("up", "down"):
            imp = Impairment(*map(float, words[2:5]))
            setattr(self, words[1], imp)
            for client in self.clients.values():
                getattr(client, words[1]).impairment = imp
            self.emit("EVENT", {"event": "impair", "direction": words[1], **imp.describe()})
        elif cmd == "blackhole" and len(words) == 3:
            client = next((m for m in self.members if m.user_id == int(words[1])), None)
            line = client.lines.get(int(words[2])) if client is not None else None
            if line is not None:
                line.blackholed = True
                line.reading.clear()
                line.writer.transport.pause_reading()
                # Past what is buffered the kernel drops the client's
                # segments unacknowledged, as on a dead path.
                line.writer.get_extra_info("socket").setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            self.emit("EVENT", {"event": "blackhole", "user_id": int(words[1]), "line": int(words[2]),
                                "found": line is not None})
        elif cmd == "users":
            self.emit("EVENT", {"event": "users", "users": [{"user_id": m.user_id, "user": m.ufrag}
                                                           for m in self.members]})
        elif cmd == "count":
            self.emit("EVENT", {"event": "count", "users": [
                {"user_id": m.user_id, "forwarded": m.forwarded, "up_dropped": m.up.dropped,
                 "down_dropped": m.down.dropped} for m in self.members]})
        else:
            self.emit("EVENT", {"event": "bad_command", "words": words})
