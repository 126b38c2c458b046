"""A recorded 60-second meeting, read back by tools that did not write it.

The set is written by the speaker_record_meeting program; here it is read
with Python's struct and json, ffprobe counts the AAC frames and ffmpeg
decodes the video. The second case records onto a 1 MiB tmpfs, mounted in a
private user and mount namespace, so the disk fills part-way.
"""
import json
import os
import shutil
import struct
import subprocess
import tempfile
import unittest

START, STOP, CHANNEL, ATTRIBUTES, VIDEO, AUDIO = (
    0xEEDDCC01, 0xEEDDCC02, 0xEEDDCC03, 0xEEDDCC04, 0xEEDDCC06, 0xEEDDCC07)
PAYLOAD = {START: 0, STOP: 0, CHANNEL: 4, ATTRIBUTES: 12, VIDEO: 12, AUDIO: 12}
TIMEOUT = 300

DRIVER = os.path.join(os.environ.get("VX_BINARY_DIR", "."),
                      "reVXRTC/src/vxrtc/recording/speaker_record_meeting")

# Channel media types of each session, as the meeting's script leads the
# recorder: A, B, C (no video), nobody, A, B's share, B without video, B, A;
# then the local user (no video), A, A without video, A.
EXPECTED_CHANNELS = [[2, 2, 0, 0, 2, 3, 0, 2, 2], [0, 2, 0, 2]]


def read_index(path):
    """The index as a list of (type, timestamp, payload tuple); fails on a
    record cut short or an unknown type."""
    with open(path, "rb") as f:
        data = f.read()
    records, pos = [], 0
    while pos < len(data):
        if len(data) - pos < 12:
            raise AssertionError("header cut short at %d" % pos)
        rtype, ts = struct.unpack_from(">Iq", data, pos)
        if rtype not in PAYLOAD:
            raise AssertionError("unknown record type %#x at %d" % (rtype, pos))
        size = PAYLOAD[rtype]
        if pos + 12 + size > len(data):
            raise AssertionError("payload cut short at %d" % pos)
        fmt = {0: "", 4: ">I", 12: ">III" if rtype == ATTRIBUTES else ">QI"}[size]
        payload = struct.unpack_from(fmt, data, pos + 12) if size else ()
        records.append((rtype, ts, payload))
        pos += 12 + size
    return records


def nal_types(frame):
    types, i = [], 0
    while True:
        i = frame.find(b"\x00\x00\x01", i)
        if i < 0 or i + 3 >= len(frame):
            return types
        types.append(frame[i + 3] & 0x1F)
        i += 3


def check_set(test, folder):
    """Checks the set's structure; returns its sessions as dicts."""
    base = os.path.join(folder, "SpeakeRecord")
    records = read_index(base + ".index")
    with open(base + ".264", "rb") as f:
        video = f.read()
    with open(base + ".aac", "rb") as f:
        audio = f.read()
    sessions, session, channel = [], None, 0
    video_end = audio_end = 0
    first_frame_pending = False
    attributes_seen = False
    for rtype, ts, payload in records:
        if rtype == START:
            test.assertIsNone(session, "start inside a session")
            session = {"start": ts, "channels": [], "video": 0, "audio": 0}
            sessions.append(session)
            channel = 0
            continue
        test.assertIsNotNone(session, "record %#x outside a session" % rtype)
        if rtype == STOP:
            session["stop"] = ts
            session = None
        elif rtype == CHANNEL:
            channel = payload[0]
            test.assertIn(channel, (0, 2, 3))
            session["channels"].append(channel)
            first_frame_pending, attributes_seen = channel != 0, False
        elif rtype == ATTRIBUTES:
            test.assertNotEqual(0, channel, "attributes without a video channel")
            attributes_seen = True
        elif rtype == VIDEO:
            test.assertNotEqual(0, channel, "video without a video channel")
            start, size = payload
            test.assertEqual(video_end, start, "video frames back to back")
            video_end = start + size
            if first_frame_pending:
                test.assertTrue(attributes_seen, "first frame of a channel without attributes")
                test.assertIn(5, nal_types(video[start:start + size]), "first frame after a switch is not an IDR")
                first_frame_pending = False
            session["video"] += 1
        elif rtype == AUDIO:
            start, size = payload
            test.assertEqual(audio_end, start, "audio frames back to back")
            test.assertEqual(b"\xff", audio[start:start + 1])
            audio_end = start + size
            session["audio"] += 1
    test.assertIsNone(session, "the last session has no stop record")
    test.assertEqual(len(video), video_end, "bytes beyond the last video frame")
    test.assertEqual(len(audio), audio_end, "bytes beyond the last audio frame")

    probe = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-select_streams", "a:0", "-show_entries",
         "stream=nb_read_frames,codec_name,sample_rate,channels", "-of", "json", base + ".aac"],
        check=True, capture_output=True, text=True, timeout=TIMEOUT)
    stream = json.loads(probe.stdout)["streams"][0]
    test.assertEqual("aac", stream["codec_name"])
    test.assertEqual(sum(s["audio"] for s in sessions), int(stream["nb_read_frames"]))

    decode = subprocess.run(["ffmpeg", "-v", "error", "-f", "h264", "-i", base + ".264", "-f", "null", "-"],
                            capture_output=True, text=True, timeout=TIMEOUT)
    test.assertEqual(0, decode.returncode)
    test.assertEqual("", decode.stdout + decode.stderr)

    # The first JSON value of the descriptor; a shorter rewrite may leave
    # bytes of an earlier one behind it.
    with open(base + ".desc", "r") as f:
        desc, _ = json.JSONDecoder().raw_decode(f.read())
    overall = desc["speaker_record_overall"]
    test.assertEqual(len(sessions), overall["record_session_count"])
    test.assertEqual(len(sessions), len(desc["speaker_record_session"]))
    test.assertEqual(1, overall["audio_channel_count"])
    test.assertEqual(int(any(s["video"] for s in sessions)), overall["contain_video"])
    test.assertEqual(int(any(3 in s["channels"] for s in sessions)), overall["contain_desktop"])
    for got, want in zip(desc["speaker_record_session"], sessions):
        test.assertEqual(want["video"], got["session_video_frame_count"])
        test.assertEqual(want["audio"], got["session_audio_frame_count"])
        test.assertEqual(len(want["channels"]), got["session_video_switch_count"])
        # The index holds the start time, or one more by the timestamp rule.
        test.assertIn(want["start"] - got["sessoin_start_timestamp_us"], (0, 1))
        test.assertLessEqual(got["sessoin_start_timestamp_us"], got["sessoin_end_timestamp_us"])
    return sessions


class SpeakerRecordMeetingTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="vxspeaker-")
        cls.adts = os.path.join(cls.tmp, "mix.aac")
        subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=61",
                        "-ac", "1", "-c:a", "aac", "-b:a", "64k", "-f", "adts", cls.adts],
                       check=True, timeout=TIMEOUT)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def record(self, folder):
        run = subprocess.run([DRIVER, folder + "/", self.adts], capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(0, run.returncode, run.stderr[-2000:])
        return run.stdout

    def test_meeting_set_reads_back(self):
        folder = os.path.join(self.tmp, "meeting")
        os.mkdir(folder)
        self.assertIn("failures=0", self.record(folder))
        sessions = check_set(self, folder)
        self.assertEqual(EXPECTED_CHANNELS, [s["channels"] for s in sessions])
        # About 47 AAC frames a media second, some lost between the sessions.
        audio = sum(s["audio"] for s in sessions)
        self.assertGreater(audio, 50 * 46)
        self.assertLess(audio, 61 * 47)
        self.assertGreater(sum(s["video"] for s in sessions), 40 * 15)

    def test_full_disk_ends_the_index_cleanly(self):
        mount = os.path.join(self.tmp, "tmpfs")
        copy = os.path.join(self.tmp, "copy")
        os.mkdir(mount)
        os.mkdir(copy)
        # The tmpfs lives only in the private namespace: the set is copied
        # out before it ends.
        script = ('mount -t tmpfs -o size=1m tmpfs "$1" && "$2" "$1/" "$3"; rc=$?; '
                  'cp "$1"/SpeakeRecord.* "$4"/ || rc=1; exit $rc')
        run = subprocess.run(["unshare", "-rm", "sh", "-c", script, "sh", mount, DRIVER, self.adts, copy],
                             capture_output=True, text=True, timeout=TIMEOUT)
        self.assertEqual(0, run.returncode, run.stderr[-2000:])
        self.assertIn("failures=1", run.stdout)
        sizes = sum(os.path.getsize(os.path.join(copy, name)) for name in os.listdir(copy))
        self.assertLess(sizes, 1 << 20)
        sessions = check_set(self, copy)
        self.assertEqual(1, len(sessions), "recording stopped with the failure")
        self.assertIn("stop", sessions[0])


if __name__ == "__main__":
    unittest.main()
