"""The full relay: STUN binding on every line (main line and assistant lines
".AL<n>"), the cookie acknowledgement, the data channel with the relay
control messages the client sends (reconnect requests 275, keep-alives 323,
replies 106 and 322) and a control port for the test:

  reset <line>             reset that line's TCP connection (RST)
  stop_reading <line>      stop reading frames on that line
  resume_reading <line>    read again
  send <line> <hex>        send one relay message on that line
  raw <line> <n>           send one frame of n bytes 0x01 (no packet kind)
  rtp_file <line> <path>   send every packet of a file of packets, each
                           behind its 2-byte big-endian length, as a frame
  rtp_paced <line> <path> <ms>  send the packets of such a file one every
                           <ms> milliseconds, in the background; a later
                           rtp_paced replaces a running one
  rtp_stop                 stop the paced sending (event "rtp_paced_done")
  audio_map <line> <id>... send the audio user map (relay message 84)
  video_map <line> <id>:<stream type>...
                           send the video user map (relay message 118);
                           stream type bit 0 desktop, bit 1 camera, bit 2
                           (first entry) the low-bandwidth indicator
  ack_reason <n>           reason of the next answers 301 (default 0)
  no_ack                   stop answering reconnect requests
  count                    report the frames counted so far (event "count")
  answer_pings             answer the client's pings 209 with pongs 210
  withhold_pings           leave them unanswered again (the default)

Other frames are reported one by one ("frame"), as RTP ("rtp", with
--frame-report rtp) or only counted (--frame-report count).

Every data-channel packet received can be written to --pcap as IPv4/SCTP.
"""

import asyncio
import re
import socket
import struct
import time

from . import datachannel, rtp_report
from .framing import encode_frame, read_frame
from .pcap import PcapWriter
from .stun_side import Credentials, StunSide, is_stun

COOKIE_ACK = bytes([28]) + bytes(12) + bytes([11, 0, 0, 0])
ASSISTANT_USER = re.compile(r"^(?P<base>[^:.]+)(\.AL(?P<line>\d+))?:")


class Line:
    def __init__(self, writer):
        self.writer = writer
        self.number = None
        self.reading = asyncio.Event()
        self.reading.set()
        self.blackholed = False


class FullRelay:
    def __init__(self, args, emit):
        self.args = args
        self.emit = emit
        self.lines = {}
        self.tsn = 1
        self.ack_reason = 0
        self.answer_reconnects = True
        self.answer_pings = False
        self.pcap = PcapWriter(args.pcap) if args.pcap else None
        self.counter = rtp_report.FrameCounter()
        self.paced = None

    async def handle(self, reader, writer):
        line = Line(writer)
        peer = writer.get_extra_info("peername")
        self.emit("EVENT", {"event": "connected", "peer": list(peer)})
        side = None
        try:
            while True:
                await line.reading.wait()
                data = await read_frame(reader)
                if is_stun(data):
                    side = self._stun(line, side, data, peer)
                elif data == COOKIE_ACK:
                    self.emit("EVENT", {"event": "cookie_ack", "line": line.number})
                elif datachannel.is_data_channel(data):
                    await self._data_channel(line, data[1:])
                else:
                    self._frame(line, data)
        except (asyncio.IncompleteReadError, ConnectionError):
            pass
        self.emit("EVENT", {"event": "closed", "line": line.number})
        if self.lines.get(line.number) is line:
            del self.lines[line.number]
        writer.close()

    def _frame(self, line, data):
        self.counter.add(data)
        report = self.args.frame_report
        if report == "rtp" and rtp_report.is_rtp(data):
            event = rtp_report.describe(data)
            event["line"] = line.number
            self.emit("EVENT", event)
        elif report != "count":
            self.emit("EVENT", {"event": "frame", "line": line.number, "length": len(data)})

    def _stun(self, line, side, data, peer):
        if side is None:
            side = StunSide(Credentials(self.args.local_ufrag, self.args.local_pwd, self.args.remote_ufrag,
                                        self.args.remote_pwd), peer_addr=(peer[0], peer[1]))
        username = stun_username(data)
        match = ASSISTANT_USER.match(username or "")
        if match and match.group("base") == self.args.local_ufrag:
            number = int(match.group("line") or 0)
            if line.number is None:
                line.number = number
                self.lines[number] = line
            # This line's user name is the relay's, with the line's suffix.
            side.creds.local_ufrag = username.split(":", 1)[0]
        reply, event = side.handle(data)
        event["line"] = line.number
        self.emit("EVENT", event)
        if reply is not None:
            line.writer.write(encode_frame(reply))
        return side

    async def _data_channel(self, line, sctp):
        if self.pcap:
            self.pcap.write_sctp(sctp)
        for flags, tsn, ppid, message in datachannel.data_chunks(sctp):
            msg_id = struct.unpack("!I", message[:4])[0] if len(message) >= 4 else None
            self.emit("EVENT", {"event": "dc_message", "line": line.number, "tsn": tsn, "ppid": ppid, "flags": flags,
                                "id": msg_id, "hex": message.hex(), "packet_length": len(sctp) + 1})
            reply, event = line_reply(message, self.ack_reason if self.answer_reconnects else None,
                                      self.answer_pings)
            if event is not None:
                event["line"] = line.number
                self.emit("EVENT", event)
            if reply is not None:
                self.send(line.number, reply)

    def send(self, number, message: bytes):
        line = self.lines.get(number)
        if line is None:
            self.emit("EVENT", {"event": "send_failed", "line": number})
            return
        line.writer.write(encode_frame(datachannel.encode(message, self.tsn)))
        self.tsn += 1

    async def control(self, reader, writer):
        await control_loop(reader, writer, self._command)

    def _command(self, words):
        cmd = words[0]
        if cmd == "reset":
            line = self.lines.get(int(words[1]))
            if line is not None:
                sock = line.writer.get_extra_info("socket")
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                line.writer.transport.abort()
                self.emit("EVENT", {"event": "reset", "line": int(words[1])})
        elif cmd == "stop_reading":
            line = self.lines.get(int(words[1]))
            if line is not None:
                line.reading.clear()
                line.writer.transport.pause_reading()
        elif cmd == "resume_reading":
            line = self.lines.get(int(words[1]))
            if line is not None:
                line.writer.transport.resume_reading()
                line.reading.set()
        elif cmd == "send":
            self.send(int(words[1]), bytes.fromhex(words[2]))
        elif cmd == "raw":
            line = self.lines.get(int(words[1]))
            if line is not None:
                line.writer.write(encode_frame(b"\x01" * int(words[2])))
        elif cmd == "rtp_file":
            line = self.lines.get(int(words[1]))
            sent = 0
            if line is not None:
                with open(words[2], "rb") as f:
                    for packet in _packets(f.read()):
                        line.writer.write(encode_frame(packet))
                        sent += 1
            self.emit("EVENT", {"event": "rtp_file_sent", "line": int(words[1]), "packets": sent})
        elif cmd == "rtp_paced":
            self._stop_paced()
            with open(words[2], "rb") as f:
                packets = list(_packets(f.read()))
            self.paced = asyncio.ensure_future(self._paced(int(words[1]), packets, int(words[3]) / 1000.0))
        elif cmd == "rtp_stop":
            self._stop_paced()
        elif cmd == "audio_map":
            ids = [int(w) for w in words[2:]]
            self.send(int(words[1]), struct.pack("!II", 84, len(ids)) + b"".join(struct.pack("!I", i) for i in ids))
        elif cmd == "video_map":
            entries = [tuple(int(x) for x in w.split(":")) for w in words[2:]]
            body = b"".join(struct.pack("!II", user, kind) for user, kind in entries)
            self.send(int(words[1]), struct.pack("!II", 118, len(entries)) + body)
        elif cmd == "ack_reason":
            self.ack_reason = int(words[1])
        elif cmd == "no_ack":
            self.answer_reconnects = False
        elif cmd == "answer_pings":
            self.answer_pings = True
        elif cmd == "withhold_pings":
            self.answer_pings = False
        elif cmd == "count":
            self.emit("EVENT", self.counter.event())


    def _stop_paced(self):
        if self.paced is not None and not self.paced.done():
            self.paced.cancel()
        self.paced = None

    async def _paced(self, number, packets, interval):
        """One packet per interval on a fixed timeline, so a late wake-up does
        not stretch the stream."""
        loop = asyncio.get_running_loop()
        start = loop.time()
        sent = 0
        last = None
        try:
            for i, packet in enumerate(packets):
                await asyncio.sleep(max(0.0, start + i * interval - loop.time()))
                line = self.lines.get(number)
                if line is None:
                    break
                line.writer.write(encode_frame(packet))
                sent += 1
                last = time.monotonic()
        finally:
            # "last_t": when the last packet was written, on the monotonic
            # clock the engine's own clock shares on Linux.
            self.emit("EVENT", {"event": "rtp_paced_done", "line": number, "packets": sent, "last_t": last})


def _packets(data: bytes):
    """The packets of a file of 2-byte-length-prefixed packets."""
    pos = 0
    while pos + 2 <= len(data):
        (length,) = struct.unpack("!H", data[pos : pos + 2])
        yield data[pos + 2 : pos + 2 + length]
        pos += 2 + length


async def control_loop(reader, writer, command):
    """One command a line, each answered "OK" once it has been carried out."""
    while True:
        raw = await reader.readline()
        if not raw:
            break
        words = raw.decode().split()
        if not words:
            continue
        command(words)
        writer.write(b"OK\n")
        await writer.drain()
    writer.close()


def line_reply(message: bytes, ack_reason, answer_pings):
    """The relay's answer to a client's line message (reconnect request 275,
    ping 209, keep-alive 323) and the event to report, each None when there
    is none. ack_reason None leaves reconnect requests unanswered."""
    msg_id = struct.unpack("!I", message[:4])[0] if len(message) >= 4 else None
    if msg_id == 275 and len(message) >= 12:
        requested, third = struct.unpack("!II", message[4:12])
        event = {"event": "reconnect_request", "requested": requested, "third": third}
        reply = struct.pack("!III", 301, requested, ack_reason) if ack_reason is not None else None
        return reply, event
    if msg_id == 209:
        reply = struct.pack("!II", 210, 5) + b"PONG\0" if answer_pings else None
        return reply, {"event": "ping", "answered": answer_pings}
    if msg_id == 323:
        return struct.pack("!I", 324), {"event": "keepalive", "hex": message.hex()}
    return None, None


def stun_username(data: bytes):
    pos = 20
    while pos + 4 <= len(data):
        t, length = struct.unpack("!HH", data[pos : pos + 4])
        if t == 0x0006:
            return data[pos + 4 : pos + 4 + length].decode(errors="replace")
        pos += 4 + length + (-length % 4)
    return None
