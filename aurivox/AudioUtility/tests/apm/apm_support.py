"""Runs the wrapper probe and makes speech and noise with espeak-ng, sox and numpy."""
import os
import subprocess
import tempfile

import numpy as np

from probe_support import sox, tool

FRAME_MS = 10


def probe_path():
    path = os.environ.get("AURIVOX_APM_PROBE")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("AURIVOX_APM_PROBE does not name the built probe")
    return path


def run(probe, *args, check=True):
    done = subprocess.run([probe] + [str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=False)
    if check and done.returncode != 0:
        raise RuntimeError("probe %s failed (%d): %s" % (args, done.returncode, done.stderr.decode()))
    return done


def speech(rate, text):
    """Mono int16 speech by espeak-ng, resampled by sox."""
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "speech.wav")
        subprocess.run([tool("espeak-ng"), "-s", "150", "-w", wav, text], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        raw = sox(wav, "-r", rate, "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", "-")
    return np.frombuffer(raw, dtype=np.int16).astype(np.float64)


def pink_noise(rate, seconds):
    raw = sox("-n", "-r", rate, "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", "-",
              "synth", seconds, "pinknoise")
    return np.frombuffer(raw, dtype=np.int16).astype(np.float64)


def scale_to_dbfs(x, dbfs, active=None):
    """x scaled so that the RMS over `active` samples (all by default) is dbfs."""
    part = x if active is None else x[active]
    rms = np.sqrt(np.mean(part ** 2))
    return x * (32768.0 * 10 ** (dbfs / 20.0) / rms)


def to_int16(x):
    return np.clip(np.round(x), -32768, 32767).astype(np.int16)


def frame_power(x, rate):
    n = rate * FRAME_MS // 1000
    count = len(x) // n
    return np.mean(x[:count * n].reshape(count, n) ** 2, axis=1)


def db(power):
    return 10 * np.log10(power + 1e-12)


def process(rate, capture, render=None, aec=0, ns=0, agc=0, level=50):
    """Output samples, the analog level after each frame, and the log."""
    with tempfile.TemporaryDirectory() as tmp:
        cap = os.path.join(tmp, "capture.raw")
        to_int16(capture).tofile(cap)
        ren = "-"
        if render is not None:
            ren = os.path.join(tmp, "render.raw")
            to_int16(render).tofile(ren)
        out = os.path.join(tmp, "out.raw")
        done = run(probe_path(), "process", rate, aec, ns, agc, level, cap, ren, out)
        levels = [int(v) for v in done.stdout.split()]
        return (np.fromfile(out, dtype=np.int16).astype(np.float64), levels,
                done.stderr.decode())


SENTENCES = ("The quick brown fox jumps over the lazy dog near the river bank. "
             "Seven bright lanterns hung above the quiet harbour while the boats came home. "
             "Every morning the baker opens the shop and sells warm bread to the neighbours. ")
