// A conductor wired to the test device factories and, on demand, connected
// to the relay test peer in full mode.
#ifndef VXRTC_API_TESTS_CONDUCTOR_SESSION_H_
#define VXRTC_API_TESTS_CONDUCTOR_SESSION_H_

#include <gtest/gtest.h>

#include <stdlib.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "reVXRTC/src/vxrtc/network/tests/test_support.h"
#include "testing/media_devices/conductor_device_factories.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/api/tests/conductor_test_support.h"

namespace vxrtc {
namespace test {

constexpr int kSessionWaitMs = 60000;

// Polls `done` until it holds or the generous bound passes.
inline bool WaitUntil(const std::function<bool()>& done, int timeout_ms = kSessionWaitMs) {
    for (int i = 0; i < timeout_ms / 10; ++i) {
        if (done()) return true;
        usleep(10000);
    }
    return done();
}

class ConductorSession {
public:
    ConductorSession() {
        EXPECT_TRUE(conductor.InitializePeerConnection(&observer, &video, &audio, nullptr, "", nullptr, nullptr,
                                                       nullptr, 0));
    }
    ~ConductorSession() {
        conductor.FinalizePeerConnection();
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // A file name in the session's own temporary folder.
    std::string TempPath(const std::string& name) {
        if (dir_.empty()) {
            char pattern[] = "/tmp/vxrtc_conductor_XXXXXX";
            const char* dir = mkdtemp(pattern);
            if (dir != nullptr) dir_ = dir;
        }
        return dir_ + "/" + name;
    }

    // Applies the rows and waits for their report; returns the report.
    std::string ChangeDevices(const std::vector<DeviceParameter>& rows) {
        const size_t before = observer.Entries("media").size();
        EXPECT_TRUE(conductor.ChangeDeviceState(rows.data(), static_cast<uint32_t>(rows.size())));
        if (!WaitUntil([&] { return observer.Entries("media").size() > before; })) return "no report";
        return observer.Entries("media")[before];
    }

    // Starts the relay peer (extra arguments appended) and streaming; waits
    // for the connected event and the participant report. By default the
    // peer only counts media frames: a report per frame would fill its
    // output while nobody reads it.
    void Connect(const std::vector<std::string>& extra = {"--frame-report", "count"}) {
        if (observer.local_user().empty()) ChangeDevices({});
        std::vector<std::string> args = {"--mode", "full", "--remote-ufrag", observer.local_user(), "--remote-pwd",
                                         observer.local_password(), "--local-ufrag", kRelayUser, "--local-pwd",
                                         kRelayPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        peer.reset(new RelayPeer(args));
        ASSERT_NE(peer->port(), 0);
        const Json::Value control = peer->WaitForEvent("control", kSessionWaitMs);
        ASSERT_FALSE(control.isNull());
        control_port = static_cast<uint16_t>(control["port"].asUInt());
        ASSERT_TRUE(conductor.SetRelayServerInfo("127.0.0.1", peer->port(), kRelayUser, kRelayPassword));
        ASSERT_TRUE(conductor.StartStreaming());
        ASSERT_TRUE(observer.WaitFor("event:17", kSessionWaitMs));
        ASSERT_TRUE(observer.WaitFor("success", kSessionWaitMs));
    }

    bool Control(const std::string& command) { return RelayControl(control_port, command); }

    static constexpr const char* kRelayUser = "rlyU";
    static constexpr const char* kRelayPassword = "relay-password-0123456789";

    CapturingSink sink;
    RecordingObserver observer;
    vx_testing::DeviceVideoFactory video;
    vx_testing::DeviceAudioFactory audio;
    PeerConnectionConductorImp conductor;
    std::unique_ptr<RelayPeer> peer;
    uint16_t control_port = 0;

private:
    std::string dir_;
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_API_TESTS_CONDUCTOR_SESSION_H_
