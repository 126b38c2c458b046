#ifndef VXRTC_NETWORK_TESTS_TEST_SUPPORT_H_
#define VXRTC_NETWORK_TESTS_TEST_SUPPORT_H_

#include <json/json.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testing/support/child_process.h"
#include "testing/support/loopback_ports.h"
#include "testing/support/squid_proxy.h"
#include "vx_utility/logging.h"

namespace vxrtc {
namespace test {

using vx_testing::ChildProcess;
using vx_testing::FreeLoopbackPort;
using vx_testing::PythonPath;
using vx_testing::RefusingLoopbackPort;
using vx_testing::RunWithInput;
using vx_testing::SourceDir;
using vx_testing::SquidProxy;

std::string ToHex(const void* data, size_t len);
std::vector<uint8_t> FromHex(const std::string& hex);

// Runs operations through the aioice-based STUN tool in one batch.
Json::Value StunTool(const Json::Value& ops);

// The relay test peer; Start() waits for its "PORT n" line.
class RelayPeer {
public:
    explicit RelayPeer(const std::vector<std::string>& args);
    uint16_t port() const { return port_; }
    // Next event whose "event" field equals `name` (any event when empty); null Json when none
    // arrived within timeout_ms. Other events are kept in events().
    Json::Value WaitForEvent(const std::string& name, int timeout_ms);
    const std::vector<Json::Value>& events() const { return events_; }

private:
    ChildProcess process_;
    uint16_t port_ = 0;
    std::vector<Json::Value> events_;
};

// One command on the full relay's control port; true once it said OK.
bool RelayControl(uint16_t port, const std::string& command);

// Writes packets as the full relay's "rtp_file" command reads them, each
// after its 2-byte big-endian length; true when the file was written.
bool WriteRtpFile(const std::string& path, const std::vector<std::vector<uint8_t>>& packets);

// Collects every log line while installed.
class CapturingSink : public vx_utility::LogSink {
public:
    CapturingSink() { vx_utility::LogMessage::AddLogSink(this); }
    ~CapturingSink() override { vx_utility::LogMessage::AddLogSink(nullptr); }
    void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += text;
    }
    void SetDumpScopeLog(bool) override {}
    std::string text() {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::string text_;
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_NETWORK_TESTS_TEST_SUPPORT_H_
