"""What an echo-dump provider receives, compared with what was fed."""
import os
import tempfile
import unittest

import numpy as np

from apm_support import probe_path, run


class EchoDumpTest(unittest.TestCase):
    def test_ten_seconds_of_48k_stereo(self):
        rng = np.random.default_rng(5)
        values = 48000 * 2 * 10
        capture = rng.integers(-32768, 32768, values, dtype=np.int16)
        render = rng.integers(-32768, 32768, values, dtype=np.int16)
        with tempfile.TemporaryDirectory() as tmp:
            capture.tofile(os.path.join(tmp, "capture.raw"))
            render.tofile(os.path.join(tmp, "render.raw"))
            run(probe_path(), "dump", 10, os.path.join(tmp, "capture.raw"),
                os.path.join(tmp, "render.raw"), tmp)
            got = {name: open(os.path.join(tmp, name + ".raw"), "rb").read()
                   for name in ("far", "near", "result", "delay")}
        for name in ("far", "near", "result"):
            self.assertEqual(1920000, len(got[name]), name)
        self.assertEqual(render.tobytes(), got["far"])
        self.assertEqual(capture.tobytes(), got["near"])
        halved = np.fix(capture.astype(np.int32) / 2).astype(np.int16)
        self.assertEqual(halved.tobytes(), got["result"])
        delay = np.frombuffer(got["delay"], dtype=np.int16)
        self.assertEqual([0] + list(range(10)), delay.tolist())


if __name__ == "__main__":
    unittest.main()
