#!/usr/bin/python3
"""Mouth-to-ear sound delay on loopback, measured with the meeting runner's
probe (a tone burst a second into one participant's microphone, the onset
heard on the other's speaker, both on one clock), side by side in one run:

  ours       two participants of the main job (run_meeting.py), its own
             private sound server, its relay test peer;
  gstreamer  pulsesrc ! opusenc ! rtpopuspay ! udpsink into udpsrc !
             rtpjitterbuffer latency=40 ! rtpopusdepay ! opusdec ! pulsesink
             with 40 ms sound-server buffers, from participant 1's microphone
             to participant 2's speaker of a room like the runner's (its own
             set-up, tones and recorder, on a private sound server of its
             own);
  floor      the same room alone: a loopback module from the microphone to
             the speaker.

Prints p50/p99 in ms of each. A figure, never a pass or fail:
  bench/audio_mouth_to_ear/mouth_to_ear.py --paths build/release/examples/meeting/meeting_paths.json
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE, "examples", "meeting"))
sys.path.insert(0, os.path.join(SOURCE, "testing", "pulseaudio"))
import outputs  # noqa: E402
import run_meeting  # noqa: E402
from pulse_fixture import PrivatePulse  # noqa: E402

TONE = run_meeting.TONES[0]
PORT = 47311


def figures(delays):
    return {"p50": run_meeting.percentile(delays, 50), "p99": run_meeting.percentile(delays, 99), "onsets": len(delays)}


def ours(paths, seconds, work):
    out = os.path.join(work, "ours")
    subprocess.run([sys.executable, os.path.join(SOURCE, "examples", "meeting", "run_meeting.py"), "--paths", paths,
                    "--participants", "2", "--seconds", str(seconds), "--out", out, "--no-webinar"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=900)
    with open(os.path.join(out, "manifest.json")) as f:
        return json.load(f)["latency_ms"]["audio"]


def through_pulse(seconds, work, road):
    """The probe over a road from participant 1's microphone to participant
    2's speaker of a room set up as the runner sets up its own, which
    `road(pulse)` lays and returns the processes of."""
    pulse = PrivatePulse(sinks=[]).start()
    room = run_meeting.Room(2, False)
    procs = []
    try:
        run_meeting.set_up_room(pulse, room)
        procs += road(pulse)
        tones = os.path.join(work, "tones.raw")
        run_meeting.write_tones(tones, room.count, seconds + 5)
        raw_path = os.path.join(work, "room_%s.raw" % road.__name__)
        with open(raw_path, "wb") as raw:
            procs.append(subprocess.Popen(["parec", "--raw", "--format=s16le", "--rate=%d" % run_meeting.RATE,
                                           "--channels=%d" % room.channels, "--channel-map=" + room.channel_map(),
                                           "--latency-msec=10", "-d", "room.monitor"], stdout=raw,
                                          env=pulse.env()))
            procs.append(subprocess.Popen(["pacat", "--raw", "--format=s16le", "--rate=%d" % run_meeting.RATE,
                                           "--channels=%d" % room.count,
                                           "--channel-map=" + room.channel_map(room.mics), "-d", "mics", tones],
                                          env=pulse.env()))
            time.sleep(seconds)
    finally:
        for proc in reversed(procs):
            proc.terminate()
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        pulse.stop()
    split = os.path.join(work, road.__name__)
    os.mkdir(split)
    room.split(raw_path, split, split, outputs.WriteFailures())
    return figures(run_meeting.audio_latencies(os.path.join(split, "probe_1.raw"), TONE))


def gstreamer(pulse):
    caps = "application/x-rtp,media=audio,encoding-name=OPUS,clock-rate=48000,payload=96"
    buffers = ["buffer-time=40000", "latency-time=10000"]
    receiver = subprocess.Popen(["gst-launch-1.0", "-q", "udpsrc", "address=127.0.0.1", "port=%d" % PORT,
                                 "caps=" + caps, "!", "rtpjitterbuffer", "latency=40", "!", "rtpopusdepay", "!",
                                 "opusdec", "!", "audioconvert", "!", "audioresample", "!", "pulsesink",
                                 "device=spk_2"] + buffers, env=pulse.env(), stdout=subprocess.DEVNULL)
    sender = subprocess.Popen(["gst-launch-1.0", "-q", "pulsesrc", "device=microphone_1"] + buffers +
                              ["!", "audioconvert", "!", "audioresample", "!", "opusenc", "!", "rtpopuspay", "!",
                               "udpsink", "host=127.0.0.1", "port=%d" % PORT], env=pulse.env(),
                              stdout=subprocess.DEVNULL)
    time.sleep(1)
    return [receiver, sender]


def floor(pulse):
    pulse.pactl("load-module", "module-loopback", "source=microphone_1", "sink=spk_2", "latency_msec=1",
                *run_meeting.PINNED)
    return []


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--paths", required=True, help="meeting_paths.json of a release build")
    parser.add_argument("--seconds", type=int, default=20)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="vxm2e-") as work:
        rows = [("ours", ours(os.path.abspath(args.paths), args.seconds, work)),
                ("gstreamer", through_pulse(args.seconds, work, gstreamer)),
                ("floor", through_pulse(args.seconds, work, floor))]
    for name, row in rows:
        print("figure: mouth-to-ear %-9s p50 %s ms, p99 %s ms (%d onsets)" % (name, row["p50"], row["p99"],
                                                                         row["onsets"]))


if __name__ == "__main__":
    main()
