#include "vxrtc/stats/tcp_info_sampler.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "vxrtc/network/PhysicalSocket.h"
#include "vxrtc/stats/statistics_center.h"
#include "vxrtc/stats/tests/stats_test_support.h"

namespace vxrtc {
namespace {

using testing::DocumentCollector;
using testing::ObjectsOfType;

// The figures OnLogTcpInfo was given.
class TcpInfoRecorder : public TransportObserver {
 public:
  struct Call {
    uint32_t sent, retransmitted, in_flight, cwnd, rtt_us;
    int32_t line;
  };
  void OnLogTcpInfo(uint32_t sent, uint32_t retransmitted, uint32_t in_flight, uint32_t cwnd,
                    uint32_t rtt_us, int32_t line) override {
    calls.push_back({sent, retransmitted, in_flight, cwnd, rtt_us, line});
  }
  void OnSendRtpPacket(uint32_t, int32_t) override {}
  void OnRecvRtpPacket(uint32_t, int32_t) override {}
  void OnUnexpectRtpPacket(uint32_t) override {}
  void OnSendStunPacket(uint32_t) override {}
  void OnRecvStunPacket(uint32_t) override {}
  void OnSendDtlsPacket(uint32_t, int32_t) override {}
  void OnRecvDtlsPacket(uint32_t, int32_t) override {}
  void OnDisconnect() override {}
  void OnLogWlanInfo(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                     uint64_t, char*) override {}
  std::vector<Call> calls;
};

TcpConnectionSample FromKernel(const TCP_INFO_DATA& info) {
  TcpConnectionSample sample;
  sample.total_bytes_sent = info.tcpi_txbytes;
  sample.total_bytes_retransmitted = info.tcpi_txretransmitbytes;
  sample.bytes_in_send_buffer = info.tcpi_snd_sbbytes;
  sample.cwnd_bytes = info.tcpi_snd_cwnd;
  sample.rtt_ms = info.tcpi_rttcur;
  return sample;
}

TEST(TcpInfoSamplerTest, ReportsCounterGrowthPerLine) {
  TcpInfoRecorder recorder;
  TcpInfoSampler sampler(&recorder);
  TcpConnectionSample sample;
  sample.total_bytes_sent = (1ull << 32) + 100;  // only the low 32 bits count
  sample.total_bytes_retransmitted = 40;
  sample.bytes_in_send_buffer = 7;
  sample.cwnd_bytes = 14480;
  sample.rtt_ms = 3;
  sampler.Sample(0, sample);
  sample.total_bytes_sent += 250;
  sampler.Sample(0, sample);
  sampler.Sample(1, sample);     // another line keeps its own counters
  sample.total_bytes_sent = 10;  // a counter that went back reports 0
  sampler.Sample(0, sample);
  ASSERT_EQ(4u, recorder.calls.size());
  EXPECT_EQ(100u, recorder.calls[0].sent);
  EXPECT_EQ(40u, recorder.calls[0].retransmitted);
  EXPECT_EQ(7u, recorder.calls[0].in_flight);
  EXPECT_EQ(14480u, recorder.calls[0].cwnd);
  EXPECT_EQ(3000u, recorder.calls[0].rtt_us);
  EXPECT_EQ(250u, recorder.calls[1].sent);
  EXPECT_EQ(0u, recorder.calls[1].retransmitted);
  EXPECT_EQ(350u, recorder.calls[2].sent);
  EXPECT_EQ(1, recorder.calls[2].line);
  EXPECT_EQ(0u, recorder.calls[3].sent);
}

// A loopback TCP line read through the kernel's TCP_INFO and SIOCOUTQ, fed
// into a running center.
TEST(TcpInfoSamplerTest, KernelFiguresReachTheDocument) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(0, ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)));
  ASSERT_EQ(0, ::listen(listener, 1));
  socklen_t len = sizeof(addr);
  ASSERT_EQ(0, ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len));

  PhysicalSocket socket;
  ASSERT_TRUE(socket.Connect("127.0.0.1", ntohs(addr.sin_port)));
  const int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  for (int i = 0; i < 100 && socket.GetState() != PhysicalSocket::kConnected; ++i) {
    bool timed_out = false;
    ASSERT_TRUE(socket.CheckConnectionResult(50, timed_out));
  }
  ASSERT_EQ(PhysicalSocket::kConnected, socket.GetState());

  DocumentCollector collector;
  StatiscsCenter center;
  ASSERT_TRUE(center.Initialize(&collector));
  ASSERT_TRUE(center.SetUpdateDuration(200));
  TcpInfoSampler sampler(&center);
  std::vector<TCP_INFO_DATA> readings;
  for (uint32_t size : {1000u, 5000u, 20000u}) {
    std::vector<uint8_t> payload(size, 0x5a);
    bool timed_out = false;
    ASSERT_TRUE(socket.SendPacket(payload.data(), size, 1000, timed_out));
    TCP_INFO_DATA info;
    ASSERT_TRUE(socket.GetTcpInfo(info));
    readings.push_back(info);
    sampler.Sample(2, FromKernel(info));
  }
  ASSERT_TRUE(collector.WaitFor(1, 60000));
  center.Finalize();
  ::close(peer);
  ::close(listener);

  const auto tcp = ObjectsOfType(collector.Deliveries()[0].document, "latest_tcpinfo_stats");
  ASSERT_EQ(1u, tcp.size());
  const TCP_INFO_DATA& last = readings.back();
  EXPECT_EQ(2, tcp[0]["idx"].asInt());
  // The first sample's growth counts from 0: the sum is the last counter.
  EXPECT_EQ(static_cast<uint32_t>(last.tcpi_txbytes), tcp[0]["bytes_sent"].asUInt64());
  EXPECT_GE(tcp[0]["bytes_sent"].asUInt64(), 26000u);
  uint64_t max_cwnd = 0, min_cwnd = ~0ull, max_queued = 0, max_rtt = 0;
  for (const TCP_INFO_DATA& info : readings) {
    max_cwnd = std::max<uint64_t>(max_cwnd, info.tcpi_snd_cwnd);
    min_cwnd = std::min<uint64_t>(min_cwnd, info.tcpi_snd_cwnd);
    max_queued = std::max<uint64_t>(max_queued, info.tcpi_snd_sbbytes);
    max_rtt = std::max<uint64_t>(max_rtt, info.tcpi_rttcur * 1000ull);
  }
  EXPECT_GT(min_cwnd, 0u);
  EXPECT_EQ(max_cwnd, tcp[0]["max_cwnd"].asUInt64());
  EXPECT_EQ(min_cwnd, tcp[0]["min_cwnd"].asUInt64());
  EXPECT_EQ(max_queued, tcp[0]["max_bytes_in_flight"].asUInt64());
  EXPECT_EQ(max_rtt, tcp[0]["max_rtt_us"].asUInt64());
}

}  // namespace
}  // namespace vxrtc
