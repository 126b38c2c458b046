// Socket transport: plain and TLS throughput through a loopback server of
// the library itself, and the time from ConnectTo to OnServerConnected.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/zorvik_net/bench_support.h"
#include "zorvik/net/base_net.h"

namespace {


struct Pair {
  Counter server_side, client_side;
  net::IBaseNet* server = nullptr;
  net::IBaseNet* client = nullptr;
  bool ok = false;

  explicit Pair(bool tls) {
    const auto enc = tls ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE;
    server = net::CreateSockDumpo(&server_side, enc);
    client = net::CreateSockDumpo(&client_side, enc);
    server->SetBaseOption(net::BASEOPT_BIND_ADDRESS, htonl(INADDR_LOOPBACK), nullptr, nullptr);
    std::string cert = CertDir() + "/cert.pem", key = CertDir() + "/key.pem";
    if (tls) {
      server->SetBaseOption(net::BASEOPT_TLS_CERTIFICATE, 0, reinterpret_cast<unsigned char*>(&cert[0]), &key[0]);
      client->SetBaseOption(net::BASEOPT_TLS_CA_FILE, 0, reinterpret_cast<unsigned char*>(&cert[0]), nullptr);
    }
    const uint16_t port = FreePort();
    if (!server->BuildServer(&server_side, port) || !client->ConnectTo("localhost", port, 0, nullptr)) return;
    std::unique_lock<std::mutex> lock(client_side.mutex);
    client_side.changed.wait_for(lock, std::chrono::seconds(10), [&] { return client_side.result != 0; });
    ok = client_side.result == 1;
  }
  ~Pair() {
    client->ReleaseNet();
    server->ReleaseNet();
  }
};

void Throughput(benchmark::State& state, bool tls) {
  Pair pair(tls);
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  std::vector<unsigned char> chunk(static_cast<size_t>(state.range(0)), 0x5A);
  uint64_t sent = 0;
  for (auto _ : state) {
    size_t at = 0;
    while (at < chunk.size()) {
      const int n = pair.client_side.link->SendData(chunk.data() + at, static_cast<unsigned>(chunk.size() - at));
      if (n < 0) {
        state.SkipWithError("send failed");
        return;
      }
      at += static_cast<size_t>(n);
    }
    sent += chunk.size();
  }
  std::unique_lock<std::mutex> lock(pair.server_side.mutex);
  pair.server_side.changed.wait_for(lock, std::chrono::seconds(30), [&] { return pair.server_side.bytes >= sent; });
  state.SetBytesProcessed(static_cast<int64_t>(sent));
}

void BM_PlainThroughput(benchmark::State& state) { Throughput(state, false); }
void BM_TlsThroughput(benchmark::State& state) { Throughput(state, true); }

void BM_ConnectLatency(benchmark::State& state) {
  Counter server_side;
  net::IBaseNet* server = net::CreateSockDumpo(&server_side, net::BASENET_ENC_NONE);
  server->SetBaseOption(net::BASEOPT_BIND_ADDRESS, htonl(INADDR_LOOPBACK), nullptr, nullptr);
  const uint16_t port = FreePort();
  if (!server->BuildServer(&server_side, port)) {
    state.SkipWithError("no server");
    server->ReleaseNet();
    return;
  }
  for (auto _ : state) {
    Counter client_side;
    net::IBaseNet* client = net::CreateSockDumpo(&client_side, net::BASENET_ENC_NONE);
    client->ConnectTo("127.0.0.1", port, 0, nullptr);
    {
      std::unique_lock<std::mutex> lock(client_side.mutex);
      client_side.changed.wait_for(lock, std::chrono::seconds(10), [&] { return client_side.result != 0; });
    }
    state.PauseTiming();
    client->ReleaseNet();
    state.ResumeTiming();
  }
  server->ReleaseNet();
}

}  // namespace

BENCHMARK(BM_PlainThroughput)->Arg(16384)->Arg(65536)->UseRealTime();
BENCHMARK(BM_TlsThroughput)->Arg(16384)->Arg(65536)->UseRealTime();
BENCHMARK(BM_ConnectLatency)->UseRealTime()->Unit(benchmark::kMicrosecond);
