// Signalling messages fed through the session's own signalling client into
// its controller, as the receive thread hands them over, with no server and
// no engine library behind them.
#ifndef DOVRA_SESSION_TESTS_CONTROLLER_FEED_H_
#define DOVRA_SESSION_TESTS_CONTROLLER_FEED_H_

#include <string>
#include <vector>

#include "dovra/protocols/tests/receive_test_support.h"
#include "dovra/session/dovra_network_object.h"

// Reaches into the session for the feed.
class DovraNetworkTestPeer {
 public:
  explicit DovraNetworkTestPeer(DovraNetwork* session) : s_(session) {}
  // Connects the signalling client's reports to the controller and lets
  // its notifications out, as a join does.
  void Attach() {
    s_->_RegisterShims();
    s_->m_bCallbackEnabled = true;
  }
  // A copy of exactly the message's size, so a read past its end is seen by
  // the sanitizers.
  void Deliver(const unsigned char* data, size_t size) {
    std::vector<unsigned char> copy(data, data + size);
    s_->m_pWSHandler->_ClientMsgDispatch(copy.data(), static_cast<unsigned>(copy.size()));
  }
  void Deliver(const receive_test::Msg& m) { Deliver(m.bytes().data(), m.bytes().size()); }
  void SetMaxRelayAddresses(size_t count) { s_->m_nMaxRelayAddresses = count; }
  // Takes |engine| in place of the session's engine adapter.
  void UseEngine(CRTCHandler* engine) {
    delete s_->m_pRTCHandler;
    s_->m_pRTCHandler = engine;
  }
  size_t RosterSize() {
    std::lock_guard<std::mutex> lock(s_->m_mtxParticipants);
    return s_->m_participantInfos.size();
  }

 private:
  DovraNetwork* s_;
};

namespace controller_feed {

// A participant update (249) of `count` users from `first_id` on, each
// with a name, no key and the given state.
inline receive_test::Msg Roster(int first_id, int count, int state, bool recording = false) {
  receive_test::Msg m(249);
  m.I(count);
  for (int uid = first_id; uid < first_id + count; ++uid) {
    m.I(uid).T("p" + std::to_string(uid)).T("").B(5).B(0x15).B(recording ? 1 : 0).I(state).T("").L(uid);
  }
  return m;
}

// Participants removed (207).
inline receive_test::Msg Removed(int first_id, int count) {
  receive_test::Msg m(207);
  m.I(count);
  for (int uid = first_id; uid < first_id + count; ++uid) m.I(uid);
  return m;
}

// Chat users (94), each with a short name and no account.
inline receive_test::Msg ChatUsers(int count) {
  receive_test::Msg m(94);
  m.I(count);
  for (int uid = 1; uid <= count; ++uid) m.I(uid).T("c").T("");
  return m;
}

// An accepted join answer (346) naming the relay addresses.
inline receive_test::Msg JoinAnswer(const std::vector<std::string>& relays, int client_id = 7) {
  receive_test::Msg m(346);
  m.I(1).T("token").T("").I(client_id).I(static_cast<int32_t>(relays.size()));
  for (const std::string& relay : relays) m.T(relay);
  m.I(1).I(9).T("one").T("two");
  return m;
}

}  // namespace controller_feed

#endif  // DOVRA_SESSION_TESTS_CONTROLLER_FEED_H_
