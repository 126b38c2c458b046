"""The bit reader against FFmpeg: SPS fields of x264 streams read by the
kernel's CBitReader equal what `ffmpeg -bsf:v trace_headers` reports."""
import os
import re
import subprocess
import tempfile
import unittest

PROBE = os.environ["ZORVIK_SPS_PROBE"]
TRACE = re.compile(r"\[trace_headers @ [^\]]+\] \d+\s+(\w+)\s+[01]+ = (-?\d+)")

STREAMS = [
    ("176x100", "baseline", []),
    ("320x240", "main", []),
    ("1282x722", "high", []),
    ("640x360", "high", ["-x264-params", "interlaced=1"]),
    ("96x64", "high", ["-x264-params", "cqm=jvt"]),
]


def trace_first_sps(path):
    out = subprocess.run(["ffmpeg", "-hide_banner", "-i", path, "-c", "copy", "-bsf:v", "trace_headers",
                          "-f", "null", "-"], capture_output=True, text=True, check=True).stderr
    fields = {}
    in_sps = False
    for line in out.splitlines():
        if "Sequence Parameter Set" in line:
            in_sps = True
            continue
        if in_sps and ("Parameter Set" in line or "Slice" in line or "Supplemental" in line):
            break
        m = TRACE.search(line)
        if in_sps and m:
            fields.setdefault(m.group(1), int(m.group(2)))
    return fields


class SpsOracleTest(unittest.TestCase):
    def test_sps_fields_match_ffmpeg(self):
        work = tempfile.mkdtemp(prefix="zorvik_sps_")
        for size, profile, extra in STREAMS:
            with self.subTest(size=size, profile=profile):
                path = os.path.join(work, "%s_%s.264" % (size, profile))
                subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=%s:rate=10" % size,
                                "-frames:v", "3", "-pix_fmt", "yuv420p", "-c:v", "libx264", "-profile:v", profile,
                                *extra, "-y", path], check=True)
                expected = trace_first_sps(path)
                self.assertIn("pic_width_in_mbs_minus1", expected)
                out = subprocess.run([PROBE, path], capture_output=True, text=True, check=True).stdout
                ours = {k: int(v) for k, v in (line.split(" = ") for line in out.splitlines())}
                self.assertGreaterEqual(len(ours), 10)
                for name, value in ours.items():
                    self.assertEqual(expected.get(name), value, name)


if __name__ == "__main__":
    unittest.main()
