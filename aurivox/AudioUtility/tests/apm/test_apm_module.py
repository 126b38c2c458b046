"""The stand-in module's exports, and the wrapper without it."""
import os
import shutil
import subprocess
import tempfile
import unittest

import numpy as np

from apm_support import probe_path, process, run, to_int16
from probe_support import tool

RED_LINE = "\x1b[1;31mAudioProcessing fail\x1b[m\n"


class ApmModuleTest(unittest.TestCase):
    def test_module_exports_only_its_entry(self):
        module = os.environ["AURIVOX_APM_MODULE"]
        self.assertEqual("VXApm.so", os.path.basename(module))
        self.assertEqual(os.path.dirname(probe_path()), os.path.dirname(module))
        out = subprocess.run([tool("nm"), "-D", "--defined-only", module], check=True,
                             stdout=subprocess.PIPE).stdout.decode()
        names = [line.split()[-1] for line in out.splitlines() if line.strip()]
        self.assertEqual(["CreateAudioProcessing"], names)

    def test_wrapper_finds_the_module_beside_its_code(self):
        done = run(probe_path(), "calls")
        out = done.stdout.decode()
        self.assertNotIn("AudioProcessing fail", out)
        self.assertIn("available 1\n", out)
        self.assertIn("format 480 frame 480\n", out)
        self.assertIn("aec 1\n", out)
        self.assertIn("[]->: audio_processing[@0x", done.stderr.decode())

    def test_rates_the_module_cannot_process_pass_unchanged_with_one_line(self):
        capture = np.random.default_rng(3).normal(0, 3000, 44100).astype(np.int16)
        out, levels, log = process(44100, capture.astype(np.float64), capture.astype(np.float64),
                              aec=1, ns=3, agc=4, level=40)
        self.assertEqual(capture.tobytes(), to_int16(out).tobytes())
        self.assertEqual({40}, set(levels))
        self.assertEqual(1, log.count("VXApm: 44100 Hz, 1 ch cannot be processed; frames pass unchanged\n"),
                         log)

    def test_without_the_module_every_call_does_nothing(self):
        cases = {"absent": None, "renamed away": "VXApm.so.off"}
        for name, renamed in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as tmp:
                probe = shutil.copy(probe_path(), tmp)
                if renamed:
                    shutil.copy(os.environ["AURIVOX_APM_MODULE"], os.path.join(tmp, renamed))
                done = run(probe, "calls")
                out = done.stdout.decode()
                self.assertTrue(out.startswith(RED_LINE), repr(out[:60]))
                self.assertEqual(["available 0", "format 0 frame 480", "aec 0", "level 57",
                                  "unchanged 1", "stats 0", "speech -12.50"],
                                 out[len(RED_LINE):].splitlines())
                err = done.stderr.decode()
                self.assertRegex(err, r"\[Aurivox\]\[ERROR\]\[[^\]]*AudioProcessing[^\]]*\]\[\d+\]"
                                      r"\[\]->: LoadLibrary\(\) failed\n")


if __name__ == "__main__":
    unittest.main()
