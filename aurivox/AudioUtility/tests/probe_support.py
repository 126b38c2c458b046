"""Runs the signal-block probe and makes test material with sox and espeak-ng."""
import os
import shutil
import subprocess

import numpy as np


def probe_path():
    path = os.environ.get("AURIVOX_DSP_PROBE")
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError("AURIVOX_DSP_PROBE does not name the built probe")
    return path


def run_probe(*args, data=b""):
    """Raw standard output of the probe; a failed run raises."""
    done = subprocess.run([probe_path()] + [str(a) for a in args], input=data,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if done.returncode != 0:
        raise RuntimeError("probe %s failed (%d): %s" % (args, done.returncode, done.stderr.decode()))
    return done.stdout, done.stderr.decode()


def probe_values(*args, data=b""):
    out, _ = run_probe(*args, data=data)
    return np.array([float(v) for v in out.split()], dtype=np.float64)


def tool(name):
    path = shutil.which(name)
    if path is None:
        raise RuntimeError("%s is missing: scripts/install-deps.sh installs it" % name)
    return path


def sox(*args):
    """Raw output of a sox command whose output file is '-'."""
    done = subprocess.run([tool("sox")] + [str(a) for a in args], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, check=True)
    return done.stdout


def sox_float(rate, *effects):
    """Mono float32 samples at rate made by sox's synth."""
    raw = sox("-n", "-r", rate, "-c", "1", "-b", "32", "-e", "floating-point",
              "-t", "raw", "-", *effects)
    return np.frombuffer(raw, dtype=np.float32)


def snr_db(reference, signal):
    noise = signal - reference
    return 10 * np.log10(np.sum(reference ** 2) / np.sum(noise ** 2))
