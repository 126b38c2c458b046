"""A loopback TCP relay that holds the bytes from its target back by a delay
that changes in bursts, the way a jittery link delivers them.

The delay follows one schedule from the relay's start, shared by every
connection, so readers behind the same relay meet the same link: spans of
0.2-1 s, each with its own delay drawn from 0..max_ms, or (per_chunk) a
delay of its own for every chunk read from the target; optionally one
stall (nothing delivered for stall_s from stall_at_s on) and one cap
(cap_s from cap_at_s on, each connection delivers cap_rate bytes a second
at most). Bytes keep their order, so a step down in delay delivers a
burst. Requests go through unchanged."""
import random
import socket
import threading
import time


# What a capped link takes in one go.
CAP_PIECE = 1500


class Schedule:
    def __init__(self, max_ms, seed=1, stall_at_s=None, stall_s=1.0, per_chunk=False, cap_at_s=None, cap_s=5.0,
                 cap_rate=300_000 // 8):
        self.start = time.monotonic()
        self.stall_at_s, self.stall_s = stall_at_s, stall_s
        self.cap_at_s, self.cap_s, self.cap_rate = cap_at_s, cap_s, cap_rate
        self.max_s = max_ms / 1000.0
        rng = random.Random(seed)
        # Chunks of all connections draw from one sequence.
        self.chunk_rng = rng if per_chunk else None
        self.chunk_lock = threading.Lock()
        self.spans = []  # (end in s from start, delay in s)
        end = 0.0
        while end < 3600:
            end += rng.uniform(0.2, 1.0)
            self.spans.append((end, rng.uniform(0, max_ms) / 1000.0))

    def due(self, now):
        """When bytes that came at |now| leave."""
        if self.chunk_rng is not None:
            with self.chunk_lock:
                due = now + self.chunk_rng.uniform(0, self.max_s)
        else:
            due = now + self._span_delay(now - self.start)
        if self.stall_at_s is not None:
            stall_end = self.start + self.stall_at_s + self.stall_s
            if self.start + self.stall_at_s <= due < stall_end:
                due = stall_end
        return due

    def _span_delay(self, t):
        lo, hi = 0, len(self.spans) - 1
        while lo < hi:
            mid = (lo + hi) // 2
            if self.spans[mid][0] < t:
                lo = mid + 1
            else:
                hi = mid
        return self.spans[lo][1]

    def capped(self, now):
        """Whether a cap holds the link at |now|."""
        if self.cap_at_s is None:
            return False
        return self.cap_at_s <= now - self.start < self.cap_at_s + self.cap_s


class JitterRelay:
    def __init__(self, target_port, schedule):
        self.target_port, self.schedule = target_port, schedule
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.stopping = threading.Event()
        self.sockets = []
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while not self.stopping.is_set():
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            try:
                upstream = socket.create_connection(("127.0.0.1", self.target_port))
            except OSError:
                client.close()
                continue
            self.sockets += [client, upstream]
            threading.Thread(target=self._forward, args=(client, upstream), daemon=True).start()
            queue, ready = [], threading.Condition()
            threading.Thread(target=self._hold, args=(upstream, queue, ready), daemon=True).start()
            threading.Thread(target=self._release, args=(client, queue, ready, self.schedule), daemon=True).start()

    @staticmethod
    def _forward(source, sink):
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                sink.sendall(data)
        except OSError:
            pass

    def _hold(self, source, queue, ready):
        last = 0.0
        try:
            while True:
                data = source.recv(65536)
                if not data:
                    break
                due = max(last, self.schedule.due(time.monotonic()))
                last = due
                with ready:
                    queue.append((due, data))
                    ready.notify()
        except OSError:
            pass
        with ready:
            queue.append((None, None))
            ready.notify()

    @staticmethod
    def _release(sink, queue, ready, schedule):
        try:
            while True:
                with ready:
                    while not queue:
                        ready.wait()
                    due, data = queue.pop(0)
                if data is None:
                    break
                wait = due - time.monotonic()
                if wait > 0:
                    time.sleep(wait)
                while data:
                    if not schedule.capped(time.monotonic()):
                        sink.sendall(data)
                        break
                    sink.sendall(data[:CAP_PIECE])
                    time.sleep(min(len(data), CAP_PIECE) / schedule.cap_rate)
                    data = data[CAP_PIECE:]
        except OSError:
            pass
        try:
            sink.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        self.stopping.set()
        self.listener.close()
        for s in self.sockets:
            try:
                s.close()
            except OSError:
                pass
