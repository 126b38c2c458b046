"""The relay's side of the data channel: SCTP DATA chunks behind the marker
byte 28, each carrying one relay control message."""

import struct

MARKER = 28
PPID_BINARY = 53


def is_data_channel(frame: bytes) -> bool:
    return len(frame) >= 13 and 20 <= frame[0] <= 63


def _crc32c(data: bytes) -> int:
    crc = 0xFFFFFFFF
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x82F63B78 if crc & 1 else crc >> 1
    return crc ^ 0xFFFFFFFF


def encode(message: bytes, tsn: int, flags: int = 3, ppid: int = PPID_BINARY) -> bytes:
    """One relay message as a marker-prefixed SCTP packet."""
    tag = message[4:8][::-1] if len(message) >= 8 else b"\0\0\0\0"
    chunk = struct.pack("!BBHIHHI", 0, flags, 16 + len(message), tsn, 0, 0, ppid) + message
    chunk += b"\0" * (-len(chunk) % 4)
    packet = struct.pack("!HH", 5000, 5000) + tag + b"\0\0\0\0" + chunk
    crc = _crc32c(packet)
    packet = packet[:8] + struct.pack("<I", crc) + packet[12:]
    return bytes([MARKER]) + packet


def data_chunks(sctp: bytes):
    """Yields (flags, tsn, ppid, user data) of every DATA chunk of a packet."""
    pos = 12
    while pos + 4 <= len(sctp):
        ctype, flags, length = struct.unpack("!BBH", sctp[pos : pos + 4])
        if length < 4 or pos + length > len(sctp):
            return
        if ctype == 0 and length >= 16:
            tsn, _sid, _ssn, ppid = struct.unpack("!IHHI", sctp[pos + 4 : pos + 16])
            yield flags, tsn, ppid, sctp[pos + 16 : pos + length]
        pos += length + (-length % 4)
