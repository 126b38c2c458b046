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
from pulse_fixture import PrivatePulse, RATE, tool_env

TOOL = os.environ["ZORVIK_VPLAYER_TOOL"]
WINDOW = RATE // 100  # 10 ms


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
        # The crossing: where the 50 ms windows turn from 440 Hz to 880 Hz.
        # The decoder's output runs only three packets ahead, so a busy
        # machine may starve it anywhere; the crossing is the player's part.
        step = RATE // 20
        tones = [tone(pcm[i:i + step]) for i in range(first * WINDOW, (last + 1) * WINDOW - step, step)]
        change = next(i for i, f in enumerate(tones) if abs(f - 880) < 40 and i > 0)
        crossing = change * 0.05
        length = (last - first + 1) / 100.0
        print("crossing at %.2f s of sound" % crossing, file=sys.stderr)
        # A start-up under load can cost the first fraction of a second of
        # sound; the crossing then still sits 9.8 s before the end.
        self.assertTrue(abs(10.2 - crossing) <= 0.4 or abs(9.8 - (length - crossing)) <= 0.4,
                        (crossing, length))
        near = [g for g in gaps if abs(g[0] - crossing) < 0.5]
        self.assertLessEqual(max((g[1] for g in near), default=0), 100, near)
        # Twenty seconds of sound, counted without the stretches a starved
        # start may leave quiet.
        self.assertAlmostEqual(20.0, sound.sum() / 100.0, delta=0.5)
        # The first and the last seconds of sound, well inside each set.
        start = first * WINDOW
        end = (last + 1) * WINDOW
        self.assertAlmostEqual(440, tone(pcm[start + RATE:start + 3 * RATE]), delta=5)
        self.assertAlmostEqual(880, tone(pcm[end - 3 * RATE:end - RATE]), delta=5)
        # The crossing: 440 Hz up to it, 880 Hz after it.
        middle = start + 10 * RATE
        self.assertAlmostEqual(440, tone(pcm[middle - RATE:middle - RATE // 4]), delta=5)
        self.assertAlmostEqual(880, tone(pcm[middle + RATE // 4:middle + RATE]), delta=5)


if __name__ == "__main__":
    unittest.main()
