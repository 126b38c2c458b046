// Merging a participant update of 1000 users into the roster, with every
// identity key fingerprinted by the key holder, beside the signalling
// client's parse of the same message in the same run; and whole rosters of
// 1000 to 30000 users from message to report.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "dovra/protocols/tests/receive_test_support.h"
#include "dovra/session/dovra_network_object.h"
#include "testing/support/test_paths.h"

// Reaches into the session for the benchmark.
class DovraNetworkTestPeer {
 public:
  explicit DovraNetworkTestPeer(DovraNetwork* session) : s_(session) {}
  CWebSocketHandler* signal() { return s_->m_pWSHandler; }
  bool UseKeyHolder(const std::string& directory) {
    s_->m_pKeyHandler->SetKeyGenMessageCallback(nullptr);
    delete s_->m_pKeyHandler;
    s_->m_pKeyHandler = new CKeyHandler(directory);
    for (int i = 0; i < 1000 && !s_->m_pKeyHandler->ready(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return s_->m_pKeyHandler->ready();
  }
  // Reports reach the controller, as during a meeting.
  void Attach() {
    s_->_RegisterShims();
    s_->m_bCallbackEnabled = true;
  }
  void Forget() {
    std::lock_guard<std::mutex> lock(s_->m_mtxParticipants);
    s_->m_participantInfos.clear();
    s_->m_nParticipantCount = 0;
  }

 private:
  DovraNetwork* s_;
};

namespace {

receive_test::Msg Update1000() {
  receive_test::Msg m(249);
  m.I(1000);
  for (int uid = 1; uid <= 1000; ++uid) {
    m.I(uid).T("participant " + std::to_string(uid)).T("account").B(5).B(0x15).B(0).I(0x0702)
        .T(std::string(88, static_cast<char>('a' + uid % 26))).L(uid);
  }
  return m;
}

void Deliver(CWebSocketHandler* handler, const receive_test::Msg& m) {
  std::vector<unsigned char> copy = m.bytes();
  handler->_ClientMsgDispatch(copy.data(), static_cast<unsigned>(copy.size()));
}

void BM_ParseParticipants1000(benchmark::State& state) {
  const receive_test::Msg m = Update1000();
  for (auto _ : state) {
    state.PauseTiming();
    auto client = std::make_unique<receive_test::Client>();
    state.ResumeTiming();
    client->Deliver(m);
    state.PauseTiming();
    client.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ParseParticipants1000)->Unit(benchmark::kMillisecond);

void BM_MergeParticipants1000(benchmark::State& state) {
  const receive_test::Msg m = Update1000();
  DovraNetwork session;
  DovraNetworkTestPeer peer(&session);
  if (!peer.UseKeyHolder(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR))) {
    state.SkipWithError("the key holder did not start");
    return;
  }
  Deliver(peer.signal(), m);
  for (auto _ : state) {
    state.PauseTiming();
    peer.Forget();
    Deliver(peer.signal(), m);  // the lists of the same update again
    int count = 1000;
    state.ResumeTiming();
    session.OnReceiveWSMessage(static_cast<VXServerMessages>(249), &count, 4, nullptr, 0, nullptr, 0);
  }
}
BENCHMARK(BM_MergeParticipants1000)->Unit(benchmark::kMillisecond);

// A whole roster of range(0) new users reported: the signalling client's
// parse and merge and the controller's merge, from message to notification.
void BM_RosterReported(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  receive_test::Msg m(249);
  m.I(count);
  for (int uid = 1; uid <= count; ++uid) m.I(uid).T("participant " + std::to_string(uid)).T("").B(5).B(0x15).B(0).I(2).T("").L(uid);
  for (auto _ : state) {
    state.PauseTiming();
    auto session = std::make_unique<DovraNetwork>();
    DovraNetworkTestPeer peer(session.get());
    peer.Attach();
    state.ResumeTiming();
    Deliver(peer.signal(), m);
    state.PauseTiming();
    session.reset();
    state.ResumeTiming();
  }
  state.counters["entries_per_second"] =
      benchmark::Counter(static_cast<double>(count) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RosterReported)->Arg(1000)->Arg(10000)->Arg(30000)->Unit(benchmark::kMillisecond);

}  // namespace
