#ifndef VXRTC_API_TESTS_CONDUCTOR_TEST_SUPPORT_H_
#define VXRTC_API_TESTS_CONDUCTOR_TEST_SUPPORT_H_

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "reVXRTC/src/vxrtc/network/tests/test_support.h"
#include "testing/message_converter/aes_gcm_message_converter.h"
#include "vxrtc/api/PeerConnectionConductor.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"

namespace vxrtc {
namespace test {

// Records what the conductor reports, in arrival order, as short texts:
// "event:16", "error:-20", "success", "media", "usermsg:<from>:<hex>".
class RecordingObserver : public PeerConnectionConductor::PeerConnectionConductorObserver {
public:
    bool OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE code, void*, void*) override {
        return Add("error:" + std::to_string(code));
    }
    bool OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID id, void*, void*) override {
        return Add("event:" + std::to_string(id));
    }
    bool OnMediaAttributeChanged(const char* user, const char* password, const char*, const DeviceStatus*,
                                 uint32_t) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            local_user_ = user;
            local_password_ = password;
        }
        return Add("media");
    }
    bool OnUpdateParticipantSuccess() override { return Add("success"); }
    bool OnVideoRelayMapChange(const uint32_t*, const uint32_t*, const media_type*, uint32_t) override {
        return true;
    }
    bool OnVoiceActivity(const uint32_t*, const uint8_t*, uint32_t) override { return true; }
    bool OnVideoCaptureNotify(PEER_CONNECTION_CONDUCTOR_CAPTURE_NOTIFY, const char*, void*) override { return true; }
    bool OnAudioCapturerEvent(AudioCapturerEventId, void*, void*) override { return true; }
    bool OnRelayServerConnected() override { return Add("relay_connected"); }
    bool OnNetworkQualityLevelChanged(NETWORK_QUALITY_LEVEL, NETWORK_QUALITY_LEVEL, uint32_t, uint32_t,
                                      uint32_t) override {
        return true;
    }
    bool OnUserMsg(uint32_t from, const uint8_t* data, uint32_t size) override {
        static const char kDigits[] = "0123456789abcdef";
        std::string hex;
        for (uint32_t i = 0; i < size; ++i) {
            hex += kDigits[data[i] >> 4];
            hex += kDigits[data[i] & 15];
        }
        return Add("usermsg:" + std::to_string(from) + ":" + hex);
    }
    bool OnCurrentQosQuality(QosQuality) override { return true; }

    // Waits until `entry` has been recorded; generous bounds only.
    bool WaitFor(const std::string& entry, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            for (const auto& e : entries_) {
                if (e == entry) return true;
            }
            return false;
        });
    }
    std::vector<std::string> entries() {
        std::lock_guard<std::mutex> lock(mutex_);
        return entries_;
    }
    std::string local_user() {
        std::lock_guard<std::mutex> lock(mutex_);
        return local_user_;
    }
    std::string local_password() {
        std::lock_guard<std::mutex> lock(mutex_);
        return local_password_;
    }

private:
    bool Add(const std::string& entry) {
        std::lock_guard<std::mutex> lock(mutex_);
        entries_.push_back(entry);
        changed_.notify_all();
        return true;
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> entries_;
    std::string local_user_;
    std::string local_password_;
};

// A conductor, what it reports and logs, and the full relay test peer it
// is connected to.
class ConductorRelayTestBase : public ::testing::Test {
protected:
    explicit ConductorRelayTestBase(const std::vector<uint8_t>& key) : converter_(key) {}

    // Initialises the conductor (recording folder and proxy as given), sets
    // the encryption mode, learns its local credentials and connects it to
    // a new full relay that knows them.
    void ConnectToFullRelay(bool encrypt, const char* recording_folder, const char* proxy = nullptr,
                            const char* proxy_user = nullptr, const char* proxy_password = nullptr,
                            uint32_t proxy_port = 0) {
        static const char kRelayUser[] = "rlyU";
        static const char kRelayPassword[] = "relay-password-0123456789";
        constexpr int kWaitMs = 20000;
        ASSERT_TRUE(conductor_.InitializePeerConnection(&observer_, nullptr, nullptr, &converter_, recording_folder,
                                                        proxy, proxy_user, proxy_password, proxy_port));
        ASSERT_TRUE(conductor_.EnableE2EE(encrypt));
        ASSERT_TRUE(conductor_.ChangeDeviceState(nullptr, 0));
        ASSERT_TRUE(observer_.WaitFor("media", kWaitMs));
        peer_.reset(new RelayPeer({"--mode", "full", "--remote-ufrag", observer_.local_user(), "--remote-pwd",
                                   observer_.local_password(), "--local-ufrag", kRelayUser, "--local-pwd",
                                   kRelayPassword}));
        ASSERT_NE(peer_->port(), 0);
        const Json::Value control = peer_->WaitForEvent("control", kWaitMs);
        ASSERT_FALSE(control.isNull());
        control_port_ = static_cast<uint16_t>(control["port"].asUInt());
        ASSERT_TRUE(conductor_.SetRelayServerInfo("127.0.0.1", peer_->port(), kRelayUser, kRelayPassword));
        ASSERT_TRUE(conductor_.StartStreaming());
        ASSERT_TRUE(observer_.WaitFor("event:17", kWaitMs));
        ASSERT_TRUE(observer_.WaitFor("success", kWaitMs));
    }

    CapturingSink sink_;
    RecordingObserver observer_;
    vx_testing::AesGcmMessageConverter converter_;
    PeerConnectionConductorImp conductor_;
    std::unique_ptr<RelayPeer> peer_;
    uint16_t control_port_ = 0;
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_API_TESTS_CONDUCTOR_TEST_SUPPORT_H_
