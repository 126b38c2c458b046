"""A loopback TCP relay that holds the bytes from its target back by a delay
that changes in bursts, the way a jittery link delivers them.

The delay follows one schedule from the relay's start, shared by every
connection, so readers behind the same relay meet the same link: spans of
0.2-1 s, each with its own delay drawn from 0..max_ms, and optionally one
stall (nothing delivered for stall_s from stall_at_s on). Bytes keep their
order, so a step down in delay delivers a burst. Requests go through
unchanged."""
import random
import socket
import threading
import time


class Schedule:
    def __init__(self, max_ms, seed=1, stall_at_s=None, stall_s=1.0):
        self.start = time.monotonic()
        self.stall_at_s, self.stall_s = stall_at_s, stall_s
        rng = random.Random(seed)
        self.spans = []  # (end in s from start, delay in s)
        end = 0.0
        while end < 3600:
            end += rng.uniform(0.2, 1.0)
            self.spans.append((end, rng.uniform(0, max_ms) / 1000.0))

    def due(self, now):
        """When bytes that came at |now| leave."""
        t = now - self.start
        lo, hi = 0, len(self.spans) - 1
        while lo < hi:
            mid = (lo + hi) // 2
            if self.spans[mid][0] < t:
                lo = mid + 1
            else:
                hi = mid
        due = now + self.spans[lo][1]
        if self.stall_at_s is not None:
            stall_end = self.start + self.stall_at_s + self.stall_s
            if self.start + self.stall_at_s <= due < stall_end:
                due = stall_end
        return due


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
            threading.Thread(target=self._release, args=(client, queue, ready), daemon=True).start()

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
    def _release(sink, queue, ready):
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
                sink.sendall(data)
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
