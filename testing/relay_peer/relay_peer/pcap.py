"""Writes captured SCTP packets as a pcap of IPv4 datagrams (link type 228,
raw IPv4), so tshark dissects them as SCTP."""

import struct
import time

LINKTYPE_IPV4 = 228
IPPROTO_SCTP = 132


def _ipv4_checksum(header: bytes) -> int:
    total = sum(struct.unpack("!10H", header))
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return ~total & 0xFFFF


def ipv4_wrap(payload: bytes, src=(127, 0, 0, 1), dst=(127, 0, 0, 2), ident=0) -> bytes:
    header = struct.pack("!BBHHHBBH4B4B", 0x45, 0, 20 + len(payload), ident & 0xFFFF, 0, 64, IPPROTO_SCTP, 0, *src, *dst)
    checksum = _ipv4_checksum(header)
    return header[:10] + struct.pack("!H", checksum) + header[12:] + payload


class PcapWriter:
    def __init__(self, path: str):
        self._file = open(path, "wb")
        self._file.write(struct.pack("<IHHiIII", 0xA1B2C3D4, 2, 4, 0, 0, 65535, LINKTYPE_IPV4))
        self._file.flush()
        self._count = 0

    def write_sctp(self, sctp_packet: bytes):
        datagram = ipv4_wrap(sctp_packet, ident=self._count)
        self._count += 1
        now = time.time()
        sec = int(now)
        usec = int((now - sec) * 1000000)
        self._file.write(struct.pack("<IIII", sec, usec, len(datagram), len(datagram)) + datagram)
        self._file.flush()
