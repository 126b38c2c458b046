"""The network player with its real decoder: HTTP FLV (kind 3) from the
loopback stream server, pictures counted by the owner's callback, sound read
back from a private PulseAudio null sink's monitor. The tool under test is
nplayer_tool."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

import numpy

from heard import full_windows, window_shares
from pulse_fixture import PrivatePulse, RATE, require_tool, tool_env

TOOL = os.environ["ZORVIK_NPLAYER_TOOL"]
SERVER = os.path.join(os.environ["VX_SOURCE_DIR"], "testing", "stream_server", "stream_server.py")


def channel(pcm):
    return numpy.frombuffer(pcm, dtype="<i2").reshape(-1, 2)[:, 0].astype(float)


def peak_frequency(samples):
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    return numpy.fft.rfftfreq(len(samples), 1.0 / RATE)[numpy.argmax(spectrum)]


def tool_report(test, returncode, out):
    """The tool's JSON line, once it ended well."""
    test.assertEqual(0, returncode)
    report = json.loads(out.decode().strip().splitlines()[-1])
    print("nplayer_tool:", json.dumps(report), file=sys.stderr)
    return report


def run_tool(args, env, timeout=120):
    """Runs the player tool; one that outlives its time fails the test with
    every thread's stack (gdb, when installed) and what it wrote to stderr."""
    tool = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    try:
        out, err = tool.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        stacks = ""
        gdb = shutil.which("gdb")
        if gdb:
            stacks = subprocess.run([gdb, "-p", str(tool.pid), "-batch", "-nx", "-ex", "thread apply all bt"],
                                    capture_output=True, timeout=120, env=tool_env()).stdout.decode(errors="replace")
        tool.kill()
        out, err = tool.communicate()
        raise AssertionError("%s still ran after %d s\nstacks:\n%s\nstderr (end):\n%s" %
                             (" ".join(args), timeout, stacks, err.decode(errors="replace")[-20000:]))
    return subprocess.CompletedProcess(args, tool.returncode, out, err)


class NPlayerOracle(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="nplayer_oracle_")
        subprocess.run([require_tool("ffmpeg"), "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=24", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "16", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "24", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-b:a", "128k", "-f", "flv", os.path.join(self.dir, "a.flv")],
                       check=True, timeout=300, env=tool_env())
        self.server = subprocess.Popen([sys.executable, SERVER, "--root", self.dir], stdout=subprocess.PIPE,
                                       env=tool_env())
        line = self.server.stdout.readline().decode()
        self.assertTrue(line.startswith("PORT "), line)
        self.port = int(line.split()[1])

    def tearDown(self):
        self.server.terminate()
        self.server.wait(timeout=10)
        self.server.stdout.close()
        shutil.rmtree(self.dir, ignore_errors=True)

    def test_http_flv_pictures_and_tone(self):
        with PrivatePulse(sinks=("t1",)) as pulse:
            recorder = pulse.recorder("t1")
            # The whole 16-s file's time to play: a loaded machine's slow
            # start must not cut the ten seconds counted.
            tool = subprocess.Popen([TOOL, "127.0.0.1:%d" % self.port, "127.0.0.1", "/paced/a.flv", "20"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=pulse.env())
            try:
                # Sound while the stream plays: skip the start, judge 2 s.
                recorder.read_seconds(4)
                tone = recorder.read_seconds(2)
            finally:
                out, _ = tool.communicate(timeout=120)
                recorder.close()
        report = tool_report(self, tool.returncode, out)
        self.assertIn([1, 0, 0], report["events"])
        self.assertIn([1, 0, 1], report["events"])
        self.assertAlmostEqual(240, report["pictures_10s"], delta=12)
        self.assertAlmostEqual(440, peak_frequency(channel(tone)), delta=5)

    def test_ts_list_seeks_and_ends_with_the_decoders_end_event(self):
        subprocess.run([require_tool("ffmpeg"), "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=24", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "16", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "24", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-bsf:v", "h264_mp4toannexb", "-f", "hls", "-hls_time", "4",
                        "-hls_list_size", "0", "-hls_segment_type", "mpegts", "-hls_segment_filename",
                        os.path.join(self.dir, "seg%03d.ts"), os.path.join(self.dir, "list.m3u8")],
                       check=True, timeout=300, env=tool_env())
        total = 0
        with open(os.path.join(self.dir, "list.m3u8")) as playlist:
            for line in playlist:
                if line.startswith("#EXTINF:"):
                    total += round(float(line[8:].split(",")[0]) * 1000) * 10000
        with PrivatePulse(sinks=("t1",)) as pulse:
            run = run_tool([TOOL, "ts", str(self.port), os.path.join(self.dir, "list.m3u8"), "10", "60"],
                           pulse.env())
        report = tool_report(self, run.returncode, run.stdout)
        self.assertEqual(total, report["duration"])
        self.assertTrue(report["seeked"])
        self.assertLessEqual(abs(report["position"] - 100000000), 5000000)
        self.assertTrue(report["ended"])
        self.assertIn([0, 1, 0], report["events"])
        self.assertGreater(report["pictures"], 0)

    def test_ts_list_of_ffmpegs_aac_sounds_as_ffmpeg_decodes_it(self):
        # ffmpeg writes its ADTS frames with the MPEG-4 ID (FF F1).
        subprocess.run([require_tool("ffmpeg"), "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=24", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "12", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "24", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-b:a", "128k", "-f", "hls", "-hls_time", "4", "-hls_list_size",
                        "0", "-hls_segment_type", "mpegts", "-hls_segment_filename",
                        os.path.join(self.dir, "aseg%03d.ts"), os.path.join(self.dir, "alist.m3u8")],
                       check=True, timeout=300, env=tool_env())
        reference = channel(subprocess.run([require_tool("ffmpeg"), "-nostdin", "-v", "error", "-i",
                                            os.path.join(self.dir, "alist.m3u8"), "-map", "0:a", "-ar", str(RATE),
                                            "-ac", "2", "-f", "s16le", "-"], check=True, capture_output=True,
                                           timeout=120, env=tool_env()).stdout)
        heard = []
        with PrivatePulse(sinks=("t1",)) as pulse:
            recorder = pulse.recorder("t1")
            tool = subprocess.Popen([TOOL, "ts", str(self.port), os.path.join(self.dir, "alist.m3u8"), "-1", "60"],
                                    stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=pulse.env())
            try:
                # All of it: the tool ends after the end event.
                while tool.poll() is None:
                    heard.append(recorder.read_seconds(0.5))
                heard.append(recorder.read_seconds(0.5))
            finally:
                out, _ = tool.communicate(timeout=120)
                recorder.close()
        report = tool_report(self, tool.returncode, out)
        self.assertTrue(report["ended"])
        samples = channel(b"".join(heard))
        played = window_shares(samples, 100).sum() / 100
        full = full_windows(samples, 100)
        self.assertGreater(len(full), 0, "nothing was heard on the monitor")
        level = 20 * numpy.log10(numpy.sqrt(numpy.mean(full ** 2)) / numpy.sqrt(numpy.mean(reference ** 2)))
        print("played %.2f s of the %.2f-s sound, level %.2f dB against ffmpeg's decode" %
              (played, len(reference) / RATE, level), file=sys.stderr)
        self.assertAlmostEqual(peak_frequency(reference), peak_frequency(full), delta=5)
        self.assertLess(abs(level), 1.0)
        self.assertGreater(played, len(reference) / RATE - 1.0)

    def test_ts_list_with_a_refused_segment_plays_what_came_and_ends(self):
        subprocess.run([require_tool("ffmpeg"), "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=24", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "12", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "24", "-pix_fmt",
                        "yuv420p", "-c:a", "aac", "-f", "hls", "-hls_time", "4", "-hls_list_size", "0",
                        "-hls_segment_type", "mpegts", "-hls_segment_filename", os.path.join(self.dir, "rseg%03d.ts"),
                        os.path.join(self.dir, "rlist.m3u8")],
                       check=True, timeout=300, env=tool_env())
        with open(os.path.join(self.dir, "rlist.m3u8")) as f:
            playlist = f.read()
        segments = [line for line in playlist.splitlines() if line.endswith(".ts")]
        self.assertEqual(3, len(segments))
        plane = 320 * 240

        def pictures_of(names):
            decoded = b"".join(
                subprocess.run([require_tool("ffmpeg"), "-nostdin", "-v", "error", "-i", os.path.join(self.dir, n),
                                "-map", "0:v", "-pix_fmt", "yuv420p", "-f", "rawvideo", "-"], check=True,
                               capture_output=True, timeout=120, env=tool_env()).stdout for n in names)
            return [decoded[at:at + plane] for at in range(0, len(decoded), plane * 3 // 2)]

        for failing in (0, 1, 2):
            expected = pictures_of(segments[:failing])
            self.assertEqual(96 * failing, len(expected))
            for mode in ("500", "loop"):
                with self.subTest(failing=failing, mode=mode):
                    listed = os.path.join(self.dir, "r%s%d.m3u8" % (mode, failing))
                    with open(listed, "w") as f:
                        f.write(playlist.replace(segments[failing], "%s/%s" % (mode, segments[failing])))
                    shown_path = os.path.join(self.dir, "r%s%d.gray" % (mode, failing))
                    with PrivatePulse(sinks=("t1",)) as pulse:
                        run = run_tool([TOOL, "ts", str(self.port), listed, "-1", "60", shown_path], pulse.env())
                    report = tool_report(self, run.returncode, run.stdout)
                    # What came before the refused segment, all of it, in order, then the end:
                    # the decoder's once it played, else the player's.
                    self.assertTrue(report["ended"])
                    self.assertIn([0, 1, 0] if failing else [0, 0, 0], report["events"])
                    shown = b""
                    if os.path.exists(shown_path):
                        with open(shown_path, "rb") as f:
                            shown = f.read()
                    self.assertEqual([p[:plane] for p in expected],
                                     [shown[at:at + plane] for at in range(0, len(shown), plane)])

    def test_ts_list_with_b_frames_shows_every_picture_in_order(self):
        # Reordered pictures: the decoder holds the last ones until drained,
        # and the end event must not come before they are shown.
        subprocess.run([require_tool("ffmpeg"), "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                        "testsrc=size=320x240:rate=24", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "12", "-ac", "2", "-c:v", "libx264", "-preset", "medium", "-bf", "2", "-g", "24",
                        "-pix_fmt", "yuv420p", "-c:a", "aac", "-f", "hls", "-hls_time", "4", "-hls_list_size", "0",
                        "-hls_segment_type", "mpegts", "-hls_segment_filename", os.path.join(self.dir, "bseg%03d.ts"),
                        os.path.join(self.dir, "blist.m3u8")],
                       check=True, timeout=300, env=tool_env())
        plane = 320 * 240
        decoded = subprocess.run([require_tool("ffmpeg"), "-nostdin", "-v", "error", "-i",
                                  os.path.join(self.dir, "blist.m3u8"), "-map", "0:v", "-pix_fmt", "yuv420p", "-f",
                                  "rawvideo", "-"], check=True, capture_output=True, timeout=120,
                                 env=tool_env()).stdout
        reference = [decoded[at:at + plane] for at in range(0, len(decoded), plane * 3 // 2)]
        self.assertEqual(12 * 24, len(reference))
        pictures = os.path.join(self.dir, "shown.gray")
        with PrivatePulse(sinks=("t1",)) as pulse:
            run = run_tool([TOOL, "ts", str(self.port), os.path.join(self.dir, "blist.m3u8"), "-1", "60",
                            pictures], pulse.env())
        report = tool_report(self, run.returncode, run.stdout)
        self.assertTrue(report["ended"])
        with open(pictures, "rb") as f:
            shown_bytes = f.read()
        shown = [shown_bytes[at:at + plane] for at in range(0, len(shown_bytes), plane)]
        index = {picture: i for i, picture in enumerate(reference)}
        order = [index.get(picture, -1) for picture in shown]
        # Every picture of ffmpeg's own decode, once each, in its order.
        self.assertEqual(list(range(len(reference))), order)
        self.assertEqual(len(reference), report["pictures"])

    def test_rtmp_first_picture_matches_the_source(self):
        rtmp_port = free_port()
        conf = os.path.join(self.dir, "nginx.conf")
        with open(conf, "w") as f:
            f.write("load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                    "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                    "pid %s/nginx.pid;\nerror_log %s/error.log info;\n"
                    "events { worker_connections 64; }\n"
                    "rtmp { access_log %s/access.log;\n"
                    "  server { listen 127.0.0.1:%d; application live { live on; } } }\n"
                    % (self.dir, self.dir, self.dir, rtmp_port))
        nginx = subprocess.Popen(["/usr/sbin/nginx", "-e", os.path.join(self.dir, "error.log"), "-p", self.dir,
                                  "-c", conf], env=tool_env())
        url = "rtmp://127.0.0.1:%d/live/room" % rtmp_port
        publisher = None
        try:
            wait_for_port(rtmp_port)
            # A still picture, so any picture of the stream is the source's.
            publisher = subprocess.Popen(
                [require_tool("ffmpeg"), "-nostdin", "-v", "error", "-re", "-f", "lavfi", "-i",
                 "smptebars=size=320x240:rate=24", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                 "-t", "20", "-ac", "2", "-c:v", "libx264", "-preset", "ultrafast", "-g", "24", "-pix_fmt",
                 "yuv420p", "-c:a", "aac", "-f", "flv", url], env=tool_env())
            picture = os.path.join(self.dir, "first.gray")
            with PrivatePulse(sinks=("t1",)) as pulse:
                run = run_tool([TOOL, "rtmp", url, picture, "6"], pulse.env())
        finally:
            if publisher:
                publisher.terminate()
                publisher.wait(timeout=10)
            nginx.terminate()
            nginx.wait(timeout=10)
        report = tool_report(self, run.returncode, run.stdout)
        self.assertEqual([[1, 0, 0], [1, 0, 1]], report["events"][:2])
        self.assertEqual((320, 240), (report["width"], report["height"]))
        reference = subprocess.run([require_tool("ffmpeg"), "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                                    "smptebars=size=320x240:rate=24", "-frames:v", "1", "-pix_fmt", "yuv420p", "-f",
                                    "rawvideo", "-"], check=True, capture_output=True, timeout=60,
                                   env=tool_env()).stdout[:320 * 240]
        with open(picture, "rb") as f:
            decoded = f.read()
        self.assertEqual(len(reference), len(decoded))
        error = numpy.mean((numpy.frombuffer(reference, numpy.uint8).astype(float) -
                            numpy.frombuffer(decoded, numpy.uint8).astype(float)) ** 2)
        psnr = 99.0 if error == 0 else 10 * numpy.log10(255.0 ** 2 / error)
        print("first picture PSNR: %.1f dB" % psnr, file=sys.stderr)
        self.assertGreaterEqual(psnr, 35)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port):
    for _ in range(400):
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            time.sleep(0.05)
    raise AssertionError("nothing listens on port %d" % port)


if __name__ == "__main__":
    unittest.main()
