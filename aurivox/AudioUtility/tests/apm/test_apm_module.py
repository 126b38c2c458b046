"""The stand-in module's exports, and the wrapper without it."""
import os
import shutil
import subprocess
import tempfile
import unittest

from apm_support import probe_path, run
from probe_support import tool

RED_LINE = "\x1b[1;31mAudioProcessing fail\n\x1b[m"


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
