"""The render configuration read from the environment, one child process per
row so each reads its variables at start-up as the module does."""
import os
import subprocess
import unittest

PROBE = os.environ["VX_GFX_PROBE"]

DEFAULTS = {
    "Vsync": 2, "VsyncLatency": 2500, "VsyncOffset": 0, "VsyncCriticalRegion": 10, "Flush": 1,
    "ShowDirty": 0, "DirtyWidth": 2, "FrameControl": 2, "FPS": 0, "ClearType": 2, "CPUBound": 0,
    "AutoRecoverVRAM": 1, "LimitedVRAM": 0, "VendorId": 0, "DeviceId": 0, "SpyPyStack": 0,
    "PassiveClear": 0,
}

# (variables, expected changes from the defaults)
CASES = [
    ({}, {}),
    ({"vesk_FrameControl": "0"}, {"FrameControl": 0}),
    ({"vesk_FrameControl": "1"}, {"FrameControl": 1}),
    ({"vesk_FrameControl": "7"}, {"FrameControl": 7}),
    ({"vesk_Vsync": "abc"}, {"Vsync": 0}),
    ({"vesk_Vsync": "300"}, {"Vsync": 44}),            # low 8 bits
    ({"vesk_Vsync": "-1"}, {"Vsync": -1}),
    ({"vesk_FPS": "50"}, {"FPS": 50}),
    ({"vesk_FPS": "-1"}, {"FPS": 18446744073709551615}),  # sign-extended
    ({"vesk_FPS": "  42xyz"}, {"FPS": 42}),            # atoi: leading space, trailing junk
    ({"vesk_DirtyWidth": "+5"}, {"DirtyWidth": 5}),
    ({"vesk_VsyncLatency": "-2147483648"}, {"VsyncLatency": -2147483648}),
    ({"vesk_ShowDirty": "1", "vesk_CPUBound": "1", "vesk_AutoRecoverVRAM": "0", "vesk_SpyPyStack": "1"},
     {"ShowDirty": 1, "CPUBound": 1, "AutoRecoverVRAM": 0, "SpyPyStack": 1}),
    ({"vesk_ClearType": "0", "vesk_LimitedVRAM": "512", "vesk_Flush": "0", "vesk_VsyncOffset": "-3",
      "vesk_VsyncCriticalRegion": "4"},
     {"ClearType": 0, "LimitedVRAM": 512, "Flush": 0, "VsyncOffset": -3, "VsyncCriticalRegion": 4}),
    ({"vesk_": "1", "VESK_FPS": "60", "vesk_fps": "60", "veskFPS": "60"}, {}),  # case-sensitive names
    ({"vesk_VendorId": "5", "vesk_PassiveClear": "1"}, {}),  # fields without a variable
]


def run_probe(env):
    clean = {k: v for k, v in os.environ.items() if not k.lower().startswith("vesk")}
    clean.update(env)
    out = subprocess.run([PROBE, "config"], env=clean, check=True, capture_output=True, text=True).stdout
    return {k: int(v) for k, v in (line.split("=") for line in out.split())}


class RenderConfigFromEnvironment(unittest.TestCase):
    def test_table(self):
        for env, changes in CASES:
            with self.subTest(env=env):
                expected = dict(DEFAULTS, **changes)
                self.assertEqual(expected, run_probe(env))


if __name__ == "__main__":
    unittest.main()
