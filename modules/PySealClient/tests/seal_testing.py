"""What the test files share: the shadow class the application would
register, the stand-in library's record and scripts through ctypes, and what
native code writes to standard error."""
import contextlib
import ctypes
import os
import tempfile

import _PySealClient as m

NOT_INITIALISED = -7


class SealClient:
    """Shadow class of the client: owns and frees its native object."""
    __swig_destroy__ = m.delete_PySealClient

    def __init__(self):
        m.PySealClient_swiginit(self, m.new_PySealClient())


m.PySealClient_swigregister(SealClient)


class StandIn:
    """The stand-in libVXSM the module loads (one copy per process: dlopen
    of the same file hands out the same library)."""

    def __init__(self):
        path = os.environ["VX_SEAL_LIBRARY"]
        self.lib = ctypes.CDLL(path)
        self.lib.vxsm_test_calls.argtypes = [ctypes.c_char_p, ctypes.c_int]
        self.lib.vxsm_test_fail.argtypes = [ctypes.c_char_p, ctypes.c_int]
        self.lib.vxsm_test_invoke.argtypes = [
            ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int,
            ctypes.c_char_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulonglong)]
        self.lib.vxsm_test_key.argtypes = [ctypes.c_int, ctypes.c_char_p]

    def reset(self):
        self.lib.vxsm_test_reset()

    def calls(self):
        n = self.lib.vxsm_test_calls(None, 0)
        buf = ctypes.create_string_buffer(n + 1)
        self.lib.vxsm_test_calls(buf, n + 1)
        return buf.value.decode().splitlines()

    def live(self):
        return self.lib.vxsm_test_live_objects()

    def fail(self, call, code=-5):
        self.lib.vxsm_test_fail(call.encode(), code)

    def written(self, value):
        self.lib.vxsm_test_written(1, value)

    def thread_callbacks(self, on=True):
        self.lib.vxsm_test_thread_callbacks(1 if on else 0)

    def init_callbacks(self, on=True):
        self.lib.vxsm_test_init_callbacks(1 if on else 0)

    def key(self, index):
        buf = ctypes.create_string_buffer(32)
        assert self.lib.vxsm_test_key(index, buf) == 32
        return buf.raw

    def invoke(self, op, a="name", b="", value=b"", time=0):
        """One factory operation as the library makes it: (result, answer
        bytes, time)."""
        out = ctypes.create_string_buffer(4096)
        n = ctypes.c_int(0)
        t = ctypes.c_ulonglong(time)
        r = self.lib.vxsm_test_invoke(op.encode(), a.encode(), b.encode(), value, len(value), out, len(out),
                                      ctypes.byref(n), ctypes.byref(t))
        return r, out.raw[:n.value], t.value


standin = StandIn()


def ready_client(callback=None, config=b"cfg"):
    c = SealClient()
    m.PySealClient_DoInit(c, config, callback)
    return c


@contextlib.contextmanager
def captured_stderr(lines):
    """Collects what native code writes to file descriptor 2."""
    with tempfile.TemporaryFile() as f:
        saved = os.dup(2)
        os.dup2(f.fileno(), 2)
        try:
            yield
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            f.seek(0)
            lines.extend(f.read().decode(errors="replace").splitlines())
