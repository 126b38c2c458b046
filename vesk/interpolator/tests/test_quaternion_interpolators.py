"""Quaternion interpolators against scipy's rotations."""
import os
import subprocess
import unittest

import numpy as np
from scipy.spatial.transform import Rotation, Slerp


def run(command):
    out = subprocess.run([os.environ["VX_INTERPOLATOR_PROBE"]], input=command + "\n", check=True,
                         capture_output=True, text=True).stdout.split("\n")
    rows = []
    for line in out:
        if line == "end":
            break
        rows.append([float(v) for v in line.split()])
    return np.array(rows)


def same_rotation(test, got, expected, places=5):
    test.assertAlmostEqual(abs(float(np.dot(got, expected))), 1.0, places=places)


class QuaternionInterpolators(unittest.TestCase):
    def setUp(self):
        self.rng = np.random.default_rng(2024)

    def test_target_runs_follow_scipy_slerp_on_the_short_arc(self):
        for _ in range(30):
            a, b = Rotation.random(2, random_state=self.rng).as_quat()
            if np.dot(a, b) < 0:
                b = -b
            times = [1000, 1100, 1375, 1500, 1999, 2000]
            got = run("target " + " ".join("%.9g" % v for v in (*a, *b, 1.0, 1.0, *times)))
            expected = Slerp([0, 1], Rotation.from_quat([a, b]))([(t - 1000) / 1000 for t in times]).as_quat()
            for g, e in zip(got, expected):
                same_rotation(self, g, e)
            np.testing.assert_allclose(got[-1], b / np.linalg.norm(b), atol=1e-6)

    def test_target_with_a_negative_dot_takes_the_long_way(self):
        got = run("target 0 0 0 1  0 0 0.7071068 -0.7071068  1 1  1500 2100")
        self.assertAlmostEqual(np.degrees(Rotation.from_quat(got[0]).magnitude()), 135.0, places=3)
        np.testing.assert_allclose(got[1], [0, 0, 0.7071068, -0.7071068], atol=1e-7)

    def test_velocity_turns_about_the_axis_with_z_negated(self):
        for _ in range(30):
            w = self.rng.normal(size=3)
            times = [1000, 1016, 1033, 1050, 1500, 2000]
            got = run("velocity " + " ".join("%.9g" % v for v in (*w, *times)))
            for t, g in zip(times, got):
                expected = Rotation.from_rotvec(np.array([w[0], w[1], -w[2]]) * (t - 1000) / 1000.0)
                same_rotation(self, g, expected.as_quat(), places=4)

    def test_quarter_turn_case(self):
        got = run("velocity 0 0 3.14159265 1000 1500")
        np.testing.assert_allclose(got[1], [0, 0, -0.7071068, 0.7071068], atol=1e-6)


if __name__ == "__main__":
    unittest.main()
