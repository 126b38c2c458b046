"""Shared pieces of the camera preview tests: the V4L2 node stand-in
(preloaded: importing this module re-runs the test with it), frame files
and their ffmpeg oracles, and a shadow class over the flat functions."""
import ctypes
import os
import shutil
import subprocess
import sys
import tempfile

STANDIN = os.environ["VX_V4L2_STANDIN_LIB"]

if STANDIN not in os.environ.get("LD_PRELOAD", "").split(":"):
    # The node's calls must be answered before the module opens anything.
    env = dict(os.environ)
    env["LD_PRELOAD"] = ":".join(p for p in (env.get("LD_PRELOAD"), STANDIN) if p)
    os.execve(sys.executable, [sys.executable, "-m", "unittest"] + sys.argv[1:], env)

import _PyFaceScan as _m  # noqa: E402


class PyFaceScan:
    def __init__(self):
        self.this = _m.new_PyFaceScan()

    def __getattr__(self, name):
        function = getattr(_m, "PyFaceScan_" + name)
        return lambda *args: function(self.this, *args)

    def delete(self):
        if self.this is not None:
            _m.delete_PyFaceScan(self.this)
            self.this = None


_lib = ctypes.CDLL(STANDIN)
_lib.vx_v4l2_standin_configure.argtypes = [ctypes.c_char_p] * 5
_lib.vx_v4l2_standin_frames_served.restype = ctypes.c_ulong
_lib.vx_v4l2_standin_streaming_rate.restype = ctypes.c_uint


def configure_node(node, card, formats, frames=""):
    _lib.vx_v4l2_standin_configure(node.encode(), card.encode(), b"usb-test-1", formats.encode(), frames.encode())


def ffmpeg(*args):
    tool = shutil.which("ffmpeg")
    if not tool:
        raise RuntimeError("ffmpeg is missing")
    subprocess.run([tool, "-nostdin", "-v", "error", "-y"] + list(args), check=True, timeout=120)


def make_yuyv(directory, width, height, frames):
    """(YUYV file, [UYVY oracle pictures])."""
    raw = os.path.join(directory, "frames.yuyv")
    oracle = os.path.join(directory, "frames.uyvy")
    ffmpeg("-f", "lavfi", "-i", "testsrc=size=%dx%d:rate=30" % (width, height), "-frames:v", str(frames),
           "-pix_fmt", "yuyv422", "-f", "rawvideo", raw)
    ffmpeg("-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", "%dx%d" % (width, height), "-i", raw,
           "-pix_fmt", "uyvy422", "-f", "rawvideo", oracle)
    return raw, split(oracle, width * height * 2)


def make_mjpeg(directory, width, height, frames):
    """(JPEG pictures back to back, [UYVY oracle pictures])."""
    raw = os.path.join(directory, "frames.mjpeg")
    oracle = os.path.join(directory, "frames_mjpeg.uyvy")
    ffmpeg("-f", "lavfi", "-i", "testsrc2=size=%dx%d:rate=30" % (width, height), "-frames:v", str(frames),
           "-pix_fmt", "yuvj422p", "-c:v", "mjpeg", "-q:v", "3", "-f", "mjpeg", raw)
    ffmpeg("-f", "mjpeg", "-i", raw, "-pix_fmt", "uyvy422", "-f", "rawvideo", oracle)
    return raw, split(oracle, width * height * 2)


def split(path, size):
    with open(path, "rb") as f:
        data = f.read()
    return [data[i:i + size] for i in range(0, len(data), size)]


def thread_count():
    return len(os.listdir("/proc/self/task"))


def node_dir():
    return tempfile.mkdtemp(prefix="facescan_")


def frames_served():
    return _lib.vx_v4l2_standin_frames_served()


def streaming_rate():
    """Frames a second the streaming node was set to, 0 when none streams."""
    return _lib.vx_v4l2_standin_streaming_rate()


def wait_served(count, seconds=60.0):
    """Waits (bounded) until the node has handed out |count| more frames."""
    import time
    target = frames_served() + count
    deadline = time.monotonic() + seconds
    while frames_served() < target:
        if time.monotonic() > deadline:
            return False
        time.sleep(0.005)
    return True


def set_gone(gone):
    """Makes the node vanish (or return)."""
    _lib.vx_v4l2_standin_set_gone(1 if gone else 0)
