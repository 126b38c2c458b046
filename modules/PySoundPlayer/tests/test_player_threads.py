"""Two threads on one player: one replaces or closes what the player holds
while the other calls into it, both without the interpreter lock. Each row
runs in a child process under a hang guard; run under the thread and
address sanitizers."""

import os
import subprocess
import sys
import tempfile
import unittest

from pulse_fixture import PrivatePulse
from sound_files import sox_synth

# A hang guard, far above a loaded machine's run of a row.
GUARD_S = 120
ROUNDS = 30

CHILD = """
import sys, threading
module = __import__(MODULE)
player = getattr(module, "new_" + CLASS)()
def call(name, *args):
    return getattr(module, CLASS + "_" + name)(player, *args)
done = threading.Event()
errors = []
def replacing():
    try:
        for _ in range(ROUNDS):
            for name, args in REPLACING:
                call(name, *args)
    except Exception as e:
        errors.append(repr(e))
    finally:
        done.set()
def using():
    try:
        while not done.is_set():
            for name, args in USING:
                call(name, *args)
    except Exception as e:
        errors.append(repr(e))
threads = [threading.Thread(target=replacing), threading.Thread(target=using)]
for t in threads:
    t.start()
for t in threads:
    t.join()
getattr(module, "delete_" + CLASS)(player)
print("errors", errors, flush=True)
"""


class PlayerThreadsTest(unittest.TestCase):
    def test_replacing_while_another_thread_calls(self):
        rows = [
            # (module, class, the replacing thread's calls, the other thread's calls)
            ("_PySoundPlayer", "PySoundPlayer", [("Open", ("TONE",))],
             [("PlayAtTime", (100000,)), ("GetCurrentPosition", ()), ("GetDuration", ())]),
            ("_PySoundPlayer", "PySoundPlayer", [("Open", ("TONE",)), ("Close", ())],
             [("Play", ()), ("Pause", ()), ("isPlaying", ())]),
            ("_PyVoicePlayer", "PyVoicePlayer", [("Open", ("TONE",)), ("Play", ())],
             [("Pause", ()), ("isPlaying", ()), ("GetDuration", ())]),
            ("_PyVoicePlayer", "PyVoicePlayer", [("Open", ("TONE",)), ("Play", ()), ("Close", ())],
             [("Pause", ()), ("GetCurrentPosition", ())]),
        ]
        with tempfile.TemporaryDirectory() as tmp, PrivatePulse(sinks=("t1",)) as pulse:
            pulse.use_in_this_process()
            tone = sox_synth(os.path.join(tmp, "tone.wav"), 0.5, "sine", "1000", "vol", "0.5")
            for module, cls, replacing, using in rows:
                with self.subTest(module=module, replacing=replacing, using=using):
                    fill = lambda calls: [(name, tuple(tone if a == "TONE" else a for a in args))
                                          for name, args in calls]
                    code = "MODULE = %r\nCLASS = %r\nROUNDS = %d\nREPLACING = %r\nUSING = %r\n" % (
                        module, cls, ROUNDS, fill(replacing), fill(using)) + CHILD
                    run = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                                         timeout=GUARD_S)
                    self.assertEqual((run.returncode, run.stdout.splitlines()[-1:]), (0, ["errors []"]),
                                     run.stderr[-3000:])


if __name__ == "__main__":
    unittest.main()
