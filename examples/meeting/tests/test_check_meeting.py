"""The meeting's check against outputs made here: whole ones pass, and each
kind of damage (a tile that is not the picture its number names, a tone not
heard, a chat message missing, an MP4 shorter than the recording, media
that stops part of the way, an event line that does not read) fails
exactly its own line; and the check's memory stays bounded over a long
recording."""
import argparse
import json
import os
import resource
import subprocess
import sys
import tempfile
import unittest
import wave

import numpy
from PIL import Image

from runner_env import env

HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, HERE)
import check_meeting  # noqa: E402
import link_figures  # noqa: E402
import pattern  # noqa: E402
import run_meeting  # noqa: E402
import webinar  # noqa: E402

WIDTH, HEIGHT, RATE = 640, 360, 48000
WINDOWS = 2  # of the meeting, from a second into the recordings
HEARD_S = 1 + WINDOWS * check_meeting.WINDOW_S + 1


def gallery(path, numbers, strip=32):
    tiles = [pattern.i420_to_rgb(*pattern.picture(WIDTH, HEIGHT, n)) for n in numbers]
    rgb = numpy.vstack([numpy.hstack(tiles), numpy.zeros((strip, WIDTH * len(numbers), 3), numpy.uint8)])
    Image.fromarray(rgb).save(path)


def heard(path, frequencies, seconds=HEARD_S, until=None):
    """Bursts of each tone every second, up to |until| seconds."""
    t = numpy.arange(int(seconds * RATE)) / RATE
    on = ((t % 1.0) < 0.25) & (t < (until or seconds))
    mono = sum(8000 * numpy.sin(2 * numpy.pi * f * t) * on for f in frequencies)
    mono = mono + numpy.random.default_rng(1).normal(0, 30, t.size)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(numpy.asarray(mono).astype("<i2").tobytes())


def log(path, texts, extra=""):
    with open(path, "w") as f:
        f.write("[shell] a line of the libraries\n")
        for text in texts:
            f.write(json.dumps({"event": "chat", "user": 1, "text": text}) + "\n")
        f.write(extra)


# A frame event behind the colour reset of a device-layer line before it.
GARBLED = "\033[m" + json.dumps({"stream": "s", "number": 7, "event": "frame", "t": 1.0}) + "\n"


class CheckTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="vxcheck-")
        cls.mp4 = os.path.join(cls.dir.name, "speaker.mp4")
        subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc2=size=320x240:rate=15", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000",
                        "-t", "3", "-c:v", "libx264", "-c:a", "aac", "-shortest", cls.mp4],
                       check=True, env=env(), timeout=120)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def meeting(self, damage):
        """An output folder of two participants with |damage| done; the
        failing check lines."""
        out = tempfile.mkdtemp(dir=self.dir.name)
        os.symlink(self.mp4, os.path.join(out, "speaker.mp4"))
        one, two = pattern.number_of(1, 7), pattern.number_of(2, 30)
        gallery(os.path.join(out, "gallery_1.png"), [one, two])
        gallery(os.path.join(out, "gallery_2.png"), [two, one])
        heard(os.path.join(out, "heard_1.wav"), [check_meeting.TONES[1]])
        heard(os.path.join(out, "heard_2.wav"), [check_meeting.TONES[0]])
        for n in (1, 2):
            subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", "testsrc2=size=64x48:rate=15",
                            "-t", "3", "-pix_fmt", "yuv420p", os.path.join(out, "gallery_%d.y4m" % n)],
                           check=True, env=env(), timeout=120)
        log(os.path.join(out, "participant_1.log"), [check_meeting.chat_text(2)])
        log(os.path.join(out, "participant_2.log"), [check_meeting.chat_text(1)])
        summary = {"participants": [{"number": n, "joined": True, "exit": 0, "gallery_renderer": "scenegl"}
                                    for n in (1, 2)],
                   "frames_by_pair": {"1->2": 50, "2->1": 50}, "recorded_s": 3.0, "seconds": 3.0,
                   "windows": {"seconds": check_meeting.WINDOW_S,
                               "pairs": {pair: {"first_s": 1.0, "until_s": 1.0 + WINDOWS * check_meeting.WINDOW_S,
                                                "pictures": [40] * WINDOWS} for pair in ("1->2", "2->1")},
                               "heard_offset_s": {"1": 0.0, "2": 0.0}}}
        damage(out, summary)
        failures, lines = check_meeting.check(out, 2, summary)
        failing = [line for line in lines if line.startswith("FAIL")]
        self.assertEqual(failures, len(failing), lines)
        return failing

    def test_whole_outputs_pass(self):
        self.assertEqual([], self.meeting(lambda out, summary: None))

    def test_each_damage_fails_its_own_check(self):
        def tile_of_another_frame(out, summary):
            # The band names frame 7 of participant 1, the picture is frame 20.
            rgb = numpy.array(Image.open(os.path.join(out, "gallery_2.png")).convert("RGB"))
            other = pattern.i420_to_rgb(*pattern.picture(WIDTH, HEIGHT, pattern.number_of(1, 20)))
            band = pattern.band_height(HEIGHT)
            rgb[band:HEIGHT, WIDTH:] = other[band:]
            Image.fromarray(rgb).save(os.path.join(out, "gallery_2.png"))

        def tone_not_heard(out, summary):
            heard(os.path.join(out, "heard_1.wav"), [check_meeting.TONES[0]])

        def chat_missing(out, summary):
            log(os.path.join(out, "participant_2.log"), [])

        def recording_longer(out, summary):
            summary["recorded_s"] = 3.5

        def one_way_video(out, summary):
            summary["frames_by_pair"]["1->2"] = 0

        def gallery_cut_short(out, summary):
            summary["seconds"] = 5.0

        def drawn_without_the_renderer(out, summary):
            summary["participants"][0]["gallery_renderer"] = "error: no renderer"

        def relay_ended(out, summary):
            summary["relay_exit"], summary["relay_ended_s"] = -9, 2.0

        def sender_frozen(out, summary):
            # Its pictures stop changing in the second window.
            summary["windows"]["pairs"]["2->1"]["pictures"][-1] = 1

        def silent_second_half(out, summary):
            # Heard in the first window only; the whole recording still
            # carries the tone.
            heard(os.path.join(out, "heard_1.wav"), [check_meeting.TONES[1]],
                  until=1 + check_meeting.WINDOW_S)

        def no_windows(out, summary):
            del summary["windows"]

        def unreadable_event_line(out, summary):
            log(os.path.join(out, "participant_2.log"), [check_meeting.chat_text(1)], GARBLED)

        cases = [(tile_of_another_frame, ["gallery_2.png tile 1"]), (tone_not_heard, ["participant 1 heard 660 Hz"]),
                 (chat_missing, ["participant 2 got the chat of 1"]), (recording_longer, ["speaker.mp4 lasts"]),
                 (one_way_video, ["video 1->2"]), (drawn_without_the_renderer, ["gallery_1.png drawn by"]),
                 (gallery_cut_short, ["gallery_1.y4m", "gallery_2.y4m"]),
                 (relay_ended, ["media the relay test peer ran to the meeting's end (it ended with -9 at 2.0 s)"]),
                 (sender_frozen, ["media 2->1: pictures in 1 of 2 windows"]),
                 (silent_second_half, ["media 2->1: sound (660 Hz) in 1 of 2 windows"]),
                 (no_windows, ["media no windows"]),
                 (unreadable_event_line, ["participant_2.log: 1 unreadable event lines"])]
        for damage, lines in cases:
            with self.subTest(damage=damage.__name__):
                failing = self.meeting(damage)
                self.assertEqual(len(lines), len(failing), failing)
                for line, failed in zip(lines, failing):
                    self.assertIn(line, failed)

    def test_a_mp4_that_does_not_decode_fails(self):
        def truncated(out, summary):
            os.remove(os.path.join(out, "speaker.mp4"))
            with open(self.mp4, "rb") as f:
                data = f.read()
            with open(os.path.join(out, "speaker.mp4"), "wb") as f:
                f.write(data[:len(data) // 2])
        failing = self.meeting(truncated)
        self.assertTrue(failing and all("speaker.mp4" in line for line in failing), failing)

    def test_failed_media_marks_the_meeting_failed(self):
        self.assertTrue(check_meeting.is_flow("FAIL media 2->1: pictures in 1 of 2 windows"))
        self.assertFalse(check_meeting.is_flow("FAIL participant 1 heard 660 Hz, 0 dB over the floor"))

    def test_the_exit_status_names_the_worst_outcome(self):
        flow = "FAIL media 2->1: pictures in 1 of 2 windows"
        other = "FAIL participant 1 heard 660 Hz, 0 dB over the floor"
        # The transcode manager's last report: an error with its code, or the finish.
        failed = {"init": True, "start": True, "last": ["TM_Error", 4], "finished": False}
        finished = {"init": True, "start": True, "last": ["TM_Finish"], "finished": True}
        rows = [(True, finished, [], 0), (False, finished, [other], 1), (False, finished, [other, flow], 3),
                (False, failed, [flow], 4), (True, failed, [], 4), (False, None, [flow], 3),
                (False, {"init": True, "start": True, "last": None, "finished": False}, [other], 4)]
        for ok, transcode, lines, status in rows:
            with self.subTest(transcode=transcode, lines=lines):
                self.assertEqual(status, run_meeting.exit_status({"ok": ok, "transcode": transcode}, lines))


class LostParticipantTest(unittest.TestCase):
    """The windows and their verdicts over a recorded meeting of three:
    participant 3 joins last, is seen late and by 2 never, and is lost
    6 s in; 1 and 2 see each other from the start to the end (12 s)."""

    START, STOP, LOST = 100.0, 112.0, 106.0

    def verdicts(self):
        meeting = run_meeting.Meeting(argparse.Namespace(participants=3), {})
        # (receiver, sender, first picture, last picture), 15 a second.
        seen = [(2, 1, 100.1, 112.0), (1, 2, 100.1, 112.0), (1, 3, 103.0, 106.0), (3, 1, 104.0, 106.0),
                (3, 2, 105.0, 106.0)]
        for receiver, sender, first, last in seen:
            for i, t in enumerate(numpy.arange(first, last, 1.0 / 15)):
                meeting.on_line(receiver, json.dumps({"event": "frame", "stream": "s", "t": float(t),
                                                      "number": pattern.number_of(sender, i % 60)}))
        meeting.on_end(3, self.LOST)
        windows = run_meeting.flow_windows(meeting, self.START, self.STOP, self.START)
        with tempfile.TemporaryDirectory(prefix="vxlost-") as out:
            _, lines = check_meeting.flow_checks(out, 3, {"windows": windows})
        return windows, {line.split(": ")[0][5:]: line for line in lines if ": pictures in" in line}

    def test_the_survivors_pairs_are_judged_on_their_own(self):
        windows, verdicts = self.verdicts()
        for pair in ("1->2", "2->1"):
            with self.subTest(pair=pair):
                self.assertTrue(verdicts["media " + pair].startswith("ok "), verdicts)
                self.assertEqual(3, len(windows["pairs"][pair]["pictures"]), windows)
        # The lost one's pairs fail, seen or not, whole windows or not.
        for pair in ("1->3", "3->1", "2->3", "3->2"):
            with self.subTest(pair=pair):
                self.assertTrue(verdicts["media " + pair].startswith("FAIL "), verdicts)
                self.assertIn("participant 3 lost 6.0 s into the meeting", verdicts["media " + pair])


class ToneTest(unittest.TestCase):
    def test_the_microphones_tones_never_keep_in_step_and_each_burst_is_an_onset(self):
        # An echo delay estimate is taken only once it held within 20 ms
        # for several looks in a row.
        count, seconds = len(run_meeting.TONES), 30
        with tempfile.TemporaryDirectory(prefix="vxtones-") as work:
            path = os.path.join(work, "tones.raw")
            run_meeting.write_tones(path, count, seconds)
            pcm = numpy.fromfile(path, dtype="<i2").reshape(-1, count)
        starts = [numpy.array(run_meeting.onsets(pcm[:, n], 3000)) / run_meeting.RATE for n in range(count)]
        for n in range(count):
            self.assertEqual(len(starts[n]), seconds, n + 1)
        for a in range(count):
            for b in range(a + 1, count):
                moves = numpy.abs(numpy.diff(starts[b] - starts[a]))
                self.assertGreater(moves.min(), 0.02, (a + 1, b + 1))

    def test_no_delay_whole_periods_off_lines_up_with_a_microphones_bursts(self):
        # Heard at a delay m periods longer than the true one, burst k reads
        # as burst k + m: the delay then moves by starts[k] - starts[k + m]
        # from burst to burst. Over any ten bursts of a long meeting it must
        # move on average by much more than a steady delay's jitter, for
        # every lag the link figures search (up to 8 s).
        periods, window = 400, 10
        for n in range(1, len(run_meeting.TONES) + 1):
            starts = run_meeting.burst_starts(n, periods) * 1000
            for m in range(1, int(link_figures.MAX_LAG_MS / 1000 / run_meeting.PERIOD_S) + 1):
                moves = numpy.minimum(numpy.abs(numpy.diff(starts[:-m] - starts[m:])), link_figures.JUMP_MS)
                mean = numpy.convolve(moves, numpy.ones(window) / window, "valid")
                self.assertGreaterEqual(mean.min(), 20, (n, m, int(numpy.argmin(mean))))


class OnsetTest(unittest.TestCase):
    """The probe's delay of a burst is when it arrives, however loud it is
    heard: the sender's echo suppression and gain control leave some bursts
    a fraction of the others' level."""

    def test_a_quiet_burst_is_measured_at_its_arrival(self):
        seconds, delay_ms = 12, 120
        t = numpy.arange(seconds * RATE) / RATE
        starts = run_meeting.burst_starts(2, seconds + 1)
        sent = run_meeting.tone(660, t, starts)
        heard = numpy.roll(sent, RATE * delay_ms // 1000) / 4
        # Bursts heard at a quarter, a tenth and a fifth of the others'
        # level, one of them rising to it only after 40 ms.
        period = numpy.floor(t / run_meeting.PERIOD_S).astype(numpy.int64)
        gains = numpy.ones(seconds + 1)
        gains[[3, 6, 9]] = [0.25, 0.1, 0.2]
        gain = gains[period]
        phase = t - period * run_meeting.PERIOD_S - starts[period] - delay_ms / 1000.0
        gain[(period == 9) & (phase >= 0.04)] = 1.0
        heard = heard * gain
        with tempfile.TemporaryDirectory(prefix="vxonset-") as work:
            probe = os.path.join(work, "probe.raw")
            numpy.stack([sent, heard], axis=1).astype("<i2").tofile(probe)
            found = run_meeting.audio_latencies(probe, 660)
        # Every burst but the first (where the heard stream begins).
        self.assertEqual(seconds - 1, len(found), found)
        for value in found:
            self.assertAlmostEqual(delay_ms, value, delta=3, msg=found)


class DelayTest(unittest.TestCase):
    """Delays the loop of the camera or the bursts' period would hide: the
    pictures' latency read from numbers that do not repeat, a sound delay
    that grows to seconds followed burst by burst, and the windows' verdict
    on both."""

    START, STOP = 100.0, 118.0

    def windows(self, latency_s):
        """The windows of a meeting of two whose pictures 1 -> 2 come
        |latency_s| late, 2 -> 1 at once."""
        meeting = run_meeting.Meeting(argparse.Namespace(participants=2), {})
        for i, t in enumerate(numpy.arange(self.START - 10, self.STOP, 1.0 / run_meeting.FPS)):
            for sender, late in ((1, latency_s), (2, 0.1)):
                number = pattern.number_of(sender, i)
                meeting.on_line(sender, json.dumps({"event": "frame", "stream": "s", "t": float(t), "number": number}))
                if t + late < self.STOP:
                    meeting.on_line(3 - sender, json.dumps({"event": "frame", "stream": "s", "t": float(t + late),
                                                            "number": number}))
        return meeting, run_meeting.flow_windows(meeting, self.START, self.STOP, self.START)

    @staticmethod
    def verdicts(windows):
        with tempfile.TemporaryDirectory(prefix="vxdelay-") as out:
            _, lines = check_meeting.flow_checks(out, 2, {"windows": windows})
        return lines

    def test_picture_latency_beyond_the_cameras_loop_is_read_and_judged(self):
        for latency_s, ok in ((0.3, True), (1.5, False), (5.0, False)):
            with self.subTest(latency_s=latency_s):
                meeting, windows = self.windows(latency_s)
                found = run_meeting.video_latencies(meeting.frames, 2)[(1, 2)]
                self.assertGreater(len(found), 100)
                self.assertAlmostEqual(numpy.median(found), 1000 * latency_s, delta=1)
                lines = [l for l in self.verdicts(windows) if "1->2: latency of pictures" in l]
                self.assertEqual([ok], [l.startswith("ok ") for l in lines], lines)
                status = run_meeting.exit_status({"ok": ok, "transcode": None}, lines)
                self.assertEqual(0 if ok else 3, status)

    def probe(self, work, seconds, delay_of, heard_if):
        """A probe of participant 2's bursts, burst k heard delay_of(k) s
        late when heard_if(k)."""
        t = numpy.arange(seconds * RATE) / RATE
        starts = run_meeting.burst_starts(2, seconds + 1)
        sent = run_meeting.tone(660, t, starts)
        heard = numpy.zeros(t.size)
        for k in range(seconds):
            if not heard_if(k):
                continue
            at = int((k * run_meeting.PERIOD_S + starts[k] + delay_of(k)) * RATE)
            burst = sent[int((k * run_meeting.PERIOD_S + starts[k]) * RATE):][:int(run_meeting.BURST_S * RATE)]
            heard[at:at + burst.size] += burst[:max(0, t.size - at)]
        path = os.path.join(work, "probe.raw")
        numpy.stack([sent, heard / 2], axis=1).astype("<i2").tofile(path)
        return path, [k * run_meeting.PERIOD_S + starts[k] for k in range(seconds)]

    def test_a_sound_delay_growing_to_seconds_is_followed(self):
        seconds = 40
        with tempfile.TemporaryDirectory(prefix="vxramp-") as work:
            # 0.1 s later with every burst, from 100 ms to 3.6 s.
            path, sent = self.probe(work, seconds, lambda k: 0.1 + 0.1 * min(k, 35), lambda k: True)
            found = run_meeting.audio_delays(path, 660)
        # All but the first (where the heard stream begins) and the last
        # three (heard past the recording's end).
        self.assertEqual(seconds - 4, len(found), found)
        for t, ms in found:
            k = min(range(seconds), key=lambda i: abs(sent[i] - t))
            self.assertAlmostEqual(1000 * (0.1 + 0.1 * min(k, 35)), ms, delta=3, msg=(k, found))

    def test_the_link_figures_follow_a_sound_delay_without_taking_a_neighbouring_burst(self):
        # Burst by burst: (delay s, heard). A delay that jumps by seconds
        # and back, with bursts lost around the jumps, where a burst one
        # period away lines up nearly as well as the true one.
        cases = {
            "steady": [(0.6, True)] * 30,
            "lost_every_other": [(0.55, k % 2 == 0 or k < 3) for k in range(30)],
            # The backlog dropped at once: what it held is never heard.
            "stall": [(0.5, True)] * 8 + [(2.5, k % 3 != 1) for k in range(10)] + [(0.6, k > 1) for k in range(12)],
            # As a standing queue grows: 50 ms more with every burst.
            "creeping": [(0.4 + 0.05 * min(k, 24), k % 4 != 2) for k in range(30)],
        }
        for name, bursts in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory(prefix="vxalias-") as work:
                seconds = len(bursts) + 4
                bursts = bursts + [(bursts[-1][0], False)] * 4
                path, sent = self.probe(work, seconds, lambda k: bursts[k][0], lambda k: bursts[k][1])
                found = link_figures.burst_delays(path, 660, 0, seconds * RATE)
                judged = 0
                for at, ms, share in found:
                    k = min(range(seconds), key=lambda i: abs(sent[i] * RATE - at))
                    if ms is None or share < 0.5 or k == 0 or k >= seconds - 4:
                        continue
                    judged += 1
                    self.assertAlmostEqual(1000 * bursts[k][0], ms, delta=5, msg=(name, k, found))
                heard = sum(1 for k, (_, h) in enumerate(bursts[1:seconds - 4], 1) if h)
                self.assertGreaterEqual(judged, heard - 1, (name, found))

    def test_the_link_figures_read_a_jittery_delay_up_to_a_span_s_end(self):
        # Behind a 250 kbit/s cap the sound's delay moves by a tenth of a
        # second from burst to burst, often 0.17 and 0.3 s by turns. The
        # span ends where the recording goes on: what is heard after its end
        # follows bursts sent after it.
        jitter = numpy.random.default_rng(143).normal(0, 0.06, 40)
        cases = {
            "alternating": lambda k: 0.17 if k % 2 else 0.3,
            "jittered": lambda k: 0.3 + jitter[k],
        }
        seconds = 40
        for name, delay_of in cases.items():
            with tempfile.TemporaryDirectory(prefix="vxjitter-") as work:
                path, _ = self.probe(work, seconds, delay_of, lambda k: True)
                for end in range(12, 31, 3):
                    with self.subTest(name, end=end):
                        found = link_figures.burst_delays(path, 660, 0, end * RATE)
                        self.assertEqual(end, len(found))
                        for k, (_, ms, share) in enumerate(found[1:], 1):
                            self.assertIsNotNone(ms, (k, found))
                            self.assertAlmostEqual(1000 * delay_of(k), ms, delta=5, msg=(k, found))
                            self.assertGreaterEqual(share, 0.9)

    def test_the_link_figures_come_back_to_a_short_delay_after_a_dropped_backlog(self):
        # The onsets (ms) sent and heard of one recorded meeting under a
        # 250 kbit/s cap lifted at 35093 ms: seconds of sound held in the
        # relay lines and lost, bursts heard partly, then a short delay
        # again. A reading whole periods later (5 s) changes about as
        # smoothly from burst to burst as the true 155 ms.
        sent = [
            446, 1371, 2321, 3296, 4421, 5396, 6346, 7271, 8446, 9371, 10321, 11296, 12421, 13396, 14346,
            15271, 16446, 17346, 18321, 19271, 20421, 21371, 22296, 23246, 24446, 25346, 26321, 27271, 28421,
            29371, 30296, 31246, 32446, 33346, 34321, 35446, 36421, 37371, 38271, 39246]
        heard = [
            572, 1531, 2486, 3461, 4588, 10823, 11896, 12511, 15491, 15940, 16509, 19131, 19748, 21055, 22360,
            23159, 23800, 24929, 25681, 27006, 27889, 28437, 29109, 29631, 31339, 32885, 33550, 35076, 35629,
            36576, 37526, 38426, 39400, 40575, 41500, 42450, 43601, 44551]
        matched = link_figures.align(sent, heard)
        after = [heard[matched[k]] - sent[k] for k in sorted(matched) if sent[k] > 35093 + 1000]
        self.assertGreaterEqual(len(after), 3, matched)
        for delay in after:
            self.assertAlmostEqual(delay, 155, delta=20, msg=after)

    def test_a_window_with_more_than_half_its_sound_missing_fails(self):
        _, windows = self.windows(0.1)
        seconds = 20
        with tempfile.TemporaryDirectory(prefix="vxmissing-") as work:
            # Two of every three bursts lost from 9 s on, 2.5 s late before.
            path, _ = self.probe(work, seconds, lambda k: 0.1 + 0.3 * min(k, 8),
                                 lambda k: k < 9 or k % 3 == 0)
            delays = run_meeting.audio_delays(path, 660)
        run_meeting.sound_windows(windows, delays, 2, 1)
        bursts = windows["pairs"]["2->1"]["sound_bursts"]
        lines = [l for l in self.verdicts(windows) if "2->1: bursts of sound" in l]
        self.assertEqual(1, len(lines), lines)
        self.assertTrue(lines[0].startswith("FAIL "), (lines, bursts))
        self.assertIn("first short one from", lines[0])
        self.assertEqual(3, run_meeting.exit_status({"ok": False, "transcode": None}, lines))
        # Whole before the loss, 2.5 s late by its end.
        self.assertEqual([[2, 2], [3, 3], [3, 3]], bursts[:3], bursts)


class EventLineTest(unittest.TestCase):
    """The runner's reading of a participant's output, line by line."""

    def test_lines_that_are_meant_as_events_but_do_not_read_are_counted(self):
        meeting = run_meeting.Meeting(argparse.Namespace(participants=2), {})
        lines = ["[shell] a line of the libraries", "\033[1;36mvoid Caller()\033[m",
                 json.dumps({"text": "hi", "event": "chat", "t": 1.0}), GARBLED.rstrip("\n"),
                 '{"number": 4096, "event": "frame", "t": 2.', json.dumps({"stream": "s", "number": 4096,
                                                                        "event": "frame", "t": 2.0})]
        for line in lines:
            meeting.on_line(1, line)
        self.assertEqual({1: 2, 2: 0}, meeting.unreadable)
        self.assertEqual([(2.0, 4096)], meeting.frames[1])
        self.assertEqual(["chat"], [e["event"] for e in meeting.events[1]])

    def test_a_library_message_in_pieces_on_standard_error_splits_no_event_line(self):
        # As FFmpeg's log writes its "[libx264 @ 0x...] " prefix and its
        # text apart, with an event line between them.
        child = ("import sys, json\n"
                 "sys.stderr.write('[libx264 @ 0x1] '); sys.stderr.flush()\n"
                 "print(json.dumps({'number': 4096, 'event': 'frame', 't': 1.0}), flush=True)\n"
                 "sys.stderr.write('frame I:1\\n'); sys.stderr.flush()\n")
        meeting = run_meeting.Meeting(argparse.Namespace(participants=2), {})
        with tempfile.TemporaryDirectory(prefix="vxcheck-log-") as folder:
            path = os.path.join(folder, "participant_1.log")
            with open(path, "w") as log:
                proc = subprocess.Popen([sys.executable, "-c", child], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=env())
                readers = run_meeting.read_participant(proc, meeting, 1, log)
                proc.wait(timeout=60)
                for reader in readers:
                    reader.thread.join(timeout=60)
            self.assertEqual([(1.0, 4096)], meeting.frames[1])
            self.assertEqual(0, meeting.unreadable[1])
            events, unreadable = check_meeting.log_events(path)
            self.assertEqual((1, 0), (len(events), unreadable))
            with open(path) as f:
                self.assertIn("[libx264 @ 0x1] frame I:1\n", f.read())


class ParticipantCountTest(unittest.TestCase):
    """A count the private sound server cannot serve is refused at the
    start, with the reason, before anything is started."""

    def test_too_many_participants_are_refused_with_the_reason(self):
        videos = "a participant is shown the videos of 5 others at most"
        sound = "the private sound server takes at most %d connections" % run_meeting.PULSE_MAX_CONNECTIONS
        for count, webinar, reasons in ((7, [], [videos]), (8, ["--no-webinar"], [videos, sound]),
                                        (8, [], [videos, sound])):
            with self.subTest(count=count, webinar=webinar):
                run = subprocess.run([sys.executable, os.path.join(HERE, "run_meeting.py"), "--paths", "/nonexistent",
                                      "--participants", str(count)] + webinar, capture_output=True, text=True,
                                     env=env(), timeout=120)
                self.assertEqual(2, run.returncode, run.stderr)
                for reason in reasons:
                    self.assertIn(reason, run.stderr)
                self.assertEqual(len(reasons), run.stderr.count(";"), run.stderr)
                self.assertIn("this machine serves at most 6", run.stderr)


# A child that runs the check's sound analysis over a long recording and
# prints its peak memory in KiB.
MEMORY_CHILD = """
import resource, sys
sys.path.insert(0, sys.argv[1])
import check_meeting, run_meeting
check_meeting.tone_levels(sys.argv[2], [660, 880])
check_meeting.window_tone_levels(sys.argv[2], [60.0 * k for k in range(29)], check_meeting.WINDOW_S, [660])
found = run_meeting.audio_latencies(sys.argv[3], 660)
print(len(found), min(found), max(found), resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


class LongRecordingTest(unittest.TestCase):
    """Thirty minutes of sound: the analysis reads it a piece at a time."""

    MINUTES = 30
    MAX_RSS_MB = 400  # whole-recording spectra took several GB

    def test_peak_memory_stays_bounded(self):
        with tempfile.TemporaryDirectory(prefix="vxcheck-long-") as folder:
            wav, probe = os.path.join(folder, "heard.wav"), os.path.join(folder, "probe.raw")
            # One minute of bursts, the heard side 200 ms late, repeated.
            t = numpy.arange(60 * RATE) / RATE
            sent = 12000 * numpy.sin(2 * numpy.pi * 660 * t) * ((t % 1.0) < 0.25)
            late = numpy.roll(sent, RATE // 5) / 4
            mono = sent.astype("<i2").tobytes()
            both = numpy.stack([sent, late], axis=1).astype("<i2").tobytes()
            with wave.open(wav, "wb") as w, open(probe, "wb") as raw:
                w.setnchannels(1)
                w.setsampwidth(2)
                w.setframerate(RATE)
                for _ in range(self.MINUTES):
                    w.writeframes(mono)
                    raw.write(both)
            child = subprocess.run([sys.executable, "-c", MEMORY_CHILD, HERE, wav, probe], capture_output=True,
                                   text=True, env=env(), timeout=600)
            self.assertEqual(0, child.returncode, child.stderr)
            onsets, least, most, peak_kb = child.stdout.split()
            # Every burst but the first (where the heard stream begins) is
            # measured, also across the pieces' seams.
            self.assertEqual(self.MINUTES * 60 - 1, int(onsets))
            self.assertTrue(190 <= float(least) <= float(most) <= 210, child.stdout)
            peak_mb = int(peak_kb) / 1024
            print("peak memory over %d minutes: %.0f MiB" % (self.MINUTES, peak_mb))
            self.assertLess(peak_mb, self.MAX_RSS_MB)


def flv(path, seconds, audio="aac", drop=None):
    """An FLV of H.264 at 24 fps and |audio|; |drop|: (first, last) frame
    numbers left out, their time left empty."""
    keep = [] if drop is None else ["-vf", "select='not(between(n,%d,%d))'" % drop, "-fps_mode", "passthrough"]
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=24",
                    "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(seconds)] + keep +
                   ["-c:v", "libx264", "-bf", "0", "-g", "24", "-c:a", audio, "-f", "flv", path],
                   check=True, env=env(), timeout=120)


class WebinarCheckTest(unittest.TestCase):
    """The webinar recording's checks against FLV files made here."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.TemporaryDirectory(prefix="vxcheck-flv-")
        cls.flv = os.path.join(cls.dir.name, "whole.flv")
        flv(cls.flv, 3)

    @classmethod
    def tearDownClass(cls):
        cls.dir.cleanup()

    def failing(self, path, live_s):
        failures, lines = webinar.check(path, live_s, check_meeting.decode_errors)
        failing = [line for line in lines if line.startswith("FAIL")]
        self.assertEqual(failures, len(failing), lines)
        self.lines = lines
        return failing

    def test_whole_recording_passes(self):
        self.assertEqual([], self.failing(self.flv, 3.0))
        # Codecs, frame count, time covered, both streams' stamps, decode.
        self.assertEqual(len(self.lines), 6, self.lines)

    def test_the_publishers_dropped_first_group_passes(self):
        # The first frame, then the next from 2 s: counted from there.
        path = os.path.join(self.dir.name, "start.flv")
        flv(path, 5, drop=(1, 47))
        self.assertEqual([], self.failing(path, 5.0))
        self.assertIn("from 2.0", self.lines[1])

    def test_frames_missing_later(self):
        path = os.path.join(self.dir.name, "gap.flv")
        flv(path, 8, drop=(140, 160))
        failing = self.failing(path, 8.0)
        self.assertEqual(len(failing), 1, failing)
        self.assertIn("171 video frames from 0.0", failing[0])

    def test_video_ending_before_the_time_live(self):
        failing = self.failing(self.flv, 5.5)
        self.assertEqual(len(failing), 1, failing)
        self.assertIn("s (of 5.50 s live, at most 2 s short)", failing[0])

    def test_audio_of_another_codec(self):
        path = os.path.join(self.dir.name, "mp3.flv")
        flv(path, 3, audio="libmp3lame")
        failing = self.failing(path, 3.0)
        self.assertEqual(len(failing), 1, failing)
        self.assertIn("streams ['mp3', 'h264']", failing[0])

    def test_time_stamps_that_start_again(self):
        # A second recording's tags after the first's: their stamps restart.
        path = os.path.join(self.dir.name, "twice.flv")
        with open(self.flv, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data + data[13:])
        failing = self.failing(path, 6.0)
        self.assertTrue(any("video DTS" in line for line in failing), failing)
        self.assertTrue(any("audio DTS" in line for line in failing), failing)

    def test_no_recording(self):
        failing = self.failing(os.path.join(self.dir.name, "absent.flv"), 3.0)
        self.assertEqual(len(failing), 1, failing)


if __name__ == "__main__":
    unittest.main()
