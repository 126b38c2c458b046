#!/usr/bin/python3
"""Builds the remote track's black key frame and prints it as a C++ array.

x264 encodes one black 640x360 picture (High profile, level 4.1, with an
access unit delimiter); its own SEI (the encoder's settings text) is
removed and a one-byte recovery-point SEI takes its place after the PPS,
so the access unit reads AUD, SPS, PPS, SEI, IDR.
"""
import subprocess
import sys

# recovery_frame_cnt 0, exact_match 1, broken_link 0, no slice group change.
RECOVERY_POINT_SEI = bytes([0, 0, 0, 1, 0x06, 0x06, 0x01, 0xC4, 0x80])


def encode():
    return subprocess.run(
        ["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "color=black:s=640x360", "-frames:v", "1",
         "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", "high", "-level", "4.1", "-qp", "10",
         "-x264-params", "aud=1", "-bsf:v", "filter_units=remove_types=6", "-f", "h264", "-"],
        check=True, stdout=subprocess.PIPE).stdout


def nal_units(stream):
    starts = []
    i = 0
    while True:
        i = stream.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i - 1 if i > 0 and stream[i - 1] == 0 else i)
        i += 3
    return [stream[s:e] for s, e in zip(starts, starts[1:] + [len(stream)])]


def main():
    out = b""
    for nal in nal_units(encode()):
        body = nal.lstrip(b"\x00")[1:]
        if not nal.startswith(b"\x00\x00\x00\x01"):
            nal = b"\x00" + nal
        out += nal
        if body[0] & 0x1F == 8:
            out += RECOVERY_POINT_SEI
    if len(sys.argv) > 1:
        with open(sys.argv[1], "wb") as f:
            f.write(out)
    rows = [", ".join("0x%02X" % b for b in out[i:i + 12]) for i in range(0, len(out), 12)]
    print("const uint8_t kBlackFrame[%d] = {\n    %s};" % (len(out), ",\n    ".join(rows)))


if __name__ == "__main__":
    main()
