"""Going live with the real kernel: the screen of an Xvfb display and a
pipe-source microphone of a private sound server, published to nginx-rtmp
on loopback and checked with ffprobe; a closed port; device muting."""
import json
import os
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.request

from pulse_fixture import PrivatePulse, tool_env
from tarn_app import App

KEY_MAIN = "mainkey7Q2"
KEY_LOW = "lowkey9Z4"
# The microphone's name as the kernel's device directory lists it.
MIC = "Tarn Test Microphone"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def can_connect(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


class Nginx:
    """nginx-rtmp recording every published stream, with its stat page."""

    def __init__(self):
        self.dir = tempfile.TemporaryDirectory(prefix="tarnshell-nginx-")
        self.records = os.path.join(self.dir.name, "records")
        os.mkdir(self.records)
        for _ in range(3):
            self.port, self.http = free_port(), free_port()
            with open(os.path.join(self.dir.name, "nginx.conf"), "w") as f:
                f.write("load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
                        "daemon off;\nmaster_process off;\nworker_processes 1;\n"
                        "pid %(d)s/nginx.pid;\nerror_log %(d)s/error.log info;\n"
                        "events { worker_connections 64; }\n"
                        "rtmp { access_log %(d)s/access.log; server { listen 127.0.0.1:%(p)d;\n"
                        "  application live { live on; record all; record_path %(r)s; } } }\n"
                        "http { access_log off; client_body_temp_path %(d)s; proxy_temp_path %(d)s;\n"
                        "  fastcgi_temp_path %(d)s; uwsgi_temp_path %(d)s; scgi_temp_path %(d)s;\n"
                        "  server { listen 127.0.0.1:%(h)d; location /stat { rtmp_stat all; } } }\n"
                        % {"d": self.dir.name, "p": self.port, "r": self.records, "h": self.http})
            # Its start-up log in the folder too: Debian's nginx otherwise
            # writes into /var/log/nginx, which only root may.
            self.proc = subprocess.Popen(["/usr/sbin/nginx", "-e", os.path.join(self.dir.name, "error.log"), "-p",
                                          self.dir.name + "/", "-c", os.path.join(self.dir.name, "nginx.conf")],
                                         stdout=subprocess.DEVNULL, env=tool_env())
            deadline = time.monotonic() + 60
            while self.proc.poll() is None and time.monotonic() < deadline:
                if can_connect(self.port) and can_connect(self.http):
                    return
                time.sleep(0.05)
            self._end()
        try:
            with open(os.path.join(self.dir.name, "error.log"), errors="replace") as f:
                said = f.read()[-2000:]
        except OSError as why:
            said = str(why)
        self.dir.cleanup()
        raise AssertionError("nginx did not start: " + said)

    def url(self, key):
        return "rtmp://127.0.0.1:%d/live/%s" % (self.port, key)

    def stat(self):
        with urllib.request.urlopen("http://127.0.0.1:%d/stat" % self.http, timeout=30) as r:
            return r.read().decode()

    def _end(self):
        if self.proc.poll() is None:
            self.proc.terminate()
        self.proc.wait(timeout=60)

    def stop(self):
        self._end()
        self.dir.cleanup()


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json",
                          path], capture_output=True, text=True, check=True, env=tool_env()).stdout
    return json.loads(out)


class Display:
    def __init__(self):
        read, write = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x720x24", "-nolisten",
                                      "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL, env=tool_env())
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number.isdigit():
            self.stop()
            raise AssertionError("Xvfb gave no display")
        self.name = ":" + number

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=60)


class Tone(threading.Thread):
    """Feeds the pipe-source microphone 10 ms of a 1 kHz square wave at a time."""

    def __init__(self, fifo):
        super().__init__(daemon=True)
        self.fifo = fifo
        self.stopped = threading.Event()

    def run(self):
        block = (b"\x00\x10\x00\x10" * 24 + b"\x00\xf0\x00\xf0" * 24) * 10
        # Non-blocking: a suspended source reads nothing, and the block is
        # then dropped rather than holding the thread.
        fd = os.open(self.fifo, os.O_RDWR | os.O_NONBLOCK)
        try:
            next_at = time.monotonic()
            while not self.stopped.is_set():
                try:
                    os.write(fd, block)
                except BlockingIOError:
                    pass
                next_at += 0.01
                self.stopped.wait(max(0.0, next_at - time.monotonic()))
        finally:
            os.close(fd)


class LiveCase(unittest.TestCase):
    """Cases over the real kernel: a display, a sound server whose default
    microphone plays a tone, and an application folder each."""

    @classmethod
    def setUpClass(cls):
        cls.display = Display()
        try:
            cls.pulse = PrivatePulse().start()
            _, fifo = cls.pulse.add_pipe_source("mic", description=MIC)
            cls.pulse.pactl("set-default-source", "mic")
        except BaseException:
            if getattr(cls, "pulse", None):
                cls.pulse.stop()
            cls.display.stop()
            raise
        cls.tone = Tone(fifo)
        cls.tone.start()

    @classmethod
    def tearDownClass(cls):
        cls.tone.stopped.set()
        cls.tone.join()
        cls.pulse.stop()
        cls.display.stop()

    def setUp(self):
        self.app = App(kernel="TARN_KERNEL")
        self.addCleanup(self.app.close)
        self.env = dict(self.pulse.env(), DISPLAY=self.display.name)
        for name in ("LD_PRELOAD",):
            if name in os.environ:
                self.env[name] = os.environ[name]


class LiveTest(LiveCase):
    def test_screen_goes_out_on_the_main_stream_and_both_publish(self):
        nginx = Nginx()
        self.addCleanup(nginx.stop)
        proc, result = self.app.run("""
o = t.new_TarnShell()
t.TarnShell_SetCallback(o, record)
t.TarnShell_PreInitialize(o, None)
mic = t.TarnShell_SetMicrophoneAndSpeaker(o, %r, None)
t.TarnShell_SwitchPanelistCaptureMode(o, 1)
KEYS = %r
t.TarnShell_StartPanelistLive(o, %r, %r, None)
connected = wait_calls(1)
# Both streams publishing, then four seconds of them.
import urllib.request
deadline = time.monotonic() + 60
while time.monotonic() < deadline:
    stat = urllib.request.urlopen(%r, timeout=30).read().decode()
    if all("<name>%%s</name>" %% k in stat for k in KEYS):
        break
    time.sleep(0.05)
time.sleep(4)
fps = t.TarnShell_GetStreamingFPS(o)
rate = t.TarnShell_GetCaptureRate(o)
t.TarnShell_StopPanelistLive(o)
report(calls=calls, mic=mic, fps=fps, rate=rate, both=[k for k in KEYS if "<name>%%s</name>" %% k in stat])
t.TarnShell_ReleaseResource(o)
t.delete_TarnShell(o)
""" % (MIC, [KEY_MAIN, KEY_LOW], nginx.url(KEY_MAIN), nginx.url(KEY_LOW), "http://127.0.0.1:%d/stat" % nginx.http),
            env=self.env)
        self.assertEqual(result.get("calls", [None])[0], [600, 0, 0, 0], proc.stderr[-4000:])
        self.assertTrue(result["mic"])
        self.assertNotIn("started without microphone device", proc.stderr)
        stat = nginx.stat()
        self.assertNotIn("<stream>", stat)
        # No log line, the shell's or the kernel's, holds a stream key.
        logs = proc.stderr + "".join(l for l in proc.stdout.splitlines(True) if not l.startswith("RESULT "))
        self.assertNotIn(KEY_MAIN, logs)
        self.assertNotIn(KEY_LOW, logs)
        self.assertEqual(sorted(os.listdir(nginx.records)), sorted([KEY_MAIN + ".flv", KEY_LOW + ".flv"]))
        main = probe(os.path.join(nginx.records, KEY_MAIN + ".flv"))
        video = [s for s in main["streams"] if s["codec_type"] == "video"][0]
        audio = [s for s in main["streams"] if s["codec_type"] == "audio"]
        self.assertEqual((video["codec_name"], video["width"], video["height"]), ("h264", 1280, 720))
        self.assertEqual([a["codec_name"] for a in audio], ["aac"])
        num, den = (int(v) for v in video["avg_frame_rate"].split("/"))
        print("main: %s frames at %.2f fps, streaming fps %.1f, capture rate %.1f" % (
            video["nb_read_frames"], num / den, result["fps"], result["rate"]))
        self.assertAlmostEqual(num / den, 24, delta=3)
        # The aac carries the microphone's tone, not silence. (numpy is
        # imported here only: the cases that share this file's fixture run
        # under LeakSanitizer, and importing it leaks.)
        import numpy
        pcm = subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(nginx.records, KEY_MAIN + ".flv"), "-vn",
                              "-ac", "1", "-ar", "48000", "-f", "s16le", "-"],
                             capture_output=True, check=True, env=tool_env()).stdout
        tone = numpy.frombuffer(pcm, dtype="<i2").astype(float)
        spectrum = numpy.abs(numpy.fft.rfft(tone * numpy.hanning(len(tone))))
        peak, rms = numpy.argmax(spectrum) * 48000.0 / len(tone), numpy.sqrt(numpy.mean(tone ** 2))
        print("main audio: %.2f s, peak %.1f Hz, rms %.0f" % (len(tone) / 48000.0, peak, rms))
        self.assertGreater(len(tone), 48000)
        self.assertAlmostEqual(peak, 1000.0, delta=5.0)
        self.assertGreater(rms, 2000)
        # The low publisher connected and published beside the main one.
        self.assertEqual(result["both"], [KEY_MAIN, KEY_LOW])

    def test_rendered_frames_go_out_in_the_renderers_colour(self):
        nginx = Nginx()
        self.addCleanup(nginx.stop)
        proc, result = self.app.run("""
standin = renderer_standin()
o = t.new_TarnShell()
t.TarnShell_SetCallback(o, record)
t.TarnShell_PreInitialize(o, None)
# Live before the first rendered frame.
t.TarnShell_StartPanelistLive(o, %r, %r, None)
started = time.monotonic()
renderer = standin.StandinStart(int(t.TarnShell_getRenderTextureOutput(o)), 1280, 720, 0x20C040FF)
wait_calls(1)
time.sleep(3)
t.TarnShell_StopPanelistLive(o)
standin.StandinStop(renderer)
report(calls=calls[:1])
t.delete_TarnShell(o)
""" % (nginx.url(KEY_MAIN), nginx.url(KEY_LOW)), env=dict(self.env, TARN_STANDIN=os.environ["TARN_STANDIN"]))
        self.assertEqual(result.get("calls"), [[600, 0, 0, 0]], proc.stderr[-4000:])
        # The last decoded frame of the main stream, as RGB.
        flv = os.path.join(nginx.records, KEY_MAIN + ".flv")
        rgb = subprocess.run(["ffmpeg", "-v", "error", "-sseof", "-0.5", "-i", flv, "-frames:v", "1", "-f", "rawvideo",
                              "-pix_fmt", "rgb24", "-"], capture_output=True, check=True, env=tool_env()).stdout
        self.assertEqual(len(rgb), 1280 * 720 * 3)
        centre = (360 * 1280 + 640) * 3
        for got, want in zip(rgb[centre:centre + 3], (0x20, 0xC0, 0x40)):
            self.assertAlmostEqual(got, want, delta=8)
        # The texture source hands the hub a low copy of each frame: the low
        # stream is the 480x480 encoding. (The screen source offers none.)
        low = probe(os.path.join(nginx.records, KEY_LOW + ".flv"))
        video = [s for s in low["streams"] if s["codec_type"] == "video"]
        self.assertEqual([(v["codec_name"], v["width"], v["height"]) for v in video], [("h264", 480, 480)])
        print("low: %s frames" % video[0]["nb_read_frames"])
        self.assertGreater(int(video[0]["nb_read_frames"]), 0)

    def test_going_live_again_and_again_gives_the_memory_back(self):
        # Six go-lives of rendered frames in one process. A go-live holds
        # some 170 MB; what a stop leaves resident must not pile up. One
        # allocator arena keeps the figure free of where threads happened to
        # allocate (the growth shows as well without it, in a noisier
        # figure). Kept resident, it grew 37 to 75 MB over these cycles;
        # given back, it holds within 2 MB. The bound leaves room for caches
        # a library fills late.
        nginx = Nginx()
        self.addCleanup(nginx.stop)
        proc, result = self.app.run("""
def rss_mb():
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) // 1024 for l in f if l.startswith("VmRSS:"))
standin = renderer_standin()
o = t.new_TarnShell()
t.TarnShell_SetCallback(o, record)
renderer = standin.StandinStart(int(t.TarnShell_getRenderTextureOutput(o)), 1280, 720, 0x20C040FF)
after_stop = []
for _ in range(6):
    t.TarnShell_PreInitialize(o, None)
    connected = sum(1 for c in calls if c[0] == 600)
    t.TarnShell_StartPanelistLive(o, %r, %r, None)
    with arrived:
        arrived.wait_for(lambda: sum(1 for c in calls if c[0] in (600, 601)) > connected, 60)
    time.sleep(2)
    t.TarnShell_StopPanelistLive(o)
    after_stop.append(rss_mb())
standin.StandinStop(renderer)
report(after_stop=after_stop, connected=sum(1 for c in calls if c[0] == 600))
t.delete_TarnShell(o)
""" % (nginx.url(KEY_MAIN), nginx.url(KEY_LOW)),
            env=dict(self.env, TARN_STANDIN=os.environ["TARN_STANDIN"], MALLOC_ARENA_MAX="1"))
        self.assertEqual(result.get("connected"), 6, proc.stderr[-4000:])
        after_stop = result["after_stop"]
        print("RSS after each stop (MB):", after_stop)
        self.assertLessEqual(after_stop[-1] - after_stop[0], 16, after_stop)

    def test_closed_main_port_reports_a_failed_connection(self):
        closed = free_port()
        proc, result = self.app.run("""
o = t.new_TarnShell()
t.TarnShell_SetCallback(o, record)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_StartPanelistLive(o, "rtmp://127.0.0.1:%d/live/%s", "rtmp://127.0.0.1:%d/live/%s", None)
wait_calls(1)
report(calls=calls)
t.TarnShell_StopPanelistLive(o)
t.delete_TarnShell(o)
""" % (closed, KEY_MAIN, closed, KEY_LOW), env=self.env)
        calls = result.get("calls", [])
        self.assertEqual(len(calls), 1, proc.stderr[-4000:])
        self.assertEqual(calls[0][:2] + calls[0][3:], [601, 9, 0])

    def test_device_mute_on_the_sound_server(self):
        proc, result = self.app.run("""
o = t.new_TarnShell()
report(known=t.TarnShell_SetAudioDeviceMute(o, "mic", True),
       unknown=t.TarnShell_SetAudioDeviceMute(o, "no-such-device", True))
t.delete_TarnShell(o)
""", env=self.env)
        self.assertEqual(result, {"known": True, "unknown": False}, proc.stderr[-4000:])
        self.assertIn("Mute: yes", self.pulse.pactl("get-source-mute", "mic"))
        self.pulse.pactl("set-source-mute", "mic", "0")


if __name__ == "__main__":
    unittest.main()
