"""The transcode manager over the real transcoder libraries and kernel: a
short recorded set of real media becomes an MP4 that ffprobe reads."""
import json
import os
import struct
import subprocess
import unittest

from test_vxmshell_transcode import ERROR, FINISH, PRELUDE, PROGRESS
from vxm_app import App


def tool_env():
    return {k: v for k, v in os.environ.items() if k != "LD_PRELOAD"}


def write_recorded_set(folder, seconds=3, rate=15):
    """A recorded set of real media as the recorder lays it out: ffmpeg's
    H.264 camera stream and AAC audio, each access unit and ADTS frame a
    record of the index, and the set's descriptor."""
    media = os.path.join(folder, "media")
    os.makedirs(media)
    video_path, audio_path = os.path.join(media, "camera.264"), os.path.join(media, "mix.aac")
    for args in (["-f", "lavfi", "-i", "testsrc2=size=320x240:rate=%d" % rate, "-t", str(seconds), "-c:v", "libx264",
                  "-profile:v", "baseline", "-g", "30", "-x264-params", "aud=1:repeat-headers=1:scenecut=0",
                  "-f", "h264", video_path],
                 ["-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000", "-t", str(seconds), "-ac", "1",
                  "-c:a", "aac", "-b:a", "64k", "-f", "adts", audio_path]):
        subprocess.run(["ffmpeg", "-nostdin", "-y", "-v", "error"] + args, check=True, env=tool_env(), timeout=120)
    with open(video_path, "rb") as f:
        stream = f.read()
    delimiter = b"\x00\x00\x00\x01\x09"
    starts = []
    at = stream.find(delimiter)
    while at >= 0:
        starts.append(at)
        at = stream.find(delimiter, at + 1)
    units = [stream[a:b] for a, b in zip(starts, starts[1:] + [len(stream)])]
    with open(audio_path, "rb") as f:
        adts = f.read()
    frames, at = [], 0
    while at + 7 <= len(adts) and adts[at] == 0xFF:
        length = ((adts[at + 3] & 3) << 11) | (adts[at + 4] << 3) | (adts[at + 5] >> 5)
        frames.append(adts[at:at + length])
        at += length
    assert len(units) >= seconds * rate and frames, (len(units), len(frames))

    events = [(i * 1000000 // rate, 1, unit) for i, unit in enumerate(units)]
    events += [(k * 1024 * 1000000 // 48000, 0, frame) for k, frame in enumerate(frames)]
    end = seconds * 1000000
    index = [struct.pack(">Iq", 0xEEDDCC01, 0), struct.pack(">IqI", 0xEEDDCC03, 0, 2),
             struct.pack(">IqIII", 0xEEDDCC04, 0, 0, 320, 240)]
    data = {1: bytearray(), 0: bytearray()}
    counts = {1: 0, 0: 0}
    for stamp, is_video, payload in sorted((e for e in events if e[0] < end), key=lambda e: (e[0], e[1])):
        kind = 0xEEDDCC06 if is_video else 0xEEDDCC07
        index.append(struct.pack(">IqQI", kind, stamp, len(data[is_video]), len(payload)))
        data[is_video] += payload
        counts[is_video] += 1
    index.append(struct.pack(">Iq", 0xEEDDCC02, end))
    base = os.path.join(folder, "SpeakeRecord")
    for extension, content in ((".264", data[1]), (".aac", data[0]), (".index", b"".join(index))):
        with open(base + extension, "wb") as f:
            f.write(content)
    desc = {"speaker_record_overall": {"record_session_count": 1, "contain_video": 1, "contain_desktop": 0,
                                       "audio_channel_count": 1},
            "speaker_record_session": [{"sessoin_start_timestamp_us": 0, "sessoin_end_timestamp_us": end,
                                        "session_video_frame_count": counts[1],
                                        "session_audio_frame_count": counts[0],
                                        "session_video_switch_count": 1}]}
    with open(base + ".desc", "w") as f:
        json.dump(desc, f, indent=3)
    return counts[1], counts[0]


class RealTranscoderTest(unittest.TestCase):
    def test_a_recorded_set_becomes_one_h264_and_one_aac_stream(self):
        app = App(recmux="VXM_RECMUX", recmux_mc="VXM_RECMUX_MC", zorvik="VXM_ZORVIK")
        try:
            video_frames, audio_frames = write_recorded_set(os.path.join(app.root, "rec"))
            run = app.run(PRELUDE + """
t = m.new_TranscodeManager()
m.TranscodeManager_SetKernelCallback(t, on_report)
out["init"] = m.TranscodeManager_InitTranscodeManager(t)
out["start"] = m.TranscodeManager_StartTranscoding(t, "rec/", "meeting.mp4")
out["ended"] = wait_for(lambda e: e[0] in (%(finish)d, %(error)d), timeout=600)
out["last"] = events[-1] if events else None
out["progress"] = [e[1] for e in events if e[0] == %(progress)d]
m.TranscodeManager_ReleaseTranscodeManager(t)
m.delete_TranscodeManager(t)
print("OUT " + json.dumps(out))
""" % {"finish": FINISH, "error": ERROR, "progress": PROGRESS}, timeout=900)
            self.assertEqual(run.returncode, 0, run.stdout[-2000:] + run.stderr[-4000:])
            out = json.loads([l for l in run.stdout.splitlines() if l.startswith("OUT ")][0][4:])
            self.assertEqual([out["init"], out["start"], out["ended"]], [True, True, True], out)
            self.assertEqual(out["last"], [FINISH], out)
            self.assertEqual(out["progress"], sorted(out["progress"]))
            probe = subprocess.run(["ffprobe", "-v", "error", "-show_entries", "stream=codec_name,nb_read_frames",
                                    "-count_frames", "-of", "json", os.path.join(app.root, "meeting.mp4")],
                                   capture_output=True, text=True, env=tool_env(), timeout=120)
            self.assertEqual(probe.returncode, 0, probe.stderr)
            streams = json.loads(probe.stdout)["streams"]
            self.assertEqual(sorted(s["codec_name"] for s in streams), ["aac", "h264"], streams)
            frames = {s["codec_name"]: int(s["nb_read_frames"]) for s in streams}
            # The kernel's live transcoder drops what it cannot take in time on
            # a slow machine, and may repeat pictures to hold its frame rate:
            # most of what was recorded is there.
            shown = (frames, video_frames, audio_frames)
            self.assertGreaterEqual(frames["h264"], video_frames * 3 // 4, shown)
            self.assertGreaterEqual(frames["aac"], audio_frames * 3 // 4, shown)
        finally:
            app.close()



if __name__ == "__main__":
    unittest.main()
