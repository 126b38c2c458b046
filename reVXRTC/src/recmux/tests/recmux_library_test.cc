// The two recording transcoder libraries loaded as the meeting shell loads
// them; the kernel's output is judged by ffprobe.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "recmux/tests/recmux_libraries.h"
#include "testing/support/test_paths.h"
#include "vxrtc/recording/speaker_record_transcoder.h"
#include "zorvik/playback/tests/minime_fixture.h"

namespace recmux_test {
namespace {

using zorvik::testing::MakeSource;
using zorvik::testing::Probe;
using zorvik::testing::ProbedStream;
using zorvik::testing::ScratchDir;
using zorvik::testing::Source;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Standard error of the calls made by `body`, through a file.
template <typename Body>
std::string CaptureStderr(const std::string& file, Body body) {
  std::fflush(stderr);
  const int saved = dup(2);
  const int target = open(file.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
  dup2(target, 2);
  close(target);
  body();
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  return ReadFile(file);
}

TEST(RecmuxLibraryTest, TranscodersAreIndependentTagAndThresholdSetOnce) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  // The configuration is read from "out/" below the working folder.
  char previous[4096] = {};
  ASSERT_NE(getcwd(previous, sizeof(previous)), nullptr);
  std::filesystem::create_directories(dir.File("out"));
  std::ofstream(dir.File("out/vxrtc_config.cfg")) << "{\"loggin_serverity\": 4}";
  ASSERT_EQ(chdir(dir.path().c_str()), 0);

  TranscoderLibrary& library = BuildTranscoderLibrary();
  ASSERT_TRUE(library.loaded()) << library.error;
  ASSERT_TRUE(library.create_transcoder && library.release_transcoder && library.set_log_sink);
  void* first = nullptr;
  ASSERT_TRUE(library.create_transcoder(&first));
  // A changed file does not change the threshold again.
  std::ofstream(dir.File("out/vxrtc_config.cfg")) << "{\"loggin_serverity\": 1}";
  void* second = nullptr;
  ASSERT_TRUE(library.create_transcoder(&second));
  ASSERT_EQ(chdir(previous), 0);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(first, second);

  auto* one = static_cast<vxrtc::SpeakerRecordTranscoder*>(first);
  auto* two = static_cast<vxrtc::SpeakerRecordTranscoder*>(second);
  int64_t size = 0;
  EXPECT_FALSE(one->EstimateOutputSize((dir.path() + "/missing/").c_str(), &size));
  EXPECT_TRUE(two->SetPreferHW(false));

  library.sink.Clear();
  bool released_null = true;
  const std::string err = CaptureStderr(dir.File("stderr.txt"), [&] {
    released_null = library.release_transcoder(nullptr);
    EXPECT_TRUE(library.release_transcoder(first));
  });
  EXPECT_FALSE(released_null);
  // ERROR reaches standard error, INFO does not.
  EXPECT_NE(err.find("parameters are nullptr"), std::string::npos) << err;
  EXPECT_EQ(err.find("[INFO]"), std::string::npos) << err;
  EXPECT_EQ(library.sink.Count("[vxrtc][ERROR]"), 1);
  EXPECT_EQ(library.sink.Count("parameters are nullptr"), 1);
  EXPECT_EQ(library.sink.Count("[vxrtc][INFO][ReleaseSpeakerRecordTranscoder]"), 2);

  // Without a sink the lines stop arriving.
  EXPECT_TRUE(library.set_log_sink(nullptr));
  library.sink.Clear();
  CaptureStderr(dir.File("stderr.txt"), [&] { EXPECT_TRUE(library.release_transcoder(second)); });
  EXPECT_TRUE(library.sink.Lines().empty());
  EXPECT_TRUE(library.set_log_sink(&library.sink));
}

TEST(RecmuxLibraryTest, WriterLibraryRefusesANullSinkAndKeepsTheOldOne) {
  WriterLibrary& library = BuildWriterLibrary();
  ASSERT_TRUE(library.loaded()) << library.error;
  library.sink.Clear();
  EXPECT_FALSE(library.set_log_sink(nullptr));
  EXPECT_EQ(library.sink.Count("[vx_utility][ERROR][SetLogSink]"), 1);
  EXPECT_TRUE(library.release_factory(nullptr));
  vxrtc::MediaComponentFactory* factory = library.CreateFactory();
  ASSERT_NE(factory, nullptr);
  vxrtc::MediaTransformComponent* transform = nullptr;
  vxrtc::MediaSinkComponent* sink = nullptr;
  EXPECT_FALSE(factory->CreateH264Decoder(&transform));
  EXPECT_FALSE(factory->CreateH264Encoder(&transform));
  EXPECT_FALSE(factory->CreateVideoConverter(&transform));
  EXPECT_FALSE(factory->CreateMp4FileSink("x.mp4", &sink));
  EXPECT_FALSE(factory->ReleaseH264Decoder(nullptr));
  EXPECT_FALSE(factory->ReleaseMp4FileSink(nullptr));
  EXPECT_TRUE(factory->ReleaseMp4SinkWriter(nullptr));
  EXPECT_TRUE(library.release_factory(factory));
}

TEST(RecmuxLibraryTest, WriterTurnsA720pStreamInto360pMp4) {
  WriterLibrary& library = BuildWriterLibrary();
  ASSERT_TRUE(library.loaded()) << library.error;
  ScratchDir dir;
  Source source;
  ASSERT_TRUE(MakeSource(dir, "src", 1280, 720, 3.0, &source));
  vxrtc::MediaComponentFactory* factory = library.CreateFactory();
  ASSERT_NE(factory, nullptr);
  vxrtc::Mp4SinkWriter* writer = nullptr;
  ASSERT_TRUE(factory->CreateMp4SinkWriter(&writer));
  const std::string log = dir.File("kernel.log");
  EXPECT_TRUE(writer->SetZorviklogPath(log.c_str()));
  library.sink.Clear();

  int caps = 7;
  EXPECT_TRUE(writer->GetDx9Caps(&caps));
  EXPECT_EQ(caps, 7);
  int type = 0;
  EXPECT_FALSE(writer->GetDx9CapsType(&type));
  EXPECT_FALSE(writer->PushVideoSample(0, source.video[0].bytes.data(), 4));

  WriterStates states;
  const vxrtc::VideoAttributes video = {4, 640, 360, 24, 400, 0};
  const vxrtc::AudioAttributes audio = {2, 32, 2};
  const std::string mp4 = dir.File("out.mp4");
  ASSERT_TRUE(writer->StartStreaming(mp4.c_str(), &video, &audio, &states));
  EXPECT_EQ(states.States(), std::vector<int>{1});
  EXPECT_EQ(library.sink.Count("CreateShadowMe2"), 1);
  EXPECT_TRUE(writer->GetDx9CapsType(&type));
  EXPECT_EQ(type, -1);
  EXPECT_TRUE(writer->SetNewInputVideoAttributes(1280, 720, 0));
  EXPECT_EQ(library.sink.Count("output_video_attributes_.width = 640, output_video_attributes_.height = 360, "
                               "rotation_angle = 0"),
            1);
  EXPECT_EQ(PushSource(writer, source), 0);
  ASSERT_TRUE(writer->EndStreaming());
  EXPECT_EQ(states.States(), (std::vector<int>{1, 2}));
  EXPECT_TRUE(states.Errors().empty());
  EXPECT_EQ(library.sink.Count("CloseShadowMe >>>"), 1);
  EXPECT_EQ(library.sink.Count("CloseShadowMe <<<"), 1);

  library.sink.Clear();
  EXPECT_FALSE(writer->EndStreaming());
  EXPECT_EQ(library.sink.Count("[ERROR][EndStreaming]"), 1);
  EXPECT_EQ(library.sink.Count("non-started"), 1);
  EXPECT_TRUE(factory->ReleaseMp4SinkWriter(writer));
  EXPECT_TRUE(library.release_factory(factory));

  ProbedStream picture;
  ASSERT_TRUE(Probe(mp4, "v", &picture));
  EXPECT_EQ(picture.codec, "h264");
  EXPECT_EQ(picture.width, 640);
  EXPECT_EQ(picture.height, 360);
  EXPECT_NEAR(picture.duration, 3.0, 0.1);
  ProbedStream sound;
  ASSERT_TRUE(Probe(mp4, "a", &sound));
  EXPECT_EQ(sound.codec, "aac");
  EXPECT_NEAR(sound.duration, 3.0, 0.1);
  std::printf("figures: video %dx%d %.3f s, %d frames; audio %.3f s, %d frames\n", picture.width, picture.height,
              picture.duration, picture.frames, sound.duration, sound.frames);
  // The kernel wrote its lines into the file given.
  EXPECT_NE(ReadFile(log).find("[CMinime]"), std::string::npos);
}

TEST(RecmuxLibraryTest, NoChannelsNoManagersAndHardwarePreferredTakesCreateShadowMe) {
  WriterLibrary& library = BuildWriterLibrary();
  ASSERT_TRUE(library.loaded()) << library.error;
  ScratchDir dir;
  vxrtc::MediaComponentFactory* factory = library.CreateFactory();
  ASSERT_NE(factory, nullptr);
  vxrtc::Mp4SinkWriter* writer = nullptr;
  ASSERT_TRUE(factory->CreateMp4SinkWriter(&writer));
  library.sink.Clear();
  WriterStates states;
  const vxrtc::VideoAttributes video = {4, 640, 360, 24, 400, 0};
  const vxrtc::AudioAttributes audio = {2, 32, 0};
  ASSERT_TRUE(writer->StartStreaming(dir.File("a.mp4").c_str(), &video, &audio, &states));
  EXPECT_EQ(library.sink.Count("]CreateShadowMe\n"), 1);
  EXPECT_EQ(library.sink.Count("CreateShadowMe2"), 0);
  // A second start closes the first object without telling the observer.
  WriterStates later;
  ASSERT_TRUE(writer->StartStreaming(dir.File("b.mp4").c_str(), &video, &audio, &later));
  EXPECT_EQ(states.States(), std::vector<int>{1});
  EXPECT_EQ(later.States(), std::vector<int>{1});
  // Releasing a started writer closes it silently too.
  EXPECT_TRUE(factory->ReleaseMp4SinkWriter(writer));
  EXPECT_EQ(later.States(), std::vector<int>{1});
  EXPECT_TRUE(library.release_factory(factory));
}

}  // namespace
}  // namespace recmux_test

namespace recmux_test {
namespace {

TEST(RecmuxLibraryTest, ProcessExitsCleanlyWithTheBindingLoadedAndTheKernelLogEndsWithAWholeLine) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const int status = std::system((vx_testing::BinaryPath(RECMUX_EXIT_RUN) + " " + dir.path()).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string log = ReadFile(dir.File("kernel.log"));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), '\n');
  EXPECT_NE(log.find("[CMinime] (CloseShadowMe) <<"), std::string::npos);
  ProbedStream picture;
  ASSERT_TRUE(Probe(dir.File("out.mp4"), "v", &picture));
  EXPECT_EQ(picture.width, 640);
}

TEST(RecmuxLibraryTest, WithoutTheKernelBesideItStartStreamingFailsAndTheLoadErrorIsLoggedOnce) {
  // A copy of the library in a folder of its own, without Zorvik.so.
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::filesystem::copy_file(vx_testing::BinaryPath(RECMUX_LIBRARY_DIR) + "/librecmux_mc.so",
                             dir.File("librecmux_mc.so"));
  WriterLibrary library(dir.path());
  ASSERT_TRUE(library.loaded()) << library.error;
  vxrtc::MediaComponentFactory* factory = library.CreateFactory();
  ASSERT_NE(factory, nullptr);
  vxrtc::Mp4SinkWriter* writer = nullptr;
  ASSERT_TRUE(factory->CreateMp4SinkWriter(&writer));
  EXPECT_FALSE(writer->SetZorviklogPath(dir.File("kernel.log").c_str()));
  WriterStates states;
  const vxrtc::VideoAttributes video = {4, 640, 360, 24, 400, 0};
  const vxrtc::AudioAttributes audio = {2, 32, 2};
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(writer->StartStreaming(dir.File("out.mp4").c_str(), &video, &audio, &states));
  }
  EXPECT_TRUE(states.States().empty());
  EXPECT_EQ(library.sink.Count("Error to load Zorvik.so, " + dir.File("Zorvik.so")), 1);
  EXPECT_EQ(library.sink.Count("[ERROR][StartStreaming]"), 2);
  EXPECT_EQ(library.sink.Count("failed in CreateShadowMe2"), 2);
  EXPECT_FALSE(writer->EndStreaming());
  EXPECT_FALSE(std::filesystem::exists(dir.File("out.mp4")));
  EXPECT_TRUE(factory->ReleaseMp4SinkWriter(writer));
  EXPECT_TRUE(library.release_factory(factory));
}

}  // namespace
}  // namespace recmux_test
