"""Figures of one pair of a run made with --link, over a span of the
meeting: picture latency (p50, p95, max), pictures a second, frozen
seconds, mouth-to-ear delay (p50, p95) and seconds with under half the
sound. Times are seconds from when the link's impairment was put on
(work/link.json).

Delays of seconds read true: a camera loop repeats its frame numbers every
few seconds, so each picture is matched to the capture of its number that
keeps the pictures in order and the latency closest to the one before;
the heard bursts are matched to the sent ones in order at the delays that
change least from burst to burst, and the bursts' spacing never repeats
for long, so no match a period off lines up."""
import bisect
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
# A heard burst begins after this long without its tone: less than the
# quiet between two bursts, with room for jitter that brings one closer.
HEARD_QUIET_MS = 300
# What the match of heard bursts to sent ones pays, in ms of delay change:
# for each burst not heard, each onset heard that no burst explains, and
# per ms of the first delay found.
SKIP_SENT_MS, SKIP_HEARD_MS, START_COST = 60, 150, 0.05
# Bursts never heard in a row cost no more than this: a dropped backlog
# loses seconds of them at once, and the delay after it is short again.
SKIP_SENT_MAX_MS = 180
# Each match pays this per ms of its delay: of two readings whose delay
# changes alike from burst to burst, the shorter is the true one (the
# longer lines up whole periods later only by chance, burst by burst).
DELAY_COST = 0.005
ALIGN_REACH = 4  # heard onsets back that a match looks at
# A change of delay costs as many ms, up to this: a stall or a dropped
# backlog moves it by seconds at once, a match one period off by a step or
# more at every burst.
JUMP_MS = 200
# Behind a bottleneck the delay moves by a tenth of a second from one burst
# to the next, often one way and back: a change costs half its ms, so that
# such a burst is matched rather than left out with its onset.
STEP_COST = 0.5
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


def rises(on, quiet_ms):
    """Where |on| (a millisecond each) turns on after |quiet_ms| off (or
    from its start)."""
    edges = numpy.flatnonzero(numpy.diff(numpy.concatenate([[False], on]).astype(numpy.int8)) == 1)
    return [int(i) for i in edges if not on[max(0, i - quiet_ms):i].any()]


def skip_sent(count):
    return min(SKIP_SENT_MS * count, SKIP_SENT_MAX_MS)


def align(sent, heard):
    """{index in |sent|: index in |heard|}: the heard onsets (ms) matched to
    the sent ones in order, each at most once, at the delays that change
    least from one matched burst to the next (a lost burst or a stray onset
    costs a little, a run of lost bursts no more than a few) and, of those,
    the shortest. The bursts' spacing never repeats for long, so a match
    one period off changes the delay by a step or more at nearly every
    burst."""
    lags = [[k for k in range(len(sent)) if 0 <= h - sent[k] <= MAX_LAG_MS] for h in heard]
    best = {}  # (j, k): (cost, previous (j, k) or None)
    for j, h in enumerate(heard):
        for k in lags[j]:
            delay = h - sent[k]
            # The first match: the meeting starts with a short delay.
            cost, previous = START_COST * delay + SKIP_HEARD_MS * j + skip_sent(k), None
            for j2 in range(max(0, j - ALIGN_REACH), j):
                for k2 in lags[j2]:
                    if k2 >= k or (j2, k2) not in best:
                        continue
                    c = (best[(j2, k2)][0] + min(JUMP_MS, STEP_COST * abs(delay - (heard[j2] - sent[k2])))
                         + SKIP_HEARD_MS * (j - j2 - 1) + skip_sent(k - k2 - 1))
                    if c < cost:
                        cost, previous = c, (j2, k2)
            best[(j, k)] = (cost + DELAY_COST * delay, previous)
    if not best:
        return {}
    def left_over(jk):
        # Onsets heard after the last match that the bursts after it would
        # explain at its delay; those later still follow bursts sent past
        # the span, which no delay need account for.
        j, k = jk
        horizon = sent[-1] + (heard[j] - sent[k]) + PERIOD_MS // 2
        unexplained = bisect.bisect_left(heard, horizon, j + 1) - (j + 1)
        return best[jk][0] + SKIP_HEARD_MS * unexplained + skip_sent(len(sent) - 1 - k)
    end = min(best, key=left_over)
    matched = {}
    while end is not None:
        matched[end[1]] = end[0]
        end = best[end][1]
    return matched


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
    onsets_ = rises(on, HEARD_QUIET_MS)
    matched = align(starts, onsets_)
    found = []
    for k, start in enumerate(starts):
        if k not in matched:
            found.append((begin_sample + sent[k], None, 0.0))
            continue
        delay = onsets_[matched[k]] - start
        heard_part = on[start + delay:start + delay + BURST_MS]
        found.append((begin_sample + sent[k], delay, float(heard_part.mean()) if len(heard_part) else 0.0))
    return found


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
