"""Where a steady tone heard in a recording jumps in phase. The tone's phase
is read in 10 ms Hann windows every 5 ms against one time line, so a tone
that plays on unbroken keeps one phase; each window is compared with the one
10 ms later, which holds any cut between them whole. Only where both windows
hold the tone within half of its median level either way are they judged
(not its silent start or end, nor a gap), and jumps in consecutive judged
windows less than 20 ms apart count as one."""
import wave

import numpy

WINDOW_S, HOP_S = 0.010, 0.005
LEVEL_SHARE = 0.5
LIMIT_RAD = 0.5
SAME_JUMP_HOPS = 4
# A sample above this is heard (of 16-bit full scale).
HEARD_LEVEL = 100


def first_channel(path):
    """(the first channel's samples, the rate) of the 16-bit wave |path|."""
    with wave.open(path) as w:
        rate, channels = w.getframerate(), w.getnchannels()
        x = numpy.frombuffer(w.readframes(w.getnframes()), dtype="<i2").reshape(-1, channels)[:, 0].astype(float)
    return x, rate


def heard_from(x, rate, settle_s):
    """The samples |x| from |settle_s| after anything is first heard in them
    (none when nothing is)."""
    loud = numpy.flatnonzero(numpy.abs(x) > HEARD_LEVEL)
    return x[loud[0] + int(settle_s * rate):] if loud.size else x[:0]


def phase_jumps(path, frequency, limit=LIMIT_RAD):
    """(jumps over |limit| radians, seconds judged, largest jump) of the
    tone of |frequency| in the first channel of the 16-bit wave |path|."""
    x, rate = first_channel(path)
    return phase_jumps_in(x, rate, frequency, limit)


def phase_jumps_in(x, rate, frequency, limit=LIMIT_RAD):
    """phase_jumps of the samples |x| (one channel) at |rate|."""
    n, hop = int(WINDOW_S * rate), int(HOP_S * rate)
    if x.size < n + 2 * hop:
        return 0, 0.0, 0.0
    starts = numpy.arange(0, x.size - n, hop)
    window = 0.5 - 0.5 * numpy.cos(2 * numpy.pi * (numpy.arange(n) + 0.5) / n)
    frames = x[starts[:, None] + numpy.arange(n)]
    turn = numpy.exp(-2j * numpy.pi * frequency * (starts[:, None] + numpy.arange(n)) / rate)
    phasors = numpy.sum(window * frames * turn, axis=1)
    levels = numpy.abs(phasors)
    median = numpy.median(levels)
    if median == 0:
        return 0, 0.0, 0.0
    steady = numpy.abs(levels / median - 1) < LEVEL_SHARE
    apart = 2  # hops: 10 ms
    judged = steady[apart:] & steady[:-apart]
    jumps = numpy.zeros(judged.size)
    jumps[judged] = numpy.abs(numpy.angle(phasors[apart:][judged] / phasors[:-apart][judged]))
    count, last = 0, None
    for i in numpy.flatnonzero(jumps > limit):
        if last is None or i - last > SAME_JUMP_HOPS:
            count += 1
        last = i
    return count, judged.sum() * hop / rate, float(jumps.max()) if jumps.size else 0.0
