"""The network player's live-stream sound judged by outside tools: a private
PulseAudio server, parec and numpy. Paced by the clock, each test measures
how the decoder's queue rides a live link's gaps and bursts, so they run on
a machine nothing else loads. The tool under test is zorvik_wishow_tool."""
import time
import unittest

import tone_phase
from pulse_fixture import RATE, PrivatePulse
from wishow_oracle_test import Fixtures, channel, make_adts, run_tool


class LiveStreamTest(Fixtures, unittest.TestCase):
    def setUp(self):
        super().setUp()
        self.pulse = PrivatePulse(sinks=("t1", "t2")).start()
        self.addCleanup(self.pulse.stop)

    def test_live_pcm_delay_returns_to_its_level_after_a_starve(self):
        # The pump's player, fed 10 ms every 10 ms, runs dry in a 300-ms gap
        # (and the sound server's stream underruns now and then): in the
        # second after the gap its own packet queue holds no more than the
        # 100 ms a live source may keep waiting (and the packet just fed),
        # instead of a re-buffered backlog that grows with every starve.
        result = run_tool("starve", "t1", env=self.pulse.env())
        self.assertEqual("1", result["option"])
        before = int(result["before_most"])
        after = int(result["after_least"])
        print("queued 10-ms packets: before the gap at most %d, in the last second after it at least %d"
              % (before, after))
        self.assertLessEqual(after, 11)

    def test_live_stream_drops_its_start_up_backlog_and_plays_through_jitter(self):
        # AAC fed for 2 s while the decoder waits paused for its start, as
        # the network player's start-up wait does, then with a 150-ms gap
        # and its catch-up burst each second. Live, the 2-s backlog goes and
        # the decoder starves at most once or twice: after a starve it keeps
        # what the starve's dip needs, so later gaps play through. Not
        # live, every packet plays: the backlog stays.
        audio = make_adts(self.path("a.aac"), 9)
        figures = {}
        for live in ("on", "off"):
            result = run_tool("live", audio, live, env=self.pulse.env())
            figures[live] = (int(result["least_last_second"]), int(result["starves"]))
            print("live %s: %s packets of %s ms queued at least in the last second, %d starves"
                  % (live, figures[live][0], result["packet_ms"], figures[live][1]))
        least, starves = figures["on"]
        self.assertLessEqual(least, 30)
        self.assertLessEqual(starves, 2)
        self.assertGreaterEqual(figures["off"][0], 60)

    def test_live_stream_on_a_steady_link_keeps_only_what_its_jitter_needs(self):
        # AAC arriving at its own pace after the start-up wait: once the
        # start-up allowance for jitter has passed, what waits beyond the
        # output's buffers is about the arrival's own dips. Each packet
        # waiting delays the pictures, which follow the sound.
        audio = make_adts(self.path("a.aac"), 15)
        result = run_tool("live", audio, "on", "steady", env=self.pulse.env())
        most, starves = int(result["most_last_second"]), int(result["starves"])
        print("steady live stream: at most %d packets of %s ms queued in the last second, %d starves"
              % (most, result["packet_ms"], starves))
        self.assertLessEqual(most, 2)
        self.assertEqual(0, starves)

    def test_live_stream_plays_the_backlog_of_a_stall_without_a_cut(self):
        # A 1-s stall of the link, then its backlog at once: the sound that
        # came is all heard, caught up by joins that keep the tone whole.
        # Dropping whole packets there steps the tone's phase. The start-up
        # backlog goes in the first second, before the stall.
        audio = make_adts(self.path("a.aac"), 14)
        with self.pulse.recorder("t1") as rec:
            start = time.monotonic()
            result = run_tool("live", audio, "on", "stall", env=self.pulse.env())
            heard = channel(rec.read_seconds(time.monotonic() - start + 0.5))
        jumps = tone_phase.phase_jumps_in(tone_phase.heard_from(heard, RATE, 1.5), RATE, 440)[0]
        print("live stream with a 1-s stall: %s starves, %s packets dropped as stale (%s since the stall), "
              "%d phase jumps" % (result["starves"], result["dropped"], result["dropped_since_stall"], jumps))
        self.assertEqual(0, jumps)
        self.assertEqual("0", result["dropped_since_stall"])

    def test_live_stream_after_a_cap_is_back_to_its_delay_within_2_s(self):
        # For 5 s the link carries a fifth of the stream, then its backlog
        # comes at once. What came seconds late goes; what came within
        # 100 ms of its time is all heard, and from 2 s after the cap the
        # queue holds no more than what the starves' dips keep: the 24
        # packets a re-buffering gathers and the reserve (two packets and
        # one more for each of up to four starves).
        audio = make_adts(self.path("a.aac"), 16)
        result = run_tool("live", audio, "on", "cap", env=self.pulse.env())
        packet_ms = float(result["packet_ms"])
        dropped, most_after = int(result["dropped_since_stall"]), int(result["most_from_2s_after_cap"])
        late, in_time = int(result["late_dropped_since_cap"]), int(result["in_time_dropped_since_cap"])
        print("live stream after a 5-s cap: %s starves, %d packets dropped as stale since the cap (%.0f ms; %d came "
              "late, %d in time), from 2 s after it at most %d packets (%.0f ms) queued, in the last second %s" % (
                  result["starves"], dropped, dropped * packet_ms, late, in_time, most_after,
                  most_after * packet_ms, result["most_last_second"]))
        self.assertEqual(0, in_time)
        self.assertLessEqual(most_after, 24 + 2 + 4)

    def test_live_stream_after_a_short_starve_keeps_the_dip_not_the_re_buffering(self):
        # One 200-ms gap on a steady link runs the decoder dry. Its
        # re-buffering gathers half a second, but the gap was a dip of a few
        # packets: from 3 s after it the queue holds what that dip needs,
        # not the half second for as long as the history remembers it.
        audio = make_adts(self.path("a.aac"), 15)
        result = run_tool("live", audio, "on", "dip", env=self.pulse.env())
        packet_ms = float(result["packet_ms"])
        most = int(result["most_from_3s_after_dip"])
        print("live stream after a 200-ms gap: %s starves, from 3 s to 8 s after it at most %d packets (%.0f ms) "
              "queued" % (result["starves"], most, most * packet_ms))
        self.assertGreaterEqual(int(result["starves"]), 1)
        self.assertLess(most * packet_ms, 300)


if __name__ == "__main__":
    unittest.main()
