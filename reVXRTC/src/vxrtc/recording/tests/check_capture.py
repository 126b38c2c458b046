"""Reads a packet capture folder on its own and checks it.

Usage: check_capture.py FOLDER EXPECTED_RECORDS
Each packet starts with its 4-byte big-endian sequence number 0, 1, 2 ...
Prints "records=N index=M" on success; exits 1 with a reason otherwise.
"""
import struct
import sys

import capture_records


def main():
    folder, expected = sys.argv[1], int(sys.argv[2])
    with open(folder + "rtp_packet_record.bin", "rb") as f:
        data = f.read()
    records = []  # (timestamp, offset)
    for ts, pos, packet in capture_records.records(data):
        seq = struct.unpack_from(">I", packet)[0]
        if seq != len(records):
            sys.exit("record %d holds packet %d" % (len(records), seq))
        if records and ts < records[-1][0]:
            sys.exit("timestamp goes back at record %d" % len(records))
        records.append((ts, pos))
    if len(records) != expected:
        sys.exit("found %d records, expected %d" % (len(records), expected))

    want = []
    for ts, off in records:
        if not want or ts - want[-1][0] > 1000:
            want.append((ts, off))
    with open(folder + "rtp_packet_index.bin", "rb") as f:
        index = f.read()
    if len(index) % 16:
        sys.exit("index size %d" % len(index))
    got = [struct.unpack_from(">qQ", index, i) for i in range(0, len(index), 16)]
    if got != want:
        sys.exit("index %r, expected %r" % (got[:5], want[:5]))
    print("records=%d index=%d span_ms=%d" % (len(records), len(got), records[-1][0] - records[0][0]))


main()
