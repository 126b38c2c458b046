"""Sources made by ffmpeg in a temporary folder, ffprobe answers, and the
module's log lines captured from standard error."""

import contextlib
import json
import os
import shutil
import subprocess
import tempfile
import unittest

import _PyRecode


# The tools run as themselves, without the sanitizer runtimes the module
# under test may be loaded with.
TOOL_ENV = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def run(*args, text=True):
    """Runs a tool; a missing tool or a failure fails the test."""
    return subprocess.run(list(args), check=True, capture_output=True, text=text, env=TOOL_ENV)


def make_video(path, width, height, seconds=1, rate=2, audio=False, extra=()):
    args = ["ffmpeg", "-v", "error", "-y", "-f", "lavfi",
            "-i", "testsrc=size=%dx%d:rate=%d:duration=%s" % (width, height, rate, seconds)]
    if audio:
        args += ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=%s" % seconds]
    args += ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"]
    if audio:
        args += ["-c:a", "aac", "-shortest"]
    args += list(extra) + [path]
    run(*args)
    return path


def make_audio(path, seconds=1):
    run("ffmpeg", "-v", "error", "-y", "-f", "lavfi",
        "-i", "sine=frequency=440:sample_rate=48000:duration=%s" % seconds, "-c:a", "aac", path)
    return path


def probe(path):
    out = run("ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path).stdout
    return json.loads(out)


def stream(info, kind):
    return next(s for s in info["streams"] if s["codec_type"] == kind)


@contextlib.contextmanager
def captured_stderr():
    """Lines the module writes to standard error (file descriptor 2) inside
    the block, as one text in the list it yields."""
    result = []
    with tempfile.TemporaryFile(mode="w+b") as sink:
        saved = os.dup(2)
        os.dup2(sink.fileno(), 2)
        try:
            yield result
        finally:
            os.dup2(saved, 2)
            os.close(saved)
            sink.seek(0)
            result.append(sink.read().decode("utf-8", "replace"))


class Recoder:
    """One binding, freed at the end of the test."""

    def __init__(self):
        self.obj = _PyRecode.new_PyRecode()

    def __getattr__(self, name):
        method = getattr(_PyRecode, "PyRecode_" + name)
        return lambda *args: method(self.obj, *args)

    def close(self):
        obj, self.obj = self.obj, None
        if obj is not None:
            _PyRecode.delete_PyRecode(obj)


class FolderTest(unittest.TestCase):
    """A temporary folder per class (cls.dir) and a binding per test
    (self.rec), both removed at their end."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="pyrecode_")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir)

    def setUp(self):
        self.rec = self.new_recoder()

    def new_recoder(self):
        rec = Recoder()
        self.addCleanup(rec.close)
        return rec
