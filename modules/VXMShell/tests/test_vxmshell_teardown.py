"""Taking the shell down from inside its own callable, and deleting it while
other threads wait at its entries. Each case runs in an interpreter of its
own; every wait in it is a hang guard."""
import os
import unittest

from pulse_fixture import PrivatePulse
from vxm_app import App

JOIN = "'https://m.example', 'token', 'acct', 'E1', 'user', 'hi', 0, m.Dovra_Meeting, 1, '{}'"

# Where the callable runs: inside a session answer on the Python thread that
# asked, on a session event thread, or on a render thread during a join.
WHERE = {
    "answer": ({"VX_DOUBLE_SYNC_CALLBACK": "1"}, "m.Dovra_EncTypeResult", "m.VXMShell_RequestEncType(s)"),
    "event": ({"VX_DOUBLE_EVENT_THREADS": "2"}, "None", "None"),
    "frame": ({}, "m.VXM_VideoFrame", "m.VXMShell_JoinEvent(s, %s)" % JOIN),
}

# What the callable asks for, and the double's call that shows it was done.
ENTRY = {
    "Uninit": ("m.VXMShell_Uninit(s)", "ReleaseDovraNetworkObject"),
    "LeaveEvent": ("m.VXMShell_LeaveEvent(s)", "LeaveEvent gil=0"),
    "delete": ("m.delete_VXMShell(s)", "ReleaseDovraNetworkObject"),
}

INSIDE = """
import os, threading, time, _VXMShell as m
def traced(call):
    with open(os.environ["VX_DOUBLE_TRACE"]) as f:
        return call in f.read().splitlines()
def teardown_running():
    names = []
    for task in os.listdir("/proc/self/task"):
        try:
            with open(os.path.join("/proc/self/task", task, "comm")) as f:
                names.append(f.read().strip())
        except OSError:
            pass
    return "vxm-teardown" in names
def until(done):
    deadline = time.monotonic() + 60
    while not done() and time.monotonic() < deadline:
        time.sleep(0.005)
    return done()
s = m.new_VXMShell()
ready = threading.Event()
asked = threading.Event()
results = []
def event(*args):
    # Entries from the callable are refused while DoInit runs.
    if not ready.is_set() or asked.is_set() or (%(id)s is not None and args[0] != %(id)s):
        return
    asked.set()
    results.append(%(entry)s)
m.VXMShell_DoInit(s, 0, event, "p")
ready.set()
answer = %(trigger)s
done = asked.wait(60) and until(lambda: traced(%(done)r))
if %(deleted)s:
    # The shell and its thread are gone before the interpreter ends.
    done = done and until(lambda: not teardown_running())
else:
    m.delete_VXMShell(s)
print("done", done, "results", results)
"""


class InsideCallableTest(unittest.TestCase):
    def test_teardown_from_inside_the_callable_runs_after_the_notice(self):
        for where, (env, notice_id, trigger) in WHERE.items():
            for entry, (call, done) in ENTRY.items():
                if where == "frame" and entry != "Uninit":
                    continue
                with self.subTest(where=where, entry=entry):
                    app = App()
                    try:
                        run = app.run(INSIDE % {"id": notice_id, "entry": call, "trigger": trigger, "done": done,
                                                "deleted": entry == "delete"}, env=env, timeout=240)
                        self.assertEqual(run.returncode, 0, run.stderr[-3000:])
                        result = {"Uninit": "[None]", "LeaveEvent": "[True]", "delete": "[None]"}[entry]
                        self.assertIn("done True results %s" % result, run.stdout)
                        self.assertNotIn("NESTED", " ".join(app.trace_lines()))
                        self.assertIn("asked inside the shell's callable", run.stdout + run.stderr)
                    finally:
                        app.close()

    def test_init_from_inside_the_callable_is_refused(self):
        app = App()
        try:
            run = app.run("""
                import _VXMShell as m
                s = m.new_VXMShell()
                def event(*args):
                    if args[0] == m.Dovra_EncTypeResult:
                        m.VXMShell_Uninit(s)
                        m.VXMShell_DoInit(s, 0, event, "p")
                m.VXMShell_DoInit(s, 0, event, "p")
                m.VXMShell_RequestEncType(s)
                m.VXMShell_Uninit(s)
                print("session", m.VXMShell_ConfirmJoin(s))
                m.delete_VXMShell(s)
            """, env={"VX_DOUBLE_SYNC_CALLBACK": "1"})
            self.assertEqual(run.returncode, 0, run.stderr[-3000:])
            self.assertIn("session False", run.stdout)
            self.assertIn("DoInit inside the shell's callable: not run", run.stdout + run.stderr)
            names = [c.split(" ")[0] for c in app.trace_lines()]
            self.assertEqual(names.count("CreateDovraNetworkObject"), 1)
        finally:
            app.close()


# Each notice kind: the double's settings, the notice's id (None: any) and
# what makes it come. Device changes and level reports come from the sound
# server, whose default the child moves to the other sink.
NOTICE = {
    "device": ({}, "m.VXM_DefaultDeviceChanged",
               "pactl('set-default-sink', 'sinkA' if 'sinkB' in pactl('get-default-sink') else 'sinkB')"),
    "answer": ({"VX_DOUBLE_SYNC_CALLBACK": "1"}, "m.Dovra_EncTypeResult", "m.VXMShell_RequestEncType(s)"),
    "frame": ({}, "m.VXM_VideoFrame", "m.VXMShell_JoinEvent(s, %s)" % JOIN),
    "level": ({}, "m.VXM_MicrophoneInputLevel", "m.VXMShell_startVolumeObserver(s, 'sinkA.monitor')"),
    "event": ({"VX_DOUBLE_EVENT_THREADS": "2"}, "None", "None"),
}

# What the notice asks for, and what the script's exit function then does.
RETURN_ENTRY = {
    "delete": ("m.delete_VXMShell(s)", "pass"),
    "Uninit": ("m.VXMShell_Uninit(s)", "m.delete_VXMShell(s)"),
}

# The script asks for the teardown inside a notice and returns while it may
# still run: the interpreter's end must wait for it. Its exit function,
# registered before the module's, runs after it and tells whether the
# session object was released by then.
RETURN = """
import atexit, os, subprocess, sys, threading, time
def at_exit():
    with open(os.environ["VX_DOUBLE_TRACE"]) as f:
        print("atexit ran, released", "ReleaseDovraNetworkObject" in f.read().splitlines(), flush=True)
    %(cleanup)s
atexit.register(at_exit)
import _VXMShell as m
tool_env = {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}
def pactl(*args):
    return subprocess.run(["pactl"] + list(args), env=tool_env, check=True, capture_output=True, text=True,
                          timeout=60).stdout
s = m.new_VXMShell()
ready = threading.Event()
asked = threading.Event()
def event(*args):
    if not ready.is_set() or asked.is_set() or (%(id)s is not None and args[0] != %(id)s):
        return
    asked.set()
    %(entry)s
m.VXMShell_DoInit(s, 0, event, "p")
ready.set()
%(trigger)s
if not asked.wait(60):
    sys.exit(3)
time.sleep(%(delay)s)
"""


class ReturnWhileTeardownPendsTest(unittest.TestCase):
    # Runs of each row: a script that returned at once lost its teardown
    # in most runs of every kind, the device kind in about half.
    RUNS = int(os.environ.get("VXM_RETURN_RUNS", "3"))

    @classmethod
    def setUpClass(cls):
        cls.pulse = PrivatePulse(sinks=("sinkA", "sinkB")).start()

    @classmethod
    def tearDownClass(cls):
        cls.pulse.stop()

    def test_script_returning_after_a_teardown_asked_in_a_notice_exits_cleanly(self):
        full = self.pulse.env()
        sound = {k: full[k] for k in ("PULSE_SERVER", "XDG_RUNTIME_DIR", "HOME", "PULSE_RUNTIME_PATH")}
        failures = []
        for kind, (env, notice_id, trigger) in NOTICE.items():
            for entry, (call, cleanup) in RETURN_ENTRY.items():
                for delay in ("0", "0.2"):
                    code = RETURN % {"id": notice_id, "entry": call, "trigger": trigger, "delay": delay,
                                     "cleanup": cleanup}
                    for _ in range(self.RUNS):
                        app = App()
                        try:
                            run = app.run(code, env=dict(env, **sound), timeout=240)
                        finally:
                            app.close()
                        if run.returncode != 0 or "atexit ran, released True" not in run.stdout:
                            failures.append("%s %s after %s s: exit %d, %s, %s" % (
                                kind, entry, delay, run.returncode, "atexit ran" in run.stdout,
                                run.stderr.strip().splitlines()[-1:]))
        self.assertEqual(failures, [])


class DeleteWhileWaitingTest(unittest.TestCase):
    def test_delete_while_other_threads_wait_at_the_entries(self):
        # Commands wait at the gate while the delete (or another thread's
        # DoInit and Uninit) holds it shut; the delete turns them away.
        cases = {
            "commands": "m.VXMShell_SetDisplayMode(s, 1); m.VXMShell_QueryChatMsgCount(s)",
            "init and uninit": "m.VXMShell_Uninit(s); m.VXMShell_DoInit(s, 0, lambda *a: None, 'p')",
        }
        for name, calls in cases.items():
            with self.subTest(case=name):
                app = App()
                try:
                    run = app.run("""
                        import threading, time, _VXMShell as m
                        bad = []
                        for cycle in range(10):
                            s = m.new_VXMShell()
                            m.VXMShell_DoInit(s, 0, lambda *a: None, "p")
                            rounds = [0] * 6
                            def send(n):
                                while True:
                                    try:
                                        %s
                                    except (TypeError, ValueError, AttributeError):
                                        return
                                    rounds[n] += 1
                            threads = [threading.Thread(target=send, args=(n,)) for n in range(6)]
                            for thread in threads:
                                thread.start()
                            deadline = time.monotonic() + 60
                            while min(rounds) < 5 and time.monotonic() < deadline:
                                time.sleep(0.001)
                            m.delete_VXMShell(s)
                            for thread in threads:
                                thread.join(60)
                                if thread.is_alive():
                                    bad.append("hang")
                        print("bad", bad)
                    """ % calls, env={"VX_DOUBLE_EVENT_THREADS": "2", "VX_DOUBLE_TRACE": ""}, timeout=600)
                    self.assertEqual(run.returncode, 0, run.stderr[-3000:])
                    self.assertIn("bad []", run.stdout)
                finally:
                    app.close()


if __name__ == "__main__":
    unittest.main()
