"""An encrypted meeting of two session processes: each loads libDovra.so
with the engine and the key holder and joins the fake M server, which gives
them their client ids and each other's keys, relays their initial messages
and their chat, and keeps the chat for the histories; the relay test peer
forwards between their engines. Nothing the server sees may hold a plain
text; what one session sends, the other reports."""
import os
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

SESSION = os.environ.get("DOVRA_CHAT_SESSION", "")
SOURCE = os.environ.get("VX_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
SERVER = os.path.join(SOURCE, "testing", "mserver", "fake_mserver.py")
ENCRYPT_MEETING = 6
WAIT = 120  # seconds: generous on a loaded machine
RELAY_USER, RELAY_PASSWORD = "rlyU", "relay-password-0123456789"


def answers(relay_port):
    """Result 23 (an encrypted meeting) naming the relay test peer, the
    download counts that start the streams, and the echo that keeps the link
    from falling silent."""
    return ["345=346 i:23 s:server-token s: i:{client} i:1 s:127.0.0.1 i:1 i:%d s:%s s:%s"
            % (relay_port, RELAY_USER, RELAY_PASSWORD),
            "345=42 i:1 i:200 i:0", "32=119 i:1 i:2"]
SEALED_OVERHEAD = 32  # sender id, nonce and tag around the ciphertext


class Lines:
    """The lines of a child's stdout, kept as they come."""

    def __init__(self, stream):
        self.lines = []
        self.changed = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            with self.changed:
                self.lines.append(line.rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            self.lines.append(None)  # the end
            self.changed.notify_all()

    def wait(self, test, after=0, timeout=WAIT):
        """The first line from index `after` on that passes `test`."""
        deadline = time.monotonic() + timeout
        with self.changed:
            while True:
                for line in self.lines[after:]:
                    if line is not None and test(line):
                        return line
                left = deadline - time.monotonic()
                if left <= 0 or (self.lines and self.lines[-1] is None):
                    return None
                self.changed.wait(left)

    def count(self):
        with self.changed:
            return len(self.lines)

    def text(self):
        with self.changed:
            return "\n".join(line for line in self.lines if line is not None)


class Relay:
    """The relay test peer forwarding between the engines: with it up the
    engines stay bound and the sessions joined."""

    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, "-u", "-m", "relay_peer", "--mode", "forward", "--local-ufrag", RELAY_USER,
             "--local-pwd", RELAY_PASSWORD], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            env=dict(os.environ, PYTHONPATH=os.path.join(SOURCE, "testing", "relay_peer")))
        self.out = Lines(self.process.stdout)
        port = self.out.wait(lambda line: line.startswith("PORT "), timeout=60)
        if not port:
            raise RuntimeError("the relay test peer did not start: " + self.out.text())
        self.port = int(port.split()[1])

    def joined(self):
        return sum('"event": "joined"' in line for line in self.out.text().splitlines())

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=60)


class Server:
    def __init__(self, relay_port):
        command = [sys.executable, SERVER, "--port", "0", "--control", "--meeting", "77"]
        for answer in answers(relay_port):
            command += ["--answer", answer]
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.out = Lines(self.process.stdout)
        control = self.out.wait(lambda line: line.startswith("control "), timeout=60)
        ready = self.out.wait(lambda line: line.startswith("ready "), timeout=60)
        if not control or not ready:
            raise RuntimeError("the fake M server did not start: " + self.out.text())
        self.port = int(ready.split()[1])
        self.control = socket.create_connection(("127.0.0.1", int(control.split()[1])), timeout=60)
        self.control_in = self.control.makefile("r")

    def command(self, line):
        self.control.sendall((line + "\n").encode())
        return self.control_in.readline().strip()

    def wait(self, test):
        """The first printed line that passes `test`; the server prints a
        message before it relays it, but its lines are read on their own."""
        line = self.out.wait(test)
        if line is None:
            raise AssertionError("the server printed no such line:\n" + self.out.text()[-20000:])
        return line

    def chat(self, msg_id):
        """The line of the 303 with that message id."""
        return self.wait(lambda line: line.startswith("msg 303 ") and line.split(" ")[8] == str(msg_id))

    def messages(self, kind):
        return [line for line in self.out.text().splitlines() if line.startswith("msg %d " % kind)]

    def stop(self):
        self.control.close()
        self.process.terminate()
        self.process.wait(timeout=60)


class Participant:
    def __init__(self, url, name):
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen([SESSION, url, name, str(ENCRYPT_MEETING)], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.out = Lines(self.process.stdout)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def send(self, kind, msg_id, *fields):
        """A send command (texts go as hex, numbers as they are); its result
        (True when the session sent it)."""
        start = self.out.count()
        self.command(" ".join([kind, str(msg_id)] + [hexed(f) if isinstance(f, str) else str(f) for f in fields]))
        line = self.out.wait(lambda l: l.startswith("sent %d " % msg_id), after=start)
        if line is None:
            raise AssertionError("no answer to %s %d:\n%s" % (kind, msg_id, self.out.text()))
        return line.endswith(" 1")

    def wait(self, prefix, after=0):
        line = self.out.wait(lambda l: l.startswith(prefix), after=after)
        if line is None:
            raise AssertionError("no '%s':\n%s\n%s" % (prefix, self.out.text(), self.session_log()[-20000:]))
        return line

    def session_log(self):
        self.log.seek(0)
        return self.log.read()

    def leave(self):
        if self.process.poll() is None:
            try:
                self.command("leave")
                self.process.wait(timeout=WAIT)
            except (BrokenPipeError, subprocess.TimeoutExpired):
                self.process.kill()
                self.process.wait()
        return self.process.returncode, self.session_log()


def end(process):
    """Kills a child still running (a set-up that failed half way)."""
    if process.poll() is None:
        process.kill()
        process.wait()


def hexed(text):
    return text.encode().hex() or "-"


def unhexed(text):
    return "" if text == "-" else bytes.fromhex(text).decode()


class EncryptedMeetingOfTwoSessions(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not SESSION:
            raise unittest.SkipTest("DOVRA_CHAT_SESSION is not set")
        cls.relay = Relay()
        cls.addClassCleanup(end, cls.relay.process)
        cls.server = Server(cls.relay.port)
        cls.addClassCleanup(end, cls.server.process)
        url = "ws://127.0.0.1:%d/meeting/room-7" % cls.server.port
        # One after the other: the first joined gets client id 77.
        cls.ada = Participant(url, "Ada")
        cls.addClassCleanup(end, cls.ada.process)
        cls.ada.wait("joined 23 77")
        cls.bob = Participant(url, "Bob")
        cls.addClassCleanup(end, cls.bob.process)
        cls.bob.wait("joined 23 78")
        # Each has the other's sending key once the other is authenticated.
        cls.ada.wait("roster 77:1 78:1")
        cls.bob.wait("roster 77:1 78:1")
        # Both engines bound to the relay: nothing sends the sessions back
        # to reconnecting while the tests run.
        if not cls.relay.out.wait(lambda line: cls.relay.joined() >= 2):
            raise AssertionError("the engines did not reach the relay:\n" + cls.relay.out.text())

    @classmethod
    def tearDownClass(cls):
        ends = [cls.ada.leave(), cls.bob.leave()]
        cls.server.stop()
        cls.relay.stop()
        for code, log in ends:
            # A clean end (the sanitizers end a process with a failure).
            assert code == 0, "exit %d:\n%s" % (code, log[-20000:])
            # Nothing of the conversation reaches a log line.
            for secret in ("PLUM", "GRAPE", "noon"):
                assert secret not in log, secret
        # The refusals for their reasons: ciphertext of 2001 and 2032 bytes,
        # a text of 2001; the marked entries as failed decryptions.
        ada, bob = ends[0][1], ends[1][1]
        for line in ("Send chat message, encrypted buffer too big. (2001 / 2000)",
                     "Send chat message, encrypted buffer too big. (2032 / 2000)",
                     "Send chat message, buffer too big. (2001 / 2000)",
                     "SendChatMsg3, encrypted buffer too big. (2001 / 2000)",
                     "SendChatMsg3, encrypted buffer too big. (2032 / 2000)",
                     "SendChatMsg3, buffer too big. (2001 / 2000)"):
            assert line in ada, line
        for line in ("_HandleQueryChatMsgs3, E2EE decrypt failed", "_HandleQueryChatMsgs2, E2EE decrypt failed"):
            assert line in bob, line

    def chat3(self, who, msg_id, after):
        line = who.wait("chat3 %d " % msg_id, after)
        _, _, kind, user, anonymous, reserved, text = line.split(" ")
        return int(kind), int(user), int(anonymous), int(reserved), unhexed(text)

    def test_keys_went_through_the_server(self):
        # Each sealed its sending key for the other (215 to the other's id),
        # the server relayed it (216), each acknowledged the other's key
        # (208, kind 3).
        for line in ("relayed 216 77 78", "relayed 216 78 77", "msg 208 12 3 77", "msg 208 12 3 78"):
            self.server.wait(lambda printed: printed == line)
        targets = sorted(line.split(" ")[3] for line in self.server.messages(215))
        self.assertEqual(["77", "78"], targets[:2])
        self.assertNotIn("unrelayed", self.server.out.text())
        joins = self.server.messages(345)
        self.assertEqual(2, len(joins))

    def test_chat_reaches_the_other_session_as_ciphertext_only(self):
        before = self.bob.out.count()
        secret = "meet at noon, the word is PLUM"
        self.assertTrue(self.ada.send("send3", 1, secret))
        self.assertEqual((1, 77, 0, 0, secret), self.chat3(self.bob, 1, before))
        # The record form and the anonymous chat go out encrypted as well.
        self.assertTrue(self.ada.send("record3", 2, 1, 0, "Ada", "record PLUM"))
        self.assertEqual((1, 77, 0, 0, "record PLUM"), self.chat3(self.bob, 2, before))
        self.assertTrue(self.ada.send("anon3", 3, "who", "anonymous PLUM"))
        self.assertEqual((2, 0, 0, 0, "anonymous PLUM"), self.chat3(self.bob, 3, before))
        # And the other way.
        before = self.ada.out.count()
        self.assertTrue(self.bob.send("send3", 4, "GRAPE from Bob"))
        self.assertEqual((1, 78, 0, 0, "GRAPE from Bob"), self.chat3(self.ada, 4, before))

        sent = {msg_id: self.server.chat(msg_id) for msg_id in (1, 2, 3, 4)}
        for msg_id, kind, name in ((1, 1, "''"), (2, 1, "'Ada'"), (3, 2, "'who'"), (4, 1, "''")):
            # type, private, encrypted, user, name, id, ciphertext
            fields = sent[msg_id].split(" ")
            self.assertEqual([str(kind), "0", "1", "0", name, str(msg_id)], fields[3:9], sent[msg_id][:120])
        output = self.server.out.text()
        for plain in ("PLUM", "GRAPE", "noon", "anonymous"):
            self.assertNotIn(plain, output)
        print("figure chat_303_size_for_30_bytes %s" % sent[1].split(" ")[2])

    def test_ciphertext_of_2000_bytes_is_the_limit(self):
        before = self.bob.out.count()
        fits = "P" * (2000 - SEALED_OVERHEAD)
        self.assertTrue(self.ada.send("send3", 11, fits))
        self.assertEqual((1, 77, 0, 0, fits), self.chat3(self.bob, 11, before))
        # 2000 bytes of ciphertext on the wire: 303's last field.
        self.assertEqual(8 * 4 + 2000, int(self.server.chat(11).split(" ")[2]))
        # A byte more of ciphertext, 2000 and 2001 bytes of text: refused,
        # and nothing leaves.
        count = len(self.server.messages(303))
        for msg_id, size in ((12, 2001 - SEALED_OVERHEAD), (13, 2000), (14, 2001)):
            self.assertFalse(self.ada.send("send3", msg_id, "P" * size), size)
            self.assertFalse(self.ada.send("record3", msg_id, 1, 0, "Ada", "P" * size), size)
        # A later send is the barrier: the refused ones would have come first.
        self.assertTrue(self.ada.send("send3", 15, "after"))
        self.assertEqual((1, 77, 0, 0, "after"), self.chat3(self.bob, 15, before))
        self.server.chat(15)
        self.assertEqual(count + 1, len(self.server.messages(303)))

    def test_corrupted_and_plain_entries_arrive_empty_and_marked(self):
        # Third generation: two kept, the second corrupted, one plain entry.
        self.assertTrue(self.ada.send("send3", 31, "history PLUM one"))
        self.assertTrue(self.ada.send("send3", 32, "history PLUM two"))
        self.bob.wait("chat3 32 ")
        self.assertEqual("OK", self.server.command("corrupt 305 32"))
        self.assertEqual("OK", self.server.command("keep 305 77 injected"))
        before = self.bob.out.count()
        self.bob.command("query3")
        entries = dict(e.split(":", 1) for e in self.bob.wait("history3 ", before).split(" ")[2:])
        self.assertEqual("0:" + hexed("history PLUM one"), entries["31"])
        self.assertEqual("1:-", entries["32"])
        self.assertEqual("1:-", [v for k, v in entries.items() if int(k) >= 800][0])
        self.server.wait(lambda line: line.startswith("msg 336 "))

        # Second generation (encrypted 224, history 229) alike.
        before = self.bob.out.count()
        self.assertTrue(self.ada.send("send1", 41, "second PLUM one"))
        self.assertTrue(self.ada.send("send1", 42, "second PLUM two"))
        line = self.bob.wait("chat2 42 ", before)
        self.assertEqual("chat2 42 77 0 0 " + hexed("second PLUM two"), line)
        self.assertEqual("OK", self.server.command("corrupt 226 42"))
        before = self.bob.out.count()
        self.bob.command("query2")
        entries = dict(e.split(":", 1) for e in self.bob.wait("history2 ", before).split(" ")[2:])
        self.assertEqual({"41": "0:" + hexed("second PLUM one"), "42": "1:-"}, entries)

        # Plain messages the server slips in, live: empty and marked.
        before = self.bob.out.count()
        for message in ("305 i:1 i:0 i:0 i:77 s:Ada l:5 i:901 s:injected",
                        "24 i:0 i:77 i:902 l:5 s:injected",
                        "140 i:0 s:who i:903 l:5 s:injected"):
            self.assertEqual("OK", self.server.command("to 78 send " + message))
        self.assertEqual((1, 77, 0, 1, ""), self.chat3(self.bob, 901, before))
        self.assertEqual("chat2 902 77 0 1 -", self.bob.wait("chat2 902 ", before))
        self.assertEqual("chat2 903 0 1 1 -", self.bob.wait("chat2 903 ", before))


if __name__ == "__main__":
    unittest.main()
