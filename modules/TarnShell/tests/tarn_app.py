"""Runs the live-stream shell in an application folder of its own: the module
linked in Modules/Python and a kernel (the double or the real one) linked
as Kernel/Dovra/ZorvikTarn.so, the relative path the module loads."""
import json
import os
import subprocess
import sys
import tempfile
import textwrap
import threading

# Prepended to every scenario: the module, the double's trigger and a
# recorder of the callable's calls.
PRELUDE = """
import ctypes, json, os, sys, threading, time
import _TarnShell as t
KERNEL = os.path.join(os.path.dirname(t.__file__), "..", "..", "Kernel", "Dovra", "ZorvikTarn.so")
calls = []
arrived = threading.Condition()
def record(*args):
    with arrived:
        calls.append(list(a.hex() if isinstance(a, bytes) else a for a in args))
        arrived.notify_all()
def wait_calls(n, seconds=60):
    with arrived:
        return arrived.wait_for(lambda: len(calls) >= n, seconds)
def raise_(source, uid, a=0, b=0):
    return ctypes.CDLL(KERNEL).TarnDoubleRaise(source, uid, a, b)
# Whether the double's trace holds |text| within |seconds|.
def wait_trace(text, seconds=60):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(os.environ["VX_DOUBLE_TRACE"]) as f:
                if text in f.read():
                    return True
        except FileNotFoundError:
            pass
        time.sleep(0.01)
    return False
def report(**values):
    print("RESULT " + json.dumps(values), flush=True)
# The renderer stand-in (TARN_STANDIN), its entries typed.
def renderer_standin():
    lib = ctypes.CDLL(os.environ["TARN_STANDIN"])
    lib.StandinStart.restype = ctypes.c_void_p
    lib.StandinStart.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_uint]
    for name in ("StandinResize", "StandinFrames", "StandinFailed", "StandinStop"):
        getattr(lib, name).argtypes = [ctypes.c_void_p] + ([ctypes.c_int, ctypes.c_int] if name == "StandinResize" else [])
    return lib
"""


class App:
    def __init__(self, kernel="TARN_KERNEL_DOUBLE"):
        self._dir = tempfile.TemporaryDirectory(prefix="tarnshell-")
        self.root = self._dir.name
        modules = os.path.join(self.root, "Modules", "Python")
        dovra = os.path.join(self.root, "Kernel", "Dovra")
        os.makedirs(modules)
        os.makedirs(dovra)
        os.symlink(os.environ["TARN_MODULE"], os.path.join(modules, "_TarnShell.so"))
        if kernel:
            os.symlink(os.environ[kernel], os.path.join(dovra, "ZorvikTarn.so"))
        self.trace = os.path.join(self.root, "trace.txt")

    def close(self):
        self._dir.cleanup()

    def run(self, code, env=None, timeout=240, stdin_action=None, prefix=()):
        """Runs |code| in a fresh interpreter; returns (process, result dict).
        A scenario that prints a line ending in "-PEER" and reads a line from
        standard input waits there until |stdin_action| has run."""
        environment = dict(os.environ)
        environment.update(env or {})
        environment["PYTHONPATH"] = os.path.join(self.root, "Modules", "Python")
        environment["VX_DOUBLE_TRACE"] = self.trace
        args = list(prefix) + [sys.executable, "-c", PRELUDE + textwrap.dedent(code)]
        if not stdin_action:
            proc = subprocess.run(args, cwd=self.root, env=environment, capture_output=True, text=True,
                                  timeout=timeout)
        else:
            with tempfile.TemporaryFile("w+") as err:
                child = subprocess.Popen(args, cwd=self.root, env=environment, stdin=subprocess.PIPE,
                                         stdout=subprocess.PIPE, stderr=err, text=True)
                # Reading its output waits as long as the child lives: the
                # time-out ends a hung one.
                fired = threading.Event()
                guard = threading.Timer(timeout, lambda: (fired.set(), child.kill()))
                guard.start()
                lines = []
                try:
                    for line in child.stdout:
                        lines.append(line)
                        if line.rstrip().endswith("-PEER"):
                            stdin_action()
                            child.stdin.write("\n")
                            child.stdin.flush()
                    child.wait(timeout=timeout)
                finally:
                    guard.cancel()
                    child.stdin.close()
                    child.stdout.close()
                if fired.is_set():
                    raise subprocess.TimeoutExpired(args, timeout)
                err.seek(0)
                proc = subprocess.CompletedProcess(args, child.returncode, "".join(lines), err.read())
        result = {}
        for line in proc.stdout.splitlines():
            if line.startswith("RESULT "):
                result.update(json.loads(line[len("RESULT "):]))
        return proc, result

    def trace_lines(self):
        if not os.path.exists(self.trace):
            return []
        with open(self.trace) as f:
            return f.read().splitlines()

    def calls(self, prefix):
        """Trace lines of the double's components, without its log lines."""
        return [l for l in self.trace_lines() if l.startswith(prefix)]
