"""Stopping the live chain where users stop it most: on a link too slow for
the stream, and from the callable's own "link lost" notification (a refused
port, a server killed mid-stream). Real kernel, nginx-rtmp on loopback; each
scenario runs under a hang guard of its own."""
import re
import socket
import textwrap
import threading
import time
import unittest

from test_tarnshell_live import MIC, LiveCase, Nginx, free_port

# A scenario that does not end within this is taken as hung.
HANG_GUARD = 120


class PacingRelay:
    """Forwards each TCP connection to |port|, the publishers' side at
    |rate| bytes a second for all connections together (one link they
    share) and the server's side unpaced."""

    def __init__(self, port, rate):
        self.target, self.rate = port, rate
        self.link_lock = threading.Lock()
        self.link_free_at = time.monotonic()
        self.server = socket.socket()
        self.server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.sockets = []
        self.closed = threading.Event()
        self.threads = [threading.Thread(target=self._accept, daemon=True)]
        self.threads[0].start()

    def _accept(self):
        while not self.closed.is_set():
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self.target))
            # A small receive window, so the publisher's socket fills soon.
            client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            self.sockets += [client, upstream]
            for args in ((client, upstream, self.rate), (upstream, client, None)):
                self.threads.append(threading.Thread(target=self._pump, args=args, daemon=True))
                self.threads[-1].start()

    def _pump(self, src, dst, rate):
        chunk = max(1, rate // 20) if rate else 65536
        try:
            while not self.closed.is_set():
                data = src.recv(chunk)
                if not data:
                    break
                if rate:
                    # The link takes one chunk at a time, whoever sent it.
                    with self.link_lock:
                        self.link_free_at = max(self.link_free_at, time.monotonic()) + len(data) / rate
                        sent_at = self.link_free_at
                    self.closed.wait(max(0.0, sent_at - time.monotonic()))
                dst.sendall(data)
        except OSError:
            pass
        for s in (src, dst):
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass

    def close(self):
        self.closed.set()
        # Shutting down wakes a thread blocked on the socket; closing does not.
        for s in [self.server] + self.sockets:
            try:
                s.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
        for thread in self.threads:
            thread.join(timeout=60)
        for s in [self.server] + self.sockets:
            s.close()


# A thread of the scenario runs the toolkit's default loop, as the
# application's own does: the kernel's windows are made and closed there,
# and closing one does not wait out the time-out that stands for a missing
# loop. The loop ends, and its thread with it, as the interpreter exits.
TOOLKIT_LOOP = """
import atexit
glib = ctypes.CDLL("libglib-2.0.so.0")
glib.g_main_loop_new.restype = ctypes.c_void_p
glib.g_main_loop_new.argtypes = [ctypes.c_void_p, ctypes.c_int]
for name in ("g_main_loop_run", "g_main_loop_quit", "g_main_loop_is_running"):
    getattr(glib, name).argtypes = [ctypes.c_void_p]
toolkit_loop = glib.g_main_loop_new(None, 0)
toolkit_thread = threading.Thread(target=glib.g_main_loop_run, args=(toolkit_loop,), daemon=True)
toolkit_thread.start()
deadline = time.monotonic() + 60
while not glib.g_main_loop_is_running(toolkit_loop) and time.monotonic() < deadline:
    time.sleep(0.01)
def end_toolkit_loop():
    glib.g_main_loop_quit(toolkit_loop)
    toolkit_thread.join(60)
atexit.register(end_toolkit_loop)
"""


class StopTest(LiveCase):
    def run_guarded(self, code, toolkit_loop=False, **kwargs):
        started = time.monotonic()
        # The scenario keeps the kernel loaded after the shell lets it go:
        # what the kernel holds for the process (its TLS context) stays
        # reachable, and LeakSanitizer reports only what is lost.
        code = "kernel = ctypes.CDLL(KERNEL)\n" + (TOOLKIT_LOOP if toolkit_loop else "") + textwrap.dedent(code)
        proc, result = self.app.run(code, env=self.env, timeout=HANG_GUARD, **kwargs)
        print("scenario ended in %.1f s" % (time.monotonic() - started))
        return proc, result

    def test_stop_ends_once_a_slow_link_has_pushed_quality_to_busy(self):
        # Both streams share the one slow link.
        nginx = Nginx()
        self.addCleanup(nginx.stop)
        relay = PacingRelay(nginx.port, 100_000 // 8)
        self.addCleanup(relay.close)
        main, low = ("rtmp://127.0.0.1:%d/live/%s" % (relay.port, name) for name in ("main", "low"))
        proc, result = self.run_guarded("""
standin = renderer_standin()
o = t.new_TarnShell()
t.TarnShell_SetCallback(o, record)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_SetMicrophoneAndSpeaker(o, %r, None)
renderer = standin.StandinStart(int(t.TarnShell_getRenderTextureOutput(o)), 1280, 720, 0x20C040FF)
t.TarnShell_StartPanelistLive(o, %r, %r, None)
# Busy after the link has been found slow (the first level-2 report is the
# start's hint, before anything was measured).
def busy():
    levels = [c[2] for c in calls if c[0] == 602]
    return 1 in levels and 2 in levels[levels.index(1):]
with arrived:
    reached = arrived.wait_for(busy, 90)
stop_started = time.monotonic()
t.TarnShell_StopPanelistLive(o)
report(reached=reached, calls=calls, stop_seconds=time.monotonic() - stop_started)
standin.StandinStop(renderer)
t.delete_TarnShell(o)
print("DONE", flush=True)
""" % (MIC, main, low))
        self.assertEqual(proc.returncode, 0, proc.stderr[-4000:])
        self.assertTrue(result["reached"], result.get("calls"))
        print("stop on the slow link took %.2f s" % result["stop_seconds"])
        # What the slow link still holds does not keep the stop waiting
        # for the server's close.
        self.assertNotIn("peer did not close within 5000 ms", proc.stderr)
        # Every stream is told to stop before the stop waits for any: one
        # stream's wait on the link does not come on top of the other's.
        stops = re.findall(r"\[CTarnRtmp::StopLive\] \((\d+)p\) (>>|<<)", proc.stderr)
        self.assertEqual(sorted(stops[:2]), [("480", ">>"), ("720", ">>")], stops)
        self.assertEqual(result["calls"][0], [600, 0, 0, 0])
        self.assertIn("DONE", proc.stdout)

    def test_the_callable_stops_the_chain_on_a_refused_connection(self):
        closed = free_port()
        proc, result = self.run_guarded("""
o = t.new_TarnShell()
def on_notice(*args):
    record(*args)
    if args[0] == 601:
        t.TarnShell_StopPanelistLive(o)
t.TarnShell_SetCallback(o, on_notice)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_StartPanelistLive(o, "rtmp://127.0.0.1:%d/live/a", "rtmp://127.0.0.1:%d/live/b", None)
wait_calls(1)
t.TarnShell_ReleaseResource(o)
report(calls=calls)
t.delete_TarnShell(o)
print("DONE", flush=True)
""" % (closed, closed), toolkit_loop=True)
        self.assertEqual(proc.returncode, 0, proc.stderr[-4000:])
        self.assertEqual([c[:2] for c in result.get("calls", [])], [[601, 9]], proc.stderr[-4000:])
        self.assertIn("DONE", proc.stdout)
        self.assertIn("[StopPanelistLive] asked inside a notification", proc.stderr)

    def test_the_callable_stops_and_releases_the_chain_when_the_server_dies(self):
        # (what the callable asks for on the loss)
        for request in ("StopPanelistLive", "ReleaseResource", "StopAndReleaseRtmp"):
            with self.subTest(request=request):
                nginx = Nginx()
                try:
                    proc, result = self.run_guarded("""
o = t.new_TarnShell()
stopped = threading.Event()
def on_notice(*args):
    record(*args)
    if args[0] == 601:
        t.TarnShell_%s(o)
        stopped.set()
t.TarnShell_SetCallback(o, on_notice)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_SetMicrophoneAndSpeaker(o, %r, None)
t.TarnShell_SwitchPanelistCaptureMode(o, 1)
t.TarnShell_StartPanelistLive(o, %r, %r, None)
wait_calls(1)
time.sleep(1)
print("KILL-PEER", flush=True)
sys.stdin.readline()
lost = stopped.wait(60)
# Waits for the chain the notification let go of.
t.TarnShell_StopPanelistLive(o)
report(lost=lost, calls=calls)
t.delete_TarnShell(o)
print("DONE", flush=True)
""" % (request, MIC, nginx.url("main"), nginx.url("low")), stdin_action=nginx.proc.kill,
                                                       toolkit_loop=True)
                finally:
                    nginx.stop()
                self.assertEqual(proc.returncode, 0, proc.stderr[-4000:])
                self.assertTrue(result["lost"], result.get("calls"))
                self.assertEqual(result["calls"][0], [600, 0, 0, 0])
                self.assertEqual(result["calls"][-1][:2], [601, 10])
                self.assertIn("DONE", proc.stdout)
                self.assertIn("[%s] asked inside a notification" % request, proc.stderr)

    def ask_in_quality_notice(self, mode, asks):
        """Goes live in capture |mode| (rendered frames, the screen); the
        callable makes the calls |asks| (expressions) from the first quality
        notice once the stop on the main thread has had time to get under
        way: the notice's thread is one that stop waits for. Returns the
        process and what the calls gave."""
        nginx = Nginx()
        try:
            proc, result = self.run_guarded("""
standin = renderer_standin()
o = t.new_TarnShell()
quality = threading.Event()
asked = []
def on_notice(*args):
    record(*args)
    if args[0] == 602 and not quality.is_set():
        quality.set()
        time.sleep(1)
        for ask in %r:
            asked.append(eval(ask))
t.TarnShell_SetCallback(o, on_notice)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_SetMicrophoneAndSpeaker(o, %r, None)
t.TarnShell_SwitchPanelistCaptureMode(o, %d)
renderer = standin.StandinStart(int(t.TarnShell_getRenderTextureOutput(o)), 1280, 720, 0x20C040FF)
t.TarnShell_StartPanelistLive(o, %r, %r, None)
noticed = quality.wait(60)
t.TarnShell_StopPanelistLive(o)
standin.StandinStop(renderer)
t.delete_TarnShell(o)
report(noticed=noticed, asked=asked)
print("DONE", flush=True)
""" % (list(asks), MIC, mode, nginx.url("main"), nginx.url("low")))
        finally:
            nginx.stop()
        self.assertEqual(proc.returncode, 0, proc.stderr[-4000:])
        self.assertTrue(result["noticed"], proc.stderr[-4000:])
        self.assertEqual(len(result["asked"]), len(asks))
        self.assertIn("DONE", proc.stdout)
        print("asked in the notice:", result["asked"], "stopping" if "the chain is stopping" in proc.stderr else "")
        return proc, result["asked"]

    def test_statistics_asked_in_a_quality_notice_while_another_thread_stops(self):
        for mode in (0, 1):
            with self.subTest(mode=mode):
                self.ask_in_quality_notice(mode, ("t.TarnShell_GetCaptureRate(o)", "t.TarnShell_GetStreamingFPS(o)",
                                                  "t.TarnShell_SetCaptureRate(o, 24)"))

    def test_controls_asked_in_a_quality_notice_while_another_thread_stops(self):
        # (entry, call, the line a deferred one leaves) The audio controls
        # wait for nothing once the stop is under way; the publishers'
        # releases go to the CB thread. Rendered frames: the push thread
        # holds the push lock and the source's timing lock in the notice.
        rows = (
            ("MuteAudio", "t.TarnShell_MuteAudio(o, True)", None),
            ("SwitchMicDeviceOnLive", "t.TarnShell_SwitchMicDeviceOnLive(o, %r)" % MIC, None),
            ("SwitchSpkOnLive", "t.TarnShell_SwitchSpkOnLive(o, None)", None),
            ("SetMicrophoneAndSpeaker", "t.TarnShell_SetMicrophoneAndSpeaker(o, %r, None)" % MIC, None),
            ("StopAndReleaseRtmp", "t.TarnShell_StopAndReleaseRtmp(o)", "[StopAndReleaseRtmp] asked inside a notification"),
            ("ReleaseTarnRtmpL", "t.TarnShell_ReleaseTarnRtmpL(o)", "[ReleaseTarnRtmpL] asked inside a notification"),
        )
        for entry, call, deferred in rows:
            with self.subTest(entry=entry):
                proc, _ = self.ask_in_quality_notice(0, (call,))
                if deferred:
                    self.assertIn(deferred, proc.stderr)

    def run_with_rate_controls(self, mode, in_notice, control_thread, kill_peer):
        """Goes live in capture |mode| (0 rendered frames, 1 the screen). The
        callable makes the call |in_notice| (an expression) from each quality
        notice; with |control_thread| another thread keeps setting the
        capture rate meanwhile. With |kill_peer| the server is killed once a
        quality notice has come, and the link's loss must be reported.
        Returns the process and its report."""
        nginx = Nginx()
        try:
            proc, result = self.run_guarded("""
standin = renderer_standin()
o = t.new_TarnShell()
answered = []
def on_notice(*args):
    record(*args)
    if args[0] == 602:
        answered.append(%s)
t.TarnShell_SetCallback(o, on_notice)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_SetMicrophoneAndSpeaker(o, %r, None)
t.TarnShell_SwitchPanelistCaptureMode(o, %d)
renderer = standin.StandinStart(int(t.TarnShell_getRenderTextureOutput(o)), 1280, 720, 0x20C040FF)
done = threading.Event()
controls = []
def control():
    while not done.is_set():
        controls.append(t.TarnShell_SetCaptureRate(o, 12 if len(controls) %% 2 else 24))
        time.sleep(0.001)
controller = threading.Thread(target=control)
if %r:
    controller.start()
t.TarnShell_StartPanelistLive(o, %r, %r, None)
with arrived:
    noticed = arrived.wait_for(lambda: any(c[0] == 602 for c in calls), 60)
time.sleep(2)
lost = None
if %r:
    print("KILL-PEER", flush=True)
    sys.stdin.readline()
    with arrived:
        lost = arrived.wait_for(lambda: any(c[0] == 601 for c in calls), 60)
before = len(controls)
time.sleep(0.5)
going = len(controls) > before
done.set()
if controller.is_alive():
    controller.join(60)
t.TarnShell_StopPanelistLive(o)
standin.StandinStop(renderer)
t.delete_TarnShell(o)
report(noticed=noticed, lost=lost, answered=answered, going=going, controls=len(controls), calls=calls)
print("DONE", flush=True)
""" % (in_notice, MIC, mode, control_thread, nginx.url("main"), nginx.url("low"), kill_peer),
                stdin_action=nginx.proc.kill)
        finally:
            nginx.stop()
        self.assertEqual(proc.returncode, 0, proc.stderr[-4000:])
        self.assertIn("DONE", proc.stdout)
        self.assertTrue(result["noticed"], proc.stderr[-4000:])
        print("mode %d: %d quality notices answered, %d controls" % (mode, len(result["answered"]),
                                                                      result["controls"]))
        return proc, result

    def test_the_callable_sets_the_capture_rate_in_quality_notices_of_a_running_chain(self):
        # No stop under way and no other thread: the rate changes come from
        # inside the source's own pacing wait.
        for mode in (0, 1):
            with self.subTest(mode=mode):
                _, result = self.run_with_rate_controls(
                    mode, "t.TarnShell_SetCaptureRate(o, 12 if len(answered) % 2 else 24)", False, False)
                self.assertTrue(result["answered"])
                self.assertTrue(all(result["answered"]), result["answered"])

    def test_a_lost_link_is_reported_while_controls_meet_quality_notices(self):
        # One thread keeps setting the capture rate while the callable reads
        # it in each quality notice; then the server dies.
        for mode in (0, 1):
            with self.subTest(mode=mode):
                _, result = self.run_with_rate_controls(mode, "t.TarnShell_GetCaptureRate(o)", True, True)
                self.assertTrue(result["lost"], result["calls"])
                self.assertEqual(result["calls"][-1][:2], [601, 10])
                # The controls kept going after the loss, not held until the stop.
                self.assertTrue(result["going"])
                self.assertTrue(result["answered"])

    def test_the_callable_deletes_the_shell_on_a_lost_link(self):
        # (how the link is lost) The shell goes once the notification has
        # returned: the chain is stopped and released, the shell's clean-up
        # runs to its end and every thread it started ends. The refused row
        # runs no toolkit loop: the screen source's windows then close on
        # the releasing thread.
        for lost in ("refused", "killed"):
            with self.subTest(lost=lost):
                nginx = Nginx()
                port = free_port() if lost == "refused" else nginx.port
                try:
                    proc, result = self.run_guarded("""
def threads():
    return len(os.listdir("/proc/self/task"))
# The thread checker's own thread starts with the first other thread: it
# is there before the count, which is taken once the first has gone.
warm = threading.Thread(target=time.sleep, args=(0,))
warm.start()
warm.join()
before = min(threads() for _ in range(10) if time.sleep(0.1) is None)
o = t.new_TarnShell()
deleted = threading.Event()
def on_notice(*args):
    record(*args)
    if args[0] == 601 and not deleted.is_set():
        t.delete_TarnShell(o)
        deleted.set()
t.TarnShell_SetCallback(o, on_notice)
t.TarnShell_PreInitialize(o, None)
t.TarnShell_SetMicrophoneAndSpeaker(o, %r, None)
t.TarnShell_SwitchPanelistCaptureMode(o, 1)
t.TarnShell_StartPanelistLive(o, "rtmp://127.0.0.1:%d/live/main", "rtmp://127.0.0.1:%d/live/low", None)
if %r == "killed":
    wait_calls(1)
    time.sleep(1)
    print("KILL-PEER", flush=True)
    sys.stdin.readline()
gone = deleted.wait(60)
deadline = time.monotonic() + 60
while threads() > before and time.monotonic() < deadline:
    time.sleep(0.1)
report(gone=gone, calls=calls, threads=[before, threads()])
print("DONE", flush=True)
""" % (MIC, port, port, lost), stdin_action=nginx.proc.kill, toolkit_loop=lost == "killed")
                finally:
                    nginx.stop()
                self.assertEqual(proc.returncode, 0, proc.stderr[-4000:])
                self.assertTrue(result["gone"], result.get("calls"))
                self.assertEqual(result["calls"][-1][0], 601)
                before, after = result["threads"]
                self.assertEqual(after, before, proc.stderr[-4000:])
                self.assertIn("[Release] asked inside a notification", proc.stderr)
                self.assertIn("[~TarnShell] << ", proc.stderr)
                self.assertIn("DONE", proc.stdout)
                if lost == "refused":
                    # With no loop to wait for, the windows close at once,
                    # never after a loop's time-out.
                    self.assertIn("no main loop runs: closing on this thread at once", proc.stderr)
                    self.assertNotIn("no main loop is running", proc.stderr)

if __name__ == "__main__":
    unittest.main()
