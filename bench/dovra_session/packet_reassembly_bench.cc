// The packet socket's reassembly: a stream of length-framed packets handed
// to a session in reads of various sizes, in MB/s of stream.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "dovra/protocols/packet_sock.h"
#include "testing/dovra/null_link.h"

namespace {

namespace net = dovra::net;

class Count : public net::ISocketDumpoConnectionCallback {
 public:
  void OnServerConnected(bool, void**, net::INetSend*) override {}
  void OnNetDataArrive(unsigned char*, unsigned size, void*, net::INetSend*) override {
    ++packets;
    bytes += size;
  }
  void OnNetClosed(void*) override { ++closes; }
  uint64_t packets = 0;
  uint64_t bytes = 0;
  int closes = 0;
};

// About 4 MiB of packets of 1 to `max_payload` bytes.
std::vector<unsigned char> Stream(uint32_t max_payload, uint64_t* packets) {
  std::mt19937 gen(max_payload);
  std::vector<unsigned char> stream;
  *packets = 0;
  while (stream.size() < (4u << 20)) {
    const uint32_t size = 1 + gen() % max_payload;
    for (int i = 0; i < 4; ++i) stream.push_back(static_cast<unsigned char>(size >> (8 * i)));
    stream.insert(stream.end(), size, static_cast<unsigned char>(size));
    ++*packets;
  }
  return stream;
}

// Arguments: largest payload, bytes per read (as the 32768-byte receive
// buffer of the transport hands them, or smaller).
void BM_Reassembly(benchmark::State& state) {
  uint64_t packets = 0;
  const std::vector<unsigned char> stream = Stream(static_cast<uint32_t>(state.range(0)), &packets);
  const size_t read = static_cast<size_t>(state.range(1));
  vx_testing::NullLink link;
  Count count;
  CPSSession session(nullptr, &link, nullptr, &count);
  for (auto _ : state) {
    for (size_t at = 0; at < stream.size(); at += read) {
      const size_t n = std::min(read, stream.size() - at);
      session.AddToInnerBuffer(stream.data() + at, static_cast<unsigned>(n));
    }
  }
  if (count.closes || count.packets != packets * state.iterations()) {
    state.SkipWithError("packets lost or the session was closed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(stream.size() * state.iterations()));
  state.counters["packets"] = static_cast<double>(packets);
}
BENCHMARK(BM_Reassembly)
    ->Args({200, 32768})
    ->Args({4096, 32768})
    ->Args({65536, 32768})
    ->Args({4096, 1400})
    ->Args({1 << 20, 32768})
    ->Unit(benchmark::kMillisecond);

}  // namespace
