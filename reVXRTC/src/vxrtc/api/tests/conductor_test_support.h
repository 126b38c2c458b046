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
// "event:16", "error:-20", "success", "media <rows>", "usermsg:<from>:<hex>".
class RecordingObserver : public PeerConnectionConductor::PeerConnectionConductorObserver {
public:
    bool OnError(PEER_CONNECTION_CONDUCTOR_ERROR_CODE code, void*, void*) override {
        return Add("error:" + std::to_string(code));
    }
    // The capability events 24 and 32 also record their two results:
    // "event:24 -1,-1".
    bool OnEvent(PEER_CONNECTION_CONDUCTOR_EVENT_ID id, void* data1, void* data2) override {
        if ((id == PEER_CONNECTION_CONDUCTOR_EVENT_ID_DX9_CAPS_TYPE || id == PEER_CONNECTION_CONDUCTOR_EVENT_ID_ENC_TYPE) &&
            data1 != nullptr && data2 != nullptr) {
            Add("event:" + std::to_string(id) + " " + std::to_string(*static_cast<int32_t*>(data1)) + "," +
                std::to_string(*static_cast<int32_t*>(data2)));
        }
        return Add("event:" + std::to_string(id));
    }
    // "media" entries carry their rows: "media 1:1:20000002 2:0:20000000".
    bool OnMediaAttributeChanged(const char* user, const char* password, const char*, const DeviceStatus* rows,
                                 uint32_t count) override {
        std::string entry = "media";
        for (uint32_t i = 0; i < count; ++i) {
            entry += " " + std::to_string(rows[i].device_type) + ":" + std::to_string(rows[i].is_enable ? 1 : 0) +
                     ":" + std::to_string(rows[i].ssrc);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            local_user_ = user;
            local_password_ = password;
        }
        return Add(entry);
    }
    bool OnUpdateParticipantSuccess() override { return Add("success"); }
    // "relaymap <user>:<index>:<type> ...".
    bool OnVideoRelayMapChange(const uint32_t* users, const uint32_t* indexes, const media_type* types,
                               uint32_t count) override {
        std::string entry = "relaymap";
        for (uint32_t i = 0; i < count; ++i) {
            entry += " " + std::to_string(users[i]) + ":" + std::to_string(indexes[i]) + ":" +
                     std::to_string(static_cast<int>(types[i]));
        }
        return Add(entry);
    }
    // "voice <user>:<flag> ..." with its arrival time.
    bool OnVoiceActivity(const uint32_t* users, const uint8_t* active, uint32_t count) override {
        std::string entry = "voice";
        for (uint32_t i = 0; i < count; ++i) {
            entry += " " + std::to_string(users[i]) + ":" + std::to_string(active[i]);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            voice_times_ms_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
        }
        return Add(entry);
    }
    std::vector<int64_t> voice_times_ms() {
        std::lock_guard<std::mutex> lock(mutex_);
        return voice_times_ms_;
    }
    // Entries starting with `prefix`, in order.
    std::vector<std::string> Entries(const std::string& prefix) {
        std::vector<std::string> found;
        for (const std::string& e : entries()) {
            if (e.compare(0, prefix.size(), prefix) == 0) found.push_back(e);
        }
        return found;
    }
    // Waits until an entry starting with `prefix` has been recorded.
    bool WaitForPrefix(const std::string& prefix, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            for (const auto& e : entries_) {
                if (e.compare(0, prefix.size(), prefix) == 0) return true;
            }
            return false;
        });
    }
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
    std::vector<int64_t> voice_times_ms_;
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
        constexpr int kWaitMs = 60000;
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
