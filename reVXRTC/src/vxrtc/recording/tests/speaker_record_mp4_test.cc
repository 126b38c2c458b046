// The transcoder from librecmux writing through librecmux_mc and the kernel
// on a 60 s set of real media; ffprobe and ffmpeg judge the file.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "recmux/tests/recmux_libraries.h"
#include "testing/media_devices/i420_frame.h"
#include "testing/media_devices/x264_encoder.h"
#include "testing/mp4_sink/ffmpeg_mp4_sink_writer.h"
#include "testing/support/test_paths.h"
#include "vx_utility/Clock.h"
#include "vx_utility/tests/fs_test_support.h"
#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/recording/speaker_record_audio_timeline.h"
#include "vxrtc/recording/speaker_record_descriptor.h"
#include "vxrtc/recording/speaker_record_icon_frames.h"
#include "vxrtc/recording/speaker_record_transcoder_imp.h"
#include "vxrtc/recording/speaker_recorder.h"
#include "vxrtc/recording/tests/capture_test_support.h"
#include "vxrtc/recording/tests/speaker_record_media_set.h"
#include "vxrtc/recording/tests/speaker_record_set_builder.h"
#include "vxrtc/recording/tests/speaker_recorder_test_doubles.h"
#include "vxrtc/recording/tests/speaker_transcoder_test_doubles.h"
#include "vxrtc_client/audio/audio_mixer_recorder.h"

namespace vxrtc {
namespace test {
namespace {

int64_t FileSize(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

std::string IconClip() {
  std::string clip;
  for (const IconFrame& frame : kIconFrames) clip.append(reinterpret_cast<const char*>(frame.data), frame.size);
  return clip;
}

Json::Value RunChecker(const std::string& mp4, const std::string& icon, const std::string& times) {
  int status = 0;
  const std::string output = vx_utility::testing_support::RunCommand(
      "/usr/bin/python3 " + vx_testing::SourcePath("reVXRTC/src/vxrtc/recording/tests/check_speaker_mp4.py") + " " +
          mp4 + " " + icon + " " + times,
      &status);
  EXPECT_EQ(status, 0) << output;
  Json::Value facts;
  Json::Reader().parse(output, facts);
  return facts;
}

// The decoder's lines without the null muxer's complaints about pictures
// closer than one period of the stream's rate: the kernel keeps the icon
// clip's own times, a millisecond apart.
std::string DecoderErrors(const std::string& errors) {
  std::istringstream lines(errors);
  std::string kept;
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("non monotonically increasing dts to muxer") != std::string::npos) continue;
    if (line.find("Last message repeated") != std::string::npos) continue;
    kept += line + "\n";
  }
  return kept;
}

// Runs the checker and expects one H.264 stream of the given size and one
// AAC stream of `audio_frames` frames (or, not `exact`, within 0.2 s of
// them), decoding without an error line.
Json::Value CheckMp4(const std::string& folder, const std::string& mp4, const std::string& times, int width,
                     int height, int audio_frames, bool exact = true) {
  const std::string icon = folder + "icon.264";
  vx_utility::testing_support::WriteBytes(icon, IconClip());
  const Json::Value facts = RunChecker(mp4, icon, times);
  EXPECT_EQ(facts["streams"].size(), 2u) << facts.toStyledString();
  const Json::Value& video = facts["streams"][0]["codec_type"] == "video" ? facts["streams"][0] : facts["streams"][1];
  const Json::Value& audio = facts["streams"][0]["codec_type"] == "audio" ? facts["streams"][0] : facts["streams"][1];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], width);
  EXPECT_EQ(video["height"], height);
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(audio["channels"], 1);
  EXPECT_EQ(facts["decode_exit"], 0);
  EXPECT_EQ(DecoderErrors(facts["decode_errors"].asString()), "");
  EXPECT_TRUE(facts["video_pts_increasing"].asBool());
  const double expected_duration = audio_frames * 1024 / 48000.0;
  if (exact) {
    EXPECT_EQ(facts["audio_packets"], audio_frames);
    EXPECT_EQ(audio["nb_frames"], std::to_string(audio_frames));
    EXPECT_NEAR(std::stod(audio["duration"].asString()), expected_duration, 1024 / 48000.0);
  } else {
    EXPECT_NEAR(facts["audio_packets"].asDouble(), audio_frames, 0.2 * 48000 / 1024);
    EXPECT_NEAR(std::stod(audio["duration"].asString()), expected_duration, 0.2);
  }
  std::printf("figures: %s\n", facts.toStyledString().c_str());
  return facts;
}

// The kernel's live transcoder takes the stream at about its own pace, so a
// minute of media needs more than one of the observer's waits; a sanitized
// build beside other tests needs over four minutes.
bool WaitForKernelRun(TranscoderObserver* observer) {
  for (int round = 0; round < 16; ++round) {
    if (observer->WaitForEnd()) return true;
  }
  return false;
}

// Runs one transcoding to its end through the libraries.
void TranscodeToMp4(const std::string& folder, const std::string& mp4) {
  recmux_test::LibraryTranscoder transcoder;
  ASSERT_TRUE(transcoder.ready());
  TranscoderObserver observer;
  ASSERT_TRUE(transcoder->StartTranscoding(folder.c_str(), mp4.c_str(), &observer, transcoder.factory()));
  ASSERT_TRUE(WaitForKernelRun(&observer));
  ASSERT_EQ(observer.finished, 1);
  ASSERT_TRUE(transcoder->StopTranscoding());
}

TEST(SpeakerRecordMp4Test, IconClipIsHighProfileLevel30OneIdrAndSevenPredicted) {
  CaptureFolder folder;
  const std::string icon = folder.path() + "icon.264";
  vx_utility::testing_support::WriteBytes(icon, IconClip());
  int status = 0;
  const std::string probe = vx_utility::testing_support::RunCommand(
      "ffprobe -v error -show_entries stream=profile,level,width,height:frame=pict_type,key_frame -of json " + icon,
      &status);
  ASSERT_EQ(status, 0);
  Json::Value facts;
  ASSERT_TRUE(Json::Reader().parse(probe, facts)) << probe;
  const Json::Value& stream = facts["streams"][0];
  EXPECT_EQ(stream["profile"], "High");
  EXPECT_EQ(stream["level"], 30);
  EXPECT_EQ(stream["width"], 640);
  EXPECT_EQ(stream["height"], 360);
  std::string pattern;
  for (const Json::Value& frame : facts["frames"]) {
    pattern += frame["pict_type"].asString() + (frame["key_frame"].asInt() ? "k" : "");
  }
  EXPECT_EQ(pattern, "IkPPPPPPP");
  const std::string errors =
      vx_utility::testing_support::RunCommand("ffmpeg -nostdin -v error -i " + icon + " -f null - 2>&1", &status);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors, "");

  // Each access unit opens with a delimiter; the first carries the sequence
  // parameters and an IDR slice, the others one predicted slice.
  for (size_t i = 0; i < kIconFrameCount; ++i) {
    std::vector<uint8_t> types;
    for (const H264::NaluIndex& nalu : H264::FindNaluIndices(kIconFrames[i].data, kIconFrames[i].size)) {
      EXPECT_EQ(nalu.payload_offset - nalu.start_offset, 4u);
      types.push_back(H264::ParseNaluType(kIconFrames[i].data[nalu.payload_offset]));
    }
    const std::vector<uint8_t> expected =
        i == 0 ? std::vector<uint8_t>{9, 7, 8, 6, 5} : std::vector<uint8_t>{9, 8, 6, 1};
    EXPECT_EQ(types, expected) << "frame " << i;
  }
}

TEST(SpeakerRecordMp4Test, SixtySecondSetBecomesOneH264AndOneAacStream) {
  CaptureFolder folder;
  SpeakerRecordMediaSet set;
  std::string error;
  ASSERT_TRUE(WriteSpeakerRecordMediaSet(folder.path(), &set, &error)) << error;
  const std::string mp4 = folder.path() + "speaker.mp4";

  recmux_test::LibraryTranscoder transcoder;
  ASSERT_TRUE(transcoder.ready());
  TranscoderObserver observer;
  ASSERT_TRUE(transcoder->StartTranscoding(folder.path().c_str(), mp4.c_str(), &observer, transcoder.factory()));
  // Paused, the loop ends the record in hand and the file stops growing;
  // once two looks agree, a further look cannot fail a working pause.
  ASSERT_TRUE(transcoder->PauseTranscoding());
  int64_t paused_size = -2;
  for (int look = 0; look < 200; ++look) {
    const int64_t size = FileSize(mp4);
    if (size == paused_size) break;
    paused_size = size;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(FileSize(mp4), paused_size);
  EXPECT_EQ(observer.recorded.Read([&] { return observer.finished; }), 0);
  ASSERT_TRUE(transcoder->ResumeTranscoding());
  ASSERT_TRUE(WaitForKernelRun(&observer));
  ASSERT_EQ(observer.finished, 1);
  ASSERT_TRUE(transcoder->StopTranscoding());
  EXPECT_GT(FileSize(mp4), paused_size);
  // Progress, when the run lasted long enough to report it, only grows.
  for (size_t i = 0; i < observer.progress.size(); ++i) {
    EXPECT_LE(observer.progress[i], 100u);
    if (i > 0) {
      EXPECT_GE(observer.progress[i], observer.progress[i - 1]);
    }
  }

  // Output times: camera at 10 s, no video at 25 s, camera at 35 and 50 s.
  const Json::Value facts = CheckMp4(folder.path(), mp4, "10 25 35 50", 640, 360, set.audio_frames);
  // Camera pictures differ from the icon; the stretch without video shows it.
  const Json::Value& difference = facts["icon_difference"];
  EXPECT_GT(difference[0].asDouble(), 20.0);
  EXPECT_LT(difference[1].asDouble(), 6.0);
  EXPECT_GT(difference[2].asDouble(), 20.0);
  EXPECT_GT(difference[3].asDouble(), 20.0);
}

// 3 s of audio lost and 2 s held back and then sent at once: ffprobe finds
// audio and video as long as the sessions, and the pictures at their times.
TEST(SpeakerRecordMp4Test, AudioGapsKeepTheSessionsTimeLine) {
  CaptureFolder folder;
  SpeakerRecordMediaSet set;
  set.audio_faults = true;
  std::string error;
  ASSERT_TRUE(WriteSpeakerRecordMediaSet(folder.path(), &set, &error)) << error;
  const std::string mp4 = folder.path() + "speaker.mp4";
  TranscodeToMp4(folder.path(), mp4);
  const std::string icon = folder.path() + "icon.264";
  vx_utility::testing_support::WriteBytes(icon, IconClip());
  // The stretch without video is 20-30 s: its last moment and the camera
  // just after it; a time line that lost the missing audio's 3 s shows the
  // camera at 29.5 s.
  const Json::Value facts = RunChecker(mp4, icon, "10 29.5 31 50");
  ASSERT_EQ(facts["streams"].size(), 2u) << facts.toStyledString();
  const double session_seconds = SpeakerRecordMediaSet::kEndUs / 1e6;
  for (const Json::Value& stream : facts["streams"]) {
    SCOPED_TRACE(stream["codec_type"].asString());
    EXPECT_NEAR(std::stod(stream["duration"].asString()), session_seconds, 0.2);
  }
  EXPECT_EQ(facts["decode_exit"], 0);
  EXPECT_EQ(DecoderErrors(facts["decode_errors"].asString()), "");
  EXPECT_TRUE(facts["video_pts_increasing"].asBool());
  const Json::Value& difference = facts["icon_difference"];
  EXPECT_GT(difference[0].asDouble(), 20.0);
  EXPECT_LT(difference[1].asDouble(), 6.0);
  EXPECT_GT(difference[2].asDouble(), 20.0);
  EXPECT_GT(difference[3].asDouble(), 20.0);
  std::printf("figures: %s\n", facts.toStyledString().c_str());
}

class WriterStates final : public Mp4SinkWriterObserver {
 public:
  void OnStateChanged(MediaComponentState state) override { states.push_back(state); }
  void OnError(Mp4SinkWriterErrorCode code) override { errors.push_back(code); }
  void OnEvent(int32_t, void*, void*) override {}
  std::vector<int> states;
  std::vector<int> errors;
};

TEST(SpeakerRecordMp4Test, TestWriterTakesOneAdtsFrameAtATimeAndEndsOnce) {
  CaptureFolder folder;
  vx_testing::FfmpegMp4SinkWriter writer;
  WriterStates observer;
  int type = 0;
  EXPECT_FALSE(writer.GetDx9CapsType(&type));
  const VideoAttributes video = {4, 640, 360, 24, 400, 0};
  const AudioAttributes audio = {2, 32, 1};
  ASSERT_TRUE(writer.StartStreaming((folder.path() + "w.mp4").c_str(), &video, &audio, &observer));
  // AAC-LC, 48 kHz, one channel, no CRC: a 7-byte header and 3 bytes.
  const std::vector<uint8_t> frame = {0xFF, 0xF1, 0x4C, 0x40, 0x01, 0x5F, 0xFC, 0x21, 0x10, 0x04};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool accepted;
  } cases[] = {
      {"one frame", frame, true},
      {"no sync word", {0xFE, 0xF1, 0x4C, 0x40, 0x01, 0x5F, 0xFC, 0x21, 0x10, 0x04}, false},
      {"length beyond the bytes", {0xFF, 0xF1, 0x4C, 0x40, 0x01, 0x7F, 0xFC, 0x21, 0x10, 0x04}, false},
      {"two frames in one", [&] { auto two = frame; two.insert(two.end(), frame.begin(), frame.end()); return two; }(),
       false},
      {"header only", {0xFF, 0xF1, 0x4C, 0x40}, false},
  };
  int64_t timestamp = 21333;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(writer.PushAudioSample(timestamp, c.bytes.data(), static_cast<uint32_t>(c.bytes.size())), c.accepted);
    timestamp += 21333;
  }
  EXPECT_TRUE(writer.GetDx9CapsType(&type));
  EXPECT_EQ(type, -1);
  EXPECT_TRUE(writer.EndStreaming());
  EXPECT_FALSE(writer.EndStreaming());
  EXPECT_EQ(observer.states, (std::vector<int>{kMediaComponentStarted, kMediaComponentEnded}));
  EXPECT_TRUE(observer.errors.empty());
}

TEST(SpeakerRecordMp4Test, UnwritableOutputFailsTheStart) {
  CaptureFolder folder;
  {
    SpeakerRecordSetBuilder set(folder.path());
    set.Start(0);
    set.Stop(1);
  }
  recmux_test::LibraryTranscoder transcoder;
  ASSERT_TRUE(transcoder.ready());
  TranscoderObserver observer;
  const std::string mp4 = folder.path() + "no/such/folder/out.mp4";
  EXPECT_FALSE(transcoder->StartTranscoding(folder.path().c_str(), mp4.c_str(), &observer, transcoder.factory()));
  EXPECT_EQ(observer.errors, std::vector<int>{kCreateMp4SinkWriterFailed});
}

// The speaker recorder's own 60 s meeting (two sessions, camera and desktop
// channels of several sizes, stretches without video), recorded in real time.
TEST(SpeakerRecordMp4Test, RecordedMeetingBecomesOneH264AndOneAacStream) {
  CaptureFolder folder;
  const std::string adts = folder.path() + "mix.aac";
  int status = 0;
  const std::string made = vx_utility::testing_support::RunCommand(
      "ffmpeg -nostdin -v error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=61 -ac 1 -c:a aac "
      "-b:a 64k -f adts " + adts + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << made;
  const std::string recorded = vx_utility::testing_support::RunCommand(
      std::string(std::getenv("VX_BINARY_DIR")) + "/reVXRTC/src/vxrtc/recording/speaker_record_meeting " +
          folder.path() + " " + adts + " paced",
      &status);
  ASSERT_EQ(status, 0) << recorded;
  ASSERT_NE(recorded.find("failures=0"), std::string::npos) << recorded;

  SpeakerRecordDescReader desc;
  ASSERT_TRUE(desc.Initialize(SpeakerRecordFilePath(folder.path(), kSpeakerRecordDescExtension)));
  SpeakerRecordOverall overall;
  ASSERT_TRUE(desc.GetSpeakerRecordOverall(&overall));
  ASSERT_EQ(overall.contain_desktop, 1u);
  // Recorded at the meeting's pace, by a recorder on a machine that may be
  // loaded: the file keeps the sessions' time line whatever audio came.
  uint64_t audio_frames = 0;
  int64_t session_us = 0;
  for (uint32_t i = 0; i < overall.record_session_count; ++i) {
    SpeakerRecordSession session;
    ASSERT_TRUE(desc.GetSpeakerRecordSession(i, &session));
    audio_frames += session.session_audio_frame_count;
    session_us += session.sessoin_end_timestamp_us - session.sessoin_start_timestamp_us;
  }
  std::printf("figures: %llu audio frames recorded in sessions of %.3f s\n",
              static_cast<unsigned long long>(audio_frames), session_us / 1e6);

  const std::string mp4 = folder.path() + "meeting.mp4";
  TranscodeToMp4(folder.path(), mp4);
  const Json::Value facts =
      CheckMp4(folder.path(), mp4, "", 1280, 720, static_cast<int>(AacFrameSlot(session_us)), false);
  for (const Json::Value& stream : facts["streams"]) {
    SCOPED_TRACE(stream["codec_type"].asString());
    EXPECT_NEAR(std::stod(stream["duration"].asString()), session_us / 1e6, 0.2);
  }
}

// The device layer's meeting-sound recorder (mix and AAC encoder) behind
// the speaker recorder.
class EncodingMixerFactory : public vx_testing::TestAudioFactory {
 public:
  bool CreateAudioMixerRecorder(AudioMixerRecorder** recorder) override {
    *recorder = &mixer;
    return true;
  }
  bool ReleaseAudioMixerRecorder(AudioMixerRecorder* recorder) override { return recorder == &mixer; }

  vxrtc_client::AudioMixerRecorderMac mixer{nullptr};
};

struct EncodedPicture {
  std::vector<uint8_t> bytes;
  bool key = false;
};

class PictureStore : public VideoEncoder::EncodedImageCallback {
 public:
  Result OnEncodedImage(const EncodedImage* image, const CodecSpecificInfo*, const RTPFragmentationHeader*) override {
    pictures.push_back({std::vector<uint8_t>(image->_buffer, image->_buffer + image->_length),
                        image->_frameType == kVideoFrameKey});
    return Result();
  }
  void OnDroppedFrame() override {}
  std::vector<EncodedPicture> pictures;
};

// Sound and pictures captured together (a burst of tone and a bright
// picture at the same instants) go through the meeting's own path: PCM
// blocks into the mixer recorder and its AAC encoder, the camera's H.264
// into the speaker recorder as a remote camera's, both paced in real time
// (the pictures with a receive path's jitter), then the transcoder. ffmpeg
// finds each burst and flash in the file; they sit within 10 ms.
TEST(SpeakerRecordMp4Test, SoundAndPicturesCapturedTogetherMeetInTheFile) {
  constexpr int kFps = 15;
  constexpr int kWidth = 640;
  constexpr int kHeight = 360;
  constexpr int kRate = 48000;
  constexpr int kBlockSamples = 480;  // the hub's 10 ms blocks, stereo 16-bit
  constexpr int kPictures = 7 * kFps + 10;
  constexpr int kFlashPictures = 2;
  constexpr int kBurstSamples = 1920;
  constexpr uint32_t kUser = 201;
  constexpr uint32_t kSsrc = 1230000000;
  constexpr int64_t kLeadUs = 4000;
  // Picture numbers of the marks: their times fall on changing places in
  // the 10 ms blocks and the 1024-sample AAC frames.
  const std::vector<int> marks = {17, 38, 56, 79, 97};

  // The pictures, encoded before the clock runs: dark, bright at a mark.
  PictureStore store;
  {
    vx_testing::X264Encoder encoder;
    VideoCodec codec;
    codec.codecType = kVideoCodecH264;
    codec.width = kWidth;
    codec.height = kHeight;
    codec.maxFramerate = kFps;
    codec.targetBitrate = 400;
    ASSERT_EQ(encoder.InitEncode(&codec, 1, 1200), 0);
    ASSERT_EQ(encoder.RegisterEncodeCompleteCallback(&store), 0);
    std::vector<uint8_t> y(kWidth * kHeight), uv((kWidth / 2) * (kHeight / 2), 128);
    for (int i = 0; i < kPictures; ++i) {
      bool bright = false;
      for (int mark : marks) bright = bright || (i >= mark && i < mark + kFlashPictures);
      for (int row = 0; row < kHeight; ++row) {
        for (int col = 0; col < kWidth; ++col) {
          y[row * kWidth + col] = static_cast<uint8_t>((bright ? 210 : 30) + (col + row + i) % 20);
        }
      }
      vx_testing::I420Buffer* buffer = vx_testing::I420Buffer::Copy(kWidth, kHeight, y.data(), kWidth, uv.data(),
                                                                    kWidth / 2, uv.data(), kWidth / 2);
      vx_testing::I420VideoFrame frame(buffer, static_cast<uint32_t>(i * 90000 / kFps), 0, kFrameDeviceCamera);
      encoder.Encode(&frame, nullptr, nullptr, 0);
    }
  }
  ASSERT_EQ(store.pictures.size(), static_cast<size_t>(kPictures));

  // The microphone's blocks: silence, a 1 kHz burst from each mark's
  // picture time on.
  const int blocks = (kPictures * kRate / kFps) / kBlockSamples;
  std::vector<int16_t> microphone(static_cast<size_t>(blocks) * kBlockSamples * 2, 0);
  for (int mark : marks) {
    const int64_t first = static_cast<int64_t>(mark) * kRate / kFps;
    for (int n = 0; n < kBurstSamples; ++n) {
      const int16_t v = static_cast<int16_t>(16000 * std::sin(2 * M_PI * 1000.0 * n / kRate));
      microphone[2 * (first + n)] = v;
      microphone[2 * (first + n) + 1] = v;
    }
  }
  std::vector<uint8_t> speakers(kBlockSamples * 4, 0);

  CaptureFolder folder;
  EncodingMixerFactory factory;
  CountingRecorderObserver observer;
  SpeakerRecorder recorder;
  ASSERT_TRUE(recorder.Initialize(folder.path(), &factory, &observer));
  const uint32_t ssrcs[] = {kSsrc};
  const uint32_t users[] = {kUser};
  const StreamMediaType types[] = {kMediaTypeCameraVideo};
  ASSERT_TRUE(recorder.UpdateVideoSsrcMapping(false, ssrcs, users, types, 1));
  const uint8_t speaking[] = {1};
  ASSERT_TRUE(recorder.UpdateVoiceActivity(users, speaking, 1));
  const int64_t start_us = vx_utility::MonotonicTimeInMicroseconds();
  ASSERT_TRUE(recorder.StartRecording());
  // The first picture, a key frame, counts only once the session is open.
  bool started = false;
  for (int i = 0; i < 60000 && !started; ++i) {
    const std::vector<SpeakerRecordEntry> entries = ReadIndex(folder.path());
    started = !entries.empty() && entries.front().header.type == kStartRecording;
    if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(started);

  // Each block goes over at its first sample's capture time, as the hub
  // hands it; each picture at its own. How late this thread handed over
  // each flash, and the first block (whose time places the session's
  // sound), is kept: that lateness is the feeder's, not the recorder's.
  // The first block comes 4 ms past a whole number of AAC frames after the
  // session's start: audio that could only start on a frame of the session
  // would be 17 ms off.
  const int64_t ready_us = vx_utility::MonotonicTimeInMicroseconds() + 2000 - start_us - kLeadUs;
  const int64_t frames = ready_us <= 0 ? 0 : (ready_us * 3 + 63999) / 64000;
  const int64_t origin_us = start_us + kLeadUs + frames * 64000 / 3;
  std::vector<int64_t> flash_late_us;
  int64_t first_block_late_us = 0;
  int block = 0;
  int picture = 0;
  while (block < blocks || picture < kPictures) {
    const int64_t block_us = static_cast<int64_t>(block) * kBlockSamples * 1000000 / kRate;
    // A receive path hands pictures over up to 15 ms late, the flashes
    // among them at each lateness.
    const int64_t picture_us = static_cast<int64_t>(picture) * 1000000 / kFps + (picture * 7 % 4) * 5000;
    const bool sound = picture >= kPictures || (block < blocks && block_us <= picture_us);
    const int64_t due_us = origin_us + (sound ? block_us : picture_us);
    while (vx_utility::MonotonicTimeInMicroseconds() < due_us) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    if (sound) {
      if (block == 0) first_block_late_us = vx_utility::MonotonicTimeInMicroseconds() - due_us;
      size_t size = speakers.size();
      factory.mixer.OnEncodeRequest(reinterpret_cast<uint8_t*>(&microphone[block * kBlockSamples * 2]),
                                    speakers.data(), size);
      ++block;
      continue;
    }
    for (int mark : marks) {
      if (mark == picture)
        flash_late_us.push_back(vx_utility::MonotonicTimeInMicroseconds() - origin_us -
                                static_cast<int64_t>(picture) * 1000000 / kFps);
    }
    EncodedPicture& encoded = store.pictures[picture];
    EncodedImage image = Image(encoded.bytes, encoded.key, kWidth, kHeight);
    image._timeStamp = static_cast<uint32_t>(picture * 90000 / kFps);
    ASSERT_TRUE(recorder.OnEncodedFrame(&image, kSsrc));
    ++picture;
  }
  factory.mixer.Flush();
  ASSERT_TRUE(recorder.StopRecording());
  recorder.Finalize();
  ASSERT_EQ(observer.failures, 0);

  const std::string mp4 = folder.path() + "speaker.mp4";
  TranscodeToMp4(folder.path(), mp4);
  int status = 0;
  const std::string output = vx_utility::testing_support::RunCommand(
      "timeout 300 /usr/bin/python3 " +
          vx_testing::SourcePath("reVXRTC/src/vxrtc/recording/tests/find_av_marks.py") + " " + mp4,
      &status);
  ASSERT_EQ(status, 0) << output;
  Json::Value found;
  ASSERT_TRUE(Json::Reader().parse(output, found)) << output;
  ASSERT_EQ(found["bursts"].size(), marks.size()) << output;
  ASSERT_EQ(found["flashes"].size(), marks.size()) << output;
  for (size_t m = 0; m < marks.size(); ++m) {
    SCOPED_TRACE("mark at picture " + std::to_string(marks[m]));
    const double offset_ms = (found["bursts"][static_cast<int>(m)].asDouble() -
                              found["flashes"][static_cast<int>(m)].asDouble()) * 1000.0;
    // A flash is placed by its RTP time, behind the quickest of its stream's
    // pictures of late, however late it came. A first block handed over
    // late places all of the sound late.
    const double late_ms = -first_block_late_us / 1000.0;
    std::printf("figures: mark %zu sound - picture %+.2f ms (flash handed %.2f ms late, first block %.2f ms): "
                "%+.2f ms\n", m, offset_ms, flash_late_us[m] / 1000.0, first_block_late_us / 1000.0,
                offset_ms + late_ms);
    EXPECT_LE(std::fabs(offset_ms + late_ms), 10.0);
  }
}

// The silence the gaps are filled with decodes without an error to samples
// that are all zero, for one and for two channels.
TEST(SpeakerRecordSilenceTest, SilentFramesDecodeToZeroSamples) {
  CaptureFolder folder;
  for (int channels : {1, 2}) {
    SCOPED_TRACE(channels);
    const std::string source = folder.path() + "tone" + std::to_string(channels) + ".aac";
    int status = 0;
    vx_utility::testing_support::RunCommand("ffmpeg -nostdin -y -v error -f lavfi -i sine=frequency=440:sample_rate=48000:duration=1 -ac " +
                   std::to_string(channels) + " -c:a aac -f adts " + source + " 2>&1",
               &status);
    ASSERT_EQ(status, 0);
    std::vector<uint8_t> tone = ReadFile(source);
    ASSERT_GE(tone.size(), 7u);
    std::vector<uint8_t> silent;
    ASSERT_TRUE(MakeSilentAdtsFrame(tone.data(), tone.size(), &silent));
    std::vector<uint8_t> stream;
    for (int k = 0; k < 50; ++k) stream.insert(stream.end(), silent.begin(), silent.end());
    const std::string path = folder.path() + "silence" + std::to_string(channels) + ".aac";
    WriteFile(path, stream);
    const std::string errors =
        vx_utility::testing_support::RunCommand("ffmpeg -nostdin -v error -i " + path + " -f null - 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(errors, "");
    const std::string samples = vx_utility::testing_support::RunCommand(
        "ffmpeg -nostdin -v error -i " + path + " -f s16le -acodec pcm_s16le - | od -An -v -tx1 | tr -d ' \\n' "
        "| tr -d 0 | wc -c", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::stoi(samples), 0);
    const std::string frames = vx_utility::testing_support::RunCommand(
        "ffprobe -v error -count_frames -show_entries stream=nb_read_frames,channels -of csv=p=0 " + path, &status);
    EXPECT_EQ(frames, std::to_string(channels) + ",50\n");
  }
  std::vector<uint8_t> silent;
  const std::vector<uint8_t> six_channels = {0xFF, 0xF1, 0x4D, 0x80, 0x01, 0x5F, 0xFC, 0x21};
  EXPECT_FALSE(MakeSilentAdtsFrame(six_channels.data(), six_channels.size(), &silent));
  EXPECT_FALSE(MakeSilentAdtsFrame(std::vector<uint8_t>{0xA0, 1}.data(), 2, &silent));
}

// A transcoding that fails leaves either no file or one that ffprobe reads
// whole: never a file that only begins an MP4 (no index), which a user
// would take for the recording.
TEST(SpeakerRecordMp4Test, FailedTranscodingLeavesNoUnreadableFile) {
  struct Case {
    const char* name;
    const char* cut;  // the set's file cut short, or null for a torn index
    double keep;      // the share of that file kept
    bool file_left;   // a failure after samples were written keeps them
  };
  const Case cases[] = {
      {"a session without its stop record", nullptr, 0, false},
      {"the sound file emptied", kSpeakerRecordAudioExtension, 0.0, false},
      {"the pictures cut at 30 %", kSpeakerRecordVideoExtension, 0.3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureFolder folder;
    if (c.cut == nullptr) {
      SpeakerRecordSetBuilder set(folder.path());
      set.Start(0);
    } else {
      SpeakerRecordMediaSet set;
      std::string error;
      ASSERT_TRUE(WriteSpeakerRecordMediaSet(folder.path(), &set, &error)) << error;
      const std::string path = SpeakerRecordFilePath(folder.path(), c.cut);
      ASSERT_EQ(0, ::truncate(path.c_str(), static_cast<off_t>(FileSize(path) * c.keep)));
    }
    const std::string mp4 = folder.path() + "speaker.mp4";
    recmux_test::LibraryTranscoder transcoder;
    ASSERT_TRUE(transcoder.ready());
    TranscoderObserver observer;
    ASSERT_TRUE(transcoder->StartTranscoding(folder.path().c_str(), mp4.c_str(), &observer, transcoder.factory()));
    ASSERT_TRUE(WaitForKernelRun(&observer));
    ASSERT_TRUE(transcoder->StopTranscoding());
    EXPECT_EQ(observer.finished, 0);
    EXPECT_NE(std::find(observer.errors.begin(), observer.errors.end(), kTranscodeFailed), observer.errors.end());
    const int64_t size = FileSize(mp4);
    EXPECT_EQ(size >= 0, c.file_left) << size << " bytes";
    if (size < 0) continue;
    for (const char* stream : {"a:0", "v:0"}) {
      int status = 0;
      const std::string errors = vx_utility::testing_support::RunCommand(
          std::string("ffprobe -v error -select_streams ") + stream + " -show_entries frame=pts_time -of csv " + mp4 +
              " 2>&1 >/dev/null",
          &status);
      EXPECT_EQ(status, 0) << stream << ": " << errors;
      EXPECT_EQ(errors, "") << stream;
    }
  }
}

}  // namespace
}  // namespace test
}  // namespace vxrtc
