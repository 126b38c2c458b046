#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vxrtc/network/tests/test_support.h"
#include "vxrtc/network/PhysicalSocket.h"

namespace vxrtc {
namespace {

struct DialogueCase {
    const char* name;
    const char* script;
    const char* user;
    const char* password;
    bool via_proxy;
    const char* basic_seen;  // credentials the proxy must have received
    bool fail_line;          // the refusal is logged with the request's length
};

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class ProxyDialogueTest : public ::testing::TestWithParam<DialogueCase> {};

// Against a scripted proxy: what is accepted as a tunnel, what falls back to
// a direct connection, and that tunnel bytes behind the answer are kept.
TEST_P(ProxyDialogueTest, TunnelsOrFallsBack) {
    const DialogueCase& c = GetParam();
    test::RelayPeer proxy({"--mode", "proxy", "--proxy-script", c.script});
    test::RelayPeer direct({"--mode", "frames", "--scenario", "two_frames_one_write"});
    ASSERT_NE(proxy.port(), 0);
    ASSERT_NE(direct.port(), 0);

    test::CapturingSink log;
    PhysicalSocket socket;
    // Room for an answer in pieces on a loaded machine; silent proxies cost this once.
    socket.SetProxyAnswerTimeoutMs(1000);
    socket.SetProxyInfo("127.0.0.1", proxy.port(), c.user, c.password);
    ASSERT_TRUE(socket.Connect("127.0.0.1", direct.port()));
    for (int i = 0; i < 100 && socket.GetState() != PhysicalSocket::kConnected; ++i) {
        bool timed_out = false;
        ASSERT_TRUE(socket.CheckConnectionResult(50, timed_out));
    }
    ASSERT_EQ(socket.GetState(), PhysicalSocket::kConnected);

    std::vector<uint8_t> buf(1024);
    uint32_t len = 0;
    for (int i = 0; i < 100 && len == 0; ++i) {
        len = static_cast<uint32_t>(buf.size());
        bool timed_out = false;
        ASSERT_TRUE(socket.RecvPacket(buf.data(), len, 50, timed_out));
        if (timed_out) len = 0;
    }
    const std::string got(buf.begin(), buf.begin() + len);
    if (c.via_proxy) {
        EXPECT_EQ(got, "hello");
    } else {
        EXPECT_EQ(len, 10u);  // the direct peer's first frame
    }
    const Json::Value request = proxy.WaitForEvent("proxy_request", 2000);
    EXPECT_EQ(request["line"].asString(), "CONNECT 127.0.0.1:" + std::to_string(direct.port()) + " HTTP/1.1");
    const std::string fail_line = "Proxy: Got fail message(" + std::to_string(request["length"].asInt()) + "):>";
    EXPECT_EQ(log.text().find(fail_line) != std::string::npos, c.fail_line) << log.text();
    if (c.basic_seen) {
        const Json::Value retry = proxy.WaitForEvent("proxy_request", 2000);
        EXPECT_EQ(retry["basic"].asString(), c.basic_seen);
    }
}

const std::string kLongPassword(30, 'p');

INSTANTIATE_TEST_SUITE_P(
    Scripts, ProxyDialogueTest,
    ::testing::Values(
        DialogueCase{"Http10Answer", "http10_ok", nullptr, nullptr, true, nullptr, false},
        DialogueCase{"AnswerInPieces", "split_ok", nullptr, nullptr, true, nullptr, false},
        DialogueCase{"BasicRetry", "basic", "bob", "builder-pw", true, "bob:builder-pw", false},
        DialogueCase{"PasswordTooLongIsRefused", "basic", "bob", kLongPassword.c_str(), false, nullptr, false},
        DialogueCase{"SilentProxyTimesOut", "silent", nullptr, nullptr, false, nullptr, false},
        DialogueCase{"ForbiddenFallsBack", "forbidden", nullptr, nullptr, false, nullptr, true},
        DialogueCase{"UnendedAnswerFallsBack", "unterminated_ok", nullptr, nullptr, false, nullptr, true}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxrtc
