"""The records of a packet capture file, for the capture scripts here.

A record is a 12-byte big-endian header (8-byte millisecond timestamp, 4-byte
packet size) followed by the packet.
"""
import struct
import sys


def records(data):
    """Yields (timestamp, offset, packet) per record; exits 1 on a truncated one."""
    pos = 0
    while pos < len(data):
        if len(data) - pos < 12:
            sys.exit("truncated header at %d" % pos)
        ts, size = struct.unpack_from(">qI", data, pos)
        if pos + 12 + size > len(data):
            sys.exit("truncated packet at %d" % pos)
        yield ts, pos, data[pos + 12:pos + 12 + size]
        pos += 12 + size
