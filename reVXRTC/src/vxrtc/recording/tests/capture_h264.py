"""Writes the H.264 stream of one SSRC in a packet capture as Annex B.

Usage: capture_h264.py CAPTURE_FILE SSRC OUT_FILE
Reads RTP records (12-byte header, big-endian) and depacketizes single NAL
unit, STAP-A and FU-A payloads. Exits 1 on a malformed packet or record.
"""
import struct
import sys

import capture_records

START = b"\x00\x00\x00\x01"


def payload_of(packet):
    if len(packet) < 12 or packet[0] >> 6 != 2:
        sys.exit("not RTP")
    pos = 12 + 4 * (packet[0] & 0x0F)
    if packet[0] & 0x10:
        length = struct.unpack_from(">H", packet, pos + 2)[0]
        pos += 4 + 4 * length
    end = len(packet)
    if packet[0] & 0x20:
        end -= packet[-1]
    return packet[pos:end]


def main():
    path, ssrc, out_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    data = open(path, "rb").read()
    out = bytearray()
    fragment = None
    for _, _, packet in capture_records.records(data):
        if len(packet) < 12 or struct.unpack_from(">I", packet, 8)[0] != ssrc:
            continue
        payload = payload_of(packet)
        kind = payload[0] & 0x1F
        if 1 <= kind <= 23:
            out += START + payload
        elif kind == 24:
            i = 1
            while i + 2 <= len(payload):
                n = struct.unpack_from(">H", payload, i)[0]
                out += START + payload[i + 2:i + 2 + n]
                i += 2 + n
        elif kind == 28:
            header = payload[1]
            if header & 0x80:
                fragment = bytearray([(payload[0] & 0xE0) | (header & 0x1F)])
            if fragment is None:
                sys.exit("FU-A without its start")
            fragment += payload[2:]
            if header & 0x40:
                out += START + fragment
                fragment = None
        else:
            sys.exit("payload kind %d" % kind)
    open(out_path, "wb").write(out)


main()
