#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vx_utility/file.h"
#include "vxrtc/network/rtp_rtcp/tests/log_capture.h"
#include "vxrtc/recording/speaker_record_audio_timeline.h"
#include "vxrtc/recording/speaker_record_icon_frames.h"
#include "vxrtc/recording/speaker_record_transcoder_imp.h"
#include "vxrtc/recording/tests/capture_test_support.h"
#include "vxrtc/recording/tests/speaker_record_set_builder.h"
#include "vxrtc/recording/tests/speaker_transcoder_test_doubles.h"

namespace vxrtc {
namespace test {
namespace {

// The transcoding thread logs too: the capture must be thread-safe.
using LogLines = vxrtc::testing::LogCapture;

std::vector<uint8_t> AudioFrame(uint8_t n) { return {0xA0, n}; }

bool IsIconFrame(const WriterCall& call, size_t index) {
  const IconFrame& icon = kIconFrames[index];
  return call.kind == WriterCall::kVideo && call.bytes == std::vector<uint8_t>(icon.data, icon.data + icon.size);
}

// Start times of the icon clips among the writer's video samples.
std::vector<int64_t> IconClipStarts(WriterLog* log) {
  return log->recorded.Read([&] {
    std::vector<int64_t> starts;
    for (const WriterCall& call : log->calls) {
      if (IsIconFrame(call, 0)) starts.push_back(call.timestamp_us);
    }
    return starts;
  });
}

// A session without video: one switch to no video, then audio frames only.
void WriteAudioOnlySet(const std::string& folder, int frames) {
  SpeakerRecordSetBuilder set(folder);
  set.Start(0);
  set.NewChannel(0, 0);
  for (int k = 0; k < frames; ++k) set.Audio(21333 * k, AudioFrame(static_cast<uint8_t>(k)));
  set.Stop(21333LL * frames);
}

class SpeakerTranscoderTest : public ::testing::Test {
 protected:
  SpeakerTranscoderTest() : factory_(&log_) {}

  // Runs one transcoding of the folder's set to its end.
  void Transcode() {
    ASSERT_TRUE(transcoder_.StartTranscoding(folder_.path().c_str(), "out.mp4", &observer_, &factory_));
    ASSERT_TRUE(observer_.WaitForEnd());
    ASSERT_TRUE(transcoder_.StopTranscoding());
  }

  CaptureFolder folder_;
  WriterLog log_;
  FakeMediaComponentFactory factory_;
  TranscoderObserver observer_;
  SpeakerRecordTranscoderImp transcoder_;
};

TEST_F(SpeakerTranscoderTest, AudioLeadsTheTimelineAndVideoKeepsTenMillisecondsApart) {
  {
    SpeakerRecordSetBuilder set(folder_.path());
    set.Start(1000000);
    set.NewChannel(1000000, 2);
    set.Attributes(1000000, 0, 320, 240);
    set.Audio(1000000, AudioFrame(0));
    set.Video(1005000, DeltaFrame());
    set.Video(1005000, KeyFrame());
    set.Video(1008000, DeltaFrame());
    set.Stop(1010000);
  }
  LogLines logs;
  Transcode();
  EXPECT_EQ(observer_.finished, 1);
  EXPECT_TRUE(logs.Contains("need a key frame, so drop this delta frame"));

  std::vector<std::string> seen;
  for (const WriterCall& call : log_.calls) {
    switch (call.kind) {
      case WriterCall::kStart: seen.push_back("start"); break;
      case WriterCall::kEnd: seen.push_back("end"); break;
      case WriterCall::kAudio: seen.push_back("A" + std::to_string(call.timestamp_us)); break;
      case WriterCall::kAttributes:
        seen.push_back(std::to_string(call.width) + "x" + std::to_string(call.height) + "r" +
                       std::to_string(call.rotation));
        break;
      case WriterCall::kVideo: {
        std::string tag = "V";
        for (size_t i = 0; i < kIconFrameCount; ++i) {
          if (IsIconFrame(call, i)) tag = "I" + std::to_string(i) + "@";
        }
        seen.push_back(tag + std::to_string(call.timestamp_us));
        break;
      }
    }
  }
  // The first audio frame is stamped 21333 and, with no video yet, brings
  // the icon clip; the key frame recorded 5 ms later lands 10 ms after the
  // clip, with the recorded attributes applied again first; the delta frame
  // 3 ms after it is written 10 ms later.
  const std::vector<std::string> expected = {
      "start", "320x240r0", "A21333", "640x360r0", "I0@21333", "I1@31333", "I2@41333", "I3@51333",
      "I4@61333", "I5@71333", "I6@81333", "I7@91333", "320x240r0", "V101333", "V111333", "end"};
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(log_.released, 1);
}

TEST_F(SpeakerTranscoderTest, StretchWithoutVideoRepeatsTheIconClipEveryHalfSecond) {
  WriteAudioOnlySet(folder_.path(), 60);
  LogLines logs;
  Transcode();
  EXPECT_EQ(observer_.finished, 1);
  // The channel switch brings the first clip, at the session's start (where
  // its first audio frame is written too); later ones follow the audio frame
  // whose clock passes 0.5 s beyond the last icon frame.
  EXPECT_EQ(IconClipStarts(&log_), (std::vector<int64_t>{21333, 21333 * 28, 21333 * 55}));
  EXPECT_FALSE(logs.Contains("too long for next video frame"));
  const std::vector<int64_t> video = log_.Timestamps(WriterCall::kVideo);
  for (size_t i = 1; i < video.size(); ++i) EXPECT_GT(video[i], video[i - 1]);
}

TEST_F(SpeakerTranscoderTest, WriterGetsTheOutputFormatOfTheSet) {
  struct Case {
    uint32_t media_type;
    VideoAttributes video;
  } cases[] = {{2, {4, 640, 360, 24, 400, 0}}, {3, {4, 1280, 720, 24, 1200, 0}}};
  for (const Case& c : cases) {
    WriterLog log;
    FakeMediaComponentFactory factory(&log);
    TranscoderObserver observer;
    {
      SpeakerRecordSetBuilder set(folder_.path());
      set.Start(0);
      set.NewChannel(0, c.media_type);
      set.Stop(10);
    }
    SpeakerRecordTranscoderImp transcoder;
    ASSERT_TRUE(transcoder.StartTranscoding(folder_.path().c_str(), "out.mp4", &observer, &factory));
    ASSERT_TRUE(observer.WaitForEnd());
    transcoder.StopTranscoding();
    EXPECT_EQ(log.video.width, c.video.width);
    EXPECT_EQ(log.video.height, c.video.height);
    EXPECT_EQ(log.video.bitrate_kbps, c.video.bitrate_kbps);
    EXPECT_EQ(log.video.format, 4u);
    EXPECT_EQ(log.video.frame_rate, 24u);
    EXPECT_EQ(log.video.reserved, 0u);
    EXPECT_EQ(log.audio.format, 2u);
    EXPECT_EQ(log.audio.bits, 32u);
    EXPECT_EQ(log.audio.channel_count, 1u);
  }
}

TEST_F(SpeakerTranscoderTest, EstimateOutputSizeIsVideoAtOutputRateForTheAudioDuration) {
  struct Case {
    int contain_desktop;
    int64_t expected;
  } cases[] = {{0, 1500LL * 21333 * 400 / 8000}, {1, 1500LL * 21333 * 1200 / 8000}};
  for (const Case& c : cases) {
    const std::string desc =
        "{\"speaker_record_overall\": {\"record_session_count\": 2, \"contain_video\": 1, "
        "\"contain_desktop\": " + std::to_string(c.contain_desktop) + ", \"audio_channel_count\": 1},"
        "\"speaker_record_session\": ["
        "{\"sessoin_start_timestamp_us\": 0, \"sessoin_end_timestamp_us\": 9, \"session_video_frame_count\": 3,"
        " \"session_audio_frame_count\": 1000, \"session_video_switch_count\": 1},"
        "{\"sessoin_start_timestamp_us\": 10, \"sessoin_end_timestamp_us\": 19, \"session_video_frame_count\": 0,"
        " \"session_audio_frame_count\": 500, \"session_video_switch_count\": 0}]}";
    WriteFile(SpeakerRecordFilePath(folder_.path(), kSpeakerRecordDescExtension),
              std::vector<uint8_t>(desc.begin(), desc.end()));
    int64_t size = -1;
    ASSERT_TRUE(transcoder_.EstimateOutputSize(folder_.path().c_str(), &size));
    EXPECT_EQ(size, c.expected);
  }
  EXPECT_EQ(1500LL * 21333 * 400 / 8000, 1599975);

  LogLines logs;
  int64_t size = -1;
  EXPECT_FALSE(transcoder_.EstimateOutputSize((folder_.path() + "missing/").c_str(), &size));
  EXPECT_EQ(size, 0);
  EXPECT_TRUE(logs.Contains("failed in desc_reader_.Initialidesc_readerze"));
}

TEST_F(SpeakerTranscoderTest, DeviceQueriesNeedAWriter) {
  LogLines logs;
  int caps = 0;
  EXPECT_FALSE(transcoder_.GetDx9Caps(&caps));
  EXPECT_TRUE(logs.Contains("parameters are nullptr"));
  EXPECT_FALSE(transcoder_.PauseTranscoding());
  EXPECT_TRUE(logs.Contains("non-inited"));
}

// Two sessions of one video frame and three audio frames each; damaged
// indexes are transcoded up to their last complete session.
TEST_F(SpeakerTranscoderTest, DamagedIndexesAreSalvagedUpToTheLastCompleteSession) {
  enum Damage { kIntact, kCutInLastRecord, kTrailingBytes, kUnknownRecord, kMissingStop, kNoCompleteSession,
                kEmptyIndex, kFrameBeyondFile };
  struct Case {
    const char* name;
    Damage damage;
    bool finishes;
    int audio_frames;
    const char* log_text;
  } cases[] = {
      {"intact", kIntact, true, 6, nullptr},
      {"cut inside the last stop record", kCutInLastRecord, true, 3, "a record is cut short at byte"},
      {"trailing bytes", kTrailingBytes, true, 6, "a record is cut short at byte"},
      {"unknown record type", kUnknownRecord, true, 6, "an unknown record type at byte"},
      {"missing stop", kMissingStop, true, 3, "the last session has no stop record"},
      {"no complete session", kNoCompleteSession, false, 0, "the index holds no complete session"},
      {"empty index", kEmptyIndex, false, 0, "the index holds no complete session"},
      {"frame beyond the audio file", kFrameBeyondFile, false, 0, "lies beyond the end of audio_file_"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SpeakerRecordSetBuilder set(folder_.path());
      {
        const int sessions = c.damage == kNoCompleteSession ? 1 : 2;
        for (int s = 0; s < sessions; ++s) {
          const int64_t t = s * 1000000;
          set.Start(t);
          set.NewChannel(t, 2);
          set.Video(t + 1, KeyFrame());
          for (int k = 0; k < 3; ++k) set.Audio(t + 21333 * k, AudioFrame(static_cast<uint8_t>(k)));
          const bool last = s == sessions - 1;
          if (!last || (c.damage != kMissingStop && c.damage != kNoCompleteSession)) set.Stop(t + 100000);
        }
      }
      if (c.damage == kTrailingBytes) set.AppendIndexBytes({0xEE, 0xDD, 0xCC, 0x02, 0, 0, 0});
      if (c.damage == kUnknownRecord) set.AppendIndexBytes({0xEE, 0xDD, 0xCC, 0x05, 0, 0, 0, 0, 0, 0, 0, 1});
      if (c.damage == kFrameBeyondFile) {
        SpeakerRecordEntry entry;
        entry.header = {kAudioData, 3000000};
        entry.audio_data = {1u << 30, 1u << 31};
        vx_utility::ByteBufferWriter bytes;
        SpeakerRecordEntry start;
        start.header = {kStartRecording, 2999999};
        SerializeSpeakerRecord(start, &bytes);
        SerializeSpeakerRecord(entry, &bytes);
        SpeakerRecordEntry stop;
        stop.header = {kStopRecording, 3000001};
        SerializeSpeakerRecord(stop, &bytes);
        set.AppendIndexBytes(std::vector<uint8_t>(bytes.Data(), bytes.Data() + bytes.Length()));
      }
      if (c.damage == kCutInLastRecord || c.damage == kEmptyIndex) {
        set.Finish();
        vx_utility::File index =
            vx_utility::File::Open(SpeakerRecordFilePath(folder_.path(), kSpeakerRecordIndexExtension));
        ASSERT_TRUE(index.Truncate(c.damage == kEmptyIndex ? 0 : set.index_size() - 5));
      }
    }
    WriterLog log;
    FakeMediaComponentFactory factory(&log);
    TranscoderObserver observer;
    SpeakerRecordTranscoderImp transcoder;
    LogLines logs;
    ASSERT_TRUE(transcoder.StartTranscoding(folder_.path().c_str(), "out.mp4", &observer, &factory));
    ASSERT_TRUE(observer.WaitForEnd());
    transcoder.StopTranscoding();
    EXPECT_EQ(observer.finished, c.finishes ? 1 : 0);
    EXPECT_EQ(observer.errors, c.finishes ? std::vector<int>{} : std::vector<int>{kTranscodeFailed});
    if (c.damage != kFrameBeyondFile) {
      EXPECT_EQ(log.Count(WriterCall::kAudio), c.audio_frames);
    }
    if (c.log_text != nullptr) {
      EXPECT_TRUE(logs.Contains(c.log_text));
    } else {
      EXPECT_FALSE(logs.Contains("the index is damaged"));
    }
    if (c.finishes && c.damage != kIntact) {
      EXPECT_TRUE(logs.Contains("the index is damaged"));
    }
    EXPECT_EQ(log.Count(WriterCall::kEnd), 1);
  }
}

TEST_F(SpeakerTranscoderTest, StartUpFailuresAreReportedTwice) {
  struct Case {
    const char* name;
    const char* missing_extension;
    bool create_fails;
    bool start_fails;
    int error;
    const char* log_text;
  } cases[] = {
      {"no video file", kSpeakerRecordVideoExtension, false, false, kOpenSpeakerRecordFailed, "failed to open video file"},
      {"no audio file", kSpeakerRecordAudioExtension, false, false, kOpenSpeakerRecordFailed, "failed to open audio file"},
      {"no index file", kSpeakerRecordIndexExtension, false, false, kOpenSpeakerRecordFailed, "failed to open index file"},
      {"no descriptor", kSpeakerRecordDescExtension, false, false, kOpenSpeakerRecordFailed,
       "failed in desc_reader_.Initialize"},
      {"factory refuses", nullptr, true, false, kCreateMp4SinkWriterFailed,
       "failed in mc_factory_->CreateMp4SinkWriter"},
      {"writer does not start", nullptr, false, true, kCreateMp4SinkWriterFailed,
       "failed in mp4_sink_writer_->StartStreaming"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SpeakerRecordSetBuilder set(folder_.path());
      set.Start(0);
      set.Stop(1);
    }
    if (c.missing_extension != nullptr) {
      vx_utility::File::Remove(SpeakerRecordFilePath(folder_.path(), c.missing_extension));
    }
    WriterLog log;
    log.start_fails = c.start_fails;
    FakeMediaComponentFactory factory(&log);
    factory.create_fails = c.create_fails;
    TranscoderObserver observer;
    SpeakerRecordTranscoderImp transcoder;
    LogLines logs;
    EXPECT_FALSE(transcoder.StartTranscoding(folder_.path().c_str(), "out.mp4", &observer, &factory));
    EXPECT_EQ(observer.errors, std::vector<int>{c.error});
    EXPECT_TRUE(logs.Contains(c.log_text));
    EXPECT_TRUE(logs.Contains("failed in Initialize"));
  }
}

// A writer error is passed on at once; the transcoding goes on, but a file
// the writer failed on is not whole, so it ends in failure, not finished.
TEST_F(SpeakerTranscoderTest, WriterErrorsArePassedOnAndTheTranscodingEndsInFailure) {
  WriteAudioOnlySet(folder_.path(), 5);
  log_.on_audio = [](int ordinal, Mp4SinkWriterObserver* observer) {
    if (ordinal == 2) observer->OnError(Mp4SinkWriterObserver::kMp4SinkWriterFailed);
  };
  Transcode();
  EXPECT_EQ(observer_.errors, (std::vector<int>{kMp4SinkWriterError, kTranscodeFailed}));
  EXPECT_EQ(observer_.finished, 0);
  EXPECT_EQ(log_.Count(WriterCall::kAudio), 5);
}

// The writer completes the file as its stream ends (a full disk shows only
// there, when the index of the file is written): the end is reported after
// that, and an error there is a failure.
TEST_F(SpeakerTranscoderTest, EndIsReportedOnlyOnceTheFileIsComplete) {
  struct Case {
    const char* name;
    bool fails_at_end;
  } cases[] = {{"file completed", false}, {"writer fails while completing", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAudioOnlySet(folder_.path(), 5);
    WriterLog log;
    FakeMediaComponentFactory factory(&log);
    TranscoderObserver observer;
    SpeakerRecordTranscoderImp transcoder;
    if (c.fails_at_end) {
      log.on_end = [](Mp4SinkWriterObserver* writer_observer) {
        writer_observer->OnError(Mp4SinkWriterObserver::kMp4SinkWriterFailed);
      };
    }
    int ends_before_finish = -1;
    observer.on_finish = [&] { ends_before_finish = log.Count(WriterCall::kEnd); };
    LogLines logs;
    ASSERT_TRUE(transcoder.StartTranscoding(folder_.path().c_str(), "out.mp4", &observer, &factory));
    ASSERT_TRUE(observer.WaitForEnd());
    ASSERT_TRUE(transcoder.StopTranscoding());
    EXPECT_EQ(log.Count(WriterCall::kEnd), 1);
    EXPECT_FALSE(logs.Contains("non-inited"));
    if (c.fails_at_end) {
      EXPECT_EQ(observer.finished, 0);
      EXPECT_EQ(observer.errors, (std::vector<int>{kMp4SinkWriterError, kTranscodeFailed}));
    } else {
      EXPECT_EQ(observer.finished, 1);
      EXPECT_EQ(ends_before_finish, 1);
      EXPECT_TRUE(observer.errors.empty());
    }
  }
}

TEST_F(SpeakerTranscoderTest, ReusedTranscoderStartsItsTimelineAtZero) {
  WriteAudioOnlySet(folder_.path(), 3);
  Transcode();
  const std::vector<int64_t> first = log_.Timestamps(WriterCall::kAudio);
  log_.recorded.Update([&] { log_.calls.clear(); });
  observer_.recorded.Update([&] { observer_.finished = 0; });
  Transcode();
  // Frame n ends at n x 1024 samples of 48 kHz, in whole microseconds.
  EXPECT_EQ(first, (std::vector<int64_t>{21333, 42666, 64000}));
  EXPECT_EQ(log_.Timestamps(WriterCall::kAudio), first);
}

TEST_F(SpeakerTranscoderTest, PauseHoldsTheLoopUntilResumed) {
  WriteAudioOnlySet(folder_.path(), 200);
  // The first audio push waits for the test, which pauses meanwhile.
  Recorded gate;
  bool entered = false, released = false;
  log_.on_audio = [&](int ordinal, Mp4SinkWriterObserver*) {
    if (ordinal != 1) return;
    gate.Update([&] { entered = true; });
    gate.WaitFor([&] { return released; });
  };
  ASSERT_TRUE(transcoder_.StartTranscoding(folder_.path().c_str(), "out.mp4", &observer_, &factory_));
  ASSERT_TRUE(gate.WaitFor([&] { return entered; }));
  ASSERT_TRUE(transcoder_.PauseTranscoding());
  gate.Update([&] { released = true; });
  // Paused, the loop takes no further record: nothing may arrive however
  // long the test looks, so a short look cannot fail a working pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(log_.Count(WriterCall::kAudio), 1);
  EXPECT_EQ(observer_.recorded.Read([&] { return observer_.finished; }), 0);
  ASSERT_TRUE(transcoder_.ResumeTranscoding());
  ASSERT_TRUE(observer_.WaitForEnd());
  EXPECT_EQ(observer_.finished, 1);
  EXPECT_EQ(log_.Count(WriterCall::kAudio), 200);
}

TEST_F(SpeakerTranscoderTest, StopFromTheObserversCallbacksReturns) {
  struct Case {
    const char* name;
    bool from_writer_error;
  } cases[] = {{"finish callback", false}, {"writer error callback", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAudioOnlySet(folder_.path(), 50);
    WriterLog log;
    FakeMediaComponentFactory factory(&log);
    TranscoderObserver observer;
    auto transcoder = std::make_unique<SpeakerRecordTranscoderImp>();
    std::atomic<bool> stop_returned{false};
    auto stop = [&] {
      EXPECT_TRUE(transcoder->StopTranscoding());
      stop_returned = true;
    };
    if (c.from_writer_error) {
      log.on_audio = [](int ordinal, Mp4SinkWriterObserver* writer_observer) {
        if (ordinal == 10) writer_observer->OnError(Mp4SinkWriterObserver::kMp4SinkWriterFailed);
      };
      observer.on_error = [&](SpeakerRecordTranscoderErrorCode) { stop(); };
    } else {
      observer.on_finish = stop;
    }
    ASSERT_TRUE(transcoder->StartTranscoding(folder_.path().c_str(), "out.mp4", &observer, &factory));
    // The thread closes the writer itself once the callback has returned.
    ASSERT_TRUE(log.recorded.WaitFor([&] { return log.released == 1; }));
    EXPECT_TRUE(stop_returned);
    EXPECT_EQ(log.Count(WriterCall::kEnd), 1);
    if (c.from_writer_error) {
      EXPECT_EQ(log.Count(WriterCall::kAudio), 10);
      EXPECT_EQ(observer.finished, 0);
    }
    transcoder.reset();
    EXPECT_EQ(log.released, 1);
  }
}


// An AAC-LC frame of 48 kHz mono as ADTS, told apart by its last byte.
std::vector<uint8_t> AdtsFrame(uint8_t n) { return {0xFF, 0xF1, 0x4C, 0x40, 0x01, 0x5F, 0xFC, 0x21, 0x10, n}; }

int64_t FrameTime(int64_t k) { return k * 64000 / 3; }

struct AudioTimeline {
  std::vector<int64_t> audio;          // output times of every audio frame
  std::vector<int64_t> silent_slots;   // positions of the silent ones
  std::vector<int64_t> video;          // output times of the camera frames
};

AudioTimeline ReadTimeline(WriterLog* log) {
  std::vector<uint8_t> silent;
  EXPECT_TRUE(MakeSilentAdtsFrame(AdtsFrame(0).data(), 10, &silent));
  AudioTimeline timeline;
  for (const WriterCall& call : log->calls) {
    if (call.kind == WriterCall::kAudio) {
      if (call.bytes == silent) timeline.silent_slots.push_back(static_cast<int64_t>(timeline.audio.size()));
      timeline.audio.push_back(call.timestamp_us);
    }
    if (call.kind == WriterCall::kVideo && !IsIconFrame(call, 0) && call.bytes.size() < 100) {
      timeline.video.push_back(call.timestamp_us);
    }
  }
  return timeline;
}

std::vector<int64_t> Range(int64_t from, int64_t to) {
  std::vector<int64_t> out;
  for (int64_t k = from; k < to; ++k) out.push_back(k);
  return out;
}

// A 10.24 s session (480 frame slots) with a camera frame every 100 ms,
// whose audio goes missing or comes late: the output keeps the session's
// time line, silence where audio never came.
// A sound card 450 ppm fast (48021.6 samples a second of the system's
// clock) for 40 s: the audio goes out frame after frame, so its time line
// runs 18 ms ahead of the recorded times by the end; the pictures follow it,
// each within 2 ms of the audio frame recorded with it.
TEST_F(SpeakerTranscoderTest, PicturesFollowASoundClockThatRunsFast) {
  constexpr int kFrames = 1875;
  const auto recorded = [](int64_t k) { return FrameTime(k) * 1000000 / 1000450; };
  {
    SpeakerRecordSetBuilder set(folder_.path());
    set.Start(0);
    set.NewChannel(0, 2);
    set.Attributes(0, 0, 320, 240);
    int64_t next_video = 0;
    for (int k = 0; k < kFrames; ++k) {
      for (; next_video <= recorded(k); next_video += 100000)
        set.Video(next_video, next_video == 0 ? KeyFrame() : DeltaFrame());
      set.Audio(recorded(k), AdtsFrame(static_cast<uint8_t>(k)));
    }
    set.Stop(recorded(kFrames));
  }
  WriterLog log;
  FakeMediaComponentFactory factory(&log);
  TranscoderObserver observer;
  SpeakerRecordTranscoderImp transcoder;
  ASSERT_TRUE(transcoder.StartTranscoding(folder_.path().c_str(), "out.mp4", &observer, &factory));
  ASSERT_TRUE(observer.WaitForEnd());
  transcoder.StopTranscoding();
  const AudioTimeline timeline = ReadTimeline(&log);
  ASSERT_EQ(timeline.audio.size(), static_cast<size_t>(kFrames));
  ASSERT_GT(timeline.video.size(), 390u);
  for (size_t i = 0; i < timeline.video.size(); ++i) {
    const int64_t at = static_cast<int64_t>(i) * 100000;
    // The audio frame recorded last before the picture, and where it went.
    int64_t k = 0;
    while (k + 1 < kFrames && recorded(k + 1) <= at) ++k;
    const int64_t expected = timeline.audio[static_cast<size_t>(k)] + (at - recorded(k));
    EXPECT_NEAR(static_cast<double>(timeline.video[i]), static_cast<double>(expected), 2000.0) << i;
  }
}

TEST_F(SpeakerTranscoderTest, AudioKeepsTheSessionsTimeLine) {
  constexpr int kSlots = 480;
  enum Fault { kNone, kMissing, kLateBurst, kPartlyLostBurst, kLateStartEarlyEnd, kMoreThanTime };
  struct Case {
    const char* name;
    Fault fault;
    std::vector<int64_t> silent_slots;
  } cases[] = {
      {"every frame in time", kNone, {}},
      {"frames 100-199 missing", kMissing, Range(100, 200)},
      {"frames 100-199 arrive with frame 200", kLateBurst, {}},
      {"frames 100-149 lost, 150-199 arrive with frame 200", kPartlyLostBurst, Range(100, 150)},
      {"no audio in the first and last 50 slots", kLateStartEarlyEnd, [] {
         std::vector<int64_t> slots = Range(0, 50);
         for (int64_t k = 430; k < 480; ++k) slots.push_back(k);
         return slots;
       }()},
      {"500 frames in 480 slots", kMoreThanTime, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      SpeakerRecordSetBuilder set(folder_.path());
      set.Start(0);
      set.NewChannel(0, 2);
      set.Attributes(0, 0, 320, 240);
      const int frames = c.fault == kMoreThanTime ? 500 : kSlots;
      int64_t next_video = 0;
      for (int k = 0; k < frames; ++k) {
        int64_t at = c.fault == kMoreThanTime ? FrameTime(k) * kSlots / frames : FrameTime(k);
        if ((c.fault == kMissing || c.fault == kPartlyLostBurst) && k >= 100 && k < 150) continue;
        if (c.fault == kMissing && k >= 150 && k < 200) continue;
        if (c.fault == kLateStartEarlyEnd && (k < 50 || k >= 430)) continue;
        if ((c.fault == kLateBurst && k >= 100 && k < 200) || (c.fault == kPartlyLostBurst && k >= 150 && k < 200)) {
          at = FrameTime(200);
        }
        for (; next_video <= at && next_video < FrameTime(kSlots); next_video += 100000) {
          set.Video(next_video, next_video == 0 ? KeyFrame() : DeltaFrame());
        }
        set.Audio(at, AdtsFrame(static_cast<uint8_t>(k)));
      }
      for (; next_video < FrameTime(kSlots); next_video += 100000) set.Video(next_video, DeltaFrame());
      set.Stop(FrameTime(kSlots));
    }
    WriterLog log;
    FakeMediaComponentFactory factory(&log);
    TranscoderObserver observer;
    SpeakerRecordTranscoderImp transcoder;
    ASSERT_TRUE(transcoder.StartTranscoding(folder_.path().c_str(), "out.mp4", &observer, &factory));
    ASSERT_TRUE(observer.WaitForEnd());
    transcoder.StopTranscoding();
    EXPECT_EQ(observer.finished, 1);
    const AudioTimeline timeline = ReadTimeline(&log);
    // Frame n (from 1) ends n frames after the start; the last ends with
    // the session.
    ASSERT_FALSE(timeline.audio.empty());
    if (c.fault == kMoreThanTime) {
      EXPECT_NEAR(static_cast<double>(timeline.audio.back()), FrameTime(kSlots), 200000.0);
    } else {
      EXPECT_EQ(timeline.audio.size(), static_cast<size_t>(kSlots));
    }
    for (size_t n = 0; n < timeline.audio.size(); ++n) ASSERT_EQ(timeline.audio[n], FrameTime(n + 1)) << n;
    EXPECT_EQ(timeline.silent_slots, c.silent_slots);
    // The camera keeps its recorded times, a frame's length after the start
    // like the audio; where more audio came than time, the sound goes out
    // ahead of its recorded times until frames are dropped, and the camera
    // follows it, by at most the lead.
    ASSERT_EQ(timeline.video.size(), 103u);
    for (size_t i = 0; i < timeline.video.size(); ++i) {
      const int64_t recorded = 21333 + static_cast<int64_t>(i) * 100000;
      if (c.fault == kMoreThanTime) {
        EXPECT_GE(timeline.video[i], recorded) << i;
        EXPECT_LE(timeline.video[i], recorded + 6 * 21333) << i;
      } else {
        EXPECT_EQ(timeline.video[i], recorded) << i;
      }
    }
  }
}

// Half an hour made in a moment: every third frame lost, frames held back
// and sent in bursts of up to half a second, and a second session. The
// output's audio and video end with their sessions, within 0.2 s.
TEST_F(SpeakerTranscoderTest, HalfAnHourWithLostAndLateAudioKeepsItsTime) {
  constexpr int64_t kSessionUs[] = {1500000000, 300000000};
  {
    SpeakerRecordSetBuilder set(folder_.path());
    int64_t origin = 0;
    for (int64_t length : kSessionUs) {
      set.Start(origin);
      set.NewChannel(origin, 2);
      set.Attributes(origin, 0, 320, 240);
      set.Video(origin, KeyFrame());
      int64_t held_since = -1;
      for (int64_t k = 0; FrameTime(k) < length; ++k) {
        const int64_t at = origin + FrameTime(k);
        if (k % 3 == 2) continue;
        // Frames of the first half of each 7 s are held until its middle.
        const int64_t in_period = FrameTime(k) % 7000000;
        if (in_period < 500000) {
          if (held_since < 0) held_since = at;
          set.Audio(origin + FrameTime(k) - in_period + 500000, AdtsFrame(1));
        } else {
          set.Audio(at, AdtsFrame(1));
        }
        if (k % 47 == 0) set.Video(at, DeltaFrame());
      }
      set.Video(origin + length - 1000, DeltaFrame());
      set.Stop(origin + length);
      origin += length + 60000000;
    }
  }
  WriterLog log;
  FakeMediaComponentFactory factory(&log);
  TranscoderObserver observer;
  SpeakerRecordTranscoderImp transcoder;
  ASSERT_TRUE(transcoder.StartTranscoding(folder_.path().c_str(), "out.mp4", &observer, &factory));
  bool ended = false;
  for (int round = 0; round < 8 && !ended; ++round) ended = observer.WaitForEnd();
  ASSERT_TRUE(ended);
  transcoder.StopTranscoding();
  EXPECT_EQ(observer.finished, 1);
  const AudioTimeline timeline = ReadTimeline(&log);
  const double total = static_cast<double>(kSessionUs[0] + kSessionUs[1]);
  ASSERT_FALSE(timeline.audio.empty());
  EXPECT_NEAR(static_cast<double>(timeline.audio.back()), total, 200000.0);
  ASSERT_FALSE(timeline.video.empty());
  EXPECT_NEAR(static_cast<double>(timeline.video.back()), total, 200000.0);
  // A third of the audio became silence.
  EXPECT_NEAR(static_cast<double>(timeline.silent_slots.size()) / timeline.audio.size(), 1.0 / 3, 0.01);
  std::printf("figures: audio ends %.6f s, video ends %.6f s, sessions %.6f s, %zu of %zu frames silent\n",
              timeline.audio.back() / 1e6, timeline.video.back() / 1e6, total / 1e6, timeline.silent_slots.size(),
              timeline.audio.size());
}

}  // namespace
}  // namespace test
}  // namespace vxrtc
