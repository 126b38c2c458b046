"""Figures of one pair of a run made with --link, over a span of the
meeting: picture latency (p50, p95, max), pictures a second, frozen
seconds, mouth-to-ear delay (p50, p95) and seconds with under half the
sound. Times are seconds from when the link's impairment was put on
(work/link.json).

Delays of seconds read true: a camera loop repeats its frame numbers every
few seconds, so each picture is matched to the capture of its number that
keeps the pictures in order and the latency closest to the one before;
each heard burst is matched at the lag that best lines up the bursts
around it, whose offsets in their periods all differ."""
import json
import os

import numpy

import check_meeting
import run_meeting

RATE = run_meeting.RATE
MS = RATE // 1000
BURST_MS = int(run_meeting.BURST_S * 1000)
PERIOD_MS = int(run_meeting.PERIOD_S * 1000)
MAX_LAG_MS = 8000
BLOCK = 2  # bursts on each side that decide a burst's lag
NEAR_BEFORE_MS, NEAR_AFTER_MS = 400, 600  # where a burst is looked for first, around the one before
# What a lag 1 s away from the one before costs, as a share of a heard burst:
# sound whose cuts the receiver fills with its last tone lines up with a
# wrong lag now and then, never for long.
CONTINUITY = 0.15
HEARD_SHARE = 0.1


def frames_of(out, n):
    events, _ = check_meeting.log_events(os.path.join(out, "participant_%d.log" % n))
    return sorted((e["t"], e["number"]) for e in events if e.get("event") == "frame" and e.get("number", -1) >= 0)


def picture_times(out, sender, receiver):
    """[(render time, latency s)] of each new picture of |sender| that
    |receiver| rendered."""
    previews = {}
    for t, number in frames_of(out, sender):
        if number >> 12 == sender:
            previews.setdefault(number, []).append(t)
    found, last_number, last_capture, last_latency = [], None, None, None
    for t, number in frames_of(out, receiver):
        if number >> 12 != sender or number == last_number:
            continue
        last_number = number
        captures = [c for c in previews.get(number, []) if c <= t and (last_capture is None or c > last_capture)]
        if not captures:
            continue
        if last_latency is None:
            capture = captures[-1]
        else:
            capture = min(captures, key=lambda c: abs((t - c) - last_latency))
        last_capture, last_latency = capture, t - capture
        found.append((t, last_latency))
    return found


def video(out, sender, receiver, begin, end):
    """Picture figures from |begin| to |end| (monotonic seconds)."""
    pictures = [(t, lat) for t, lat in picture_times(out, sender, receiver) if begin <= t < end]
    latencies = [1000 * lat for _, lat in pictures]
    seconds = int(end - begin)
    shown = {int(t - begin) for t, _ in pictures}
    return {"latency_p50_ms": run_meeting.percentile(latencies, 50),
            "latency_p95_ms": run_meeting.percentile(latencies, 95),
            "latency_max_ms": max(latencies) if latencies else None,
            "pictures_per_s": len(pictures) / (end - begin),
            "frozen_s": sum(1 for s in range(seconds) if s not in shown)}


def envelope(signal_):
    n = len(signal_) // MS
    return numpy.abs(signal_[:n * MS].astype(numpy.float64)).reshape(n, MS).max(axis=1)


def burst_delays(probe, frequency, begin_sample, end_sample):
    """[(sent sample, delay ms or None, heard share)] of each burst sent
    from |begin_sample| to |end_sample| of a probe recording."""
    with open(probe, "rb") as f:
        f.seek(begin_sample * 4)
        both = numpy.frombuffer(f.read((end_sample - begin_sample + MAX_LAG_MS * MS) * 4),
                                dtype="<i2").reshape(-1, 2)
    sent = [s for s in run_meeting.onsets(both[:, 0], 3000) if s < end_sample - begin_sample]
    heard = envelope(numpy.abs(run_meeting.band(both[:, 1], frequency)))
    level = numpy.percentile(heard, 97) if len(heard) else 0
    on = heard > max(run_meeting.HEARD_FLOOR, HEARD_SHARE * level)
    starts = [s // MS for s in sent]
    # Until a burst is found, looked for near no delay at all.
    found, previous = [], 0
    for k, start in enumerate(starts):
        lag = None
        if previous is not None:
            # A delay moves less than a period from one burst to the next.
            lag = best_lag(on, [start], None, max(0, previous - NEAR_BEFORE_MS), previous + NEAR_AFTER_MS)
            if lag is not None and on[start + lag:start + lag + BURST_MS].mean() < 0.5:
                lag = None
        if lag is None:
            lag = best_lag(on, starts[max(0, k - BLOCK):k + BLOCK + 1], previous)
        if lag is None:
            found.append((begin_sample + sent[k], None, 0.0))
            continue
        heard_part = on[start + lag:start + lag + BURST_MS]
        share = float(heard_part.mean()) if len(heard_part) else 0.0
        # The onset: the first heard millisecond near where the lag puts it.
        near = numpy.flatnonzero(on[max(0, start + lag - 100):start + lag + BURST_MS])
        delay = None
        if share > 0 and len(near):
            delay = max(0, start + lag - 100) + int(near[0]) - start
            previous = delay
        found.append((begin_sample + sent[k], delay, share))
    return found


def best_lag(on, block, previous, lowest=0, highest=MAX_LAG_MS):
    """The lag in ms at which the bursts |block| (starts in ms) are heard
    best: sound where a burst is, quiet in the rest of its period (a long
    sound lines up with any lag); a little in favour of the lag
    |previous|."""
    quiet = PERIOD_MS - BURST_MS
    horizon = len(on) - max(block) - PERIOD_MS
    if horizon <= 0:
        return None
    lags = numpy.arange(lowest, min(highest, horizon))
    if len(lags) == 0:
        return None
    score = numpy.zeros(len(lags))
    cumulative = numpy.concatenate([[0], numpy.cumsum(on)])

    def heard(begin, end):
        return cumulative[numpy.clip(end, 0, len(on))] - cumulative[numpy.clip(begin, 0, len(on))]

    for start in block:
        at = start + lags
        score += heard(at, at + BURST_MS) - heard(at - quiet // 2, at) - heard(at + BURST_MS, at + BURST_MS + quiet // 2)
    if previous is not None:
        score -= numpy.abs(lags - previous) * (BURST_MS * len(block) * CONTINUITY / 1000.0)
    if score.max() <= 0:
        return None
    return int(lags[numpy.argmax(score)])


def audio(out, sender, begin, end, since):
    """Sound figures of what the next participant heard of |sender|, for
    the bursts sent from |begin| to |end| (monotonic seconds). Each burst
    is followed from |since| on, the meeting's start, where the delay is
    short."""
    times = link_times(out)
    probe = os.path.join(out, "work", "probe_%d.raw" % sender)
    total = os.path.getsize(probe) // 4
    first = max(0, int((since - times["recording_since"]) * RATE))
    last = min(total, int((end - times["recording_since"]) * RATE))
    bursts = burst_delays(probe, run_meeting.TONES[sender - 1], first, last) if last > first else []
    low = (begin - times["recording_since"]) * RATE
    bursts = [b for b in bursts if b[0] >= low]
    delays = [d for _, d, share in bursts if d is not None and share >= 0.5]
    return {"mouth_to_ear_p50_ms": run_meeting.percentile(delays, 50),
            "mouth_to_ear_p95_ms": run_meeting.percentile(delays, 95),
            "bursts": len(bursts),
            "under_half_s": sum(1 for _, _, share in bursts if share < 0.5)}


def link_times(out):
    with open(os.path.join(out, "work", "link.json")) as f:
        return json.load(f)


def figures(out, sender, receiver, begin, end):
    """Both, from |begin| to |end| seconds after the impairment was put on."""
    times = link_times(out)
    zero = times["applied"] if times["applied"] is not None else times["start"]
    found = video(out, sender, receiver, zero + begin, zero + end)
    found.update(audio(out, sender, zero + begin, zero + end, times["start"]))
    return found


def lifted_after(out):
    """Seconds from putting the impairment on to lifting it, or None."""
    times = link_times(out)
    if times["applied"] is None or times["lifted"] is None:
        return None
    return times["lifted"] - times["applied"]
