// A meeting with the relay test peer: the peer itself, the fake M server's
// answers that name it, and the wait for the session's joined states.
#ifndef DOVRA_SESSION_TESTS_RELAY_MEETING_H_
#define DOVRA_SESSION_TESTS_RELAY_MEETING_H_

#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "dovra/session/api/dovra_network.h"
#include "dovra/session/tests/session_library.h"
#include "reVXRTC/src/vxrtc/network/tests/test_support.h"

namespace session_test {

constexpr const char* kRelayUser = "rlyU";
constexpr const char* kRelayPassword = "relay-password-0123456789";

// The relay test peer in its meeting mode on `host`: it learns each
// engine's ICE user name from its binding requests.
inline std::unique_ptr<vxrtc::test::RelayPeer> StartRelay(const std::string& host) {
  return std::unique_ptr<vxrtc::test::RelayPeer>(new vxrtc::test::RelayPeer(
      {"--mode", "forward", "--host", host, "--local-ufrag", kRelayUser, "--local-pwd", kRelayPassword}));
}

// The relay part of a join or update-RTC-info answer naming one relay port.
inline std::string RelayPart(const std::string& host, uint16_t port) {
  return "i:1 s:" + host + " i:1 i:" + std::to_string(port) + " s:" + kRelayUser + " s:" + kRelayPassword;
}

// The M server's side of a meeting that goes on: the join answer naming the
// relay, then the download counts that start the streams (42); each echo
// request gets an echo of the server's own (119), so the link never falls
// silent.
inline std::string MeetingAnswers(const std::string& host, uint16_t relay_port, bool answer_echo = true) {
  return "--answer '345=346 i:1 s:server-token s: i:77 " + RelayPart(host, relay_port) +
         "' --answer '345=42 i:1 i:200 i:0'" + (answer_echo ? " --answer '32=119 i:1 i:2'" : "");
}

// Waits until the session has reported the joined state `count` times.
inline bool WaitForJoinedCount(Library& library, int count, int timeout_ms) {
  std::unique_lock<std::mutex> lock(library.notifications.mutex);
  return library.notifications.changed.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] {
    int joined = 0;
    for (const Notification& n : library.notifications.list) {
      joined += n.id == Dovra_StatusChange && n.status == NStatus_Joined;
    }
    return joined >= count;
  });
}

}  // namespace session_test

#endif  // DOVRA_SESSION_TESTS_RELAY_MEETING_H_
