"""What the full relay reports of the RTP frames a client sends: the fixed
header, the two bytes of the custom header word (where the one-byte
extension profile would be) and the arrival time on the monotonic clock,
which the client's own clock shares on Linux."""

import struct
import time


def is_rtp(data: bytes) -> bool:
    return len(data) >= 12 and data[0] >> 6 == 2


def describe(data: bytes) -> dict:
    first, second, seq, ts, ssrc = struct.unpack("!BBHII", data[:12])
    word = 12 + 4 * (first & 0x0F)
    custom = data[word : word + 2].hex() if len(data) >= word + 2 else ""
    return {"event": "rtp", "length": len(data), "ssrc": ssrc, "seq": seq, "ts": ts, "pt": second & 0x7F,
            "marker": second >> 7, "custom": custom, "t": time.monotonic()}


class FrameCounter:
    """Totals of the non-STUN, non-data-channel frames, for load runs where
    one event per frame would cost more than the frames themselves."""

    def __init__(self):
        self.frames = 0
        self.bytes = 0

    def add(self, data: bytes):
        self.frames += 1
        self.bytes += len(data)

    def event(self) -> dict:
        return {"event": "count", "frames": self.frames, "bytes": self.bytes}
