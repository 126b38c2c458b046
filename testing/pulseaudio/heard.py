"""What a monitor recording holds of a player's sound. A stream that runs
dry (a busy machine starving its player) is filled with quiet by the sound
server, so sound is counted without it."""

import numpy

from pulse_fixture import RATE

WINDOW = RATE // 100  # 10 ms


def window_shares(samples, threshold):
    """Per 10-ms window of one channel, the share of it that is sound: its
    energy against a full window's (the median of those louder than
    |threshold| RMS), 1 from 0.8 up, so that quiet windows count for nothing
    and those at the edge of a quiet stretch count in part."""
    n = len(samples) // WINDOW
    energy = (samples[:n * WINDOW].reshape(n, WINDOW) ** 2).mean(axis=1)
    loud = energy > threshold ** 2
    if not loud.any():
        return numpy.zeros(n)
    share = energy / numpy.median(energy[loud])
    share[share > 0.8] = 1.0
    return share


def full_windows(samples, threshold):
    """The samples of the 10-ms windows that are all sound, joined: a level
    or a spectrum read from them is not lowered by a stream's dry gaps."""
    share = window_shares(samples, threshold)
    return samples[:len(share) * WINDOW].reshape(-1, WINDOW)[share >= 1].ravel()
