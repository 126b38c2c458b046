"""A realtime worker started by a user without CAP_SYS_NICE and with an
RLIMIT_RTPRIO of 0 runs with default scheduling and says so."""
import os
import re
import subprocess
import unittest

TESTS = os.environ["ZORVIK_FOUNDATION_TESTS"]


class RealtimeWorkerTest(unittest.TestCase):
    def run_worker(self, *prefix):
        proc = subprocess.run([*prefix, TESTS, "--gtest_filter=ThreaderTest.RealtimeWorkerRuns"],
                              capture_output=True, text=True, timeout=60)
        self.assertEqual(0, proc.returncode, proc.stdout + proc.stderr)
        return proc.stdout + proc.stderr

    def test_refused_realtime_falls_back_to_default_scheduling(self):
        out = self.run_worker("setpriv", "--bounding-set=-sys_nice", "--inh-caps=-sys_nice",
                              "prlimit", "--rtprio=0:0")
        self.assertIn("realtime scheduling: refused", out)
        self.assertRegex(out, r"\[realtime\] realtime scheduling refused \(Operation not permitted\), "
                              r"default scheduling\n")
        self.assertIn("Template thread realtime activated", out)
        self.assertIn("Template thread realtime terminated", out)


if __name__ == "__main__":
    unittest.main()
