#!/usr/bin/python3
"""The meeting on impaired links, as a table: for each row the main job's
runner holds a two-participant meeting (no webinar) with participant 2's
relay lines behind the runner's --link, with and without assistant lines,
and the figures of participant 2's pictures and sound at participant 1 are
printed (examples/meeting/link_figures.py). Each meeting takes the machine's
real-time lock (/tmp/vx-realtime.lock) for itself.

    tools/meeting_link_table.py --paths BUILD/examples/meeting/meeting_paths.json
                                [--label after] [--rows caps,far] [--only ROW] [--out DIR]

Rows: "caps", an uplink cap of 2000, 600, 250 and 100 kbit/s for CAP_S
seconds, judged over its last JUDGED_S seconds, and the pictures a second
in the LIFT_S seconds after it is lifted; "far", a round trip of 100 and
300 ms with 0, 1 and 3 % loss from IMPAIRED_AT_S on, judged from FAR_FROM_S
to the end. Columns: picture latency p50/p95 (ms), pictures a second,
frozen seconds, mouth-to-ear p50/p95 (ms), seconds with under half the
sound."""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
MEETING = os.path.join(HERE, "..", "examples", "meeting")
sys.path.insert(0, MEETING)
import link_figures  # noqa: E402

IMPAIRED_AT_S = 5
CAP_S, JUDGED_S, LIFT_S = 30, 12, 10
FAR_S, FAR_FROM_S = 20, 5
CAPS = (2000, 600, 250, 100)
FAR = [(rtt, loss) for rtt in (100, 300) for loss in (0, 1, 3)]
ASSISTANT_LINES = (0, 3)
HANG_S = 600


def rows(kinds):
    for kind in kinds:
        if kind == "caps":
            for cap in CAPS:
                yield ("cap %d kbit/s" % cap, "up=%d,at=%d,for=%d" % (cap, IMPAIRED_AT_S, CAP_S),
                       CAP_S + LIFT_S + IMPAIRED_AT_S, (CAP_S - JUDGED_S, CAP_S), (CAP_S, CAP_S + LIFT_S))
        elif kind == "far":
            for rtt, loss in FAR:
                yield ("rtt %d ms loss %d %%" % (rtt, loss), "rtt=%d,loss=%d,at=%d" % (rtt, loss, IMPAIRED_AT_S),
                       FAR_S + IMPAIRED_AT_S, (FAR_FROM_S, FAR_S), None)


def meeting(paths, out, spec, seconds, assistant_lines):
    """Runs one meeting; its exit status (its verdict is not the table's)."""
    command = ["flock", "/tmp/vx-realtime.lock", sys.executable, os.path.join(MEETING, "run_meeting.py"),
               "--paths", paths, "--participants", "2", "--seconds", str(seconds), "--out", out, "--no-webinar",
               "--assistant-lines", str(assistant_lines), "--link", spec]
    env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
    with open(os.path.join(out + ".txt"), "w") as log:
        return subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, env=env, timeout=HANG_S).returncode


def fmt(value):
    return "-" if value is None else "%.0f" % value if abs(value) >= 10 else "%.1f" % value


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--paths", required=True, help="meeting_paths.json of the build")
    parser.add_argument("--label", default="", help="a word for the table's rows (say, before or after)")
    parser.add_argument("--rows", default="caps,far")
    parser.add_argument("--only", default="", help="only the rows whose name holds this")
    parser.add_argument("--assistant-lines", default=",".join(map(str, ASSISTANT_LINES)))
    parser.add_argument("--out", default="", help="where the meetings' outputs stay (a temporary folder if none)")
    args = parser.parse_args()
    work = args.out or tempfile.mkdtemp(prefix="vxlinktable-")
    os.makedirs(work, exist_ok=True)
    print("%-8s %-20s %-3s %7s %7s %6s %6s %7s %7s %5s %9s" % (
        "build", "link", "AL", "pic p50", "pic p95", "pic/s", "frozen", "m2e p50", "m2e p95", "cut s",
        "pic/s lift"), flush=True)
    for name, spec, seconds, judged, lift in rows(args.rows.split(",")):
        if args.only and args.only not in name:
            continue
        for lines in map(int, args.assistant_lines.split(",")):
            out = os.path.join(work, "%s-%s-al%d" % (args.label or "run", name.replace(" ", "_").replace("/", ""),
                                                     lines))
            status = meeting(args.paths, out, spec, seconds, lines)
            try:
                f = link_figures.figures(out, 2, 1, *judged)
                after = link_figures.figures(out, 2, 1, *lift)["pictures_per_s"] if lift else None
            except (OSError, ValueError, KeyError) as why:
                print("%-8s %-20s %-3d no figures (exit %s): %s" % (args.label, name, lines, status, why), flush=True)
                continue
            print("%-8s %-20s %-3d %7s %7s %6s %6d %7s %7s %5d %9s" % (
                args.label, name, lines, fmt(f["latency_p50_ms"]), fmt(f["latency_p95_ms"]), fmt(f["pictures_per_s"]),
                f["frozen_s"], fmt(f["mouth_to_ear_p50_ms"]), fmt(f["mouth_to_ear_p95_ms"]), f["under_half_s"],
                fmt(after)), flush=True)
    print("outputs in %s" % work)


if __name__ == "__main__":
    main()
