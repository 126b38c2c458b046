#!/usr/bin/python3
"""Runs a command and reports the CPU time of its threads by thread name.

    thread_cpu.py [--participants N] [--interval S] -- COMMAND ARGS...

Every interval the script reads each thread's time on the processor
(/proc/PID/task/TID/schedstat, nanoseconds) and its name (comm); threads that
end keep their last reading. At the end it prints, per thread name, the
number of threads, the CPU seconds and the share of one core over the time
the engine's threads lived, then the engine's own threads (the names below) in total and per
participant. The participant count is taken from the command's
--participants (2 when absent) unless given here.
"""

import argparse
import os
import subprocess
import sys
import time

# Threads the media engine names; everything else (codecs, devices, the
# program's own threads, the relay) is counted apart.
ENGINE_THREADS = {
    "TransportChanne", "RTPPacedSender", "RtpPacketConsum", "RtpReceiver",
    "VideoLocalTrack", "VideoRemoteTrac", "AudioRemoteTrac", "TaskHandler",
    "ConductorTasks", "ConductorTimer", "StatsTasks", "StatsCenter",
    "LogSinkImp", "PacketRecorder", "RecordingSource",
}


def read_threads(pid, seen, now):
    """Updates seen[tid] = (comm, ns, first, last, sleeps) for every live
    thread; sleeps counts the times it gave up the processor by itself."""
    base = f"/proc/{pid}/task"
    try:
        tids = os.listdir(base)
    except OSError:
        return False
    for tid in tids:
        try:
            with open(f"{base}/{tid}/schedstat") as f:
                ns = int(f.read().split()[0])
            with open(f"{base}/{tid}/comm") as f:
                comm = f.read().strip()
            with open(f"{base}/{tid}/status") as f:
                switches = sum(int(line.split()[1]) for line in f
                               if line.startswith("voluntary_ctxt_switches"))
        except (OSError, ValueError, IndexError):
            continue
        first = seen[tid][2] if tid in seen else now
        seen[tid] = (comm, ns, first, now, switches)
    return True


def participants_of(command):
    for i, arg in enumerate(command):
        if arg == "--participants" and i + 1 < len(command):
            return int(command[i + 1])
        if arg.startswith("--participants="):
            return int(arg.split("=", 1)[1])
    return 2


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--participants", type=int, default=None)
    parser.add_argument("--interval", type=float, default=0.1)
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")
    participants = args.participants or participants_of(command)

    seen = {}
    start = time.monotonic()
    child = subprocess.Popen(command)
    while child.poll() is None:
        read_threads(child.pid, seen, time.monotonic() - start)
        time.sleep(args.interval)
    wall = time.monotonic() - start

    # Shares are taken over the time the engine's threads lived, so the
    # program's start and its transcoding at the end do not dilute them.
    spans = [(first, last) for comm, _, first, last, _ in seen.values()
             if comm in ENGINE_THREADS]
    window = (max(l for _, l in spans) - min(f for f, _ in spans)
              if spans else 0) or wall
    by_name = {}
    for comm, ns, _, _, sleeps in seen.values():
        count, total, slept = by_name.get(comm, (0, 0, 0))
        by_name[comm] = (count + 1, total + ns, slept + sleeps)
    print(f"\nwall time {wall:.1f} s, engine threads alive {window:.1f} s, "
          f"{participants} participant(s); CPU by thread name "
          f"(% of one core over {window:.1f} s):")
    engine = 0
    for comm, (count, ns, sleeps) in sorted(by_name.items(),
                                            key=lambda kv: -kv[1][1]):
        mark = "engine" if comm in ENGINE_THREADS else ""
        if mark:
            engine += ns
        print(f"  {comm:16} {count:3} thr {ns / 1e9:8.2f} s "
              f"{100 * ns / 1e9 / window:6.2f} % {sleeps / window:8.0f} "
              f"sleeps/s  {mark}")
    share = 100 * engine / 1e9 / window
    print(f"engine threads: {share:.2f} % of a core in all, "
          f"{share / participants:.2f} % per participant")
    return child.returncode


if __name__ == "__main__":
    sys.exit(main())
