"""H.264 over RTP against independent peers.

Clips are made by ffmpeg (libx264) at run time. Our packetizer's output is
read back by GStreamer's rtph264depay, GStreamer's rtph264pay output is read
by our depacketizer, and in both directions ffmpeg must decode exactly the
source frames (framemd5). trace_headers and ffprobe check the rewritten SPS
and our SPS parser; tshark reads the header extensions we write.
"""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

TOOL = os.environ.get("VX_H264_RTP_TOOL", "")
RTP_CAPS = ("application/x-rtp-stream,media=video,clock-rate=90000,"
            "encoding-name=H264,payload=100")

# name -> (size, frames at 15 per second, ffmpeg encoder options). The
# engine's encoders never use B-frames, and the SPS rewrite announces no
# reordering for such streams; a stream with B-frames keeps its SPS.
CLIPS = {
    "baseline": ("320x180", 75, ["-profile:v", "baseline", "-bf", "0", "-g", "30"]),
    # Sliced threads give several slices (NAL units) per picture.
    "main": ("320x240", 75, ["-profile:v", "main", "-bf", "0", "-g", "30",
                             "-tune", "zerolatency", "-threads", "4"]),
    "high": ("320x240", 75, ["-profile:v", "high", "-bf", "0", "-g", "30"]),
    # Interlaced intra-only High: picture order count type 0 and a VUI
    # without bitstream restriction, so our packetizer rewrites every SPS.
    "high_intra_interlaced": ("320x240", 75, ["-profile:v", "high", "-bf", "0", "-g", "1",
                                              "-flags", "+ildct+ilme"]),
    # 1080p at high quality: key frames above 64 KB, far beyond a STAP-A
    # length or one packet.
    "hd_large_key": ("1920x1080", 30, ["-profile:v", "high", "-bf", "0", "-g", "30",
                                       "-crf", "12"]),
    # Four slices in every picture.
    "four_slices": ("640x360", 45, ["-profile:v", "main", "-bf", "0", "-g", "30",
                                    "-x264-params", "slices=4"]),
    # Three B-frames: the decoder needs the reorder depth the SPS announces.
    "hd_b_frames": ("1920x1080", 50, ["-profile:v", "high", "-bf", "3", "-g", "50"]),
}
# Largest RTP payloads, in both directions.
MAX_PAYLOADS = (1400, 500, 300)
RTP_HEADER_SIZE = 12


def run(cmd, **kwargs):
    result = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, timeout=60, **kwargs)
    if result.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (cmd[0], result.returncode,
                                                    result.stderr[-2000:]))
    return result.stdout


def nal_units(path):
    """The NAL units of an Annex-B file, without their start codes."""
    with open(path, "rb") as f:
        data = f.read()
    return [unit.rstrip(b"\x00") for unit in data.split(b"\x00\x00\x01")[1:]]


def frame_md5s(path):
    out = run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-i", path,
               "-f", "framemd5", "-"])
    return [line.split(",")[-1].strip() for line in out.splitlines()
            if line and not line.startswith("#")]


def max_payload_of(stream):
    """The largest RTP payload in an .rtps file (fixed header, CSRCs and
    header extension left out)."""
    with open(stream, "rb") as f:
        data = f.read()
    largest = 0
    pos = 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 2], "big")
        packet = data[pos + 2:pos + 2 + length]
        pos += 2 + length
        header = RTP_HEADER_SIZE + 4 * (packet[0] & 0x0F)
        if packet[0] & 0x10:
            header += 4 + 4 * int.from_bytes(packet[header + 2:header + 4], "big")
        largest = max(largest, len(packet) - header)
    return largest


def depayload_with_gstreamer(stream, out):
    """Reads an .rtps file of our packets back into an Annex-B file."""
    run(["gst-launch-1.0", "-q", "filesrc", "location=" + stream, "!", RTP_CAPS, "!",
         "rtpstreamdepay", "!", "rtph264depay", "!",
         "video/x-h264,stream-format=byte-stream,alignment=au", "!",
         "filesink", "location=" + out])


def trace_headers(path):
    result = subprocess.run(["ffmpeg", "-hide_banner", "-i", path, "-c", "copy",
                             "-bsf:v", "trace_headers", "-f", "null", "-"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, timeout=60)
    fields = {}
    for line in result.stderr.splitlines():
        match = re.search(r"\]\s+\d+\s+(\w+)\s+[01]+ = (-?\d+)$", line)
        if match:
            fields.setdefault(match.group(1), []).append(int(match.group(2)))
    return fields


class H264RtpInteropTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not TOOL or not os.path.exists(TOOL):
            raise AssertionError("VX_H264_RTP_TOOL does not name the built tool: %r" % TOOL)
        cls.dir = tempfile.mkdtemp(prefix="vx_h264_")
        cls.clips = {}
        cls.source_md5 = {}
        for name, (size, frames, options) in CLIPS.items():
            path = os.path.join(cls.dir, name + ".h264")
            run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi",
                 "-i", "testsrc2=size=%s:rate=15" % size, "-frames:v", str(frames),
                 "-c:v", "libx264", "-pix_fmt", "yuv420p"] + options + ["-f", "h264", path])
            cls.clips[name] = path
            cls.source_md5[name] = frame_md5s(path)
            if len(cls.source_md5[name]) != frames:
                raise AssertionError("%s: %d frames" % (name, len(cls.source_md5[name])))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def test_clips_have_the_shapes_they_stand_for(self):
        types = {name: [unit[0] & 0x1F for unit in nal_units(clip)]
                 for name, clip in self.clips.items()}
        largest_key = max(len(unit) for unit in nal_units(self.clips["hd_large_key"])
                          if unit[0] & 0x1F == 5)
        self.assertGreater(largest_key, 65535)
        slices = sum(1 for t in types["four_slices"] if t in (1, 5))
        self.assertEqual(4 * CLIPS["four_slices"][1], slices)
        self.assertEqual({2}, set(trace_headers(self.clips["hd_b_frames"])["max_num_reorder_frames"]))

    def test_our_packets_decode_through_gstreamer_depayloader(self):
        for name, clip in self.clips.items():
            for max_payload in MAX_PAYLOADS:
                with self.subTest(clip=name, max_payload=max_payload):
                    stream = self.path("%s_%d.rtps" % (name, max_payload))
                    out = self.path("%s_%d_gst.h264" % (name, max_payload))
                    run([TOOL, "packetize", clip, str(max_payload), stream])
                    self.assertLessEqual(max_payload_of(stream), max_payload)
                    depayload_with_gstreamer(stream, out)
                    self.assertEqual(self.source_md5[name], frame_md5s(out))

    def test_gstreamer_packets_decode_through_our_depacketizer(self):
        for name, clip in self.clips.items():
            # GStreamer's payloader wants whole access units; an MP4 remux
            # (stream copy) hands them over with their timestamps, B-frames
            # included.
            mp4 = self.path(name + ".mp4")
            run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", clip,
                 "-c", "copy", mp4])
            for max_payload in MAX_PAYLOADS:
                with self.subTest(clip=name, max_payload=max_payload):
                    stream = self.path("%s_%d_gst.rtps" % (name, max_payload))
                    out = self.path("%s_%d_ours.h264" % (name, max_payload))
                    # GStreamer's MTU counts the RTP header.
                    run(["gst-launch-1.0", "-q", "filesrc", "location=" + mp4, "!",
                         "qtdemux", "!", "rtph264pay",
                         "mtu=%d" % (max_payload + RTP_HEADER_SIZE),
                         "aggregate-mode=zero-latency", "!", "rtpstreampay", "!",
                         "filesink", "location=" + stream])
                    self.assertLessEqual(max_payload_of(stream), max_payload)
                    counts = dict(re.findall(r"([\w-]+)=(\d+)",
                                             run([TOOL, "depacketize", stream, out])))
                    # Parameter sets arrive aggregated; large slices fragmented.
                    self.assertGreater(int(counts["stap-a"]), 0)
                    if max_payload <= 500:
                        self.assertGreater(int(counts["fu-a"]), 0)
                    self.assertEqual(self.source_md5[name], frame_md5s(out))

    def test_sps_rewrite_and_sps_size(self):
        for name, clip in self.clips.items():
            with self.subTest(clip=name):
                probe = run(["ffprobe", "-v", "error", "-show_entries",
                             "stream=width,height", "-of", "csv=p=0", clip]).strip()
                sizes = set(run([TOOL, "sps-size", clip]).split())
                self.assertEqual({probe.replace(",", "x")}, sizes)

        name = "high_intra_interlaced"
        before = trace_headers(self.clips[name])
        self.assertEqual({0}, set(before["bitstream_restriction_flag"]))
        stream = self.path("rewrite.rtps")
        out = self.path("rewrite_gst.h264")
        run([TOOL, "packetize", self.clips[name], "1400", stream])
        depayload_with_gstreamer(stream, out)
        after = trace_headers(out)
        count = len(after["profile_idc"])
        self.assertGreater(count, 0)
        self.assertEqual([1] * count, after["vui_parameters_present_flag"])
        self.assertEqual([1] * count, after["bitstream_restriction_flag"])
        self.assertEqual([0] * count, after["max_num_reorder_frames"])
        self.assertEqual(after["max_num_ref_frames"], after["max_dec_frame_buffering"])
        self.assertEqual([1] * count, after["motion_vectors_over_pic_boundaries_flag"])
        # Fields before the restriction are carried over unchanged.
        self.assertEqual(before["pic_height_in_map_units_minus1"],
                         after["pic_height_in_map_units_minus1"])
        self.assertEqual(self.source_md5[name], frame_md5s(out))

    def test_sps_announcing_reordering_is_sent_unchanged(self):
        clip = self.clips["hd_b_frames"]
        stream = self.path("b_frames.rtps")
        out = self.path("b_frames_gst.h264")
        run([TOOL, "packetize", clip, "1400", stream])
        depayload_with_gstreamer(stream, out)
        sps = [unit for unit in nal_units(clip) if unit[0] & 0x1F == 7]
        self.assertEqual(sps, [unit for unit in nal_units(out) if unit[0] & 0x1F == 7])
        self.assertEqual(self.source_md5["hd_b_frames"], frame_md5s(out))

    def test_header_extensions_read_by_tshark(self):
        pcap = self.path("extensions.pcap")
        run([TOOL, "extensions", pcap])
        out = run(["tshark", "-r", pcap, "-d", "udp.port==5004,rtp", "-T", "fields",
                   "-e", "rtp.seq", "-e", "rtp.ext.profile", "-e", "rtp.ext.rfc5285.id",
                   "-e", "rtp.ext.rfc5285.len", "-e", "rtp.ext.rfc5285.data"],
                  stdin=subprocess.DEVNULL)
        rows = {}
        for line in out.splitlines():
            seq, profile, ids, lengths, data = line.split("\t")
            self.assertEqual("0xbede", profile)
            rows[int(seq)] = list(zip(ids.split(","), lengths.split(","), data.split(",")))
        self.assertEqual(3, len(rows))

        # Audio level: voice activity in the top bit, level 42 (-dBov) below.
        (ident, length, data), = rows[1]
        self.assertEqual(("1", "1"), (ident, length))
        self.assertEqual((1, 42), (int(data, 16) >> 7, int(data, 16) & 0x7F))
        # Video orientation 270 degrees: rotation code 3 in the low bits.
        (ident, length, data), = rows[2]
        self.assertEqual(("4", "1"), (ident, length))
        self.assertEqual(270, (int(data, 16) & 3) * 90)
        # Absolute send time of 1.5 s in 6.18 fixed point, then silence.
        (abs_id, abs_len, abs_data), (lvl_id, lvl_len, lvl_data) = rows[3]
        self.assertEqual(("3", "3"), (abs_id, abs_len))
        self.assertAlmostEqual(1.5, int(abs_data, 16) / float(1 << 18), places=5)
        self.assertEqual(("1", "1", "7f"), (lvl_id, lvl_len, lvl_data))


if __name__ == "__main__":
    unittest.main()
