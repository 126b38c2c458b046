// WebSocket transport: echo round trip and messages per second, plain and
// TLS, between a client and a server of the library itself on loopback.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "bench/zorvik_net/bench_support.h"
#include "zorvik/net/wab_socket.h"

namespace {

// The server side sends every message back.
class Echo : public net::ISocketDumpoConnectionCallback, public net::ISocketDumpoServerCallback {
 public:
  void OnServerConnected(bool, void**, net::INetSend*) override {}
  void OnNetDataArrive(unsigned char* data, unsigned size, void*, net::INetSend* link) override {
    if (data && link) link->SendData(data, size);
  }
  void OnNetClosed(void*) override {}
  void OnClientConnected(int, void**, net::INetSend*) override {}
  void OnClientClosed(void*) override {}
};

struct WsPair {
  explicit WsPair(bool tls) {
    const net::EBaseNetEncryption encryption = tls ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE;
    const std::string cert = CertDir() + "/cert.pem", key = CertDir() + "/key.pem";
    net::SetDefaultTLSCAFile(tls ? cert.c_str() : nullptr);
    server = net::CreateWabSocket(&echo, encryption);
    server->SetBaseOption(net::BASEOPT_BIND_ADDRESS, htonl(INADDR_LOOPBACK), nullptr, nullptr);
    server->SetBaseOption(net::BASEOPT_TLS_CERTIFICATE, 0, reinterpret_cast<unsigned char*>(const_cast<char*>(cert.c_str())),
                          const_cast<char*>(key.c_str()));
    const uint16_t port = FreePort();
    if (!server->BuildServer(&echo, port)) return;
    client = net::CreateWabSocket(&counter, encryption);
    if (!client->ConnectTo("localhost", port, 0, nullptr)) return;
    std::unique_lock<std::mutex> lock(counter.mutex);
    counter.changed.wait_for(lock, std::chrono::seconds(30), [&] { return counter.result != 0; });
    ok = counter.result == 1;
  }
  ~WsPair() {
    if (client) client->ReleaseNet();
    if (server) server->ReleaseNet();
    net::SetDefaultTLSCAFile(nullptr);
  }

  Echo echo;
  Counter counter;
  net::IBaseNet* server = nullptr;
  net::IBaseNet* client = nullptr;
  bool ok = false;
};

void BM_WsEchoRoundTrip(benchmark::State& state) {
  WsPair pair(state.range(0) != 0);
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  std::string message(static_cast<size_t>(state.range(1)), 'x');
  uint64_t sent = 0;
  for (auto _ : state) {
    pair.counter.link->SendData(reinterpret_cast<unsigned char*>(&message[0]), static_cast<unsigned>(message.size()));
    if (!pair.counter.WaitMessages(++sent)) {
      state.SkipWithError("echo lost");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(sent * message.size()));
}
BENCHMARK(BM_WsEchoRoundTrip)->ArgNames({"tls", "bytes"})->ArgsProduct({{0, 1}, {64, 40000}})->UseRealTime();

void BM_WsMessagesPerSecond(benchmark::State& state) {
  WsPair pair(state.range(0) != 0);
  if (!pair.ok) {
    state.SkipWithError("no connection");
    return;
  }
  constexpr int kBatch = 1000;
  std::string message(256, 'm');
  uint64_t sent = 0;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      pair.counter.link->SendData(reinterpret_cast<unsigned char*>(&message[0]), static_cast<unsigned>(message.size()));
    }
    sent += kBatch;
    if (!pair.counter.WaitMessages(sent)) {
      state.SkipWithError("echo lost");
      return;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(sent));
}
BENCHMARK(BM_WsMessagesPerSecond)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
