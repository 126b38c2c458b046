"""Sound files for playback tests, made with sox and ffmpeg, and the
reference samples ffmpeg decodes from them."""

import subprocess

from pulse_fixture import CHANNELS, RATE, require_tool, tool_env


def sox_synth(path, seconds, *synth, rate=RATE, channels=2, bits=16, encoding="signed-integer"):
    """`sox -n <path> synth <seconds> <synth...>`, e.g. synth=("sine", "1000")."""
    subprocess.run([require_tool("sox"), "-n", "-r", str(rate), "-c", str(channels), "-b", str(bits),
                    "-e", encoding, path, "synth", str(seconds)] + list(synth),
                   check=True, capture_output=True, timeout=60, env=tool_env())
    return path


def ffmpeg_sine(path, seconds, frequency=1000, channels=2, codec_args=()):
    """A tone from ffmpeg's lavfi sine source, encoded by the file's extension."""
    subprocess.run([require_tool("ffmpeg"), "-v", "error", "-y", "-f", "lavfi", "-i",
                    "sine=frequency=%d:duration=%s:sample_rate=%d" % (frequency, seconds, RATE),
                    "-ac", str(channels)] + list(codec_args) + [path],
                   check=True, capture_output=True, timeout=60, env=tool_env())
    return path


def decoded_s16(path, rate=RATE, channels=CHANNELS):
    """The file's samples as ffmpeg decodes them: s16le, interleaved."""
    return subprocess.run([require_tool("ffmpeg"), "-v", "error", "-i", path, "-f", "s16le", "-ar", str(rate),
                           "-ac", str(channels), "-"],
                          check=True, capture_output=True, timeout=60, env=tool_env()).stdout
