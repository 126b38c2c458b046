#!/usr/bin/python3
"""Trains the free parameters of the speech classifier's four-dimensional
models and writes aurivox/AudioUtility/speech_models.cc.

The two-dimensional models, the mixture constants of the four-dimensional
models and their first mixtures are fixed values of the classifier; this
script fits the means and deviations of mixtures 2 to 6 of the speech and
the non-speech model to feature vectors of espeak-ng speech and of sox noise
and silence (tools/speech_corpus.py), measured by the built probe:

    tools/train_speech_models.py build/release/aurivox/AudioUtility/tests/aurivox_dsp_probe

Each model scores an observation by its cheapest mixture (constant plus half
the squared normalised distance), so the fit alternates hard assignments of
the vectors to their cheapest mixture with re-estimation of the free ones,
starting from a diagonal Gaussian mixture that scikit-learn fits.
"""
import argparse
import os
import sys

import numpy as np
from sklearn.mixture import GaussianMixture

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import speech_corpus  # noqa: E402

# Normalisation of feature vector 1: (ratio, V2, V3, V4).
V1_MEAN = np.array([0.395192, 2.575561, 19.45325, 1.288764])
V1_SCALE = np.array([0.169229, 2.446194, 16.756227, 1.115832])

FIXED = {
    "kS1": {"constants": [6.260921, 5.846904, 2.90117, 4.267184, 2.783225, 3.631161],
            "mean0": [0.641798, 3.89647, 3.18271, 1.03078],
            "dev0": [0.754595, 1.17404, 0.849083, 1.25292]},
    "kN1": {"constants": [7.124185, 9.73633, 1.236696, 2.611876, 6.13223, -0.758344],
            "mean0": [1.35849, 0.523023, 0.615608, 1.85815],
            "dev0": [0.755292, 0.766608, 0.929076, 1.13196]},
}
MODEL2 = {
    "kS2": {"constants": [4.049195, 1.981571], "means": [3.03856, 0.979643, 0.366436, 0.748105],
            "devs": [1.51992, 1.16783, 0.697914, 1.33257]},
    "kN2": {"constants": [0.279377, 9.131573], "means": [-0.68196, -0.651693, 0.058111, 8.21819],
            "devs": [0.468376, 0.448559, 1.27226, 1.96366]},
}
MIN_DEVIATION = 0.05


def vector1(rows):
    """Normalised vector 1 of the rows that reach the models (not broadband)."""
    rows = rows[rows[:, 1] == 0]
    return (rows[:, [2, 3, 4, 5]] - V1_MEAN) / V1_SCALE


def costs(x, constants, means, devs):
    z = (x[:, None, :] - means[None, :, :]) / devs[None, :, :]
    return constants[None, :] + 0.5 * np.sum(z * z, axis=2)


def fit(x, fixed, seed):
    constants = np.array(fixed["constants"])
    free = len(constants) - 1
    gmm = GaussianMixture(n_components=free, covariance_type="diag", random_state=seed).fit(x)
    means = np.vstack([fixed["mean0"], gmm.means_])
    devs = np.vstack([fixed["dev0"], np.maximum(np.sqrt(gmm.covariances_), MIN_DEVIATION)])
    for _ in range(50):
        owner = np.argmin(costs(x, constants, means, devs), axis=1)
        new_means, new_devs = means.copy(), devs.copy()
        for m in range(1, len(constants)):
            mine = x[owner == m]
            if len(mine) >= 2:
                new_means[m] = mine.mean(axis=0)
                new_devs[m] = np.maximum(mine.std(axis=0), MIN_DEVIATION)
        if np.allclose(new_means, means) and np.allclose(new_devs, devs):
            break
        means, devs = new_means, new_devs
    return means, devs


def floats(values):
    return ", ".join("%.7gf" % v for v in np.ravel(values))


def write(path, model1):
    lines = [
        "// Written by tools/train_speech_models.py: the two-dimensional models, the",
        "// mixture constants and the first mixtures are the classifier's fixed values;",
        "// mixtures 2 to 6 of the four-dimensional models are trained on espeak-ng",
        "// speech and sox noise and silence.",
        '#include "aurivox/AudioUtility/speech_models.h"',
        "",
        "namespace aurivox {",
        "namespace {",
        "",
    ]
    for name, (means, devs) in model1.items():
        lines += ["const float %sConstants[] = {%s};" % (name, floats(FIXED[name]["constants"])),
                  "const float %sMeans[] = {%s};" % (name, floats(means)),
                  "const float %sDevs[] = {%s};" % (name, floats(devs))]
    for name, p in MODEL2.items():
        lines += ["const float %sConstants[] = {%s};" % (name, floats(p["constants"])),
                  "const float %sMeans[] = {%s};" % (name, floats(p["means"])),
                  "const float %sDevs[] = {%s};" % (name, floats(p["devs"]))]
    lines += [
        "",
        "}  // namespace",
        "",
        "const SpeechModelParams kSpeechModel1 = {4, 6, kS1Constants, kS1Means, kS1Devs};",
        "const SpeechModelParams kNonSpeechModel1 = {4, 6, kN1Constants, kN1Means, kN1Devs};",
        "const SpeechModelParams kSpeechModel2 = {2, 2, kS2Constants, kS2Means, kS2Devs};",
        "const SpeechModelParams kNonSpeechModel2 = {2, 2, kN2Constants, kN2Means, kN2Devs};",
        "",
        "}  // namespace aurivox",
        "",
    ]
    with open(path, "w") as out:
        out.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("probe", help="the built aurivox_dsp_probe")
    parser.add_argument("--out", default=os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "aurivox", "AudioUtility",
        "speech_models.cc"))
    args = parser.parse_args()

    speech_rows = np.vstack(speech_corpus.speech_seconds(
        args.probe, speech_corpus.TRAIN_SENTENCES, speech_corpus.TRAIN_VOICES))
    other_rows = speech_corpus.noise_seconds(args.probe, speech_corpus.TRAIN_NOISE, 10)
    speech_x, other_x = vector1(speech_rows), vector1(other_rows)
    print("training vectors: %d speech seconds, %d noise and silence seconds (%d broadband)"
          % (len(speech_x), len(other_x), int(np.sum(other_rows[:, 1]))))
    model1 = {"kS1": fit(speech_x, FIXED["kS1"], 1), "kN1": fit(other_x, FIXED["kN1"], 2)}
    write(os.path.normpath(args.out), model1)
    print("wrote", os.path.normpath(args.out))


if __name__ == "__main__":
    main()
