// The conductor against the relay test peer: connection events, the lost
// relay, a squid tunnel and user messages with and without encryption.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reVXRTC/src/vxrtc/network/tests/test_support.h"
#include "testing/message_converter/aes_gcm_message_converter.h"
#include "vxrtc/api/PeerConnectionConductorImp.h"
#include "vxrtc/api/tests/conductor_test_support.h"

namespace vxrtc {
namespace {

// Drives the conductor from both ends: the relay side is read through peer_ events, the host side
// through observer_ entries and the sink_ log. A test calls Start first, since messages and events
// need a connected relay. Outgoing messages go from SendUserMsg to the relay, where
// NextUserMessage unpacks them; incoming ones are built by IncomingUserMessage and injected with
// RelayControl. These 32 key bytes go both to the base fixture and to the Python script, so the
// two sides of the encryption check agree.
const std::vector<uint8_t> kKey = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa,
                                   0xbb, 0xcc, 0xdd, 0xee, 0xff, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab,
                                   0xcd, 0xef, 0x10, 0x32, 0x54, 0x76, 0x98, 0xba, 0xdc, 0xfe};
constexpr int kWaitMs = 60000;

// Position of the first occurrence of `entry`, or -1.
int IndexOf(const std::vector<std::string>& entries, const std::string& entry) {
    auto it = std::find(entries.begin(), entries.end(), entry);
    return it == entries.end() ? -1 : static_cast<int>(it - entries.begin());
}

class ConductorRelayTest : public test::ConductorRelayTestBase {
protected:
    ConductorRelayTest() : ConductorRelayTestBase(kKey) {}

    void Start(bool encrypt, const char* proxy = nullptr, const char* proxy_user = nullptr,
               const char* proxy_password = nullptr, uint32_t proxy_port = 0) {
        ConnectToFullRelay(encrypt, "", proxy, proxy_user, proxy_password, proxy_port);
    }

    // The payload of the next user message (233) the relay received.
    std::vector<uint8_t> NextUserMessage(uint32_t* to_user) {
        // Other data channel messages are skipped. The wait limit applies to each event, not to
        // the whole search, and a timeout returns an empty payload with to_user untouched.
        for (;;) {
            const Json::Value event = peer_->WaitForEvent("dc_message", kWaitMs);
            if (event.isNull()) return {};
            if (event["id"].asUInt() != 233) continue;
            const std::vector<uint8_t> message = test::FromHex(event["hex"].asString());
            // The header is three big-endian 32-bit words: id, user and payload length. Anything
            // shorter must be turned away before bytes 4 to 11 are read.
            if (message.size() < 12) return {};
            *to_user = (uint32_t(message[4]) << 24) | (uint32_t(message[5]) << 16) | (uint32_t(message[6]) << 8) |
                       message[7];
            const uint32_t length = (uint32_t(message[8]) << 24) | (uint32_t(message[9]) << 16) |
                                    (uint32_t(message[10]) << 8) | message[11];
            // The length word must match what really arrived: "plain words" has length 11, so the
            // message is 23 bytes. A mismatch is only recorded, and everything after the header is
            // still returned.
            EXPECT_EQ(message.size(), 12u + length);
            return std::vector<uint8_t>(message.begin() + 12, message.end());
        }
    }
};

// Relay message 234 from `from` carrying `payload`, as hex.
std::string IncomingUserMessage(uint32_t from, const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> message;
    for (uint32_t word : {234u, from, static_cast<uint32_t>(payload.size())}) {
        // Most significant byte first, so 234 becomes 00 00 00 ea. The shift must be signed: it
        // ends the loop by reaching -8.
        for (int shift = 24; shift >= 0; shift -= 8) message.push_back(static_cast<uint8_t>(word >> shift));
    }
    message.insert(message.end(), payload.begin(), payload.end());
    return test::ToHex(message.data(), message.size());
}

TEST_F(ConductorRelayTest, ReportsConnectionEventsInOrderAndTheLostRelay) {
    Start(false);
    const std::vector<std::string> entries = observer_.entries();
    const int connecting = IndexOf(entries, "event:16");
    // IndexOf gives -1 for a missing entry, which would pass the order comparison below; a missing
    // event:17 fails that comparison by itself.
    ASSERT_GE(connecting, 0);
    EXPECT_LT(connecting, IndexOf(entries, "event:17"));
    // Success is reported by the streaming task itself, so it may come
    // before the Connecting event that the task's connect posted.
    EXPECT_GE(IndexOf(entries, "success"), 0);
    EXPECT_EQ(IndexOf(entries, "relay_connected"), -1);
    EXPECT_EQ(IndexOf(entries, "event:0"), -1);

    // The mode is fixed once streaming started.
    EXPECT_FALSE(conductor_.EnableE2EE(true));
    EXPECT_NE(sink_.text().find("cannot change e2ee mode after start stream"), std::string::npos);

    // Destroying the peer takes the relay away under a live connection. Finalizing comes after the
    // error has been seen and must still succeed.
    peer_.reset();
    EXPECT_TRUE(observer_.WaitFor("error:-20", kWaitMs));
    EXPECT_TRUE(conductor_.FinalizePeerConnection());
}

TEST_F(ConductorRelayTest, UserMessageIsPlainWithoutEncryption) {
    Start(false);
    const std::string text = "plain words";
    ASSERT_TRUE(conductor_.SendUserMsg(42, reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint32_t>(text.size())));
    uint32_t to_user = 0;
    const std::vector<uint8_t> payload = NextUserMessage(&to_user);
    EXPECT_EQ(to_user, 42u);
    EXPECT_EQ(std::string(payload.begin(), payload.end()), text);
    // Matching text alone would not show that the converter was left out; the call count does.
    EXPECT_EQ(converter_.encrypt_calls(), 0);
}

TEST_F(ConductorRelayTest, EncryptedUserMessageDecryptsWithAnIndependentTool) {
    Start(true);
    // The explicit length keeps the embedded zero byte: 7 characters before it, the zero, 0xff and
    // 6 more make 15. Without it the string would end after "secret ".
    const std::string text = std::string("secret \x00\xff words", 15);
    ASSERT_TRUE(conductor_.SendUserMsg(7, reinterpret_cast<const uint8_t*>(text.data()),
                                       static_cast<uint32_t>(text.size())));
    uint32_t to_user = 0;
    const std::vector<uint8_t> payload = NextUserMessage(&to_user);
    EXPECT_EQ(to_user, 7u);
    // Encryption adds a 12-byte nonce and a 16-byte tag, so 15 bytes of text become 43.
    ASSERT_EQ(payload.size(), text.size() + 28);
    EXPECT_EQ(std::string(payload.begin(), payload.end()).find("secret"), std::string::npos);
    // Layout nonce | ciphertext | tag, opened by Python's cryptography.
    const std::string script =
        "import sys\n"
        "from cryptography.hazmat.primitives.ciphers.aead import AESGCM\n"
        "key, blob = (bytes.fromhex(x) for x in sys.stdin.read().split())\n"
        "sys.stdout.write(AESGCM(key).decrypt(blob[:12], blob[12:], None).hex())\n";
    // Key and payload travel as two hex words on standard input. A wrong key or tag makes decrypt
    // raise before anything is written, so the comparison below fails.
    const std::string opened = test::RunWithInput({test::PythonPath(), "-c", script},
                                                  test::ToHex(kKey.data(), kKey.size()) + " " +
                                                      test::ToHex(payload.data(), payload.size()));
    EXPECT_EQ(opened, test::ToHex(text.data(), text.size()));

    // Incoming: a sealed message is opened for the host; a tampered one is
    // not delivered at all.
    const std::vector<uint8_t> reply = {'o', 'k'};
    std::vector<uint8_t> sealed(converter_.GetEncryptBufferSize(2));
    uint32_t in_len = 2, sealed_len = static_cast<uint32_t>(sealed.size());
    ASSERT_TRUE(converter_.EncryptMessage(reply.data(), &in_len, sealed.data(), &sealed_len));
    std::vector<uint8_t> tampered = sealed;
    // Index 13 is the second ciphertext byte, just past the 12-byte nonce. The size stays valid,
    // so only the tag check can reject the message.
    tampered[13] ^= 1;
    // The tampered message goes first on the same line, so once user 8's message is delivered, the
    // one from user 9 has had its turn and its absence means something.
    ASSERT_TRUE(test::RelayControl(control_port_, "send 0 " + IncomingUserMessage(9, tampered)));
    ASSERT_TRUE(test::RelayControl(control_port_, "send 0 " + IncomingUserMessage(8, sealed)));
    // 6f6b is "ok" in hex, the opened text.
    ASSERT_TRUE(observer_.WaitFor("usermsg:8:6f6b", kWaitMs));
    for (const std::string& entry : observer_.entries()) EXPECT_EQ(entry.find("usermsg:9"), std::string::npos);
}

TEST_F(ConductorRelayTest, ConnectsThroughSquidWithBasicAuth) {
    test::SquidProxy squid(test::SquidProxy::Auth::kBasic, "relayuser", "s3cret-proxy-pw");
    ASSERT_TRUE(squid.ready());
    Start(false, "127.0.0.1", "relayuser", "s3cret-proxy-pw", squid.port());
    const std::vector<std::string> entries = observer_.entries();
    EXPECT_LT(IndexOf(entries, "event:16"), IndexOf(entries, "event:17"));
    ASSERT_TRUE(conductor_.FinalizePeerConnection());
    // Squid writes the tunnel's line when it closes.
    std::string log;
    // Up to 1000 sleeps of 20 ms, about 20 seconds plus the reads, ending early once a CONNECT
    // line shows up.
    for (int i = 0; i < 1000 && log.find("CONNECT") == std::string::npos; ++i) {
        log = squid.AccessLog();
        usleep(20000);
    }
    // The port ties the logged tunnel to this test's relay, and the 200 status below shows that
    // the proxy accepted it.
    EXPECT_NE(log.find("CONNECT 127.0.0.1:" + std::to_string(peer_->port())), std::string::npos) << log;
    EXPECT_NE(log.find("TCP_TUNNEL/200"), std::string::npos) << log;
}

}  // namespace
}  // namespace vxrtc
