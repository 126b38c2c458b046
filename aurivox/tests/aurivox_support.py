"""Runs the library's probe and makes speech and noise with espeak-ng and sox."""
import os
import shutil
import subprocess
import tempfile

import numpy as np


def tool(name):
    path = shutil.which(name)
    if not path:
        raise AssertionError("test tool %r is missing (install it from scripts/deps)" % name)
    return path


def probe(*args, **kwargs):
    path = os.environ.get("AURIVOX_PROBE")
    if not path or not os.access(path, os.X_OK):
        raise AssertionError("AURIVOX_PROBE does not name the built probe")
    return subprocess.run([path] + [str(a) for a in args], check=True, capture_output=True, **kwargs)


def sox(*args):
    return subprocess.run([tool("sox")] + [str(a) for a in args], check=True, capture_output=True).stdout


def speech(rate, text, speed=150):
    """Mono int16 speech by espeak-ng, resampled by sox."""
    with tempfile.TemporaryDirectory() as tmp:
        wav = os.path.join(tmp, "speech.wav")
        subprocess.run([tool("espeak-ng"), "-s", str(speed), "-w", wav, text], check=True, capture_output=True)
        raw = sox(wav, "-r", rate, "-c", "1", "-b", "16", "-e", "signed-integer", "-t", "raw", "-")
    return np.frombuffer(raw, dtype=np.int16)


def sox_delay(samples, rate, ms):
    """The samples delayed by ms (silence first), length kept, by sox."""
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.raw")
        samples.astype(np.int16).tofile(src)
        raw = sox("-t", "raw", "-r", rate, "-c", 1, "-b", 16, "-e", "signed-integer", src,
                  "-t", "raw", "-", "delay", "%.4f" % (ms / 1000.0))
    out = np.frombuffer(raw, dtype=np.int16)
    return out[:len(samples)]


def resample(samples, rate, to_rate):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "in.raw")
        samples.astype(np.int16).tofile(src)
        raw = sox("-t", "raw", "-r", rate, "-c", 1, "-b", 16, "-e", "signed-integer", src,
                  "-t", "raw", "-r", to_rate, "-")
    return np.frombuffer(raw, dtype=np.int16)


def add_noise(samples, dbfs, seed):
    rng = np.random.default_rng(seed)
    noise = rng.standard_normal(len(samples)) * 32768.0 * 10 ** (dbfs / 20.0)
    return np.clip(np.round(samples.astype(np.float64) + noise), -32768, 32767).astype(np.int16)
