// The engine adapter over the real libVXRTC.so from libDovra's folder, with
// the test device factories and the relay test peer on loopback.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dovra/session/log_output.h"
#include "dovra/session/rtc_handler.h"
#include "reVXRTC/src/vxrtc/network/tests/test_support.h"
#include "testing/media_devices/conductor_device_factories.h"
#include "testing/support/test_paths.h"

namespace {

constexpr int kWaitMs = 60000;
constexpr const char* kRelayUser = "rlyU";
constexpr const char* kRelayPassword = "relay-password-0123456789";

// Every RTC message the adapter hands up, as text.
struct Messages {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> entries;
  std::string user;
  std::string password;

  bool WaitFor(const std::string& entry) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      for (const std::string& seen : entries)
        if (seen == entry) return true;
      return false;
    });
  }
  size_t Count(const std::string& entry) {
    std::lock_guard<std::mutex> lock(mutex);
    size_t count = 0;
    for (const std::string& seen : entries) count += seen == entry;
    return count;
  }
  bool WaitForCount(const std::string& entry, size_t count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
      size_t seen_count = 0;
      for (const std::string& seen : entries) seen_count += seen == entry;
      return seen_count >= count;
    });
  }
};

Messages g_messages;

void Collect(RTCMessageType type, void* payload, unsigned long) {
  std::lock_guard<std::mutex> lock(g_messages.mutex);
  switch (type) {
    case RTCMediaAttributeChanged: {
      const auto* attributes = static_cast<RTCMediaAttributes*>(payload);
      g_messages.user = attributes->stream_text[0];
      g_messages.password = attributes->stream_text[1];
      g_messages.entries.push_back("media mic=" + std::to_string(attributes->microphone.active));
      break;
    }
    case RTCError:
      g_messages.entries.push_back("error:" + std::to_string(static_cast<RTCErrorRecord*>(payload)->code));
      break;
    case RTCEvent:
      g_messages.entries.push_back("event:" + std::to_string(static_cast<RTCEventRecord*>(payload)->id));
      break;
    default:
      g_messages.entries.push_back("type:" + std::to_string(type));
      break;
  }
  g_messages.changed.notify_all();
}

// Counts a text in the engine's log lines.
class EngineSink : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ += text;
  }
  void SetDumpScopeLog(bool) override {}
  size_t Count(const std::string& needle) {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t count = 0;
    for (size_t at = text_.find(needle); at != std::string::npos; at = text_.find(needle, at + 1)) ++count;
    return count;
  }

 private:
  std::mutex mutex_;
  std::string text_;
};

TEST(RtcHandlerEngineTest, DevicesRelayAndLoss) {
  EngineSink engine_log;
  vx_testing::DeviceVideoFactory video;
  vx_testing::DeviceAudioFactory audio;
  std::unique_ptr<CRTCHandler> handler(new CRTCHandler(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR)));
  ASSERT_TRUE(handler->load_status()) << handler->dll_load_status();
  EXPECT_EQ("", handler->dll_load_status());
  ASSERT_TRUE(handler->SetLoggerSinkInterface(&engine_log));
  handler->SetRTCOfferCallback(Collect);
  char mic[] = "default";
  char none[] = "";
  const std::string called = "ChangeDeviceState is called";

  // No engine instance yet.
  EXPECT_FALSE(handler->ChangeDeviceState(false, none, false, none, nullptr, true, mic, false));
  EXPECT_FALSE(handler->StartStreaming());
  ASSERT_TRUE(handler->InitPeerConnection(&video, &audio, nullptr, none, nullptr, nullptr, nullptr, 0));

  // A change reaches the engine once; the same set again does not; a forced
  // one does.
  ASSERT_TRUE(handler->ChangeDeviceState(false, none, false, none, nullptr, true, mic, false));
  EXPECT_EQ(1u, engine_log.Count(called));
  ASSERT_TRUE(g_messages.WaitForCount("media mic=1", 1));
  EXPECT_TRUE(handler->ChangeDeviceState(false, none, false, none, nullptr, true, mic, false));
  EXPECT_EQ(1u, engine_log.Count(called));
  EXPECT_TRUE(handler->ChangeDeviceState(false, none, false, none, nullptr, true, mic, true));
  EXPECT_EQ(2u, engine_log.Count(called));
  ASSERT_TRUE(g_messages.WaitForCount("media mic=1", 2));

  // Relay information, then streaming: the relay connects.
  std::string user, password;
  {
    std::lock_guard<std::mutex> lock(g_messages.mutex);
    user = g_messages.user;
    password = g_messages.password;
  }
  ASSERT_FALSE(user.empty());
  std::unique_ptr<vxrtc::test::RelayPeer> peer(
      new vxrtc::test::RelayPeer({"--mode", "full", "--remote-ufrag", user, "--remote-pwd", password, "--local-ufrag",
                                  kRelayUser, "--local-pwd", kRelayPassword, "--frame-report", "count"}));
  ASSERT_NE(0, peer->port());
  EXPECT_FALSE(handler->StartStreaming());  // no relay information yet
  ASSERT_TRUE(handler->SetSServerInformation("127.0.0.1", kRelayUser, kRelayPassword, peer->port()));
  ASSERT_TRUE(handler->StartStreaming());
  ASSERT_TRUE(g_messages.WaitFor("event:17"));

  // The relay goes away: the engine reports it cannot reach it.
  peer.reset();
  ASSERT_TRUE(g_messages.WaitFor("error:-20"));

  // A re-initialisation forgets the relay and the device table.
  EXPECT_TRUE(handler->ReInitPeerConnection());
  EXPECT_FALSE(handler->StartStreaming());
  handler->UninitPeerConnection();
  EXPECT_FALSE(handler->ChangeDeviceState(false, none, false, none, nullptr, true, mic, false));
  EXPECT_EQ(2u, engine_log.Count(called));
  handler->SetRTCOfferCallback(nullptr);
  handler.reset();
}

}  // namespace
