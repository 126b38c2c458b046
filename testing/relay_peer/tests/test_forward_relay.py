"""The forwarding relay against clients that speak the relay line the way
the engine does: STUN built by aioice, the cookie acknowledgement, data
channel packets and RTP frames."""

import json
import os
import queue
import socket
import struct
import subprocess
import sys
import threading
import time
import unittest

from aioice import stun

PEER_DIR = os.path.join(os.environ.get("VX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..")),
                        "testing", "relay_peer")
sys.path.insert(0, PEER_DIR)

from relay_peer import datachannel  # noqa: E402
from relay_peer.framing import encode_frame  # noqa: E402
from relay_peer.full_relay import COOKIE_ACK  # noqa: E402

RELAY_USER = "rlyU"
RELAY_PASSWORD = "relay-password-0123456789"
WAIT_S = 60.0  # a hang guard far above a loaded run


class Relay:
    """The relay peer in forward mode; events are read on a thread of ours."""

    def __init__(self, *options):
        self.process = subprocess.Popen(
            ["/usr/bin/python3", "-u", "-m", "relay_peer", "--mode", "forward", "--local-ufrag", RELAY_USER,
             "--local-pwd", RELAY_PASSWORD, *options],
            cwd=PEER_DIR, stdout=subprocess.PIPE, text=True)
        self.events = queue.Queue()
        first = self.process.stdout.readline().split()
        self.port = int(first[1])
        threading.Thread(target=self._read, daemon=True).start()
        self.control_port = self.wait("control")["port"]

    def _read(self):
        for raw in self.process.stdout:
            if raw.startswith("EVENT "):
                self.events.put(json.loads(raw[6:]))

    def wait(self, name, **fields):
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            try:
                event = self.events.get(timeout=deadline - time.monotonic())
            except queue.Empty:
                break
            if event["event"] == name and all(event.get(k) == v for k, v in fields.items()):
                return event
        raise AssertionError(f"no event {name} {fields}")

    def command(self, text):
        with socket.create_connection(("127.0.0.1", self.control_port), timeout=WAIT_S) as s:
            s.sendall(text.encode() + b"\n")
            self.assert_ok(s.makefile().readline())

    @staticmethod
    def assert_ok(answer):
        if answer.strip() != "OK":
            raise AssertionError(f"control answered {answer!r}")

    def close(self):
        self.process.kill()
        self.process.wait()
        self.process.stdout.close()


class Client:
    """One engine-like client with its main line and optional assistant lines."""

    def __init__(self, relay, ufrag, assistant_lines=0, relay_user=RELAY_USER):
        self.ufrag = ufrag
        self.lines = []
        self.pending = b""
        for number in range(assistant_lines + 1):
            line = socket.create_connection(("127.0.0.1", relay.port), timeout=WAIT_S)
            self.lines.append(line)
            user = relay_user if number == 0 else f"{relay_user}.AL{number}"
            request = stun.Message(stun.Method.BINDING, stun.Class.REQUEST)
            request.attributes["USERNAME"] = f"{user}:{ufrag}"
            request.attributes["PRIORITY"] = 1
            request.add_message_integrity(RELAY_PASSWORD.encode())
            line.sendall(encode_frame(bytes(request)))
            answer = stun.parse_message(self.read_frame(number), integrity_key=RELAY_PASSWORD.encode())
            assert answer.message_class == stun.Class.RESPONSE
        self.lines[0].sendall(encode_frame(COOKIE_ACK))
        self.buffers = {}

    def read_frame(self, number=0):
        line = self.lines[number]
        head = self._exactly(line, 2)
        return self._exactly(line, struct.unpack("!H", head)[0])

    @staticmethod
    def _exactly(line, n):
        data = b""
        while len(data) < n:
            chunk = line.recv(n - len(data))
            if not chunk:
                raise ConnectionError("line closed")
            data += chunk
        return data

    def send(self, payload, number=0):
        self.lines[number].sendall(encode_frame(payload))

    def send_message(self, message, number=0):
        self.send(datachannel.encode(message, 1), number)

    def next_message(self, msg_id):
        """User data of the next data-channel message with this id; RTP is skipped."""
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            frame = self.read_frame()
            if not datachannel.is_data_channel(frame):
                continue
            for _f, _t, _p, message in datachannel.data_chunks(frame[1:]):
                if struct.unpack("!I", message[:4])[0] == msg_id:
                    return message
        raise AssertionError(f"no message {msg_id}")

    def next_rtp(self):
        while True:
            frame = self.read_frame()
            if not datachannel.is_data_channel(frame):
                return frame

    def close(self):
        for line in self.lines:
            line.close()


def video_map(message):
    count = struct.unpack("!I", message[4:8])[0]
    return [struct.unpack("!II", message[8 + 8 * i: 16 + 8 * i]) for i in range(count)]


def audio_map(message):
    count = struct.unpack("!I", message[4:8])[0]
    return list(struct.unpack(f"!{count}I", message[8: 8 + 4 * count]))


def rtp(ssrc, seq, payload=b"", ts=90000):
    # Version 2, X bit, one-byte extension block with one empty word, as the engine writes.
    return struct.pack("!BBHII", 0x90, 100, seq, ts, ssrc) + struct.pack("!HHI", 0xC000, 1, 0) + payload


class ForwardRelayTest(unittest.TestCase):
    def start(self, *options):
        self.relay = Relay(*options)
        self.addCleanup(self.relay.close)

    def join(self, ufrag, assistant_lines=0, relay_user=RELAY_USER):
        client = Client(self.relay, ufrag, assistant_lines, relay_user)
        self.addCleanup(client.close)
        joined = self.relay.wait("joined", user=ufrag)
        return client, joined["user_id"]

    def test_user_maps_follow_joins_and_leaves(self):
        self.start("--first-user-id", "500")
        a, id_a = self.join("cliA", assistant_lines=2)
        b, id_b = self.join("cliB")
        self.assertEqual((id_a, id_b), (500, 501))
        self.assertEqual(video_map(a.next_message(118)), [(501, 2)])
        self.assertEqual(audio_map(a.next_message(84)), [501])
        c, id_c = self.join("cliC")
        self.assertEqual(video_map(a.next_message(118)), [(501, 2), (502, 2)])
        self.assertEqual(audio_map(b.next_message(84)), [500])
        self.assertEqual(video_map(b.next_message(118)), [(500, 2), (502, 2)])
        self.assertEqual(audio_map(c.next_message(84)), [500, 501])
        b.close()
        self.relay.wait("left", user_id=501)
        self.assertEqual(video_map(a.next_message(118)), [(502, 2)])
        self.assertEqual(audio_map(c.next_message(84)), [500])

    def test_users_join_under_the_ids_they_present(self):
        self.start("--first-user-id", "101")
        # The second to link comes first; an id already taken and a client
        # presenting none get free ids.
        cases = (("cliB", f"{RELAY_USER}-102", 102), ("cliA", f"{RELAY_USER}-101", 101),
                 ("cliC", f"{RELAY_USER}-102", 103), ("cliD", RELAY_USER, 104))
        clients = {}
        for ufrag, relay_user, want in cases:
            clients[ufrag], got = self.join(ufrag, assistant_lines=1, relay_user=relay_user)
            self.assertEqual(got, want, ufrag)
        self.assertEqual(audio_map(clients["cliB"].next_message(84)), [101])
        # Another relay's user name is refused.
        line = socket.create_connection(("127.0.0.1", self.relay.port), timeout=WAIT_S)
        self.addCleanup(line.close)
        request = stun.Message(stun.Method.BINDING, stun.Class.REQUEST)
        request.attributes["USERNAME"] = "other-105:cliE"
        request.add_message_integrity(RELAY_PASSWORD.encode())
        line.sendall(encode_frame(bytes(request)))
        self.assertEqual(self.relay.wait("unknown_user")["username"], "other-105:cliE")

    def test_rtp_goes_to_the_others_under_their_map_places(self):
        self.start()
        a, id_a = self.join("cliA", assistant_lines=1)
        b, _ = self.join("cliB")
        c, _ = self.join("cliC")
        # The third map of c names a and b: the last change has reached everyone.
        self.assertEqual(len(video_map(c.next_message(118))), 2)
        payload = bytes(range(40))
        # Webcam, microphone, desktop (not forwarded), remote-video source.
        for seq, sent in enumerate((20000000, 20000002, 20000001, 20000010)):
            a.send(rtp(sent, seq, payload), number=seq % 2)
        a.send(rtp(20000000, 99, payload))
        for receiver, place in ((b, 0), (c, 0)):
            # The two lines are two sockets: their packets may cross on the way.
            got = sorted((receiver.next_rtp() for _ in range(4)), key=lambda g: struct.unpack("!H", g[2:4])[0])
            ssrcs = [struct.unpack("!I", g[8:12])[0] for g in got]
            self.assertEqual(ssrcs, [1230000000 + place, 1450000000 + place] + [1230000000 + place] * 2)
            self.assertEqual([g[12:] for g in got], [rtp(0, 0, payload)[12:]] * 4)
            self.assertEqual([struct.unpack("!H", g[2:4])[0] for g in got], [0, 1, 3, 99])
        # The sender learns what arrived on each line.
        seen = set()
        while (0, 20000000, 90000, 99) not in seen:
            status = a.next_message(334)
            count = struct.unpack("!I", status[4:8])[0]
            seen.update(struct.unpack("!IIII", status[8 + 16 * i: 24 + 16 * i]) for i in range(count))
        self.assertIn((1, 20000010, 90000, 3), seen)
        c.send(rtp(20000000, 7, payload))
        self.assertEqual(struct.unpack("!I", b.next_rtp()[8:12])[0], 1230000001)

    def test_pings_and_keepalives_are_answered(self):
        self.start()
        a, _ = self.join("cliA", assistant_lines=1)
        a.send_message(struct.pack("!II", 209, 5) + b"PING\0")
        self.assertEqual(a.next_message(210), struct.pack("!II", 210, 5) + b"PONG\0")
        a.send_message(struct.pack("!I", 323))
        self.assertEqual(a.next_message(324), struct.pack("!I", 324))

    def test_loss_delay_and_cap(self):
        self.start("--down-delay-ms", "300")
        a, _ = self.join("cliA")
        b, _ = self.join("cliB")
        b.next_message(84)
        sent_at = time.monotonic()
        a.send(rtp(20000002, 0))
        b.next_rtp()
        self.assertGreaterEqual(time.monotonic() - sent_at, 0.3)
        self.relay.command("impair down 0 0 0")
        self.relay.command("impair up 30 0 0")
        self.relay.wait("impair", direction="up")
        total = 400
        for seq in range(1, total + 1):
            a.send(rtp(20000002, seq))
        a.send_message(struct.pack("!II", 209, 5) + b"PING\0")
        # Data-channel messages are never lost and keep their place behind the RTP.
        a.next_message(210)
        self.relay.command("count")
        dropped = self.relay.wait("count")["users"][0]["up_dropped"]
        self.assertTrue(0.2 * total < dropped < 0.4 * total, dropped)
        # A 200 kbps cap: 50,000 bytes take close to two seconds.
        self.relay.command("impair up 0 0 200")
        self.relay.wait("impair", direction="up")
        started = time.monotonic()
        for seq in range(50):
            a.send(rtp(20000002, 1000 + seq, bytes(984)))
        for _ in range(50):
            while struct.unpack("!H", b.next_rtp()[2:4])[0] < 1000:
                pass
        self.assertGreaterEqual(time.monotonic() - started, 1.5)

    def test_assistant_lines_are_granted_and_acknowledged(self):
        self.start("--assistant-lines", "3")
        a, _ = self.join("cliA")
        self.assertEqual(a.next_message(302), struct.pack("!II", 302, 3))
        a.send_message(struct.pack("!III", 275, 2, 2))
        self.assertEqual(a.next_message(301), struct.pack("!III", 301, 2, 0))

    def test_a_user_whose_link_is_gone_leaves(self):
        self.start("--link-timeout-s", "2")
        a, id_a = self.join("cliA", assistant_lines=1)
        b, id_b = self.join("cliB")
        c, id_c = self.join("cliC")
        self.relay.command(f"blackhole {id_a} 0")
        self.relay.wait("blackhole", found=True)
        # The others stay heard; a's assistant line falls silent with its main line.
        deadline = time.monotonic() + WAIT_S
        left = None
        while left is None and time.monotonic() < deadline:
            for live in (b, c):
                live.send_message(struct.pack("!I", 323))
            try:
                event = self.relay.events.get(timeout=0.3)
            except queue.Empty:
                continue
            if event["event"] == "left":
                left = event["user_id"]
        self.assertEqual(left, id_a)
        maps = [video_map(b.next_message(118)) for _ in range(3)]
        self.assertEqual(maps, [[(id_a, 2)], [(id_a, 2), (id_c, 2)], [(id_c, 2)]])
        # Its lines are closed by the relay.
        with self.assertRaises(ConnectionError):
            while True:
                a.read_frame(1)

    def test_closing_its_other_lines_behind_a_dead_main_line_ends_a_user_at_once(self):
        self.start("--link-timeout-s", "4")
        a, id_a = self.join("cliA", assistant_lines=1)
        b, _ = self.join("cliB")
        self.relay.command(f"blackhole {id_a} 0")
        # The assistant line lives on past the timeout: a stays.
        for _ in range(10):
            a.send_message(struct.pack("!I", 323), number=1)
            b.send_message(struct.pack("!I", 323))
            time.sleep(0.5)
        self.assertIsNone(self._left_within(0.1))
        # Giving up its link, the client closes the line it still has; the
        # main line has been silent longer than the timeout.
        a.lines[1].close()
        b.send_message(struct.pack("!I", 323))
        self.assertEqual(self._left_within(2.0), id_a)

    def _left_within(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            try:
                event = self.relay.events.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if event["event"] == "left":
                return event["user_id"]
        return None

    def test_strangers_are_refused(self):
        self.start()
        line = socket.create_connection(("127.0.0.1", self.relay.port), timeout=WAIT_S)
        self.addCleanup(line.close)
        request = stun.Message(stun.Method.BINDING, stun.Class.REQUEST)
        request.attributes["USERNAME"] = f"{RELAY_USER}:cliX"
        request.add_message_integrity(b"wrong-password")
        line.sendall(encode_frame(bytes(request)))
        self.assertFalse(self.relay.wait("binding_request")["integrity_ok"])
        line.sendall(encode_frame(COOKIE_ACK))
        self.relay.wait("unbound_frame")


if __name__ == "__main__":
    unittest.main()
