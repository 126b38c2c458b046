#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/support/vtable_slot.h"
#include "zorvik/capture/aven.h"
#include "zorvik/capture/h264_access_unit.h"
#include "zorvik/capture/tests/hub_test_support.h"
#include "zorvik/foundation/index_file.h"
#include "zorvik/foundation/tests/log_test_support.h"

namespace zorvik {
namespace {

using testing_support::FrameFactory;
using testing_support::LineSink;
using testing_support::Logged;
using testing_support::RecordingPublisher;
using testing_support::SineSource;
using testing_support::SineSourceFactory;

struct StreamLog {
  std::mutex lock;
  std::vector<ECodecType> codecs;
  std::vector<uint32_t> lowSizes;
  std::vector<long long> mainTimes;
  std::vector<bool> lowKeyFrames;
  int Count(ECodecType codec) {
    std::lock_guard<std::mutex> guard(lock);
    int n = 0;
    for (ECodecType c : codecs) n += c == codec;
    return n;
  }
};

int OnStream(void* context, ECodecType codec, unsigned char* data, unsigned size, long long pts) {
  auto* log = static_cast<StreamLog*>(context);
  std::lock_guard<std::mutex> guard(log->lock);
  log->codecs.push_back(codec);
  if (codec == ECodecType_H264Main) log->mainTimes.push_back(pts);
  if (codec == ECodecType_H264Low) {
    log->lowSizes.push_back(size);
    log->lowKeyFrames.push_back(HoldsIdrSlice(data, size));
  }
  return 0;
}

struct NotifyLog {
  std::atomic<int> calls{0};
  std::atomic<int> lastId{-1};
};

int OnNotify(void* context, EAven_Notify_ID id, unsigned, unsigned, void*) {
  auto* log = static_cast<NotifyLog*>(context);
  log->lastId.store(id);
  log->calls.fetch_add(1);
  return 0;
}

class AvenTest : public ::testing::Test {
 protected:
  void SetUp() override { SetLogSink(&m_sink); }
  void TearDown() override {
    if (m_hub) m_hub->ReleaseAven();
    SetLogSink(nullptr);
  }
  // Pushes main (and low) frames until the stream log holds n units of codec.
  bool PushUntil(StreamLog& log, ECodecType codec, int n, bool low = false) {
    for (int i = 0; i < 2000 && log.Count(codec) < n; ++i) {
      m_hub->PushMFSample(0, m_frames.Make(320, 180, i), nullptr);
      if (low) m_hub->PushMFSample(1, m_frames.Make(160, 160, i), nullptr);
      if (i > 50) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return log.Count(codec) >= n;
  }
  LineSink m_sink;
  FrameFactory m_frames{4096};
  // Outlives the hub: encoded units reach it from the encoders' threads.
  StreamLog m_log;
  IAven* m_hub = nullptr;
};

TEST(AvenInterfaceTest, SlotOrder) {
  EXPECT_EQ(0, VtableSlot(&IAven::SetOutputFileName));
  EXPECT_EQ(6, VtableSlot(&IAven::StartAven));
  EXPECT_EQ(8, VtableSlot(&IAven::ReleaseAven));
  EXPECT_EQ(15, VtableSlot(&IAven::PushLongMFSample));
  EXPECT_EQ(16, VtableSlot(&IAven::SetTarnRtmp));
  EXPECT_EQ(25, VtableSlot(&IAven::SetBitrate2));
  EXPECT_EQ(28, VtableSlot(&IAven::SetMicrophone));
  EXPECT_EQ(37, VtableSlot(&IAven::GetVolumeLevel));
  EXPECT_EQ(43, VtableSlot(&IAven::SwitchSpk));
  EXPECT_EQ(56, VtableSlot(&IAven::EnableAudioPTSLead));
  EXPECT_EQ(13, VtableSlot(&ITarnRtmp::FeedVideo));
  EXPECT_EQ(14, VtableSlot(&ITarnRtmp::FeedAudio));
  EXPECT_EQ(15, VtableSlot(&ITarnRtmp::SetNoAudio));
  EXPECT_EQ(17, VtableSlot(&ITarnRtmp::GetQualityInterface));
}

TEST_F(AvenTest, StartCases) {
  struct Case {
    const char* name;
    unsigned width;
    bool microphone;
    ECodecType type;
    bool started;
    const char* line;
  } cases[] = {
      {"no audio encoding with a microphone", 320, true, ECodecType_NoAudio, false, "(audio encoder is not ready!)"},
      {"AAC without a microphone runs video-only", 320, false, ECodecType_AAC, true,
       "Aven is started without microphone device"},
      {"no audio encoding without a microphone and no video size", 0, false, ECodecType_NoAudio, true,
       "(return true) (state:2)"},
      {"AAC without a video size", 0, false, ECodecType_AAC, false, "(video 0p encoder is not ready!)"},
  };
  for (const Case& c : cases) {
    SineSourceFactory sources;
    m_hub = CreateAven(c.width, c.width ? 180 : 0, 300);
    if (c.microphone) {
      wchar_t mic[] = L"mic";
      ASSERT_TRUE(m_hub->SetMicrophone(mic)) << c.name;
    }
    EXPECT_EQ(c.started, m_hub->StartAven(c.type)) << c.name;
    EXPECT_TRUE(Logged(m_sink, c.line)) << c.name;
    m_hub->StopAven();
    m_hub->ReleaseAven();
    m_hub = nullptr;
  }
  EXPECT_FALSE(Logged(m_sink, "Template thread EncodeAAC activated"));
}

TEST_F(AvenTest, SecondStartReturnsTrueWithoutRecreating) {
  m_hub = CreateAven(320, 180, 300);
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  EXPECT_TRUE(Logged(m_sink, "(return true) (already started)"));
  int created = 0;
  for (const std::string& line : m_sink.Lines()) created += line.find("Video encoder created") != std::string::npos;
  EXPECT_EQ(1, created);
}

TEST_F(AvenTest, VolumeLevelsAndSpeakerWithoutCapturer) {
  m_hub = CreateAven(320, 180, 300);
  EXPECT_EQ(0.0f, m_hub->GetVolumeLevel(0));
  wchar_t speaker[] = L"speaker-1";
  EXPECT_TRUE(m_hub->SwitchSpk(nullptr, speaker));
  EXPECT_TRUE(Logged(m_sink, "[CAven::SwitchSpk] Error! audio capturer not exists"));

  SineSourceFactory sources;
  wchar_t mic[] = L"mic";
  ASSERT_TRUE(m_hub->SetMicrophone(mic));
  EXPECT_EQ(EAudSource_Mixed, sources.LastKind());
  const struct {
    float reported;
    float returned;
  } levels[] = {{-1.0f, -1.0f}, {-2.0f, 0.0f}, {0.25f, 0.25f}};
  for (const auto& level : levels) {
    sources.Latest()->SetLevel(level.reported);
    EXPECT_EQ(level.returned, m_hub->GetVolumeLevel(0)) << level.reported;
  }
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  EXPECT_EQ(L"speaker-1", sources.Latest()->Speaker());
}

TEST_F(AvenTest, NoNotifyAfterStop) {
  SineSourceFactory sources;
  m_hub = CreateAven(320, 180, 300);
  wchar_t mic[] = L"mic";
  ASSERT_TRUE(m_hub->SetMicrophone(mic));
  NotifyLog notify;
  m_hub->SetAvenCallback(OnNotify, &notify);
  sources.Latest()->Fire(0, EAudSource_Loopback);
  EXPECT_EQ(0, notify.calls.load());
  sources.Latest()->Fire(0, EAudSource_Microphone);
  EXPECT_EQ(1, notify.calls.load());
  EXPECT_EQ(EAven_Notify_Microphone, notify.lastId.load());
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  m_hub->StopAven();
  sources.Latest()->Fire(0, EAudSource_Microphone);
  EXPECT_EQ(1, notify.calls.load());
}

TEST_F(AvenTest, OutputNameRefusals) {
  m_hub = CreateAven(320, 180, 300);
  EXPECT_FALSE(m_hub->SetOutputFileName(nullptr));
  EXPECT_TRUE(Logged(m_sink, "(return false) (wFilename is NULL!)"));
  std::wstring tooLong(5000, L'a');
  EXPECT_FALSE(m_hub->SetOutputFileName(&tooLong[0]));
  EXPECT_TRUE(Logged(m_sink, "recording set name is too long"));
  wchar_t name[] = L"/nonexistent-dir/set";
  EXPECT_TRUE(m_hub->SetOutputFileName(name));
  EXPECT_TRUE(m_hub->SetOutputFileName(name));
  EXPECT_TRUE(Logged(m_sink, "(return true) (same file)"));
  // The set cannot be created: reported as notify 0 for the index, and the
  // hub still starts.
  NotifyLog notify;
  m_hub->SetAvenCallback(OnNotify, &notify);
  EXPECT_TRUE(m_hub->StartAven(ECodecType_AAC));
  EXPECT_EQ(1, notify.calls.load());
  EXPECT_EQ(EAven_Notify_FileFailed, notify.lastId.load());
  EXPECT_TRUE(Logged(m_sink, "[CAven] Error! Fail to create index file. Disk full/no permission?"));
}

TEST_F(AvenTest, LowPushesWithoutDualModeEncodeNothing) {
  m_hub = CreateAven(320, 180, 300);
  m_hub->SetDualEncodeMode(true, 480, 480, 0);
  EXPECT_TRUE(Logged(m_sink, "[CAven] SetDualEncodeMode set to 0 480x480, 0kbps"));
  m_hub->SetAvenStreamCallback(OnStream, &m_log);
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  ASSERT_TRUE(PushUntil(m_log, ECodecType_H264Main, 3, true));
  EXPECT_EQ(0, m_log.Count(ECodecType_H264Low));
  EXPECT_FALSE(Logged(m_sink, "(480p) Video encoder created"));
}

// The low encoder's picture comes out first here: it must not fix the time
// line, or the main stream would start before its 3 ms offset. The low
// stream waits for the main one and starts again at a key frame.
TEST_F(AvenTest, LowStreamNeverFixesTheTimeLineAndRestartsAtAKeyFrame) {
  m_hub = CreateAven(320, 180, 300);
  m_hub->SetDualEncodeMode(true, 160, 160, 200);
  m_hub->SetAvenStreamCallback(OnStream, &m_log);
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  m_hub->PushMFSample(1, m_frames.Make(160, 160, 0), nullptr);
  const char* dropped = "(480p) before the time line, dropped until a key frame";
  for (int i = 0; i < 12000 && !Logged(m_sink, dropped); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(Logged(m_sink, dropped));
  ASSERT_TRUE(PushUntil(m_log, ECodecType_H264Low, 3, true));
  std::lock_guard<std::mutex> guard(m_log.lock);
  ASSERT_FALSE(m_log.mainTimes.empty());
  EXPECT_EQ(30000, m_log.mainTimes[0]);
  EXPECT_EQ(ECodecType_H264Main, m_log.codecs[0]);
  EXPECT_TRUE(m_log.lowKeyFrames[0]);
}

// Frames pushed back to back are still waiting in the real-time encoder
// when the stop comes: the recording holds every one of them, by its index
// and by what ffprobe reads from the video file.
TEST_F(AvenTest, StopKeepsTheFramesStillInTheEncoder) {
  const std::string base = testing_support::MakeScratchDir() + "/stop";
  m_hub = CreateAven(640, 360, 800);
  std::wstring name = testing_support::Wide(base);
  ASSERT_TRUE(m_hub->SetOutputFileName(&name[0]));
  ASSERT_TRUE(m_hub->StartAven(ECodecType_AAC));
  constexpr int kFrames = 12;
  for (int i = 0; i < kFrames; ++i) m_hub->PushMFSample(0, m_frames.Make(640, 360, i), nullptr);
  m_hub->StopAven();
  EXPECT_FALSE(Logged(m_sink, "Wrong state"));

  std::wstring index = testing_support::Wide(base + ".idx");
  SIndexEntry* entries = nullptr;
  const unsigned n = ReadIndexFile(&index[0], &entries, nullptr, nullptr, nullptr, nullptr);
  int video = 0;
  for (unsigned i = 0; i < n; ++i) video += entries[i].kind == 0;
  delete[] entries;
  EXPECT_EQ(kFrames, video);

  const std::string probe = "ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames "
                            "-of csv=p=0 '" + base + ".264'";
  FILE* pipe = popen(probe.c_str(), "r");
  ASSERT_NE(nullptr, pipe);
  int decoded = -1;
  EXPECT_EQ(1, fscanf(pipe, "%d", &decoded));
  pclose(pipe);
  EXPECT_EQ(kFrames, decoded);
}

}  // namespace
}  // namespace zorvik
