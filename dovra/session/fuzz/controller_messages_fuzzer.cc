// Any sequence of signalling messages, parsed by the session's own client
// and handled by its controller, with an engine adapter that has no engine:
// the session must stay up, read nothing outside its records and leave
// cleanly. Only loopback is reachable (relay probes and network tests open
// connections on the addresses they are given).
//
// Input: messages one after another, each as a two-byte big-endian length
// followed by that many bytes (type first, as on the wire).
#include <cstddef>
#include <cstdint>

#include "dovra/session/log_output.h"
#include "dovra/session/tests/controller_feed.h"
#include "vx_utility/logging.h"

namespace {

constexpr int kMaxMessages = 64;

// Every line is formatted, then dropped.
class DropLines : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char*, vx_utility::LoggingSeverity) override {}
  void SetDumpScopeLog(bool) override {}
};

// The engine adapter with no engine library: every call fails at once.
class NoEngine : public CRTCHandler {
 public:
  NoEngine() : CRTCHandler("/nonexistent") {}
};

void Ignore(void*, Dovra_Msg_ID, Dovra_Error_Code, unsigned, unsigned, void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DropLines* lines = [] {
    auto* sink = new DropLines;
    DbgSetLogSink(sink);
    return sink;
  }();
  (void)lines;
  DovraNetwork session;
  DovraNetworkTestPeer peer(&session);
  peer.UseEngine(new NoEngine);
  session.SetDovraNetworkCallback(&Ignore, nullptr);
  peer.Attach();
  size_t at = 0;
  for (int n = 0; n < kMaxMessages && size - at >= 2; ++n) {
    const size_t length = static_cast<size_t>(data[at]) << 8 | data[at + 1];
    at += 2;
    if (length > size - at) break;
    if (length >= 4) peer.Deliver(data + at, length);
    at += length;
  }
  // The session's end leaves the meeting, as the application's release does.
  session.SetDovraNetworkCallback(nullptr, nullptr);
  return 0;
}
