// The session's join road against the local peers: JoinEvent to the join
// result with the fake M server, and a lost relay back to the joined state
// with the relay test peer, beside a bare WebSocket echo round trip of the
// socket library to the python3-websockets echo peer in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "bench/zorvik_net/bench_support.h"
#include "dovra/session/tests/mserver_peer.h"
#include "dovra/session/tests/relay_meeting.h"
#include "dovra/session/tests/session_library.h"
#include "testing/support/test_paths.h"
#include "zorvik/net/tests/tls_peers.h"
#include "zorvik/net/wab_socket.h"

namespace {

using session_test::Clock;
using session_test::Library;
using session_test::MServer;
using session_test::Notification;
using session_test::Session;

constexpr int kWaitMs = 90000;
// No health page on loopback: the health test falls back to the listed address.
constexpr const char* kRelayHost = "127.0.0.1";

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// Waits for a notification `id` among those after the first `from`.
bool WaitForIdAfter(Library& library, int id, size_t from) {
  std::unique_lock<std::mutex> lock(library.notifications.mutex);
  return library.notifications.changed.wait_for(lock, std::chrono::milliseconds(kWaitMs), [&] {
    for (size_t i = from; i < library.notifications.list.size(); ++i) {
      if (library.notifications.list[i].id == id) return true;
    }
    return false;
  });
}

// JoinEvent until Dovra_JoinResult: the test join, the wss link, the
// engine's device report, the join and the server's answer.
void BM_JoinEventToJoinResult(benchmark::State& state) {
  MServer server("--answer '345=346 i:1 s:t s: i:77 i:1 s:127.0.0.1 i:1 i:9 s:one s:two'");
  Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
  if (!server.ready() || !session.ok) {
    state.SkipWithError("no M server or no session");
    return;
  }
  Library& library = session.library;
  for (auto _ : state) {
    const size_t before = library.notifications.List().size();
    const Clock::time_point start = Clock::now();
    if (!session.Join(server.url()) || !WaitForIdAfter(library, Dovra_JoinResult, before)) {
      state.SkipWithError("no join result");
      break;
    }
    state.SetIterationTime(Seconds(start));
    library.session->LeaveEvent();
  }
}
BENCHMARK(BM_JoinEventToJoinResult)->UseManualTime()->Unit(benchmark::kMillisecond);

// A call joined through the relay peer loses it; the server answers the
// loss report (92) with the relay re-initialisation (56) and the next
// update-RTC-info (82) with a relay peer on another port (349): the time
// from the first peer's end to the joined state again.
void BM_RelayLossToJoinedAgain(benchmark::State& state) {
  for (auto _ : state) {
    auto relay = session_test::StartRelay(kRelayHost);
    MServer server(session_test::MeetingAnswers(kRelayHost, relay->port()) + " --answer '92=56 i:0'");
    Session session(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
    Library& library = session.library;
    if (relay->port() == 0 || !server.ready() || !session.ok ||
        !library.session->JoinEvent(server.url().c_str(), "tok", "", "event-1", "Ada", "", 0, Dovra_VoiceCall, 0,
                                    nullptr) ||
        !session_test::WaitForJoinedCount(library, 1, kWaitMs) || relay->WaitForEvent("joined", kWaitMs).isNull()) {
      state.SkipWithError("the first relay was not joined");
      break;
    }
    auto restarted = session_test::StartRelay(kRelayHost);
    if (restarted->port() == 0 ||
        !server.Command("answer 82=349 i:1 " + session_test::RelayPart(kRelayHost, restarted->port()))) {
      state.SkipWithError("no second relay");
      break;
    }
    const Clock::time_point lost = Clock::now();
    relay.reset();
    if (!session_test::WaitForJoinedCount(library, 2, kWaitMs)) {
      state.SkipWithError("not joined again");
      break;
    }
    state.SetIterationTime(Seconds(lost));
    library.session->LeaveEvent();
  }
}
BENCHMARK(BM_RelayLossToJoinedAgain)->UseManualTime()->Unit(benchmark::kMillisecond);

// The socket library's WebSocket client alone: one 64-byte message to the
// echo peer and back, plain and over TLS with the same test CA as the
// M server's.
void BM_WabSocketEchoRoundTrip(benchmark::State& state) {
  const bool tls = state.range(0) != 0;
  zorvik_net_test::TestPki pki;
  pki.Issue("server", "localhost");
  const std::string extra = tls ? " --cert " + pki.cert("server") + " --key " + pki.key("server") : "";
  auto peer = zorvik_net_test::StartPeer(
      "/usr/bin/python3 " + vx_testing::SourceDir() + "/testing/ws_peer/ws_peer.py echo --port @PORT@" + extra,
      "ready");
  if (!peer) {
    state.SkipWithError("no echo peer");
    return;
  }
  net::SetDefaultTLSCAFile(tls ? pki.ca().c_str() : nullptr);
  Counter counter;
  net::IBaseNet* client = net::CreateWabSocket(&counter, tls ? net::BASENET_ENC_TLS : net::BASENET_ENC_NONE);
  bool connected = client->ConnectTo("localhost", peer->port(), 0, nullptr);
  if (connected) {
    std::unique_lock<std::mutex> lock(counter.mutex);
    counter.changed.wait_for(lock, std::chrono::seconds(30), [&] { return counter.result != 0; });
    connected = counter.result == 1;
  }
  if (!connected) {
    state.SkipWithError("no connection");
  } else {
    std::string message(64, 'x');
    uint64_t sent = 0;
    for (auto _ : state) {
      counter.link->SendData(reinterpret_cast<unsigned char*>(&message[0]), static_cast<unsigned>(message.size()));
      if (!counter.WaitMessages(++sent)) {
        state.SkipWithError("echo lost");
        break;
      }
    }
  }
  client->ReleaseNet();
  net::SetDefaultTLSCAFile(nullptr);
}
BENCHMARK(BM_WabSocketEchoRoundTrip)->ArgName("tls")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
