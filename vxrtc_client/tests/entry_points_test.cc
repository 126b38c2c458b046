// The entry points' process-wide state, each test in a fresh process: the
// log sink an audio factory hands its speakers and the first-call set-up of
// the video factory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/logging.h"
#include "vxrtc/api/audio_device.h"
#include "vxrtc/api/video_device.h"
#include "vxrtc_client/api/rtc_event_sink.h"

extern "C" {
bool SetLogSink(vx_utility::LogSink* sink);
void* CreateVXRTCVideoFactory(RTCEventSink* sink);
void DeleteVXRTCVideoFactory(void** factory);
void* CreateVXRTCAudioFactory(RTCEventSink* sink);
void DeleteVXRTCAudioFactory(void** factory);
}

namespace {

class ShellSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::lock_guard<std::mutex> lock(m_lock);
    m_lines.emplace_back(text);
  }
  void SetDumpScopeLog(bool) override {}
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(m_lock);
    int n = 0;
    for (const std::string& line : m_lines) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  std::mutex m_lock;
  std::vector<std::string> m_lines;
};

class NoEvents : public RTCEventSink {
 public:
  bool OnNotify(RTCEvent, void*) override { return false; }
};

// A code-3 packet without its frame-count byte: the codec module refuses it
// and reports that through the log sink it was given.
class BrokenPacket : public vxrtc::EncodedAudioFrame {
 public:
  uint32_t GetSampleRate() override { return 48000; }
  uint32_t GetNumberOfChannels() override { return 2; }
  uint32_t GetFrameSize() override { return 1; }
  const uint8_t* GetFrameBuffer() override { return &m_toc; }
  uint8_t GetVolume() override { return 0; }
  vxrtc::AudioCodecType GetCodecType() override { return vxrtc::kAudioCodecOpus; }
  int64_t GetTimestampMs() override { return 0; }

 private:
  uint8_t m_toc = 0xFF;
};

// Lines of the codec module that reach the shell's sink for one broken
// packet given to a speaker of the factory.
int CodecLinesForBrokenPacket(void* handle, ShellSink& shell) {
  auto* factory = static_cast<vxrtc::AudioFactory*>(handle);
  vxrtc::AudioSpeaker* speaker = nullptr;
  EXPECT_TRUE(factory->CreateAudioSpeaker(&speaker));
  if (!speaker) return -1;
  const int before = shell.Count("[VXOpus]");
  BrokenPacket packet;
  speaker->OnEncodedData(&packet);
  const int lines = shell.Count("[VXOpus]") - before;
  factory->ReleaseAudioSpeaker(speaker);
  return lines;
}

class EntryPointsTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("PULSE_SERVER", "unix:/nonexistent/vxrtc-client-entry-points", 1); }
  NoEvents m_events;
  ShellSink m_shell;
};

TEST_F(EntryPointsTest, AudioFactoryCreatedBeforeAnySinkHandsItsSpeakersNone) {
  void* early = CreateVXRTCAudioFactory(&m_events);
  ASSERT_NE(early, nullptr);
  ASSERT_TRUE(SetLogSink(&m_shell));
  void* late = CreateVXRTCAudioFactory(&m_events);
  ASSERT_NE(late, nullptr);

  EXPECT_EQ(CodecLinesForBrokenPacket(early, m_shell), 0);
  EXPECT_EQ(CodecLinesForBrokenPacket(late, m_shell), 1);
  // The layer's own lines reach the sink whatever the factory holds.
  EXPECT_GT(m_shell.Count("AVFoundationAudioSpeaker::AVFoundationAudioSpeaker"), 1);

  DeleteVXRTCAudioFactory(&late);
  DeleteVXRTCAudioFactory(&early);
  EXPECT_EQ(early, nullptr);
  EXPECT_EQ(late, nullptr);
  SetLogSink(nullptr);
}

TEST_F(EntryPointsTest, SecondVideoFactoryLeavesTheLoggingSetUpAlone) {
  ASSERT_TRUE(SetLogSink(&m_shell));
  void* first = CreateVXRTCVideoFactory(&m_events);
  ASSERT_NE(first, nullptr);
  const int lines_before = m_shell.Count("");
  EXPECT_EQ(m_shell.Count("[rtc_media]"), lines_before);
  // Changed after the first factory: a second one keeps the change.
  vx_utility::LogMessage::SetLoggingTag("changed");
  vx_utility::LogMessage::LogToDebug(vx_utility::LS_ERROR);

  ::testing::internal::CaptureStderr();
  void* second = CreateVXRTCVideoFactory(&m_events);
  const std::string console = ::testing::internal::GetCapturedStderr();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  // Every line since carries the changed tag.
  EXPECT_GT(m_shell.Count("[changed]"), 0);
  EXPECT_EQ(m_shell.Count("[changed]"), m_shell.Count("") - lines_before);
  EXPECT_EQ(console.find("[INFO]"), std::string::npos) << console;

  // Two working factories, each deleted on its own.
  uint32_t desktops = 0;
  DeleteVXRTCVideoFactory(&first);
  EXPECT_EQ(first, nullptr);
  EXPECT_TRUE(static_cast<vxrtc::VideoFactory*>(second)->GetVideoCapturerCount(vxrtc::VideoFactory::kDesktop,
                                                                                &desktops));
  EXPECT_EQ(desktops, 1u);
  DeleteVXRTCVideoFactory(&second);
  EXPECT_EQ(second, nullptr);
  SetLogSink(nullptr);
}

}  // namespace
