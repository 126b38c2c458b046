/*
 * Runs NetworkTransportChannel against a relay in a child process and checks what both sides see.
 * The fixture wires the channel to recording observers and a message handler; ConnectToFullRelay
 * then starts the relay with matching credentials and waits for the connected state. From there a
 * test acts through the channel or the relay's control port, and reads the outcome from relay
 * events, observer counters, captured log text or the kernel's socket state. Because the channel
 * reports from its own thread, results are waited for or polled, and a ping round trip is used
 * where the receive loop must have caught up first.
 */
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include "vxrtc/network/NetworkTransportChannel.h"
#include "vxrtc/network/rtp_rtcp/custom_rtp_header.h"
#include "vxrtc/network/sctp/relay_server_message_handler.h"
#include "vxrtc/network/tests/engine_service_doubles.h"
#include "vxrtc/network/tests/test_support.h"
#include "vxrtc/stats/stats_observers.h"

namespace vxrtc {
namespace {

const char kRelayUser[] = "rlyU";
const char kRelayPassword[] = "relay-password-0123456789";

// Keeps the full history of states in the order reported. The lock and the atomic counters are
// needed because the channel's thread reports while the test thread reads.
class StateRecorder : public TransportChannelObserver {
public:
    void OnStateChange(ChannelState state) override {
        std::lock_guard<std::mutex> lock(mutex_);
        states_.push_back(state);
        changed_.notify_all();
    }
    void OnUploadInfo(double, double, double) override {}
    void OnReceiveSData() override { ++received_s_data; }
    void OnSendSData() override { ++sent_s_data; }
    bool WaitFor(ChannelState state, int timeout_ms) {
        std::unique_lock<std::mutex> lock(mutex_);
        // The whole history is searched, not just the latest state, so a state reached before the
        // call, or already left again, satisfies the wait at once.
        return changed_.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
            for (ChannelState s : states_) {
                if (s == state) return true;
            }
            return false;
        });
    }
    std::vector<ChannelState> states() {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }

    std::atomic<int> received_s_data{0};
    std::atomic<int> sent_s_data{0};

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ChannelState> states_;
};

// Counts disconnect reports and ignores the other transport callbacks, so a test can assert that a
// line failure did or did not end the connection.
class DisconnectCounter : public TransportObserver {
public:
    void OnSendRtpPacket(uint32_t, int32_t) override {}
    void OnRecvRtpPacket(uint32_t, int32_t) override {}
    void OnLogTcpInfo(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, int32_t) override {}
    void OnUnexpectRtpPacket(uint32_t) override {}
    void OnSendStunPacket(uint32_t) override {}
    void OnRecvStunPacket(uint32_t) override {}
    void OnSendDtlsPacket(uint32_t, int32_t) override {}
    void OnRecvDtlsPacket(uint32_t, int32_t) override {}
    void OnDisconnect() override { ++disconnects; }
    void OnLogWlanInfo(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                       char*) override {}
    std::atomic<int> disconnects{0};
};

// Polls `done` every 10 ms until it holds or the time is up.
bool WaitUntil(const std::function<bool()>& done, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        usleep(10000);
    }
    // A last look catches a condition that became true during the final sleep, and gives a timeout
    // of 0 one check.
    return done();
}

// A valid RTP packet with room for the custom header word.
std::vector<uint8_t> RtpPacket(uint16_t seq, size_t payload) {
    // The 0x90 sets RTP version 2 and the extension bit; 0xBEDE with length 1 announces one 32-bit
    // extension word, the four zero bytes at the end. That makes 20 bytes before the payload, so a
    // payload of 100 gives a 120-byte packet. The sequence number is stored high byte first.
    std::vector<uint8_t> p = {0x90, 100, uint8_t(seq >> 8), uint8_t(seq), 0, 0, 0, 1, 0x01, 0x31, 0x2D, 0x00,
                              0xBE, 0xDE, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00};
    p.resize(p.size() + payload, 0x55);
    return p;
}

class TransportChannelTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string unused;
        // The channel comes first because the handler is given its address. This call also
        // supplies the local user and password that the relay is started with later.
        ASSERT_TRUE(channel_.Initialize(&states_, &transport_, nullptr, &handler_, nullptr, &e2ee_, local_user_,
                                        local_password_, unused, nullptr, nullptr, nullptr, 0));
        handler_.Initialize(&channel_, nullptr, &e2ee_);
    }
    void TearDown() override {
        // Takes down in the reverse order of SetUp, so the handler is finished while the channel
        // it was given is still initialized.
        handler_.Finalize();
        channel_.Finalize();
    }
    // Starts the full relay for this channel's credentials and connects to it.
    void ConnectToFullRelay(const std::vector<std::string>& extra = {}) {
        // The credentials are crossed: what is local to the channel is remote to the relay, and
        // the other way round.
        std::vector<std::string> args = {"--mode", "full", "--remote-ufrag", local_user_, "--remote-pwd",
                                         local_password_, "--local-ufrag", kRelayUser, "--local-pwd", kRelayPassword};
        args.insert(args.end(), extra.begin(), extra.end());
        peer_.reset(new test::RelayPeer(args));
        ASSERT_NE(peer_->port(), 0);
        // The control port arrives as an event after the main port. It must be known before any
        // test can call RelayControl.
        const Json::Value control = peer_->WaitForEvent("control", 5000);
        ASSERT_FALSE(control.isNull());
        control_port_ = static_cast<uint16_t>(control["port"].asUInt());
        ASSERT_TRUE(channel_.ConnectToPeer({{"127.0.0.1", peer_->port()}}, kRelayUser, kRelayPassword));
        ASSERT_TRUE(states_.WaitFor(ChannelState_Connected, 60000));
    }

    // Installed before the channel's thread starts and removed after it ended.
    test::CapturingSink sink_;
    // The observers and the handler are declared ahead of the channel that is given their
    // addresses, so they are destroyed after it.
    StateRecorder states_;
    DisconnectCounter transport_;
    test::PlainE2EEMessageHandler e2ee_;
    RelayServerMessageHandler handler_;
    NetworkTransportChannel channel_;
    std::string local_user_, local_password_;
    std::unique_ptr<test::RelayPeer> peer_;
    uint16_t control_port_ = 0;
};

// Waits for one data-channel message, passing over the channel's keep-alives
// that a slow run lets in between.
bool WaitForReply(test::RelayPeer& peer, const std::string& hex) {
    while (true) {
        // The 5 s start afresh with each message, so the wait fails after 5 s without any
        // data-channel message.
        const Json::Value reply = peer.WaitForEvent("dc_message", 5000);
        if (reply.isNull()) return false;
        if (reply["hex"].asString() == hex) return true;
    }
}

TEST_F(TransportChannelTest, ConnectsSendsCookieAckAndFramesDataChannelMessages) {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/vx_channel_pcap_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string pcap = std::string(dir) + "/dc.pcap";
    ConnectToFullRelay({"--pcap", pcap});
    // Compares the complete history, so a repeated, missing or reordered state fails the test too.
    EXPECT_EQ(states_.states(), (std::vector<ChannelState>{ChannelState_Initialized, ChannelState_Connecting,
                                                           ChannelState_StunHandshaking, ChannelState_DtlsHandshaking,
                                                           ChannelState_Connected}));
    const Json::Value ack = peer_->WaitForEvent("cookie_ack", 5000);
    ASSERT_FALSE(ack.isNull());
    EXPECT_EQ(ack["line"].asInt(), 0);

    // 217 is 0xd9, so the relay should report these bytes as 000000d900000007. The same message
    // goes out three times, and the TSN must rise from 1 to 3.
    const uint8_t message[] = {0, 0, 0, 217, 0, 0, 0, 7};
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(channel_.SendSctpMsg(message, sizeof message, 0));
    for (uint32_t tsn = 1; tsn <= 3; ++tsn) {
        const Json::Value event = peer_->WaitForEvent("dc_message", 5000);
        ASSERT_FALSE(event.isNull());
        EXPECT_EQ(event["tsn"].asUInt(), tsn);
        EXPECT_EQ(event["hex"].asString(), "000000d900000007");
    }
    // A slow run may add the channel's own keep-alive (another tag) later on.
    const std::string out = test::RunWithInput(
        {"/usr/bin/tshark", "-r", pcap, "-o", "sctp.checksum:CRC-32C", "-Y", "sctp.verification_tag == 0x07000000",
         "-T", "fields", "-e", "sctp.checksum.status", "-e", "sctp.data_payload_proto_id", "-e", "sctp.data_tsn_raw",
         "-e", "sctp.verification_tag"},
        "");
    // One row for each message: checksum status 1 (good), payload protocol 53 (WebRTC binary), the
    // TSN and the tag. The -o option makes tshark verify against CRC-32C, without which the status
    // would depend on its configuration.
    EXPECT_EQ(out, "1\t53\t1\t0x07000000\n1\t53\t2\t0x07000000\n1\t53\t3\t0x07000000\n");

    // A relay ping is answered on its line by the message handler.
    ASSERT_TRUE(test::RelayControl(control_port_, "send 0 00000069616263646566676869707172"));
    EXPECT_TRUE(WaitForReply(*peer_, "0000006a616263646566676869707172"));
    EXPECT_EQ(transport_.disconnects.load(), 0);
    // The capture has to go first, since rmdir removes only an empty directory.
    unlink(pcap.c_str());
    rmdir(dir);
}

// The relay pings and the handler's answer comes back: the receive loop
// has made passes since the call before.
void PingRoundTrip(test::RelayPeer& peer, uint16_t control_port) {
    ASSERT_TRUE(test::RelayControl(control_port, "send 0 0000006900000001"));
    ASSERT_TRUE(WaitForReply(peer, "0000006a00000001"));
}

// Send buffer of the main line as the kernel reports it (twice what was set).
int MainLineSendBuffer(uint16_t peer_port) {
    const std::string ss = test::RunWithInput(
        {"/usr/bin/ss", "-tmH", "state", "established", "dst", "127.0.0.1:" + std::to_string(peer_port)}, "");
    std::smatch m;
    // Takes the number after "tb" in the first socket listed, so ",tb262144," gives 262144. Call
    // it while the main line is the sole connection to this port; -1 means that nothing matched.
    if (!std::regex_search(ss, m, std::regex(",tb([0-9]+),"))) return -1;
    return std::stoi(m[1]);
}

TEST_F(TransportChannelTest, SocketBuffersFollowVideoAndDesktopModes) {
    ConnectToFullRelay();
    ASSERT_TRUE(channel_.SetVideoMode(true, true));
    PingRoundTrip(*peer_, control_port_);
    PingRoundTrip(*peer_, control_port_);
    // With both flags set the kernel should report 262144; with the second flag cleared, 131072.
    // The ping between the mode change and the reading gives the receive loop time to apply the
    // new size.
    EXPECT_EQ(MainLineSendBuffer(peer_->port()), 2 * 131072);
    ASSERT_TRUE(channel_.SetVideoMode(true, false));
    PingRoundTrip(*peer_, control_port_);
    EXPECT_EQ(MainLineSendBuffer(peer_->port()), 2 * 65536);
    EXPECT_EQ(channel_.SendBufferLimit(), NetworkTransportChannel::kVideoSendLimit);
}

TEST_F(TransportChannelTest, LargeFrameOfNoKnownKindLeavesTheLineUp) {
    ConnectToFullRelay();
    ASSERT_TRUE(test::RelayControl(control_port_, "raw 0 30000"));
    // The ping travels on the same line behind the 30000 bytes. Its answer shows that the big
    // frame was consumed, that the frame after it was still found, and that the log can now be
    // read.
    PingRoundTrip(*peer_, control_port_);
    EXPECT_NE(sink_.text().find("unknown packet, drop it"), std::string::npos);
    EXPECT_EQ(channel_.GetState(), ChannelState_Connected);
    EXPECT_EQ(transport_.disconnects.load(), 0);
}

TEST_F(TransportChannelTest, DataChannelRefusedBeforeConnected) {
    const uint8_t message[] = {0, 0, 0, 217, 0, 0, 0, 7};
    // ConnectToPeer has not been called, so both kinds of send must be refused, the first with a
    // log line.
    EXPECT_FALSE(channel_.SendSctpMsg(message, sizeof message, 0));
    EXPECT_NE(sink_.text().find("connection is not ready"), std::string::npos);
    bool timed_out = false;
    const std::vector<uint8_t> rtp(40, 0x80);
    EXPECT_FALSE(channel_.SendRTPData(rtp.data(), 40, CustomRtpAttribute{}, 0, 10, timed_out));
}

TEST_F(TransportChannelTest, ReconnectAcknowledgementsByLineStatus) {
    channel_.SetMaxAssistantLines(3);
    EXPECT_FALSE(channel_.IsViceConnectAvailable(3));
    EXPECT_FALSE(channel_.IsViceConnectAvailable(4));
    channel_.ReceiveAssistantLineReconnectAck(9, 0);
    EXPECT_NE(sink_.text().find("index is over total stun_port"), std::string::npos);
    channel_.ReceiveAssistantLineReconnectAck(1, 0);
    EXPECT_NE(sink_.text().find("stun_port_1 not in waiting status"), std::string::npos);
    channel_.ReceiveAssistantLineReconnectAck(2, 7);
    EXPECT_NE(sink_.text().find("stun_port_2 reason = 7"), std::string::npos);
}

// A send counts for the check once the relay has acknowledged bytes since
// it began: a main line dead on the way (here: the relay no longer reads,
// on a small buffer) takes sends into its socket buffer all the same.
TEST_F(TransportChannelTest, PingPongCheckReportsOnceBytesSentAreAcknowledged) {
    ConnectToFullRelay({"--rcvbuf", "4096"});
    std::vector<uint8_t> packet = RtpPacket(7, 100);
    // Captures packet by reference, so assigning a new packet below changes what is sent. The flag
    // starts as true so that a send which never clears it counts as timed out.
    auto send = [&] {
        bool timed_out = true;
        EXPECT_TRUE(channel_.SendRTPData(packet.data(), static_cast<unsigned>(packet.size()), CustomRtpAttribute{}, 0,
                                         10, timed_out));
        return !timed_out;
    };
    // Sends every 10 ms for the span; true when the check was reported.
    auto reported_within = [&](int ms) {
        // Stops at the first report, so a true result can come long before the span is over.
        for (int waited = 0; waited < ms && states_.sent_s_data.load() == 0; waited += 10) {
            EXPECT_TRUE(send());
            usleep(10000);
        }
        return states_.sent_s_data.load() != 0;
    };
    // Room in the socket for what the relay leaves unread below.
    ASSERT_TRUE(channel_.SetVideoMode(true, false));
    channel_.PingPongCheck();
    ASSERT_TRUE(reported_within(5000));
    // Further sends must not raise the counter: one check gives one report.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(send());
    EXPECT_EQ(states_.sent_s_data.load(), 1);
    EXPECT_EQ(states_.received_s_data.load(), 0);
    const Json::Value first = peer_->WaitForEvent("frame", 5000);
    ASSERT_FALSE(first.isNull());
    // The relay sees the whole 120-byte packet, extension word included.
    EXPECT_EQ(first["length"].asUInt(), packet.size());

    ASSERT_TRUE(test::RelayControl(control_port_, "stop_reading 0"));
    // Until the relay's buffer is full and it acknowledges nothing more.
    packet = RtpPacket(8, 1000);
    int pending = 0;
    // Each round sends a 1020-byte packet, so 200 rounds offer about 204000 bytes, well above the
    // 16000 that must be left pending. The cap ends the loop if the relay goes on acknowledging.
    for (int i = 0; i < 200 && pending < 16000; ++i) {
        ASSERT_TRUE(send());
        usleep(5000);
        channel_.GetSocketSendBufferFullness(0, pending);
    }
    ASSERT_GE(pending, 16000);
    // Lets acknowledgements still on their way arrive before the new check begins; one of them
    // could otherwise count for it.
    usleep(200000);
    packet = RtpPacket(9, 100);
    // Cleared before the check is started, so a report from it cannot be wiped out.
    states_.sent_s_data = 0;
    channel_.PingPongCheck();
    EXPECT_FALSE(reported_within(500));  // every send taken, none acknowledged

    ASSERT_TRUE(test::RelayControl(control_port_, "resume_reading 0"));
    // The check is still open after the 500 ms without a report, and completes once the relay
    // reads again and acknowledges.
    EXPECT_TRUE(reported_within(5000));
    EXPECT_EQ(states_.sent_s_data.load(), 1);
}

TEST_F(TransportChannelTest, RefusesASecondStart) {
    // A relay that never answers holds the first attempt in progress, so the second call meets a
    // channel that has already started.
    test::RelayPeer silent({"--mode", "frames", "--scenario", "silent"});
    ASSERT_TRUE(channel_.ConnectToPeer({{"127.0.0.1", silent.port()}}, kRelayUser, kRelayPassword));
    EXPECT_FALSE(channel_.ConnectToPeer({{"127.0.0.1", silent.port()}}, kRelayUser, kRelayPassword));
    EXPECT_NE(sink_.text().find("this api doesn't support for state"), std::string::npos);
}

TEST_F(TransportChannelTest, SilentServerFailsOnceAtTheHandshakeLimit) {
    test::RelayPeer silent({"--mode", "frames", "--scenario", "silent"});
    // Taken before the connect call, so the measured time cannot come out shorter than the
    // channel's own wait.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(channel_.ConnectToPeer({{"127.0.0.1", silent.port()}}, kRelayUser, kRelayPassword));
    ASSERT_TRUE(states_.WaitFor(ChannelState_Fail, 60000));
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(elapsed, NetworkTransportChannel::kHandshakeLimitMs);
    // The thread has ended: nothing more is reported.
    usleep(200000);
    const auto states = states_.states();
    // Exactly one failure and one disconnect must be reported, and no state may follow the
    // failure.
    EXPECT_EQ(std::count(states.begin(), states.end(), ChannelState_Fail), 1);
    EXPECT_EQ(transport_.disconnects.load(), 1);
    EXPECT_EQ(states.back(), ChannelState_Fail);
}

TEST_F(TransportChannelTest, EmptyRelayListFails) {
    // The call itself succeeds with an empty list; the failure is reported later through the
    // observer.
    ASSERT_TRUE(channel_.ConnectToPeer({}, kRelayUser, kRelayPassword));
    ASSERT_TRUE(states_.WaitFor(ChannelState_Fail, 60000));
    EXPECT_NE(sink_.text().find("no available stun port"), std::string::npos);
    EXPECT_NE(sink_.text().find("failed in EstablishStunPort"), std::string::npos);
    EXPECT_EQ(transport_.disconnects.load(), 1);
}

TEST_F(TransportChannelTest, AssistantLinesBindRecoverAndKeepAlive) {
    ConnectToFullRelay();
    channel_.SetMaxAssistantLines(3);
    // Four entries let the line number serve as the index; entry 0, the main line, is not used.
    std::vector<bool> requested(4, false), bound(4, false);
    while (!(requested[1] && requested[2] && requested[3] && bound[1] && bound[2] && bound[3])) {
        // An empty name takes events of any kind. The requests and bindings of the three lines may
        // interleave, and waiting for one name would consume and lose the others.
        const Json::Value event = peer_->WaitForEvent("", 10000);
        ASSERT_FALSE(event.isNull()) << "assistant lines did not come up";
        if (event["event"] == "reconnect_request") {
            const int line = event["requested"].asInt();
            ASSERT_GE(line, 1);
            ASSERT_LE(line, 3);
            EXPECT_EQ(event["third"].asInt(), 2);
            requested[line] = true;
        } else if (event["event"] == "binding_request" && event["line"].asInt() > 0) {
            const int line = event["line"].asInt();
            EXPECT_EQ(event["username"].asString(), std::string(kRelayUser) + ".AL" + std::to_string(line) + ":" +
                                                        local_user_);
            EXPECT_TRUE(event["integrity_ok"].asBool());
            bound[line] = true;
        }
    }
    // The relay has seen the binding requests, but the channel marks a line available on its own
    // thread, so this is polled.
    ASSERT_TRUE(WaitUntil([&] {
        return channel_.IsViceConnectAvailable(1) && channel_.IsViceConnectAvailable(2) &&
               channel_.IsViceConnectAvailable(3);
    }, 10000));

    // Killing line 2's TCP brings line 2 back; the main line stays up.
    ASSERT_TRUE(test::RelayControl(control_port_, "reset 2"));
    ASSERT_TRUE(WaitUntil([&] { return !channel_.IsViceConnectAvailable(2); }, 60000));
    bool rerequested = false;
    while (!rerequested) {
        const Json::Value event = peer_->WaitForEvent("reconnect_request", 10000);
        ASSERT_FALSE(event.isNull());
        rerequested = event["requested"].asInt() == 2;
    }
    ASSERT_TRUE(WaitUntil([&] { return channel_.IsViceConnectAvailable(2); }, 60000));
    EXPECT_EQ(channel_.GetState(), ChannelState_Connected);
    EXPECT_TRUE(channel_.IsViceConnectAvailable(0));
    EXPECT_EQ(transport_.disconnects.load(), 0);

    // An idle line gets the keep-alive after 10 s: line 1 has been quiet
    // since it was bound.
    const Json::Value keepalive = peer_->WaitForEvent("keepalive", 15000);
    ASSERT_FALSE(keepalive.isNull());
    EXPECT_EQ(keepalive["hex"].asString(), "0000014300000009544350416c69766500");
}

// TCP_NODELAY of every socket of this process connected to 127.0.0.1:port,
// read back with getsockopt.
std::vector<int> NoDelayOfSocketsTo(uint16_t port) {
    std::vector<int> values;
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return values;
    while (dirent* entry = readdir(dir)) {
        const int fd = atoi(entry->d_name);
        // Skips the standard streams and the descriptor used for this listing. The entries "." and
        // ".." are dropped here as well, since atoi turns them into 0.
        if (fd <= 2 || fd == dirfd(dir)) continue;
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // Files, pipes and unconnected sockets have no peer name and are left out.
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &len) != 0 || peer.sin_family != AF_INET) continue;
        if (ntohs(peer.sin_port) != port || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK)) continue;
        int on = -1;
        socklen_t size = sizeof on;
        // A failed query stays in the result as -1, so the caller's comparison with 1 fails
        // instead of missing a socket.
        if (getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) != 0) on = -1;
        values.push_back(on);
    }
    closedir(dir);
    return values;
}

TEST_F(TransportChannelTest, EveryLineSendsWithoutDelay) {
    ConnectToFullRelay();
    // The main line alone, then with two assistant lines.
    EXPECT_EQ(NoDelayOfSocketsTo(peer_->port()), std::vector<int>({1}));
    channel_.SetMaxAssistantLines(2);
    ASSERT_TRUE(WaitUntil([&] {
        return channel_.IsViceConnectAvailable(1) && channel_.IsViceConnectAvailable(2);
    }, 60000));
    const std::vector<int> lines = NoDelayOfSocketsTo(peer_->port());
    // The main line and two assistant lines make three. The count is checked first, because the
    // loop would pass on an empty list.
    ASSERT_EQ(lines.size(), 3u);
    for (int on : lines) EXPECT_EQ(on, 1);
}

TEST_F(TransportChannelTest, SendBufferLimitHoldsWhileThePeerStopsReading) {
    ConnectToFullRelay();
    ASSERT_TRUE(test::RelayControl(control_port_, "stop_reading 0"));
    CustomRtpAttribute attribute{};
    const std::vector<uint8_t> packet = RtpPacket(1, 1000);
    // The packet is 1020 bytes and travels behind a 2-byte length, so a frame takes 1022 bytes of
    // the send buffer.
    const int frame = static_cast<int>(packet.size()) + 2;
    int timeouts = 0, max_pending = 0;
    for (int i = 0; i < 20000 && timeouts < 20; ++i) {
        bool timed_out = false;
        // A send that times out still returns true; the condition shows up in timed_out alone.
        ASSERT_TRUE(channel_.SendRTPData(packet.data(), static_cast<unsigned>(packet.size()), attribute, 0, 10,
                                         timed_out));
        if (timed_out) ++timeouts;
        int pending = 0;
        channel_.GetSocketSendBufferFullness(0, pending);
        max_pending = std::max(max_pending, pending);
    }
    EXPECT_EQ(timeouts, 20);
    // Pending data may go past the limit, but by no more than one frame. The next check makes sure
    // that the limit was really reached, as the upper bound alone would also hold for an idle
    // line.
    EXPECT_LE(max_pending, channel_.SendBufferLimit() + frame);
    EXPECT_GT(max_pending, channel_.SendBufferLimit());

    ASSERT_TRUE(test::RelayControl(control_port_, "resume_reading 0"));
    ASSERT_TRUE(WaitUntil([&] {
        // Starting at -1 keeps a call that leaves the value untouched from looking like an empty
        // buffer.
        int pending = -1;
        channel_.GetSocketSendBufferFullness(0, pending);
        return pending == 0;
    }, 10000));
    bool timed_out = true;
    // Once the backlog has drained, a send must go through without a timeout, so the earlier ones
    // left no lasting effect.
    ASSERT_TRUE(channel_.SendRTPData(packet.data(), static_cast<unsigned>(packet.size()), attribute, 0, 10,
                                     timed_out));
    EXPECT_FALSE(timed_out);
}

}  // namespace
}  // namespace vxrtc
