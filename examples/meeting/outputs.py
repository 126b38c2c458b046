"""The files a meeting run could not write (a full disk, most often): the
first one names the run's failure, every one is listed in the manifest.
Whoever meets a failed write says so here and goes on without that file,
so that nothing waits on a write that will never be done."""
import contextlib
import threading
import time


def describe(why):
    """The reason of a failed write, as the system words it."""
    return why.strerror if isinstance(why, OSError) and why.strerror else str(why)


class OutputError(Exception):
    """A file of the run could not be written; the run stops."""

    def __init__(self, path, reason):
        super().__init__("%s could not be written: %s" % (path, reason))
        self.path, self.reason = path, reason


class WriteFailures:
    def __init__(self):
        self.lock = threading.Lock()
        self.entries = []  # (when, path, reason)

    def add(self, path, reason, when=None):
        with self.lock:
            if all(p != path for _, p, _ in self.entries):
                self.entries.append((time.monotonic() if when is None else when, path, reason))

    def __bool__(self):
        with self.lock:
            return bool(self.entries)

    def first(self):
        """(path, reason) of the earliest failure, or None."""
        with self.lock:
            return min(self.entries)[1:] if self.entries else None

    def incomplete(self):
        """Every failure, earliest first, as the manifest lists them."""
        with self.lock:
            return [{"path": path, "error": reason} for _, path, reason in sorted(self.entries)]

    def failed(self, path):
        with self.lock:
            return any(p == path for _, p, _ in self.entries)

    @contextlib.contextmanager
    def guard(self, path):
        """Writes to |path| inside; a failure is noted and raised as
        OutputError."""
        try:
            yield
        except OSError as why:
            self.add(path, describe(why))
            raise OutputError(path, describe(why)) from why

    def close(self, f, path=None):
        """Closes a file written to (|path|, where |f| has no name of its
        own), noting a failure of its last write."""
        try:
            f.close()
        except OSError as why:
            self.add(path or f.name, describe(why))

    def open(self, stack, path, mode="w"):
        """|path| opened for writing, closed (quietly) with |stack|."""
        with self.guard(path):
            f = open(path, mode)
        stack.callback(self.close, f)
        return f
