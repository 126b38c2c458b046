"""Summarises an RTP packet capture file on its own, as JSON.

Usage: capture_summary.py CAPTURE_FILE
Prints {"records": N, "rtcp": N, "rtp_bytes": N, "ssrcs": {SSRC: {"packets":
N, "bytes": N, "frame_ms": [...]}}}. "frame_ms" holds, for each run of
packets sharing an RTP timestamp, the capture time of the run's last packet:
when a whole frame (or audio packet) was on hand. RTCP records (packet
types 192..223: 64..95 once the marker bit is masked, as RFC 5761
demultiplexes) are counted apart, as replay skips them.
Exits 1 on a truncated record or a record too short for an RTP header.
"""
import json
import struct
import sys

import capture_records


def main():
    data = open(sys.argv[1], "rb").read()
    summary = {"records": 0, "rtcp": 0, "rtp_bytes": 0, "ssrcs": {}}
    last_rtp_ts = {}
    for ms, _, packet in capture_records.records(data):
        size = len(packet)
        summary["records"] += 1
        if size < 12:
            sys.exit("record %d is too short for RTP" % summary["records"])
        if 64 <= (packet[1] & 0x7F) <= 95:
            summary["rtcp"] += 1
            continue
        rtp_ts, ssrc = struct.unpack_from(">II", packet, 4)
        stream = summary["ssrcs"].setdefault(str(ssrc), {"packets": 0, "bytes": 0, "frame_ms": []})
        stream["packets"] += 1
        stream["bytes"] += size
        summary["rtp_bytes"] += size
        if last_rtp_ts.get(ssrc) == rtp_ts:
            stream["frame_ms"][-1] = ms
        else:
            stream["frame_ms"].append(ms)
        last_rtp_ts[ssrc] = rtp_ts
    json.dump(summary, sys.stdout)


main()
