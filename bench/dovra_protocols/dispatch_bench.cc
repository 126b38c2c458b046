// Dispatch time of a participant list of 1000 and a chat history of 500.
#include <string>

#include <benchmark/benchmark.h>

#include "dovra/protocols/tests/receive_test_support.h"

namespace {

using receive_test::Client;
using receive_test::Msg;

void Quiet(int, void*, unsigned, void*, unsigned, void*, unsigned) {}

void BM_AddParticipants1000(benchmark::State& state) {
  Msg m(249);
  m.I(1000);
  for (int uid = 1; uid <= 1000; ++uid) {
    m.I(uid).T("participant " + std::to_string(uid)).T("account").B(5).B(0x15).B(0).I(0x0702)
        .T(std::string(88, 'k')).L(uid);
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto client = std::make_unique<Client>();
    client->handler.SetWSMessageCallback(&Quiet);
    state.ResumeTiming();
    client->Deliver(m);
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_AddParticipants1000);

void BM_ChatHistory500(benchmark::State& state) {
  Msg m(337);
  m.I(500);
  for (int i = 0; i < 500; ++i) {
    m.I(i).I(1).B(0).I(7).L(1000 + i).T(std::string(200, 'm')).B(0).T("sender").I(0);
  }
  Client client;
  client.handler.SetWSMessageCallback(&Quiet);
  for (auto _ : state) client.Deliver(m);
}
BENCHMARK(BM_ChatHistory500);

}  // namespace
