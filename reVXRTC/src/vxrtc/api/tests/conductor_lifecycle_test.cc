// Lifecycle of the conductor without a relay: refusals before and after
// initialisation, and repeated initialise / stream / finalise cycles that
// must leave no thread behind.
#include <dirent.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "reVXRTC/src/vxrtc/network/tests/test_support.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/api/tests/conductor_test_support.h"

namespace vxrtc {
namespace {

constexpr int kWaitMs = 60000;

int ThreadCount() {
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
    return count;
}

TEST(ConductorLifecycleTest, RefusesOperationsOutsideAnInitialisedConnection) {
    test::CapturingSink sink;
    test::RecordingObserver observer;
    PeerConnectionConductorImp conductor;
    const uint8_t byte = 1;
    EXPECT_FALSE(conductor.StartStreaming());
    EXPECT_FALSE(conductor.SetRelayServerInfo("127.0.0.1", 1, "u", "p"));
    EXPECT_FALSE(conductor.SendUserMsg(1, &byte, 1));
    EXPECT_FALSE(conductor.SendUIMsg(1));
    EXPECT_FALSE(conductor.EnableE2EE(true));
    EXPECT_FALSE(conductor.ReinitializePeerConnection());
    EXPECT_FALSE(conductor.OnUserMsg(1, &byte, 1));
    EXPECT_TRUE(conductor.FinalizePeerConnection());

    ASSERT_TRUE(conductor.InitializePeerConnection(&observer, nullptr, nullptr, nullptr, "", nullptr, "user",
                                                   "password", 8080));
    EXPECT_FALSE(conductor.InitializePeerConnection(&observer, nullptr, nullptr, nullptr, "", nullptr, nullptr,
                                                    nullptr, 0));
    EXPECT_NE(sink.text().find("already inited"), std::string::npos);
    // Not connected: the message is dropped by its task, not queued.
    EXPECT_TRUE(conductor.SendUIMsg(0x10));
    EXPECT_TRUE(conductor.SendUserMsg(3, &byte, 0));
    ASSERT_TRUE(conductor.ChangeDeviceState(nullptr, 0));
    ASSERT_TRUE(observer.WaitFor("media", kWaitMs));
    EXPECT_NE(sink.text().find("channel is not connected"), std::string::npos);
    EXPECT_FALSE(observer.local_user().empty());
    EXPECT_TRUE(conductor.FinalizePeerConnection());
    EXPECT_FALSE(conductor.StartStreaming());
}

// Polls the captured log until it holds `text`.
bool WaitForLog(test::CapturingSink& sink, const std::string& text) {
    for (int i = 0; i < kWaitMs / 10; ++i) {
        if (sink.text().find(text) != std::string::npos) return true;
        usleep(10000);
    }
    return false;
}

TEST(ConductorLifecycleTest, ReinitialiseRestartsTheChannelAndFreesTheEncryptionMode) {
    test::RefusingLoopbackPort refusing;
    test::CapturingSink sink;
    test::RecordingObserver observer;
    PeerConnectionConductorImp conductor;
    ASSERT_TRUE(conductor.InitializePeerConnection(&observer, nullptr, nullptr, nullptr, "", nullptr, nullptr,
                                                   nullptr, 0));
    // The channel's own Initialized report came before the conductor was ready.
    EXPECT_NE(sink.text().find("non inited"), std::string::npos);
    ASSERT_TRUE(conductor.SetRelayServerInfo("127.0.0.1", refusing.port(), "u", "p"));
    ASSERT_TRUE(conductor.StartStreaming());
    ASSERT_TRUE(observer.WaitFor("error:-20", kWaitMs));
    EXPECT_FALSE(conductor.EnableE2EE(true));

    ASSERT_TRUE(conductor.ReinitializePeerConnection());
    ASSERT_TRUE(WaitForLog(sink, "ChannelState_Initialized"));
    EXPECT_NE(sink.text().find("ChannelState_Close"), std::string::npos);
    EXPECT_TRUE(conductor.EnableE2EE(true));
    EXPECT_TRUE(conductor.FinalizePeerConnection());
}

TEST(ConductorLifecycleTest, RepeatedCyclesLeaveNoThreadBehind) {
    test::RefusingLoopbackPort refusing;
    // Counted after the first cycle: sanitizer runtimes start a helper
    // thread of their own with the process's first thread.
    int threads_after_first = -1;
    PeerConnectionConductorImp conductor;
    for (int cycle = 0; cycle < 50; ++cycle) {
        test::RecordingObserver observer;
        ASSERT_TRUE(conductor.InitializePeerConnection(&observer, nullptr, nullptr, nullptr, "", nullptr, nullptr,
                                                       nullptr, 0));
        ASSERT_TRUE(conductor.SetRelayServerInfo("127.0.0.1", refusing.port(), "u", "p"));
        ASSERT_TRUE(conductor.StartStreaming());
        ASSERT_TRUE(observer.WaitFor("success", kWaitMs)) << "cycle " << cycle;
        ASSERT_TRUE(observer.WaitFor("event:16", kWaitMs)) << "cycle " << cycle;
        if (cycle % 2 == 0) {
            // Half the cycles wait for the refused connection to be reported.
            ASSERT_TRUE(observer.WaitFor("error:-20", kWaitMs)) << "cycle " << cycle;
        }
        ASSERT_TRUE(conductor.FinalizePeerConnection());
        if (cycle == 0) threads_after_first = ThreadCount();
    }
    EXPECT_EQ(ThreadCount(), threads_after_first);
}

}  // namespace
}  // namespace vxrtc
