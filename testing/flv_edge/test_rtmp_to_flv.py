"""rtmp_to_flv against nginx-rtmp on loopback: a stream FFmpeg publishes is
played to standard output as FLV that ffprobe reads as H.264 and AAC and
FFmpeg decodes silently; a URL it cannot play is a clear error."""
import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.environ["VX_MEETING_DIR"])
import webinar  # noqa: E402

TOOL = os.environ["VX_RTMP_TO_FLV"]


class RtmpToFlvTest(unittest.TestCase):
    def setUp(self):
        self.children = webinar.Children()
        self.nginx = webinar.Nginx()
        self.nginx.start(self.children)

    def tearDown(self):
        self.children.stop()
        self.nginx.close()

    def test_a_published_stream_plays_as_flv(self):
        url = self.nginx.url("clip")
        self.children.start(["ffmpeg", "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                             "testsrc=size=320x240:rate=24", "-f", "lavfi", "-i",
                             "sine=frequency=440:sample_rate=48000",
                             "-t", "30", "-c:v", "libx264", "-preset", "ultrafast", "-g", "12", "-pix_fmt", "yuv420p",
                             "-c:a", "aac", "-f", "flv", url], env=webinar.tool_env())
        out = os.path.join(self.nginx.dir, "played.flv")
        deadline = time.monotonic() + 60
        while True:
            with open(out, "wb") as f:
                player = subprocess.Popen([TOOL, url], stdout=f, stderr=subprocess.PIPE, env=webinar.tool_env())
                try:
                    player.wait(timeout=4)
                except subprocess.TimeoutExpired:
                    # A live stream does not end: stopped once it has played a while.
                    player.terminate()
                    player.wait(timeout=30)
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "json", out],
                                   capture_output=True, text=True, timeout=120)
            codecs = sorted(s["codec_name"] for s in json.loads(probe.stdout or "{}").get("streams", []))
            if codecs == ["aac", "h264"] or time.monotonic() > deadline:
                break
        self.assertEqual(codecs, ["aac", "h264"], probe.stderr)
        # In the stream's own time base: FLV's millisecond stamps of 24 frames
        # a second are no constant rate.
        decode = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", out, "-fps_mode", "passthrough",
                                 "-enc_time_base:v", "-1", "-f", "null", "-"],
                                capture_output=True, text=True, timeout=120)
        # The cut at the stop may leave a last tag short; nothing else.
        errors = [line for line in decode.stderr.splitlines() if "Packet mismatch" not in line
                  and "truncated" not in line.lower()]
        self.assertEqual(errors, [], decode.stderr)
        with open(out, "rb") as f:
            self.assertEqual(f.read(3), b"FLV")

    def test_bad_urls_fail_clearly(self):
        for url in ("not a url", "rtmp://127.0.0.1:%d/live/x" % webinar.free_port()):
            with self.subTest(url=url):
                run = subprocess.run([TOOL, url], capture_output=True, timeout=60, env=webinar.tool_env())
                self.assertEqual(run.returncode, 1, run.stderr)
                self.assertEqual(run.stdout, b"")
                self.assertIn(b"rtmp_to_flv:", run.stderr)


if __name__ == "__main__":
    unittest.main()
