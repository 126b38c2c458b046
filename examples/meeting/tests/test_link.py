"""Whole meetings with participant 2 behind a link of the runner's own
(--link): its uplink capped at 250 kbit/s for 30 s, with and without
assistant lines, and a far, lossy link with and without them. What
participant 1 gets of participant 2 is judged by link_figures: delays of
seconds read true there."""
import os
import subprocess
import sys
import unittest

from runner_env import MeetingCase, env

PATHS = os.environ.get("VX_MEETING_PATHS", "")
HERE = os.environ.get("VX_MEETING_DIR", os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
sys.path.insert(0, HERE)
import link_figures  # noqa: E402

RUN = os.path.join(HERE, "run_meeting.py")
HANG_S = 300  # a hang guard only


class LinkTest(MeetingCase):
    SCRATCH_PREFIX = "vxlink-"

    def meeting(self, name, seconds, assistant_lines, link):
        out = os.path.join(self.work.name, name)
        runner = subprocess.run([sys.executable, RUN, "--paths", PATHS, "--participants", "2", "--seconds",
                                 str(seconds), "--out", out, "--no-webinar", "--assistant-lines",
                                 str(assistant_lines), "--link", link],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env(),
                                timeout=HANG_S)
        self.assertTrue(os.path.exists(os.path.join(out, "work", "link.json")), runner.stdout[-3000:])
        return out, runner.stdout

    def figures(self, out, begin, end):
        found = link_figures.figures(out, 2, 1, begin, end)
        print("figure: %s %s-%s s: %s" % (os.path.basename(out), begin, end,
                                          {k: round(v) if isinstance(v, float) else v for k, v in found.items()}))
        return found

    def capped_span_holds(self, found, report):
        self.assertLessEqual(found["latency_p50_ms"], 600, report[-2000:])
        # None late by more than 1.5 s, the upgrade attempts that raise the
        # estimate over the link for a period included.
        self.assertLessEqual(found["latency_max_ms"], 1500)
        self.assertGreaterEqual(found["pictures_per_s"], 2)
        self.assertIsNotNone(found["mouth_to_ear_p50_ms"], report[-2000:])
        self.assertLessEqual(found["mouth_to_ear_p50_ms"], 600)
        # Whole: no second of the span with under half its sound.
        self.assertEqual(0, found["under_half_s"])

    def test_a_capped_uplink_keeps_pictures_and_sound_prompt(self):
        # Main line only, the sound sharing line 0 with the pictures; then
        # with assistant lines, each with a socket of its own behind the
        # cap, the sound on them.
        for lines in (0, 3):
            out, report = self.meeting("cap-al%d" % lines, 45, lines, "up=250,at=5,for=30")
            with self.subTest("the last 12 s of the cap", assistant_lines=lines):
                self.assertAlmostEqual(link_figures.lifted_after(out), 30, delta=1.5)
                self.capped_span_holds(self.figures(out, 18, 30), report)
            with self.subTest("the 10 s after the lift", assistant_lines=lines):
                self.assertGreaterEqual(self.figures(out, 30, 40)["pictures_per_s"], 10)

    def test_assistant_lines_on_a_far_lossy_link_are_no_worse_than_the_main_line_alone(self):
        found = {}
        for lines in (3, 0):
            out, _ = self.meeting("far-al%d" % lines, 40, lines, "rtt=300,loss=3,at=5")
            found[lines] = self.figures(out, 5, 35)
        with_lines, alone = found[3], found[0]
        # Some slack for the draws of the loss: the same link, other segments.
        with self.subTest("pictures"):
            self.assertLessEqual(with_lines["latency_p50_ms"], alone["latency_p50_ms"] * 1.25 + 100)
            self.assertGreaterEqual(with_lines["pictures_per_s"], alone["pictures_per_s"] - 1)
            self.assertLessEqual(with_lines["frozen_s"], alone["frozen_s"] + 1)
        with self.subTest("sound"):
            self.assertIsNotNone(with_lines["mouth_to_ear_p50_ms"])
            self.assertLessEqual(with_lines["mouth_to_ear_p50_ms"], (alone["mouth_to_ear_p50_ms"] or 0) * 1.25 + 100)
            # Each retransmission stall brings its sound at once, and the
            # speaker drops what stands over its depth, with or without
            # assistant lines: runs alike differ by up to 4 of these 30 s,
            # and with assistant lines measured from 2 fewer to 5 more than
            # the main line alone beside them.
            self.assertLessEqual(with_lines["under_half_s"], alone["under_half_s"] + 6)


if __name__ == "__main__":
    unittest.main()
