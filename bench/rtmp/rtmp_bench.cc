// RTMP_SendPacket to RTMP_ReadPacket over a socketpair (messages/s and
// MB/s for 1, 30 and 300 KB messages at chunk sizes 128 and 1360), and the
// time to decode an onMetaData body.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <vector>

#include "zorvik/rtmp/rtmp.h"

namespace {

RTMP* NewSession(int fd, int chunk_size) {
  RTMP* r = RTMP_Alloc();
  RTMP_Init(r);
  r->m_sb.sb_socket = fd;
  r->m_inChunkSize = chunk_size;
  r->m_outChunkSize = chunk_size;
  return r;
}

void FreeSession(RTMP* r) {
  RTMP_Close(r);
  RTMP_Free(r);
}

void BM_SendToRead(benchmark::State& state) {
  const uint32_t size = static_cast<uint32_t>(state.range(0)) * 1024;
  const int chunk_size = static_cast<int>(state.range(1));
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) {
    state.SkipWithError("socketpair");
    return;
  }
  RTMP* sender = NewSession(fds[0], chunk_size);
  RTMP* reader = NewSession(fds[1], chunk_size);
  RTMPPacket out = {};
  RTMPPacket_Alloc(&out, size);
  int64_t messages = 0;
  // Messages that fit the socket's buffer are sent and read on one thread;
  // larger ones need a sender beside the reader so a full socket never
  // blocks.
  const bool fits = size <= 64 * 1024;
  for (auto _ : state) {
    auto send = [&] {
      memset(out.m_body, 0x42, size);
      out.m_nChannel = 6;
      out.m_packetType = RTMP_PACKET_TYPE_VIDEO;
      out.m_headerType = RTMP_PACKET_SIZE_LARGE;
      out.m_nBodySize = size;
      out.m_nTimeStamp = static_cast<uint32_t>(messages);
      RTMP_SendPacket(sender, &out, 0);
    };
    std::thread send_thread;
    if (fits) {
      send();
    } else {
      send_thread = std::thread(send);
    }
    RTMPPacket in = {};
    do {
      if (!RTMP_ReadPacket(reader, &in)) {
        state.SkipWithError("read failed");
        break;
      }
    } while (!in.m_body);
    benchmark::DoNotOptimize(in.m_body);
    RTMPPacket_Free(&in);
    if (send_thread.joinable()) send_thread.join();
    ++messages;
  }
  RTMPPacket_Free(&out);
  FreeSession(sender);
  FreeSession(reader);
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages),
                                                    benchmark::Counter::kIsRate);
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(messages) * size / 1e6,
                                              benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SendToRead)
    ->ArgsProduct({{1, 30, 300}, {128, 1360}})
    ->ArgNames({"KB", "chunk"})
    ->UseRealTime();

// A typical encoder's onMetaData: name and ECMA array of 14 entries.
std::vector<char> MetadataBody() {
  static const char* const kNumbers[] = {"duration", "width", "height", "videodatarate",
                                         "framerate", "videocodecid", "audiodatarate",
                                         "audiosamplerate", "audiosamplesize", "audiocodecid",
                                         "filesize"};
  std::vector<AmfProperty> props;
  for (const char* name : kNumbers) {
    AmfProperty p = {};
    p.p_name = {const_cast<char*>(name), static_cast<int>(strlen(name))};
    p.p_type = AMF_NUMBER;
    p.p_vu.p_number = 1234.5;
    props.push_back(p);
  }
  static char stereo[] = "stereo", encoder[] = "encoder", lavf[] = "Lavf59.27.100",
              major[] = "major_brand", isom[] = "isom";
  AmfProperty b = {};
  b.p_name = {stereo, 6};
  b.p_type = AMF_BOOLEAN;
  b.p_vu.p_number = 1;
  props.push_back(b);
  AmfProperty s = {};
  s.p_name = {encoder, 7};
  s.p_type = AMF_STRING;
  s.p_vu.p_aval = {lavf, 13};
  props.push_back(s);
  s.p_name = {major, 11};
  s.p_vu.p_aval = {isom, 4};
  props.push_back(s);
  AmfObject obj{static_cast<int>(props.size()), props.data()};
  std::vector<char> buf(1024);
  static char on_meta[] = "onMetaData";
  AmfString name{on_meta, 10};
  char* end = AMF_EncodeString(buf.data(), buf.data() + buf.size(), &name);
  end = AMF_EncodeEcmaArray(&obj, end, buf.data() + buf.size());
  buf.resize(end - buf.data());
  return buf;
}

void BM_DecodeMetadata(benchmark::State& state) {
  const std::vector<char> body = MetadataBody();
  for (auto _ : state) {
    AmfObject obj;
    int n = AMF_Decode(&obj, body.data(), static_cast<int>(body.size()), 0);
    benchmark::DoNotOptimize(n);
    AMF_Reset(&obj);
  }
}
BENCHMARK(BM_DecodeMetadata)->Unit(benchmark::kMicrosecond);

}  // namespace
