#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "vxrtc/network/tests/test_support.h"
#include "vxrtc/network/stun_port.h"

namespace vxrtc {
namespace {

// Credentials from the engine's side; the relay peer's defaults mirror them.
const char kLocalUser[] = "engU";
const char kLocalPwd[] = "engine-password-0123456789";
const char kRemoteUser[] = "rlyU";
const char kRemotePwd[] = "relay-password-0123456789";

bool InitPort(StunPort* port, uint16_t relay_port, char* proxy_host = nullptr, char* user = nullptr,
              char* password = nullptr, uint32_t proxy_port = 0) {
    return port->Initialize("127.0.0.1", relay_port, kLocalUser, kLocalPwd, kRemoteUser, kRemotePwd, proxy_host,
                            user, password, proxy_port);
}

// Drives the port as the transport's handshake loop does, until ready.
bool DriveUntilReady(StunPort* port, std::vector<int>* statuses = nullptr) {
    for (int i = 0; i < 500; ++i) {
        bool available = false;
        if (!port->CheckConnectivity(available)) return false;
        if (statuses && (statuses->empty() || statuses->back() != port->GetStatus())) {
            statuses->push_back(port->GetStatus());
        }
        if (available) return true;
    }
    return false;
}

// Receives frames on a ready port, handing STUN to the port, until the peer
// reports `count` answered requests.
int ServePeerRequests(StunPort* port, test::RelayPeer* peer, int count) {
    int answered = 0;
    std::vector<uint8_t> buf(8192);
    for (int round = 0; round < 400 && answered < count; ++round) {
        uint32_t len = static_cast<uint32_t>(buf.size());
        bool timed_out = false;
        if (!port->RecvPacket(buf.data(), len, 10, timed_out)) return -1;
        if (!timed_out && len > 0 && StunHandler::IsStunMessage(buf.data(), len)) {
            if (!port->ProcessStunPacket(buf.data(), len)) return -1;
            const Json::Value event = peer->WaitForEvent("binding_response", 2000);
            if (event["known_transaction"].asBool() && event["integrity_ok"].asBool() &&
                event["fingerprint"].asBool() && !event.isMember("error_code")) {
                ++answered;
            }
        }
    }
    return answered;
}

TEST(StunPortTest, BindsWithRelayPeerAndKeepsAnsweringItsRequests) {
    test::RelayPeer peer({"--mode", "relay", "--requests", "3"});
    ASSERT_NE(peer.port(), 0);
    StunPort port;
    port.tcp_no_delay = true;
    ASSERT_TRUE(InitPort(&port, peer.port()));
    EXPECT_EQ(port.GetStatus(), STUN_PORT_CONNECTING);
    uint8_t byte = 1;
    bool timed_out = false;
    EXPECT_FALSE(port.SendPacket(&byte, 1, 10, timed_out));

    // The status only moves forward, connecting to binding to ready, though
    // one call may take more than one step.
    std::vector<int> statuses;
    ASSERT_TRUE(DriveUntilReady(&port, &statuses));
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ(statuses.back(), STUN_PORT_READY);
    for (size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_GE(statuses[i], STUN_PORT_CONNECTING) << i;
        if (i > 0) {
            EXPECT_GT(statuses[i], statuses[i - 1]) << i;
        }
    }

    const Json::Value request = peer.WaitForEvent("binding_request", 5000);
    EXPECT_TRUE(request["integrity_ok"].asBool());
    EXPECT_TRUE(request["username_ok"].asBool());
    EXPECT_TRUE(request["controlling"].asBool());
    EXPECT_TRUE(request["use_candidate"].asBool());
    EXPECT_EQ(request["software"].asString(), "VXM_44");
    EXPECT_EQ(request["priority"].asUInt(), 0x50FFFFFFu);
    EXPECT_EQ(request["retransmit_count"].asInt(), 0);

    EXPECT_EQ(ServePeerRequests(&port, &peer, 3), 3);

    // Media frames flow once ready: the peer echoes a non-STUN frame.
    const std::vector<uint8_t> media = {0x80, 100, 0, 1, 2, 3, 4, 5};
    ASSERT_TRUE(port.SendPacket(media.data(), static_cast<uint32_t>(media.size()), 100, timed_out));
    std::vector<uint8_t> buf(8192);
    uint32_t len = 0;
    for (int i = 0; i < 100 && len == 0; ++i) {
        len = static_cast<uint32_t>(buf.size());
        ASSERT_TRUE(port.RecvPacket(buf.data(), len, 50, timed_out));
        if (timed_out) len = 0;
    }
    EXPECT_EQ(std::vector<uint8_t>(buf.begin(), buf.begin() + len), media);

    TCP_INFO_DATA info;
    EXPECT_TRUE(port.GetTcpInfo(info));
    std::string ip;
    uint16_t relay_port = 0;
    ASSERT_TRUE(port.GetStunPortInfo(&ip, &relay_port));
    EXPECT_EQ(ip, "127.0.0.1");
    EXPECT_EQ(relay_port, peer.port());

    port.ChangePortStatus(STUN_PORT_WAIT_RECONNECT_ACK);
    EXPECT_FALSE(port.SendPacket(media.data(), static_cast<uint32_t>(media.size()), 10, timed_out));
    port.Finalize();
    EXPECT_EQ(port.GetStatus(), STUN_PORT_CLOSED);
    EXPECT_FALSE(port.GetStunPortInfo(&ip, &relay_port));
}

// Two lines driven from one thread, as the transport drives its lines: the
// relay resets line A, whose read fails with ECONNRESET; line B's connect,
// complete and accepted, must still count as connected and bind.
TEST(StunPortTest, ResetOfOneLineLeavesAnotherLinesConnectAlone) {
    test::RelayPeer peer({"--mode", "relay", "--requests", "0"});
    ASSERT_NE(peer.port(), 0);
    StunPort a;
    ASSERT_TRUE(InitPort(&a, peer.port()));
    ASSERT_TRUE(DriveUntilReady(&a));
    ASSERT_FALSE(peer.WaitForEvent("connected", 60000).isNull());

    StunPort b;
    ASSERT_TRUE(InitPort(&b, peer.port()));
    ASSERT_FALSE(peer.WaitForEvent("connected", 60000).isNull());

    test::CapturingSink log;
    const uint8_t reset[] = {'R', 'E', 'S', 'E', 'T'};
    bool timed_out = false;
    ASSERT_TRUE(a.SendPacket(reset, sizeof(reset), 1000, timed_out));
    ASSERT_FALSE(peer.WaitForEvent("reset", 60000).isNull());
    std::vector<uint8_t> buf(8192);
    bool a_failed = false;
    for (int i = 0; i < 50 && !a_failed; ++i) {
        uint32_t len = static_cast<uint32_t>(buf.size());
        a_failed = !a.RecvPacket(buf.data(), len, 100, timed_out);
    }
    ASSERT_TRUE(a_failed);
    ASSERT_NE(log.text().find("error = 104"), std::string::npos) << log.text();

    bool available = false;
    ASSERT_TRUE(b.CheckConnectivity(available)) << log.text();
    EXPECT_NE(b.GetStatus(), STUN_PORT_CLOSED);
    EXPECT_EQ(log.text().find("connection failed"), std::string::npos) << log.text();
    EXPECT_TRUE(DriveUntilReady(&b));
}

TEST(StunPortTest, RetransmitsEvery200msWhileUnansweredAndFailsOnForeignFrames) {
    test::RelayPeer silent({"--mode", "frames", "--scenario", "silent"});
    ASSERT_NE(silent.port(), 0);
    StunPort port;
    ASSERT_TRUE(InitPort(&port, silent.port()));
    using Clock = std::chrono::steady_clock;
    // Each check that sent a request: when it began and ended, and when the
    // check before it began.
    struct Check {
        Clock::time_point before, start, end;
    };
    std::vector<Check> sending;
    std::vector<Json::Value> requests;
    Clock::time_point previous = Clock::now();
    for (int i = 0; i < 1000 && sending.size() < 4; ++i) {
        bool available = false;
        const int sent = port.binding_request_count_for_test();
        const Clock::time_point start = Clock::now();
        ASSERT_TRUE(port.CheckConnectivity(available));
        const Clock::time_point end = Clock::now();
        if (port.binding_request_count_for_test() > sent) sending.push_back({previous, start, end});
        previous = start;
        EXPECT_FALSE(available);
        const Json::Value frame = silent.WaitForEvent("frame", 1);
        if (!frame.isNull()) requests.push_back(frame);
    }
    // The peer's reports of the last requests may come later on a loaded machine.
    while (requests.size() < 4) {
        const Json::Value frame = silent.WaitForEvent("frame", 60000);
        if (frame.isNull()) break;
        requests.push_back(frame);
    }
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(port.binding_request_count_for_test(), 4);
    ASSERT_EQ(sending.size(), 4u);
    // On the port's own clock, read inside the checks: a request goes once
    // more than the interval has passed since the one before, at the first
    // check after that, however late a loaded machine makes the checks.
    auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    for (size_t i = 1; i < sending.size(); ++i) {
        EXPECT_GT(ms(sending[i].end - sending[i - 1].start), 200.0) << i;
        EXPECT_LT(ms(sending[i].before - sending[i - 1].end), 202.0) << i;
    }
    // Each request carries the number sent before it and reaches the peer
    // no sooner than the interval after its predecessor. Arrival times at
    // the peer carry the receiving side's scheduling jitter, so single gaps
    // get slack while the three intervals together must span the cadence.
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i]["retransmit_count"].asInt(), static_cast<int>(i));
        if (i > 0) {
            const double gap = requests[i]["t"].asDouble() - requests[i - 1]["t"].asDouble();
            EXPECT_GE(gap, 0.15) << i;
        }
    }
    EXPECT_GE(requests[3]["t"].asDouble() - requests[0]["t"].asDouble(), 0.58);
    EXPECT_EQ(port.GetStatus(), STUN_PORT_BINDING);
    TCP_INFO_DATA info;
    EXPECT_TRUE(port.GetTcpInfo(info));  // forwarded while binding
    bool timed_out = false;
    uint8_t byte = 0;
    EXPECT_FALSE(port.SendPacket(&byte, 1, 10, timed_out));

    // A peer that sends frames that are not STUN during the binding.
    test::RelayPeer noisy({"--mode", "frames", "--scenario", "two_frames_one_write"});
    ASSERT_TRUE(InitPort(&port, noisy.port()));
    bool failed = false;
    for (int i = 0; i < 500 && !failed; ++i) {
        bool available = false;
        failed = !port.CheckConnectivity(available);
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(port.GetStatus(), STUN_PORT_CLOSED);

    // Nothing listens: the connection step fails (or the connect at once).
    test::RefusingLoopbackPort refusing;
    ASSERT_NE(refusing.port(), 0);
    failed = !InitPort(&port, refusing.port());
    for (int i = 0; i < 100 && !failed; ++i) {
        bool available = false;
        failed = !port.CheckConnectivity(available);
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(port.GetStatus(), STUN_PORT_CLOSED);
}

struct ProxyCase {
    const char* name;
    test::SquidProxy::Auth auth;
    const char* password_given;
    bool via_proxy;
};

void PrintTo(const ProxyCase& c, std::ostream* os) { *os << c.name; }

class StunPortProxyTest : public ::testing::TestWithParam<ProxyCase> {};

TEST_P(StunPortProxyTest, BindsThroughSquidOrFallsBackToDirect) {
    const ProxyCase& c = GetParam();
    test::SquidProxy squid(c.auth, "relayuser", "s3cret-proxy-pw");
    ASSERT_TRUE(squid.ready());
    test::RelayPeer peer({"--mode", "relay", "--requests", "1"});
    ASSERT_NE(peer.port(), 0);

    test::CapturingSink sink;
    StunPort port;
    char host[] = "127.0.0.1";
    char user[] = "relayuser";
    std::string password = c.password_given;
    ASSERT_TRUE(InitPort(&port, peer.port(), host, user, password.data(), squid.port()));
    ASSERT_TRUE(DriveUntilReady(&port));
    EXPECT_EQ(ServePeerRequests(&port, &peer, 1), 1);

    // Through the tunnel the relay sees squid's connection, still from loopback;
    // the access log tells whether the line went through squid.
    port.Finalize();
    // Squid writes the tunnel's line when the tunnel closes; wait for the
    // line each case expects rather than for a fixed time.
    const std::string expected = c.via_proxy ? "TCP_TUNNEL/200" : "/407";
    std::string log = squid.AccessLog();
    for (int i = 0; i < 100 && log.find(expected) == std::string::npos; ++i) {
        usleep(50000);
        log = squid.AccessLog();
    }
    const std::string connect = "CONNECT 127.0.0.1:" + std::to_string(peer.port()) + " relayuser";
    if (c.via_proxy) {
        EXPECT_NE(log.find(connect), std::string::npos) << log;
        EXPECT_NE(log.find("TCP_TUNNEL/200"), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("TCP_TUNNEL/200"), std::string::npos) << log;
        EXPECT_NE(log.find("/407"), std::string::npos) << log;
        EXPECT_NE(sink.text().find("connecting directly to 127.0.0.1:" + std::to_string(peer.port())),
                  std::string::npos);
    }
    // Neither the password nor the user name reaches a log line in the clear.
    const std::string lines = sink.text();
    EXPECT_EQ(lines.find(password), std::string::npos);
    EXPECT_EQ(lines.find("relayuser"), std::string::npos);
    EXPECT_NE(lines.find("Proxy 127.0.0.1:" + std::to_string(squid.port()) + " enabled (re***/****)"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Squid, StunPortProxyTest,
    ::testing::Values(ProxyCase{"Basic", test::SquidProxy::Auth::kBasic, "s3cret-proxy-pw", true},
                      ProxyCase{"Digest", test::SquidProxy::Auth::kDigest, "s3cret-proxy-pw", true},
                      ProxyCase{"BasicWrongPassword", test::SquidProxy::Auth::kBasic, "wrong-password", false},
                      ProxyCase{"DigestWrongPassword", test::SquidProxy::Auth::kDigest, "wrong-password", false}),
    [](const ::testing::TestParamInfo<ProxyCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vxrtc
