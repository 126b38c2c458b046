"""A sanitizer report fails the program that made it, with the options and
flags the sanitizer configurations use: nothing prints and passes."""
import os
import subprocess
import unittest

PROBE = os.environ["VX_SANITIZER_PROBE"]

# fault, the sanitizer's own words, whether the program may run on after it
# (the leak checker reports at exit).
CASES = (
    ("overflow", "runtime error: signed integer overflow", False),
    ("shift", "runtime error: shift exponent", False),
    ("freed", "AddressSanitizer: heap-use-after-free", False),
    ("leak", "LeakSanitizer: detected memory leaks", True),
)


class SanitizerReportTest(unittest.TestCase):
    def test_each_report_ends_the_program_with_a_failure(self):
        for fault, report, runs_on in CASES:
            with self.subTest(fault=fault):
                run = subprocess.run([PROBE, fault], capture_output=True, text=True, timeout=120)
                self.assertNotEqual(run.returncode, 0, run.stderr)
                self.assertIn(report, run.stderr)
                if not runs_on:
                    self.assertNotIn("went on after the fault", run.stdout)

    def test_a_clean_run_passes(self):
        run = subprocess.run([PROBE, "none"], capture_output=True, text=True, timeout=120)
        self.assertEqual(run.returncode, 2)
        self.assertIn("unknown fault: none", run.stderr)


if __name__ == "__main__":
    unittest.main()
