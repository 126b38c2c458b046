"""The link of the runner's own (testing/link_shaper) as a bottleneck: what
the sender has seen acknowledged yet the far end has not got is at most the
queue's worth, however fast the sender writes, and the capped line still
carries its rate (loopback TCP does not stall on a small window). A thin
line beside a full one waits as in one shared queue: about the queue's
time, never seconds."""
import fcntl
import os
import socket
import struct
import subprocess
import sys
import termios
import threading
import time
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..")
SHAPER = os.path.join(SOURCE, "testing", "link_shaper", "link_shaper.py")
QUEUE_S = 0.2
SEGMENT = 1400


def unsent(sock):
    """Bytes in |sock|'s send buffer, sent but not acknowledged included."""
    return struct.unpack("i", fcntl.ioctl(sock.fileno(), termios.TIOCOUTQ, b"\0" * 4))[0]


class Sink:
    """A loopback server that reads all it is sent, counting it."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.got = 0
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        conn, _ = self.listener.accept()
        with conn:
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                self.got += len(data)


class StampSink:
    """A loopback server taking any number of lines, each sending records
    of RECORD bytes that begin with the sender's monotonic time: the delay
    of each record by line, in order of connection."""

    RECORD = 80

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.delays = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.listener.accept()
            except OSError:
                return
            self.delays.append([])
            threading.Thread(target=self._read, args=(conn, self.delays[-1]), daemon=True).start()

    def _read(self, conn, delays):
        with conn:
            buf = b""
            while True:
                data = conn.recv(65536)
                if not data:
                    return
                buf += data
                while len(buf) >= self.RECORD:
                    stamp, = struct.unpack("d", buf[:8])
                    delays.append(time.monotonic() - stamp)
                    buf = buf[self.RECORD:]


class LinkShaperTest(unittest.TestCase):
    def start_shaper(self, port, kbps):
        shaper = subprocess.Popen([sys.executable, "-u", SHAPER, "--target-port", str(port)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(shaper.stdout.close)
        self.addCleanup(shaper.wait, 10)
        self.addCleanup(shaper.stdin.close)
        listening = int(shaper.stdout.readline().split()[1])
        shaper.stdin.write("set pid=%d up_kbps=%d\n" % (os.getpid(), kbps))
        shaper.stdin.flush()
        self.assertIn('"set"', shaper.stdout.readline())
        return listening

    def test_a_thin_line_beside_a_full_one_waits_the_queue_not_seconds(self):
        # As the sound on an assistant line beside the pictures on the main
        # line: one line writing as fast as it can, two writing 80 bytes
        # every 20 ms, all through one 250 kbit/s cap.
        sink = StampSink()
        port = self.start_shaper(sink.port, 250)
        lines = []
        for _ in range(3):
            lines.append(socket.create_connection(("127.0.0.1", port)))
            lines[-1].setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            while len(sink.delays) < len(lines):
                time.sleep(0.01)
        stop = threading.Event()

        def write(line, pause):
            try:
                while not stop.is_set():
                    line.sendall(struct.pack("d", time.monotonic()) + b"x" * (StampSink.RECORD - 8))
                    time.sleep(pause)
            except OSError:
                pass  # shut down below while it waits for room

        writers = [threading.Thread(target=write, args=(line, 0.02 if line is not lines[0] else 0), daemon=True)
                   for line in lines]
        for w in writers:
            w.start()
        time.sleep(6)
        stop.set()
        for line in lines:
            line.shutdown(socket.SHUT_RDWR)
        for w in writers:
            w.join(timeout=5)
        for line in lines:
            line.close()
        for n in (1, 2):
            with self.subTest(line=n):
                # After the first second, which fills the queue.
                delays = sorted(sink.delays[n][40:])
                self.assertGreaterEqual(len(delays), 150)
                self.assertLessEqual(delays[-1], QUEUE_S + 0.15)
                # Behind what the full line holds, not beside it.
                self.assertGreaterEqual(delays[len(delays) // 2], QUEUE_S / 2)

    def test_a_capped_line_holds_no_more_than_its_queue_and_carries_its_rate(self):
        for kbps in (250, 600):
            with self.subTest(kbps=kbps):
                held, got, seconds = self.flood(kbps)
                rate = kbps * 125.0
                self.assertLessEqual(held, rate * QUEUE_S + 2 * SEGMENT, (held, rate * QUEUE_S))
                self.assertAlmostEqual(got / seconds, rate, delta=0.15 * rate)

    def flood(self, kbps, seconds=4.0):
        """(the most held past the bottleneck's entry, bytes the far end
        got after the first second, seconds of that) for a sender writing
        as fast as it can through a line capped at |kbps|."""
        sink = Sink()
        shaper = subprocess.Popen([sys.executable, "-u", SHAPER, "--target-port", str(sink.port)],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        try:
            port = int(shaper.stdout.readline().split()[1])
            shaper.stdin.write("set pid=%d up_kbps=%d\n" % (os.getpid(), kbps))
            shaper.stdin.flush()
            self.assertIn('"set"', shaper.stdout.readline())
            client = socket.create_connection(("127.0.0.1", port))
            written, stop = [0], threading.Event()

            def write():
                chunk = b"x" * SEGMENT
                while not stop.is_set():
                    written[0] += client.send(chunk)

            writer = threading.Thread(target=write, daemon=True)
            writer.start()
            most, begin, first = 0, time.monotonic(), None
            while time.monotonic() - begin < seconds:
                time.sleep(0.01)
                if time.monotonic() - begin < 1.0:
                    continue
                if first is None:
                    first = (time.monotonic(), sink.got)
                most = max(most, written[0] - unsent(client) - sink.got)
            got, span = sink.got - first[1], time.monotonic() - first[0]
            stop.set()
            client.shutdown(socket.SHUT_RDWR)
            client.close()
            writer.join(timeout=5)
            return most, got, span
        finally:
            shaper.stdin.close()
            shaper.wait(timeout=10)
            shaper.stdout.close()


if __name__ == "__main__":
    unittest.main()
