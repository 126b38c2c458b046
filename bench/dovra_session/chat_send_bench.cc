// Sending a chat message of the third generation in an encrypted meeting
// (sealed by the key holder, then framed) beside the signalling client's
// plain send of a 2000-byte chat and the session's plain send, in one run.
// The link swallows every frame: what is timed is the client's own work.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <thread>

#include "dovra/platform/sentor/wire_format.h"
#include "dovra/session/dovra_network_object.h"
#include "testing/dovra/null_link.h"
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
  void Joined(int event_type) {
    {
      std::lock_guard<std::mutex> lock(s_->m_mtxStatus);
      s_->m_nStatus = NStatus_Joined;
    }
    s_->m_nClientID = 10;
    s_->m_nEventType = event_type;
    s_->m_bInMeeting = true;
  }

 private:
  DovraNetwork* s_;
};

namespace {

// A session joined to a meeting of `event_type`, its signalling client on a
// link that swallows every frame, its reports going nowhere.
struct JoinedSession {
  explicit JoinedSession(int event_type) : peer(&session) {
    ready = peer.UseKeyHolder(vx_testing::BinaryPath(DOVRA_LIBRARY_DIR));
    peer.signal()->SetWSMessageCallback(nullptr);
    peer.signal()->OnServerConnected(true, nullptr, &link);
    peer.Joined(event_type);
  }
  DovraNetwork session;
  DovraNetworkTestPeer peer;
  vx_testing::NullLink link;
  bool ready = false;
};

void Run(benchmark::State& state, JoinedSession& joined, std::string text) {
  if (!joined.ready) {
    state.SkipWithError("the key holder did not start");
    return;
  }
  for (auto _ : state) {
    if (!joined.session.SendChatMsg3(7, &text[0], 20, 0)) {
      state.SkipWithError("the send was refused");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["frame_bytes"] =
      state.iterations() ? static_cast<double>(joined.link.bytes() / state.iterations()) : 0.0;
}

// The largest text whose ciphertext still fits the 2000-byte limit: the
// sealed form adds the sender id, the nonce and the tag.
void BM_EncryptAndSendChat2000(benchmark::State& state) {
  JoinedSession joined(Dovra_Encrypt_Meeting);
  Run(state, joined, std::string(2000 - sentor::kSealedOverhead, 'e'));
}
BENCHMARK(BM_EncryptAndSendChat2000)->Unit(benchmark::kMicrosecond);

void BM_SessionPlainSendChat2000(benchmark::State& state) {
  JoinedSession joined(Dovra_Meeting);
  Run(state, joined, std::string(2000, 'p'));
}
BENCHMARK(BM_SessionPlainSendChat2000)->Unit(benchmark::kMicrosecond);

// The signalling client's plain send on its own.
void BM_PlainSendChatMessage2000(benchmark::State& state) {
  JoinedSession joined(Dovra_Meeting);
  const std::string text(2000, 'p');
  for (auto _ : state) {
    if (!joined.peer.signal()->SendChatMessage(text.data(), static_cast<int>(text.size()), 20, 7, 0, false)) {
      state.SkipWithError("the send was refused");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainSendChatMessage2000)->Unit(benchmark::kMicrosecond);

}  // namespace
