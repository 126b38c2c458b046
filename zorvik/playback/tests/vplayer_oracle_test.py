"""The recording-set player with its real decoder: two 10 s sets (440 Hz
then 880 Hz) played as one list, the sound read back from a private
PulseAudio null sink's monitor. The tool under test is vplayer_tool."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

import numpy

import recording_set
from heard import window_shares
from pulse_fixture import PrivatePulse, RATE, tool_env

TOOL = os.environ["ZORVIK_VPLAYER_TOOL"]
WINDOW = RATE // 100  # 10 ms


def level(samples, frequency):
    """The strength of one frequency in a window."""
    n = numpy.arange(len(samples))
    return abs(numpy.dot(samples, numpy.exp(-2j * numpy.pi * frequency * n / RATE)))


def tone(samples):
    spectrum = numpy.abs(numpy.fft.rfft(samples * numpy.hanning(len(samples))))
    return numpy.fft.rfftfreq(len(samples), 1.0 / RATE)[numpy.argmax(spectrum)]


class VPlayerOracle(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        recording_set.need("ffmpeg")
        recording_set.need("ffprobe")
        cls.dir = tempfile.mkdtemp(prefix="vplayer_oracle_")
        cls.bases = [os.path.join(cls.dir, name) for name in ("low", "high")]
        makers = [threading.Thread(target=recording_set.make_set, args=(base, "1280x720", 10, frequency),
                                   kwargs={"preset": "ultrafast"})
                  for base, frequency in zip(cls.bases, (440, 880))]
        for maker in makers:
            maker.start()
        for maker in makers:
            maker.join()
        for base in cls.bases:
            if not os.path.exists(base + ".idx"):
                raise AssertionError("the set %s was not made" % base)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_two_sets_play_as_one_line_and_end_once(self):
        chunks = []
        with PrivatePulse(sinks=("t1",)) as pulse:
            recorder = pulse.recorder("t1")
            done = threading.Event()

            def record():
                while not done.is_set():
                    chunks.append(recorder.read_seconds(0.1))

            reader = threading.Thread(target=record)
            reader.start()
            try:
                run = subprocess.run([TOOL, "90"] + self.bases, capture_output=True, timeout=180, env=pulse.env())
            finally:
                done.set()
                reader.join(timeout=30)
                recorder.close()
        self.assertEqual(0, run.returncode, run.stderr.decode(errors="replace")[-2000:])
        report = json.loads(run.stdout.decode().strip().splitlines()[-1])
        events = [tuple(e[:3]) for e in report["events"]]
        print("vplayer_tool events:", report["events"], "state:", report["state"], file=sys.stderr)
        self.assertEqual([(1, 0, 0), (1, 1, 0), (0, 1, 0)], events)
        self.assertEqual(5, report["state"])
        self.assertEqual(2, report["eos"])
        positions = [p for _, p in report["positions"]]
        self.assertEqual(sorted(positions), positions)
        self.assertGreaterEqual(positions[-1], 19.9e7)

        pcm = numpy.frombuffer(b"".join(chunks), dtype="<i2").reshape(-1, 2)[:, 0].astype(float)
        windows = pcm[:len(pcm) // WINDOW * WINDOW].reshape(-1, WINDOW)
        loud = numpy.sqrt((windows ** 2).mean(axis=1)) > 500
        first, last = numpy.argmax(loud), len(loud) - 1 - numpy.argmax(loud[::-1])
        sound = loud[first:last + 1]
        # Quiet stretches inside the sound: (start s, ms).
        gaps = []
        for i, on in enumerate(sound):
            if not on and (i == 0 or sound[i - 1]):
                gaps.append([i / 100.0, 0])
            if not on:
                gaps[-1][1] += 10
        print("sound %.2f s, quiet stretches above 30 ms: %s" % ((last - first + 1) / 100.0,
                                                                   [g for g in gaps if g[1] > 30]), file=sys.stderr)
        # Judged by what was played, not when: a busy machine may starve the
        # decoder anywhere, and the quiet the sound server then fills in
        # counts for nothing.
        share = window_shares(pcm, 500)[first:last + 1]
        # The tone of each full window (a sliver of sound at the edge of a
        # quiet stretch has no clear one).
        full = numpy.flatnonzero(share == 1.0)
        high = numpy.array([level(w, 880) > level(w, 440) for w in windows[first:last + 1][full]])
        crossing = int(numpy.argmax(high))
        # All of the first set, then all of the second: one change of tone.
        self.assertTrue(crossing > 0 and high[crossing:].all() and not high[:crossing].any(),
                        full[numpy.flatnonzero(numpy.diff(high.astype(int)))] / 100.0)
        joined = full[crossing]
        before, after = share[:joined].sum() / 100.0, share[joined:].sum() / 100.0
        print("played %.2f s of 440 Hz, then %.2f s of 880 Hz" % (before, after), file=sys.stderr)
        # The recording can begin a fraction of a second into the sound;
        # the second set is heard whole.
        self.assertTrue(9.5 <= before <= 10.15, before)
        self.assertAlmostEqual(10.0, after, delta=0.15)
        # The join itself adds no quiet stretch longer than 100 ms, or than
        # the run's longest elsewhere (the machine starving the stream).
        near = [g for g in gaps if abs(g[0] - joined / 100.0) < 0.5]
        elsewhere = [g[1] for g in gaps if g not in near]
        self.assertLessEqual(max((g[1] for g in near), default=0), max([100] + elsewhere), (near, gaps))
        self.assertAlmostEqual(20.0, before + after, delta=0.5)
        stream = windows[first:last + 1][sound].reshape(-1)
        # The first and the last seconds, well inside each set, and either
        # side of the crossing.
        at = int(sound[:joined].sum()) * WINDOW
        self.assertAlmostEqual(440, tone(stream[RATE:3 * RATE]), delta=5)
        self.assertAlmostEqual(880, tone(stream[-3 * RATE:-RATE]), delta=5)
        self.assertAlmostEqual(440, tone(stream[at - RATE:at - RATE // 4]), delta=5)
        self.assertAlmostEqual(880, tone(stream[at + RATE // 4:at + RATE]), delta=5)


if __name__ == "__main__":
    unittest.main()
