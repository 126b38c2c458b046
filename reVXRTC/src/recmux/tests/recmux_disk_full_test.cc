// A full disk under the writer and under the transcoder that uses it: a
// 1 MiB tmpfs, mounted in a private mount namespace when the test may not
// mount one itself.
#include <errno.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "recmux/tests/recmux_libraries.h"
#include "testing/support/mount_namespace.h"
#include "vx_utility/byte_buffer.h"
#include "vxrtc/recording/speaker_record_format.h"
#include "vxrtc/recording/tests/speaker_record_media_set.h"
#include "vxrtc/recording/tests/speaker_transcoder_test_doubles.h"
#include "zorvik/playback/tests/minime_fixture.h"

namespace recmux_test {
namespace {

using zorvik::testing::MakeSource;
using zorvik::testing::ScratchDir;
using zorvik::testing::SmallDisk;
using zorvik::testing::Source;

// The 60 s media set in the folder "set/" of `dir`; its path, empty when it
// could not be made.
std::string WriteMediaSet(const ScratchDir& dir) {
  vxrtc::test::SpeakerRecordMediaSet set;
  std::string error;
  const std::string folder = dir.File("set/");
  std::filesystem::create_directories(folder);
  if (!vxrtc::test::WriteSpeakerRecordMediaSet(folder, &set, &error)) {
    ADD_FAILURE() << error;
    return "";
  }
  return folder;
}

TEST(RecmuxDiskFullTest, WriterReportsOnErrorOne) {
  ScratchDir dir;
  SmallDisk disk(dir.File("disk"), 1024);
  if (!disk.mounted() && disk.error() == EPERM && vx_testing::RanInMountNamespace()) return;
  ASSERT_TRUE(disk.mounted()) << strerror(disk.error());
  Source source;
  ASSERT_TRUE(MakeSource(dir, "src", 1280, 720, 10.0, &source));
  // Leave 256 KiB: a few seconds at 2000 kbps fill it.
  {
    std::ofstream filler(dir.File("disk/filler"), std::ios::binary);
    const std::string block(768 * 1024, 'x');
    filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    ASSERT_TRUE(filler.good());
  }
  WriterLibrary& library = BuildWriterLibrary();
  ASSERT_TRUE(library.loaded()) << library.error;
  vxrtc::MediaComponentFactory* factory = library.CreateFactory();
  ASSERT_NE(factory, nullptr);
  vxrtc::Mp4SinkWriter* writer = nullptr;
  ASSERT_TRUE(factory->CreateMp4SinkWriter(&writer));
  library.sink.Clear();
  WriterStates states;
  const vxrtc::VideoAttributes video = {4, 640, 360, 24, 2000, 0};
  const vxrtc::AudioAttributes audio = {2, 32, 2};
  ASSERT_TRUE(writer->StartStreaming(dir.File("disk/full.mp4").c_str(), &video, &audio, &states));
  size_t a = 0;
  for (size_t v = 0; v < source.video.size(); ++v) {
    const int64_t vt = static_cast<int64_t>(v) * 1000000 / 24;
    writer->PushVideoSample(vt, source.video[v].bytes.data(), static_cast<uint32_t>(source.video[v].bytes.size()));
    for (; a < source.audio.size() && static_cast<int64_t>(a) * 1024 * 1000000 / 48000 <= vt; ++a) {
      writer->PushAudioSample(static_cast<int64_t>(a) * 1024 * 1000000 / 48000, source.audio[a].data(),
                              static_cast<uint32_t>(source.audio[a].size()));
    }
  }
  EXPECT_TRUE(writer->EndStreaming());
  EXPECT_EQ(states.Errors(), std::vector<int>{1});
  EXPECT_EQ(states.States(), (std::vector<int>{1, 2}));
  EXPECT_EQ(library.sink.Count("[WARNING][OnShadowMeNotify]"), 1);
  EXPECT_EQ(library.sink.Count("uID = 1"), 1);
  EXPECT_TRUE(factory->ReleaseMp4SinkWriter(writer));
  EXPECT_TRUE(library.release_factory(factory));
}

TEST(RecmuxDiskFullTest, TranscoderReportsTheWriterError) {
  ScratchDir dir;
  SmallDisk disk(dir.File("disk"), 1024);
  if (!disk.mounted() && disk.error() == EPERM && vx_testing::RanInMountNamespace()) return;
  ASSERT_TRUE(disk.mounted()) << strerror(disk.error());
  const std::string folder = WriteMediaSet(dir);
  ASSERT_FALSE(folder.empty());
  LibraryTranscoder transcoder;
  ASSERT_TRUE(transcoder.ready());
  vxrtc::test::TranscoderObserver observer;
  ASSERT_TRUE(transcoder->StartTranscoding(folder.c_str(), dir.File("disk/out.mp4").c_str(), &observer,
                                           transcoder.factory()));
  // A minute at 400 kbps does not fit into 1 MiB.
  bool reported = false;
  for (int round = 0; round < 8 && !reported; ++round) {
    reported = observer.recorded.WaitFor([&] {
      for (int code : observer.errors) {
        if (code == vxrtc::kMp4SinkWriterError) return true;
      }
      return false;
    });
  }
  EXPECT_TRUE(reported);
  EXPECT_GE(BuildWriterLibrary().sink.Count("uID = 1"), 1);
  EXPECT_TRUE(transcoder->StopTranscoding());
}

// Ends the set's first session at `until_us`: the index is cut before the
// first record from then on and closed with a stop record.
void CutSpeakerRecordSet(const std::string& folder, int64_t until_us) {
  const std::string index = vxrtc::SpeakerRecordFilePath(folder, vxrtc::kSpeakerRecordIndexExtension);
  uint64_t cut = 0;
  {
    vxrtc::SpeakerRecordIndexReader reader;
    ASSERT_TRUE(reader.Open(index));
    vxrtc::SpeakerRecordEntry entry;
    while (reader.Next(&entry) == vxrtc::SpeakerRecordIndexReader::kRecord &&
           entry.header.record_timestamp_us < until_us) {
      cut = reader.position();
    }
  }
  std::filesystem::resize_file(index, cut);
  vxrtc::SpeakerRecordEntry stop;
  stop.header = {vxrtc::kStopRecording, until_us};
  vx_utility::ByteBufferWriter bytes(vx_utility::ByteBuffer::NETWORK_ORDER);
  ASSERT_TRUE(vxrtc::SerializeSpeakerRecord(stop, &bytes));
  std::ofstream out(index, std::ios::binary | std::ios::app);
  out.write(bytes.Data(), static_cast<std::streamsize>(bytes.Length()));
  ASSERT_TRUE(out.good());
}

// A few seconds whose file does not fit into 64 KiB: the kernel writes them
// out only as the file is completed, so the writer's error comes there, and
// the transcoding must not be reported finished.
TEST(RecmuxDiskFullTest, TranscoderReportsAFileThatDidNotFitAsFailed) {
  ScratchDir dir;
  SmallDisk disk(dir.File("disk"), 64);
  if (!disk.mounted() && disk.error() == EPERM && vx_testing::RanInMountNamespace()) return;
  ASSERT_TRUE(disk.mounted()) << strerror(disk.error());
  const std::string folder = WriteMediaSet(dir);
  ASSERT_FALSE(folder.empty());
  CutSpeakerRecordSet(folder, 3000000);
  LibraryTranscoder transcoder;
  ASSERT_TRUE(transcoder.ready());
  vxrtc::test::TranscoderObserver observer;
  ASSERT_TRUE(transcoder->StartTranscoding(folder.c_str(), dir.File("disk/out.mp4").c_str(), &observer,
                                           transcoder.factory()));
  bool ended = false;
  for (int round = 0; round < 16 && !ended; ++round) ended = observer.WaitForEnd();
  ASSERT_TRUE(ended);
  EXPECT_TRUE(transcoder->StopTranscoding());
  EXPECT_EQ(observer.finished, 0);
  EXPECT_EQ(observer.errors, (std::vector<int>{vxrtc::kMp4SinkWriterError, vxrtc::kTranscodeFailed}));
  EXPECT_GE(BuildWriterLibrary().sink.Count("uID = "), 1);
}

}  // namespace
}  // namespace recmux_test
