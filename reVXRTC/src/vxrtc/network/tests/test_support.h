#ifndef VXRTC_NETWORK_TESTS_TEST_SUPPORT_H_
#define VXRTC_NETWORK_TESTS_TEST_SUPPORT_H_

#include <json/json.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace test {

std::string SourceDir();
std::string PythonPath();
std::string ToHex(const void* data, size_t len);
std::vector<uint8_t> FromHex(const std::string& hex);

// Runs a command with `input` on its stdin and returns its stdout.
std::string RunWithInput(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env = {});

// Runs operations through the aioice-based STUN tool in one batch.
Json::Value StunTool(const Json::Value& ops);

// A child process whose stdout is read line by line; killed on destruction.
class ChildProcess {
public:
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
                 const std::string& cwd = "");
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool running() const { return pid_ > 0; }
    // True once the child has ended (reaped here).
    bool Exited();
    // One line without its newline; false when none came within timeout_ms.
    bool ReadLine(std::string* line, int timeout_ms);
    void Stop();

private:
    pid_t pid_ = -1;
    int out_fd_ = -1;
    std::string pending_;
};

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

// A free TCP port on 127.0.0.1 (bound, read back and released).
uint16_t FreeLoopbackPort();

// A loopback port that refuses connections for as long as this object
// lives: bound but not listening, so no other process can take it meanwhile.
class RefusingLoopbackPort {
public:
    RefusingLoopbackPort();
    ~RefusingLoopbackPort();
    RefusingLoopbackPort(const RefusingLoopbackPort&) = delete;
    RefusingLoopbackPort& operator=(const RefusingLoopbackPort&) = delete;
    uint16_t port() const { return port_; }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// A private squid on loopback with Basic or Digest authentication and one
// user; its config, password files and logs live in a fresh temp directory.
class SquidProxy {
public:
    enum class Auth { kBasic, kDigest };
    SquidProxy(Auth auth, const std::string& user, const std::string& password);
    ~SquidProxy();
    bool ready() const { return ready_; }
    uint16_t port() const { return port_; }
    std::string AccessLog() const;

private:
    std::string dir_;
    uint16_t port_ = 0;
    bool ready_ = false;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace test
}  // namespace vxrtc

#endif  // VXRTC_NETWORK_TESTS_TEST_SUPPORT_H_
