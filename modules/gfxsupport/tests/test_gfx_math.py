"""Matrix and quaternion math of the graphics support library against scipy.

Our Matrix44f is a row-vector matrix: element 4*row + col of a rotation is
scipy's R[col][row] (R acting on column vectors).
"""
import os
import subprocess
import unittest

import numpy as np
from scipy.linalg import inv
from scipy.spatial.transform import Rotation, Slerp


class Probe:
    def __init__(self):
        self.proc = subprocess.Popen([os.environ["VX_GFX_PROBE"], "math"], stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True)

    def ask(self, cmd, *values):
        self.proc.stdin.write(cmd + " " + " ".join("%.9g" % v for v in values) + "\n")
        self.proc.stdin.flush()
        return np.array([float(x) for x in self.proc.stdout.readline().split()])

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


class MathAgainstScipy(unittest.TestCase):
    def setUp(self):
        self.probe = Probe()
        self.rng = np.random.default_rng(1234)

    def tearDown(self):
        self.probe.close()

    def rows_to_r(self, m16):
        return np.array(m16).reshape(4, 4)[:3, :3].T

    def test_quaternion_rotation_matrix(self):
        for _ in range(100):
            q = Rotation.random(random_state=self.rng).as_quat()  # x, y, z, w
            m = self.probe.ask("rotq", *q)
            np.testing.assert_allclose(self.rows_to_r(m), Rotation.from_quat(q).as_matrix(), atol=2e-6)

    def test_axis_angle_rotation_matrix(self):
        for _ in range(100):
            axis = self.rng.normal(size=3)
            angle = self.rng.uniform(-np.pi, np.pi)
            m = self.probe.ask("rotaxis", *axis, angle)
            expected = Rotation.from_rotvec(axis / np.linalg.norm(axis) * angle).as_matrix()
            np.testing.assert_allclose(self.rows_to_r(m), expected, atol=2e-6)
            np.testing.assert_allclose(np.array(m).reshape(4, 4)[3], [0, 0, 0, 1])

    def test_inverse_of_random_matrices(self):
        worst = 0.0
        for _ in range(200):
            a = self.rng.uniform(-3, 3, size=(4, 4)).astype(np.float32)
            if abs(np.linalg.det(a)) < 0.5:
                continue
            got = self.probe.ask("inv", *a.flatten()).reshape(4, 4)
            expected = inv(a.astype(np.float64))
            err = np.max(np.abs(got - expected)) / max(1.0, np.max(np.abs(expected)))
            worst = max(worst, err)
            self.assertLess(err, 1e-3)
        print("worst relative inverse error %.3g" % worst)

    def test_product_applies_the_left_matrix_first(self):
        for _ in range(20):
            a, b = (self.rng.uniform(-2, 2, size=(4, 4)) for _ in range(2))
            got = self.probe.ask("mul", *a.flatten(), *b.flatten()).reshape(4, 4)
            np.testing.assert_allclose(got, a @ b, rtol=1e-5, atol=1e-5)
            p = np.array([1.0, 2.0, 3.0, 1.0])
            np.testing.assert_allclose(p @ got, (p @ a) @ b, rtol=1e-4, atol=1e-4)

    def test_quaternion_product_and_vector_rotation(self):
        for _ in range(100):
            a, b = (Rotation.random(random_state=self.rng) for _ in range(2))
            got = self.probe.ask("qmul", *a.as_quat(), *b.as_quat())
            expected = (a * b).as_quat()
            self.assertAlmostEqual(abs(np.dot(got, expected)), 1.0, places=5)
            v = self.rng.normal(size=3)
            np.testing.assert_allclose(self.probe.ask("vrot", *v, *a.as_quat()), a.apply(v), atol=1e-5)

    def test_slerp_on_the_short_arc_matches_scipy(self):
        for _ in range(100):
            pair = Rotation.random(2, random_state=self.rng)
            qa, qb = pair.as_quat()
            if np.dot(qa, qb) < 0:
                qb = -qb  # scipy always takes the short arc; ours follows the signs given
            t = self.rng.uniform(0, 1)
            got = self.probe.ask("slerp", *qa, *qb, t)
            expected = Slerp([0, 1], Rotation.from_quat([qa, qb]))([t]).as_quat()[0]
            self.assertAlmostEqual(abs(np.dot(got, expected)), 1.0, places=5)

    def test_slerp_with_a_negative_dot_turns_the_long_way(self):
        got = self.probe.ask("slerp", 0, 0, 0, 1, 0, 0, 0.7071068, -0.7071068, 0.5)
        angle = Rotation.from_quat(got).magnitude()
        self.assertAlmostEqual(np.degrees(angle), 135.0, places=3)
        np.testing.assert_allclose(got, [0, 0, 0.9238795, 0.3826834], atol=1e-6)


if __name__ == "__main__":
    unittest.main()
