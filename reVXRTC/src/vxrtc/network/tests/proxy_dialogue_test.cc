#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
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
    const char* challenge;   // the 407's header line for the "challenge" script
    int requests;            // requests the proxy must have seen
    const char* log_line;    // a line the dialogue must have logged
};

void PrintTo(const DialogueCase& c, std::ostream* os) { *os << c.name; }

class ProxyDialogueTest : public ::testing::TestWithParam<DialogueCase> {};

// Against a scripted proxy: what is accepted as a tunnel, what falls back to
// a direct connection, and that tunnel bytes behind the answer are kept.
TEST_P(ProxyDialogueTest, TunnelsOrFallsBack) {
    const DialogueCase& c = GetParam();
    std::vector<std::string> args = {"--mode", "proxy", "--proxy-script", c.script};
    if (c.challenge) {
        args.push_back("--proxy-challenge");
        args.push_back(c.challenge);
    }
    test::RelayPeer proxy(args);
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
    if (c.requests == 2) {
        const Json::Value retry = proxy.WaitForEvent("proxy_request", 2000);
        if (c.basic_seen) {
            EXPECT_EQ(retry["basic"].asString(), c.basic_seen);
        }
        if (c.challenge) {
            EXPECT_TRUE(retry["digest_ok"].asBool()) << retry["auth"].asString();
        }
    } else {
        // The line is up, so any retry would already have been sent.
        EXPECT_TRUE(proxy.WaitForEvent("proxy_request", 200).isNull());
    }
    const std::string lines = log.text();
    if (c.log_line) {
        EXPECT_NE(lines.find(c.log_line), std::string::npos) << lines;
    }
    // Whatever the proxy answered, it cannot start a log line of its own.
    EXPECT_EQ(lines.find('\r'), std::string::npos) << lines;
    if (c.fail_line) {
        EXPECT_NE(lines.find(fail_line + "HTTP/1.1 "), std::string::npos) << lines;
    }
}

const std::string kLongPassword(30, 'p');

const char kRefusedChallenge[] =
    "Proxy: refused Digest challenge: quote, backslash or control character in realm or nonce";

INSTANTIATE_TEST_SUITE_P(
    Scripts, ProxyDialogueTest,
    ::testing::Values(
        DialogueCase{"Http10Answer", "http10_ok", nullptr, nullptr, true, nullptr, false, nullptr, 1, nullptr},
        DialogueCase{"AnswerInPieces", "split_ok", nullptr, nullptr, true, nullptr, false, nullptr, 1, nullptr},
        DialogueCase{"BasicRetry", "basic", "bob", "builder-pw", true, "bob:builder-pw", false, nullptr, 2,
                     "Proxy#2 auth passed"},
        DialogueCase{"PasswordTooLongIsRefused", "basic", "bob", kLongPassword.c_str(), false, nullptr, false,
                     nullptr, 1, nullptr},
        DialogueCase{"SilentProxyTimesOut", "silent", nullptr, nullptr, false, nullptr, false, nullptr, 1,
                     "Proxy: no response"},
        DialogueCase{"ForbiddenFallsBack", "forbidden", nullptr, nullptr, false, nullptr, true, nullptr, 1,
                     "\\r\\nContent-Length: 0\\r\\n"},
        DialogueCase{"UnendedAnswerFallsBack", "unterminated_ok", nullptr, nullptr, false, nullptr, true, nullptr, 1,
                     nullptr},
        DialogueCase{"LowerCaseDigestChallenge", "challenge", "bob", "builder-pw", true, nullptr, false,
                     "proxy-authenticate: Digest realm=\"fake\", nonce=\"abc123\", qop=\"auth\"", 2,
                     "Proxy#2 auth passed"},
        DialogueCase{"QuoteInRealmIsRefused", "challenge", "bob", "builder-pw", false, nullptr, false,
                     "Proxy-Authenticate: Digest realm='a\"b', nonce=\"abc\"", 1, kRefusedChallenge},
        DialogueCase{"BackslashInNonceIsRefused", "challenge", "bob", "builder-pw", false, nullptr, false,
                     "Proxy-Authenticate: Digest realm=\"r\", nonce=ab\\c", 1, kRefusedChallenge},
        DialogueCase{"ControlCharacterInNonceIsRefused", "challenge", "bob", "builder-pw", false, nullptr, false,
                     "Proxy-Authenticate: Digest realm=\"r\", nonce=\"a\tb\"", 1, kRefusedChallenge},
        DialogueCase{"UnknownSchemeIsLoggedEscaped", "challenge", "bob", "builder-pw", false, nullptr, false,
                     "Proxy-Authenticate: NTLM", 1, "Proxy: Unknown response >HTTP/1.1 407 Proxy Authentication "
                     "Required\\r\\nProxy-Authenticate: NTLM\\r\\n"}),
    [](const ::testing::TestParamInfo<DialogueCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxrtc

namespace vxrtc {
namespace {

// A proxy that accepts and never answers, in front of a relay whose connects
// take a while (its accept queue is held full for the first second): the
// dialogue fails once, after one answer bound, and the direct connect that
// replaces it is kept until it completes.
TEST(ProxyFallbackTest, SilentProxyCostsOneBoundAndTheDirectConnectIsKept) {
    test::RelayPeer proxy({"--mode", "proxy", "--proxy-script", "silent"});
    test::RelayPeer relay({"--mode", "relay", "--hold-accept-ms", "1000"});
    ASSERT_NE(proxy.port(), 0);
    ASSERT_NE(relay.port(), 0);
    constexpr int kBoundMs = 300;
    PhysicalSocket socket;
    socket.SetProxyAnswerTimeoutMs(kBoundMs);
    socket.SetProxyInfo("127.0.0.1", proxy.port(), nullptr, nullptr);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(socket.Connect("127.0.0.1", relay.port()));
    // Polled as the STUN port polls: 10 ms per check.
    for (int i = 0; i < 2000 && socket.GetState() != PhysicalSocket::kConnected; ++i) {
        bool timed_out = false;
        ASSERT_TRUE(socket.CheckConnectionResult(10, timed_out));
    }
    ASSERT_EQ(socket.GetState(), PhysicalSocket::kConnected);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::cout << "connected directly after " << elapsed << " ms (answer bound " << kBoundMs << " ms)\n";
    RecordProperty("connect_ms", static_cast<int>(elapsed));

    ASSERT_FALSE(proxy.WaitForEvent("proxy_request", 60000).isNull());
    EXPECT_TRUE(proxy.WaitForEvent("proxy_request", 200).isNull()) << "the dialogue ran more than once";
    // The line is the relay's: a frame comes back echoed.
    const std::vector<uint8_t> media = {0x80, 100, 0, 1, 2, 3};
    bool timed_out = false;
    ASSERT_TRUE(socket.SendPacket(media.data(), static_cast<uint32_t>(media.size()), 1000, timed_out));
    std::vector<uint8_t> buf(64);
    uint32_t len = 0;
    for (int i = 0; i < 100 && len == 0; ++i) {
        len = static_cast<uint32_t>(buf.size());
        ASSERT_TRUE(socket.RecvPacket(buf.data(), len, 50, timed_out));
        if (timed_out) len = 0;
    }
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), media);
}

}  // namespace
}  // namespace vxrtc
