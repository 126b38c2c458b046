#!/usr/bin/python3
"""A long loopback meeting with its resident memory sampled: run by hand.

    rss_soak.py PROGRAM [--seconds 600] [--participants 2] [--resolution 640x360]
                [--interval 10] [--out DIR]

Starts the meeting, reads VmRSS and its anonymous part RssAnon (the heap
and stacks; the rest are pages of the libraries, which the kernel drops and
reads again as the machine's page cache needs) from /proc every interval
once the table runs, prints each sample, and at the end the growth of both
over the second half of the samples and their least-squares slopes over
each half. Exits 1 when RssAnon grew by 100 KiB or more in the second half.

The received video is kept as Y4M files, about 20 MB a second at 640x360
with two participants (12 GB for ten minutes): the run refuses to start
without that much free space, and without --out it writes into a temporary
folder that it removes at the end."""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

LIMIT_KIB = 100
# Y4M bytes a second each participant receives from each other one.
Y4M_BYTES_PER_SECOND = {"640x360": 640 * 360 * 3 // 2 * 30, "1280x720": 640 * 360 * 3 // 2 * 30}


def rss_kib(pid):
    """(VmRSS, RssAnon) in KiB."""
    with open(f"/proc/{pid}/status") as f:
        status = f.read()
    return tuple(int(re.search(rf"^{field}:\s+(\d+) kB", status, re.M).group(1)) for field in ("VmRSS", "RssAnon"))


def slope(samples):
    """KiB per second of a least-squares line through (seconds, KiB)."""
    n = len(samples)
    if n < 2:
        return 0.0
    mean_t = sum(t for t, _ in samples) / n
    mean_r = sum(r for _, r in samples) / n
    var = sum((t - mean_t) ** 2 for t, _ in samples)
    return sum((t - mean_t) * (r - mean_r) for t, r in samples) / var if var else 0.0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("--seconds", type=int, default=600)
    parser.add_argument("--participants", type=int, default=2)
    parser.add_argument("--resolution", default="640x360")
    parser.add_argument("--interval", type=float, default=10.0)
    parser.add_argument("--out")
    args = parser.parse_args()
    out = args.out or tempfile.mkdtemp(prefix="rss_soak_")
    os.makedirs(out, exist_ok=True)
    need = Y4M_BYTES_PER_SECOND[args.resolution] * args.participants * (args.participants - 1) * args.seconds
    free = shutil.disk_usage(out).free
    if free < need * 1.2:
        sys.exit(f"{out} has {free >> 20} MiB free; the meeting writes about {need >> 20} MiB")
    proc = subprocess.Popen([args.program, "--participants", str(args.participants), "--seconds", str(args.seconds),
                             "--resolution", args.resolution, "--out", out],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    # The table's first row: every participant streams.
    for line in proc.stdout:
        if re.match(r"^\s+1\s+p1 ", line):
            break
    start = time.monotonic()
    samples = []
    # The last sample falls before the meeting ends and the files are closed.
    while time.monotonic() - start + args.interval < args.seconds and proc.poll() is None:
        t = time.monotonic() - start
        samples.append((t, rss_kib(proc.pid)))
        print(f"{t:6.0f} s  VmRSS {samples[-1][1][0]} KiB  RssAnon {samples[-1][1][1]} KiB", flush=True)
        time.sleep(max(0.0, args.interval * len(samples) - (time.monotonic() - start)))
        # Keep the pipe drained so the program never blocks on it.
        os.set_blocking(proc.stdout.fileno(), False)
        while proc.stdout.readline():
            pass
        os.set_blocking(proc.stdout.fileno(), True)
    rest = proc.communicate()[0]
    summary = [line for line in rest.splitlines() if line.startswith(("benchmark:", "engine CPU"))]
    half = len(samples) // 2
    print("\n".join(summary))
    if args.out:
        print(f"exit status {proc.returncode}; outputs in {out}")
    else:
        print(f"exit status {proc.returncode}")
        shutil.rmtree(out, ignore_errors=True)
    growth = {}
    for k, name in enumerate(("VmRSS", "RssAnon")):
        series = [(t, kib[k]) for t, kib in samples]
        first, second = series[:half + 1], series[half:]
        growth[name] = second[-1][1] - second[0][1]
        print(f"{name} {series[0][1]} KiB at {series[0][0]:.0f} s, {series[-1][1]} KiB at {series[-1][0]:.0f} s; "
              f"slope {slope(first):.2f} KiB/s in the first half, {slope(second):.2f} KiB/s in the second; "
              f"growth over the second half ({second[0][0]:.0f}-{second[-1][0]:.0f} s) {growth[name]} KiB")
    print(f"goal: RssAnon grows less than {LIMIT_KIB} KiB over the second half")
    sys.exit(0 if proc.returncode == 0 and growth["RssAnon"] < LIMIT_KIB else 1)


if __name__ == "__main__":
    main()
