"""Checks what a loopback meeting left in its output folder, with oracles
of others: numpy for each received tone, FFmpeg's psnr filter for the
received video against the sent pattern, ffprobe and a full FFmpeg decode
for speaker.mp4.

    check_outputs.py OUT_DIR PROGRAM [--min-fps N]

PROGRAM is the loopback_meeting binary (its "reference" mode pairs
received pictures with the sent ones). Prints one line per check and
exits 1 when one fails."""

import argparse
import json
import os
import re
import subprocess
import sys
import wave

import numpy

MIN_PSNR_DB = 30.0
TONE_TOLERANCE_HZ = 1.0
DURATION_TOLERANCE_S = 0.2


def dominant_frequency(path):
    """The strongest frequency of a WAV file's first channel, in Hz, over
    the part after the first sound arrived."""
    with wave.open(path, "rb") as w:
        rate, channels, width = w.getframerate(), w.getnchannels(), w.getsampwidth()
        if width != 2:
            raise ValueError(f"{path}: {8 * width}-bit samples")
        samples = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    mono = samples[::channels].astype(numpy.float64)
    loud = numpy.flatnonzero(numpy.abs(mono) > 1000)
    if loud.size < rate:
        raise ValueError(f"{path}: less than one second of sound")
    mono = mono[loud[0]:loud[-1] + 1]
    spectrum = numpy.abs(numpy.fft.rfft(mono * numpy.hanning(mono.size), n=8 * mono.size))
    peak = int(numpy.argmax(spectrum[1:])) + 1
    # Parabolic interpolation on the log magnitude around the peak.
    a, b, c = numpy.log(spectrum[peak - 1:peak + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c) if a - 2 * b + c != 0 else 0.0
    return (peak + offset) * rate / (8 * mono.size)


def psnr(program, video, camera, work):
    """(paired frames, frames, average PSNR in dB) of one received file."""
    received = os.path.join(work, os.path.basename(video) + ".paired.y4m")
    sent = os.path.join(work, os.path.basename(video) + ".sent.y4m")
    out = subprocess.run([program, "reference", video, camera, received, sent], check=True, capture_output=True,
                         text=True).stdout
    frames, paired = map(int, re.search(r"frames (\d+) paired (\d+)", out).groups())
    if paired == 0:
        return 0, frames, 0.0
    report = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", received, "-i", sent, "-lavfi", "psnr",
                             "-f", "null", "-"], check=True, capture_output=True, text=True).stderr
    os.remove(received)
    os.remove(sent)
    average = re.search(r"average:(\S+)", report).group(1)
    return paired, frames, float("inf") if average == "inf" else float(average)


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name:format=duration",
                          "-of", "json", path], check=True, capture_output=True, text=True).stdout
    return json.loads(out)


def decode_errors(path):
    """The error lines of the decode a user runs on a file."""
    return subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"],
                          capture_output=True, text=True).stderr.strip()


def check(out_dir, program, min_fps, mp4_required=True):
    """Returns (failures, lines) of every check; mp4_required False lets a
    run without speaker.mp4 pass that check."""
    with open(os.path.join(out_dir, "manifest.json")) as f:
        manifest = json.load(f)
    tones = {p["user_id"]: p["tone_hz"] for p in manifest["participants"]}
    camera = f'{manifest["camera_width"]}x{manifest["camera_height"]}'
    seconds = manifest["seconds"]
    failures, lines = [], []

    def verdict(ok, text):
        lines.append(("ok   " if ok else "FAIL ") + text)
        if not ok:
            failures.append(text)

    for entry in manifest.get("incomplete", []):
        verdict(False, f'{entry["path"]} is incomplete: {entry["error"]}')
    for p in manifest["participants"]:
        senders = set(tones) - {p["user_id"]}
        heard = {a["from"] for a in p["audio"]}
        verdict(senders <= heard, f'p{p["number"]} has audio from {sorted(heard)}, expects {sorted(senders)}')
        for a in p["audio"]:
            try:
                found = dominant_frequency(a["path"])
                expected = tones.get(a["from"], -1)
                verdict(abs(found - expected) <= TONE_TOLERANCE_HZ,
                        f'{a["path"]}: tone {found:.2f} Hz, sent {expected:.2f} Hz')
            except (OSError, ValueError, wave.Error) as exc:
                verdict(False, f'{a["path"]}: {exc}')
        seen = {v["from"] for v in p["video"]}
        verdict(senders <= seen, f'p{p["number"]} has video from {sorted(seen)}, expects {sorted(senders)}')
        for v in p["video"]:
            paired, frames, db = psnr(program, v["path"], camera, out_dir)
            verdict(paired >= min_fps * seconds and db >= MIN_PSNR_DB,
                    f'{v["path"]}: {frames} frames, {paired} carry a frame number, PSNR {db:.2f} dB')
    mp4 = manifest.get("speaker_mp4")
    if mp4 is None:
        verdict(not mp4_required, "speaker.mp4 was not made")
    else:
        info = probe(mp4)
        kinds = sorted((s["codec_type"], s["codec_name"]) for s in info["streams"])
        duration = float(info["format"]["duration"])
        video = [k for k in kinds if k[0] == "video"]
        audio = [k for k in kinds if k[0] == "audio"]
        verdict(video == [("video", "h264")] and len(audio) == 1 and
                abs(duration - seconds) <= DURATION_TOLERANCE_S,
                f"{mp4}: streams {kinds}, {duration:.2f} s for a {seconds:.2f} s meeting")
        errors = decode_errors(mp4)
        verdict(not errors, f"{mp4}: {len(errors.splitlines())} error lines when decoded" +
                (f", the first: {errors.splitlines()[0]}" if errors else ""))
    return failures, lines


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("out_dir")
    parser.add_argument("program")
    parser.add_argument("--min-fps", type=float, default=5.0,
                        help="paired frames per second of meeting each received video must have at least")
    parser.add_argument("--no-mp4", action="store_true", help="a run without speaker.mp4 passes")
    args = parser.parse_args()
    failures, lines = check(args.out_dir, args.program, args.min_fps, not args.no_mp4)
    print("\n".join(lines))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
