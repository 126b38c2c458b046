// Byte transport against the Python peers: acknowledgements, receive
// time-outs and the RTMPT tunnel.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "testing/support/scratch_dir.h"
#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/amf_test_util.h"
#include "zorvik/rtmp/tests/peer_process.h"
#include "zorvik/rtmp/tests/session_fixture.h"
#include "zorvik/rtmp/tests/tool_runner.h"

using namespace zorvik_rtmp_test;
using zorvik::rtmp::ReadN;
using zorvik::rtmp::WriteN;

namespace {

void SetReceiveTimeout(int fd, int seconds) {
  timeval tv = {seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

TEST(RtmpTransport, AcknowledgementCarriesExactTotal) {
  const vx_testing::ScratchDir scratch("zorvik_rtmp");
  const std::string& dir = scratch.path();
  WriteFile(dir + "/script", std::string(1500, 'z'));
  PeerProcess peer("tcp --send " + dir + "/script --record " + dir + "/got");
  Session s = NewSession();
  s->m_sb.sb_socket = peer.Connect();
  ASSERT_NE(s->m_sb.sb_socket, -1);
  s->m_bSendCounter = 1;
  s->m_nClientBW = 10000;  // acknowledge beyond 1000 bytes
  char buf[1500];
  ASSERT_EQ(ReadN(s.get(), buf, 600), 600);
  ASSERT_EQ(ReadN(s.get(), buf, 600), 600);  // 1200 > 1000: one acknowledgement
  ASSERT_EQ(ReadN(s.get(), buf, 300), 300);  // 300 more: none
  EXPECT_EQ(s->m_nBytesInSent, 1200u);
  RTMP_Close(s.get());
  ASSERT_EQ(peer.Wait(), 0);
  const std::string got = ReadFile(dir + "/got");
  EXPECT_EQ(Hex(got.data(), got.data() + got.size()), "42 00 00 00 00 00 04 03 00 00 04 b0");
}

TEST(RtmpTransport, CountersWrapAsUnsigned) {
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Session s = NewSession();
  s->m_sb.sb_socket = fds[0];
  s->m_bSendCounter = 1;
  s->m_nClientBW = 1000;
  s->m_nBytesIn = s->m_nBytesInSent = 0xffffffc0u;
  ASSERT_EQ(write(fds[1], std::string(150, 'x').data(), 150), 150);
  char buf[150];
  ASSERT_EQ(ReadN(s.get(), buf, 150), 150);
  EXPECT_EQ(s->m_nBytesIn, 150u - 0x40u);
  EXPECT_EQ(s->m_nBytesInSent, s->m_nBytesIn);
  char ack[12];
  ASSERT_EQ(read(fds[1], ack, sizeof ack), 12);
  EXPECT_EQ(Hex(ack + 8, ack + 12), "00 00 00 56");
  close(fds[1]);
}

TEST(RtmpTransport, ReceiveTimeoutKeepsSessionConnected) {
  const vx_testing::ScratchDir scratch("zorvik_rtmp");
  const std::string& dir = scratch.path();
  PeerProcess peer("tcp --record " + dir + "/got");
  Session s = NewSession();
  s->m_sb.sb_socket = peer.Connect();
  ASSERT_NE(s->m_sb.sb_socket, -1);
  SetReceiveTimeout(s->m_sb.sb_socket, 1);
  char b;
  EXPECT_EQ(ReadN(s.get(), &b, 1), 0);
  EXPECT_EQ(RTMP_IsConnected(s.get()), 1);
  EXPECT_EQ(RTMP_IsTimedout(s.get()), 1);
  RTMPPacket packet = {};
  EXPECT_EQ(RTMP_ReadPacket(s.get(), &packet), 0);
  EXPECT_EQ(RTMP_IsConnected(s.get()), 1);
  RTMP_Close(s.get());
  EXPECT_EQ(peer.Wait(), 0);
}

TEST(RtmpTransport, PeerClosingClosesSession) {
  const vx_testing::ScratchDir scratch("zorvik_rtmp");
  const std::string& dir = scratch.path();
  WriteFile(dir + "/script", "ab");
  PeerProcess peer("tcp --send " + dir + "/script --record " + dir + "/got");
  Session s = NewSession();
  s->m_sb.sb_socket = peer.Connect();
  shutdown(s->m_sb.sb_socket, SHUT_WR);  // the peer ends after its script
  char buf[4];
  EXPECT_EQ(ReadN(s.get(), buf, 4), 0);
  EXPECT_EQ(RTMP_IsConnected(s.get()), 0);
  EXPECT_EQ(RTMP_IsTimedout(s.get()), 0);
  EXPECT_EQ(peer.Wait(), 0);
}

Session TunnelSession(const PeerProcess& peer) {
  Session s = NewSession();
  static char host[] = "127.0.0.1";
  s->Link.protocol = RTMP_PROTOCOL_RTMPT;
  s->Link.hostname = {host, 9};
  s->Link.port = static_cast<uint16_t>(peer.port());
  s->m_sb.sb_socket = peer.Connect();
  SetReceiveTimeout(s->m_sb.sb_socket, 10);
  return s;
}

TEST(RtmpTunnel, OpenSendIdleClose) {
  const vx_testing::ScratchDir scratch("zorvik_rtmp");
  const std::string& dir = scratch.path();
  WriteFile(dir + "/script", "hello");
  PeerProcess peer("tunnel --send " + dir + "/script --record " + dir + "/got");
  Session s = TunnelSession(peer);
  ASSERT_NE(s->m_sb.sb_socket, -1);
  ASSERT_EQ(zorvik::rtmp::OpenTunnel(s.get()), 1);
  EXPECT_EQ(ToString(s->m_clientID), "/abc12");
  EXPECT_EQ(s->m_msgCounter, 0);
  const std::string data(3000, 'd');
  ASSERT_EQ(WriteN(s.get(), data.data(), 3000), 1);
  char buf[5];
  ASSERT_EQ(ReadN(s.get(), buf, 5), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(s->m_polling, 1);
  RTMP_Close(s.get());
  EXPECT_EQ(s->m_clientID.av_val, nullptr);
  ASSERT_EQ(peer.Wait(), 0);
  EXPECT_EQ(ReadFile(dir + "/got"),
            "/open/1 1 00\n"
            "/send/abc12/0 3000 64646464646464646464646464646464\n"
            "/idle/abc12/1 1 00\n"
            "/close/abc12/2 1 00\n");
}

TEST(RtmpTunnel, BadOpenResponsesCloseTheSession) {
  for (const char* bad : {"status", "nolength", "zero", "huge"}) {
    const vx_testing::ScratchDir scratch("zorvik_rtmp");
    const std::string& dir = scratch.path();
    PeerProcess peer(std::string("tunnel --bad ") + bad + " --record " + dir + "/got");
    Session s = TunnelSession(peer);
    ASSERT_NE(s->m_sb.sb_socket, -1) << bad;
    EXPECT_EQ(zorvik::rtmp::OpenTunnel(s.get()), 0) << bad;
    EXPECT_EQ(RTMP_IsConnected(s.get()), 0) << bad;
    peer.Wait();
  }
}

TEST(RtmpTunnel, OverlongClientIdFailsTheRequest) {
  Session s = NewSession();
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  s->m_sb.sb_socket = fds[0];
  std::string id = "/" + std::string(600, 'i');
  s->m_clientID = {strdup(id.c_str()), static_cast<int>(id.size())};
  s->Link.protocol = RTMP_PROTOCOL_RTMPT;
  EXPECT_EQ(WriteN(s.get(), "x", 1), 0);
  EXPECT_EQ(RTMP_IsConnected(s.get()), 0);
  char probe;
  EXPECT_EQ(read(fds[1], &probe, 1), 0);  // nothing was sent
  close(fds[1]);
}

}  // namespace
