"""Shared pieces of the viewer tests: a small shadow class over the flat
functions, the stand-in kernel's control entries and raw picture files."""
import ctypes
import os
import shutil
import subprocess
import sys

import _PyVXWViewer as _m


class PyWebinarViewer:
    """The application's class over the module's flat functions."""

    def __init__(self):
        self.this = _m.new_PyWebinarViewer()

    def __getattr__(self, name):
        function = getattr(_m, "PyWebinarViewer_" + name)
        return lambda *args: function(self.this, *args)

    def delete(self):
        if self.this is not None:
            _m.delete_PyWebinarViewer(self.this)
            self.this = None


class StandinKernel:
    """The control entries of the stand-in kernel the module loads."""

    def __init__(self):
        self.lib = ctypes.CDLL(os.environ["VX_WVIEWER_STANDIN_KERNEL"])
        self.lib.standin_kernel_set_times.argtypes = [ctypes.c_longlong, ctypes.c_longlong]
        self.lib.standin_kernel_send_event.argtypes = [ctypes.c_int, ctypes.c_uint, ctypes.c_uint]
        self.lib.standin_kernel_send_pictures.argtypes = [ctypes.c_char_p] + [ctypes.c_int] * 6
        self.lib.standin_kernel_start_stream.argtypes = [ctypes.c_char_p] + [ctypes.c_int] * 3
        self.lib.standin_kernel_events_sent.restype = ctypes.c_ulong
        self.lib.standin_kernel_reset()

    def calls(self):
        size = self.lib.standin_kernel_calls(None, 0)
        buffer = ctypes.create_string_buffer(size + 1)
        self.lib.standin_kernel_calls(buffer, size + 1)
        return buffer.value.decode().splitlines()

    def reset(self):
        self.lib.standin_kernel_reset()

    def set_times(self, duration, position):
        self.lib.standin_kernel_set_times(duration, position)

    def fail_create(self, fail):
        self.lib.standin_kernel_fail_create(1 if fail else 0)

    def send_event(self, event, a, b):
        return self.lib.standin_kernel_send_event(event, a, b)

    def send_pictures(self, path, width, height, count=1, padding=0, aspect=(1, 1)):
        return self.lib.standin_kernel_send_pictures(path.encode(), width, height, count, padding, *aspect)

    def start_stream(self, path, width, height, padding=0):
        return self.lib.standin_kernel_start_stream(path.encode(), width, height, padding)

    def events_sent(self):
        return self.lib.standin_kernel_events_sent()


def make_raw_pictures(path, width, height, frames, pattern="testsrc"):
    """yuv420p pictures back to back, made by ffmpeg."""
    ffmpeg = shutil.which("ffmpeg")
    if not ffmpeg:
        raise RuntimeError("ffmpeg is missing")
    subprocess.run([ffmpeg, "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "%s=size=%dx%d:rate=24" % (pattern, width, height), "-frames:v", str(frames),
                    "-pix_fmt", "yuv420p", "-f", "rawvideo", path], check=True, timeout=120)
    return path


def yuv420_planes(path, width, height, index=0):
    """(Y, Cb, Cr) of one picture of a raw yuv420p file."""
    cw, ch = (width + 1) // 2, (height + 1) // 2
    size = width * height + 2 * cw * ch
    with open(path, "rb") as f:
        f.seek(index * size)
        data = f.read(size)
    y = data[:width * height]
    u = data[width * height:width * height + cw * ch]
    v = data[width * height + cw * ch:]
    return y, u, v


def run_python(code, pythonpath, timeout=60):
    """Runs code in a fresh interpreter; returns (exit code, stdout, stderr)."""
    env = dict(os.environ)
    env["PYTHONPATH"] = pythonpath + os.pathsep + os.path.dirname(os.path.abspath(__file__))
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                            timeout=timeout)
    return result.returncode, result.stdout, result.stderr
