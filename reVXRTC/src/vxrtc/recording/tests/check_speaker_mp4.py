#!/usr/bin/python3
"""Facts about a transcoded speaker record, read with ffprobe and ffmpeg.

    check_speaker_mp4.py OUT.mp4 ICON.264 T1 [T2 ...]

Prints one JSON object: the streams, the error lines of a full decode, whether
the video timestamps increase, the audio packet count, and for each time Tn
the mean absolute luma difference between the output picture shown then and
the icon clip's first picture.
"""
import json
import subprocess
import sys

import numpy

WIDTH, HEIGHT = 640, 360


def run(command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)


def gray_picture(path, seconds=None):
    command = ["ffmpeg", "-nostdin", "-v", "error"]
    if seconds is not None:
        command += ["-ss", str(seconds)]
    command += ["-i", path, "-frames:v", "1", "-vf", "scale=%d:%d" % (WIDTH, HEIGHT),
                "-pix_fmt", "gray", "-f", "rawvideo", "-"]
    data = run(command).stdout
    return numpy.frombuffer(data, dtype=numpy.uint8).astype(numpy.int32)


def main():
    mp4, icon = sys.argv[1], sys.argv[2]
    times = [float(t) for t in sys.argv[3:]]
    probe = json.loads(run(["ffprobe", "-v", "error", "-show_streams", "-show_format",
                            "-of", "json", mp4]).stdout)
    # The plain decode a user runs: pictures whose times a reader at the
    # stream's frame rate cannot tell apart are reported as errors.
    decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", mp4, "-f", "null", "-"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    packets = json.loads(run(["ffprobe", "-v", "error", "-show_entries",
                              "packet=stream_index,pts", "-of", "json", mp4]).stdout)["packets"]
    streams = []
    for stream in probe["streams"]:
        streams.append({key: stream.get(key) for key in (
            "index", "codec_type", "codec_name", "profile", "width", "height", "sample_rate",
            "channels", "nb_frames", "duration")})
    video_index = [s["index"] for s in streams if s["codec_type"] == "video"]
    audio_index = [s["index"] for s in streams if s["codec_type"] == "audio"]
    video_pts = [int(p["pts"]) for p in packets if video_index and p["stream_index"] == video_index[0]]
    reference = gray_picture(icon)
    difference = [float(numpy.abs(gray_picture(mp4, t) - reference).mean()) for t in times]
    print(json.dumps({
        "streams": streams,
        "decode_exit": decode.returncode,
        "decode_errors": decode.stderr.decode(errors="replace"),
        "video_packets": len(video_pts),
        "video_pts_increasing": all(b > a for a, b in zip(video_pts, video_pts[1:])),
        "audio_packets": sum(1 for p in packets if audio_index and p["stream_index"] == audio_index[0]),
        "icon_difference": difference,
    }))


if __name__ == "__main__":
    main()
