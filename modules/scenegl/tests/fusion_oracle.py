"""Checks head-motion fusion figures a test wrote against numpy and scipy.

Lines of the input file: "weights" and 177 values; "fit" with five
look-back values y and the five coefficients the fit matrix made of them;
"step" with an angular velocity (x, y, z), a time step and the sensor
orientation (x, y, z, w) after it. Exit status 0 when all agree.
"""
import sys

import numpy as np
from scipy.signal import savgol_coeffs
from scipy.spatial.transform import Rotation

TIMES = np.array([0.0, 24.0, 48.0, 72.0, 96.0])


def main(path):
    rows = {}
    with open(path) as f:
        for line in f:
            key, *values = line.split()
            rows.setdefault(key, []).append(np.array([float(v) for v in values]))
    failures = []

    weights = rows["weights"][0]
    reference = savgol_coeffs(177, 2)
    if weights.shape != reference.shape or np.max(np.abs(weights - reference)) > 5.01e-7:
        failures.append("weights differ from savgol_coeffs(177, 2) beyond six places: %g"
                        % np.max(np.abs(weights - reference)))

    for row in rows["fit"]:
        y, got = row[:5], row[5:]
        want = np.polyfit(TIMES, y, 4)[::-1]
        ts = np.linspace(0, 144, 13)
        scale = max(1.0, np.max(np.abs(y)))
        err = np.max(np.abs(np.polyval(got[::-1], ts) - np.polyval(want[::-1], ts))) / scale
        if err > 2e-3:
            failures.append("fit of %s: relative error %g" % (y, err))

    q = Rotation.identity()
    for i, row in enumerate(rows.get("step", [])):
        w, dt, got = row[:3], row[3], row[4:8]
        q = Rotation.from_rotvec(np.array([w[0], w[1], -w[2]]) * dt) * q
        want = q.as_quat()
        if min(np.max(np.abs(got - want)), np.max(np.abs(got + want))) > 1e-4:
            failures.append("step %d: got %s, want %s" % (i, got, want))

    for failure in failures:
        print(failure)
    print("%d weights, %d fits, %d steps checked" % (len(weights), len(rows["fit"]), len(rows.get("step", []))))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
