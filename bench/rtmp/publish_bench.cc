// Publishing to a private nginx on loopback: the sustained rate of 30 KB
// video messages at chunk size 1360 (Mbit/s and messages/s), and the time
// from RTMP_Connect until the server has started publishing (ms).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "zorvik/rtmp/rtmp.h"
#include "zorvik/rtmp/tests/nginx_rtmp.h"

namespace {

zorvik_rtmp_test::NginxRtmp* Server() {
  // Destroyed at exit, so the server stops and its folder goes with it.
  static zorvik_rtmp_test::NginxRtmp server;
  return &server;
}

struct Publisher {
  explicit Publisher(const std::string& name) {
    url = "rtmp://127.0.0.1:" + std::to_string(Server()->port()) + "/live/" + name;
    r = RTMP_Alloc();
    RTMP_Init(r);
    RTMP_SetupURL(r, &url[0]);
    RTMP_EnableWrite(r);
  }
  ~Publisher() {
    RTMP_Close(r);
    RTMP_Free(r);
  }
  bool Start() { return RTMP_Connect(r, nullptr) && RTMP_ConnectStream(r, 0); }

  std::string url;
  RTMP* r;
};

// Announces the chunk size before using it.
bool SetChunkSize(RTMP* r, int size) {
  char buf[RTMP_MAX_HEADER_SIZE + 4];
  RTMPPacket packet = {};
  packet.m_nChannel = 2;
  packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
  packet.m_packetType = RTMP_PACKET_TYPE_CHUNK_SIZE;
  packet.m_body = buf + RTMP_MAX_HEADER_SIZE;
  packet.m_nBodySize = 4;
  AMF_EncodeInt32(packet.m_body, buf + sizeof buf, size);
  if (!RTMP_SendPacket(r, &packet, 0)) return false;
  r->m_outChunkSize = size;
  return true;
}

void BM_PublishRate(benchmark::State& state) {
  Publisher pub("rate");
  if (!Server()->ready() || !pub.Start() || !SetChunkSize(pub.r, 1360)) {
    state.SkipWithError("nginx or publishing did not start");
    return;
  }
  constexpr uint32_t kSize = 30 * 1024;
  RTMPPacket packet = {};
  RTMPPacket_Alloc(&packet, kSize);
  uint32_t ts = 0;
  int64_t bytes = 0;
  for (auto _ : state) {
    packet.m_nChannel = 4;
    packet.m_headerType = RTMP_PACKET_SIZE_LARGE;
    packet.m_packetType = RTMP_PACKET_TYPE_VIDEO;
    packet.m_nInfoField2 = pub.r->m_stream_id;
    packet.m_nTimeStamp = ts;
    packet.m_nBodySize = kSize;
    memset(packet.m_body, 0, kSize);
    packet.m_body[0] = 0x27;  // inter frame, AVC NAL units
    ts += 40;
    if (!RTMP_SendPacket(pub.r, &packet, 0)) {
      state.SkipWithError("send failed");
      break;
    }
    bytes += kSize;
  }
  RTMPPacket_Free(&packet);
  state.counters["Mbit/s"] = benchmark::Counter(static_cast<double>(bytes) * 8 / 1e6, benchmark::Counter::kIsRate);
  state.counters["messages/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PublishRate)->UseRealTime()->MinTime(2.0);

void BM_ConnectToPublishing(benchmark::State& state) {
  int n = 0;
  for (auto _ : state) {
    Publisher pub("connect" + std::to_string(n++));
    const auto start = std::chrono::steady_clock::now();
    if (!pub.Start()) {
      state.SkipWithError("publishing did not start");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_ConnectToPublishing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
