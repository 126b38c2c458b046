// The transcoder with the libavformat MP4 writer on a 60 s set of real
// media; ffprobe and ffmpeg judge the file.
#include <gtest/gtest.h>
#include <json/json.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>

#include "testing/mp4_sink/test_media_component_factory.h"
#include "vx_utility/tests/fs_test_support.h"
#include "vxrtc/media/video/h264/h264_common.h"
#include "vxrtc/recording/speaker_record_icon_frames.h"
#include "vxrtc/recording/speaker_record_transcoder_imp.h"
#include "vxrtc/recording/tests/capture_test_support.h"
#include "vxrtc/recording/tests/speaker_record_media_set.h"
#include "vxrtc/recording/tests/speaker_transcoder_test_doubles.h"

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
      "/usr/bin/python3 " VX_RECORDING_SOURCE_ROOT "/reVXRTC/src/vxrtc/recording/tests/check_speaker_mp4.py " +
          mp4 + " " + icon + " " + times,
      &status);
  EXPECT_EQ(status, 0) << output;
  Json::Value facts;
  Json::Reader().parse(output, facts);
  return facts;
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

  vx_testing::TestMediaComponentFactory factory;
  TranscoderObserver observer;
  SpeakerRecordTranscoderImp transcoder;
  ASSERT_TRUE(transcoder.StartTranscoding(folder.path().c_str(), mp4.c_str(), &observer, &factory));
  // Paused, the file does not grow; a short look cannot fail a working pause.
  ASSERT_TRUE(transcoder.PauseTranscoding());
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const int64_t paused_size = FileSize(mp4);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(FileSize(mp4), paused_size);
  EXPECT_EQ(observer.recorded.Read([&] { return observer.finished; }), 0);
  ASSERT_TRUE(transcoder.ResumeTranscoding());
  ASSERT_TRUE(observer.WaitForEnd());
  ASSERT_EQ(observer.finished, 1);
  ASSERT_TRUE(transcoder.StopTranscoding());
  EXPECT_GT(FileSize(mp4), paused_size);

  const std::string icon = folder.path() + "icon.264";
  vx_utility::testing_support::WriteBytes(icon, IconClip());
  // Output times: camera at 10 s, no video at 25 s, camera at 35 and 50 s.
  const Json::Value facts = RunChecker(mp4, icon, "10 25 35 50");
  ASSERT_EQ(facts["streams"].size(), 2u) << facts.toStyledString();
  const Json::Value& video = facts["streams"][0]["codec_type"] == "video" ? facts["streams"][0] : facts["streams"][1];
  const Json::Value& audio = facts["streams"][0]["codec_type"] == "audio" ? facts["streams"][0] : facts["streams"][1];
  EXPECT_EQ(video["codec_name"], "h264");
  EXPECT_EQ(video["width"], 640);
  EXPECT_EQ(video["height"], 360);
  EXPECT_EQ(audio["codec_name"], "aac");
  EXPECT_EQ(audio["sample_rate"], "48000");
  EXPECT_EQ(audio["channels"], 1);
  EXPECT_EQ(facts["decode_exit"], 0);
  EXPECT_EQ(facts["decode_errors"], "");
  EXPECT_TRUE(facts["video_pts_increasing"].asBool());
  EXPECT_EQ(facts["audio_packets"], set.audio_frames);
  EXPECT_EQ(audio["nb_frames"], std::to_string(set.audio_frames));
  const double expected_duration = set.audio_frames * 1024 / 48000.0;
  EXPECT_NEAR(std::stod(audio["duration"].asString()), expected_duration, 1024 / 48000.0);
  // Camera pictures differ from the icon; the stretch without video shows it.
  const Json::Value& difference = facts["icon_difference"];
  EXPECT_GT(difference[0].asDouble(), 20.0);
  EXPECT_LT(difference[1].asDouble(), 6.0);
  EXPECT_GT(difference[2].asDouble(), 20.0);
  EXPECT_GT(difference[3].asDouble(), 20.0);
  std::printf("figures: %s\n", facts.toStyledString().c_str());
}

}  // namespace
}  // namespace test
}  // namespace vxrtc
