// The controller's roster, parameter and display-mode handling, with the
// signalling client, the engine adapter and the key handler replaced by
// recorders that keep every call the controller makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"
#include "vx_utility/logging.h"

namespace {

// Every call, as one line of text, in order.
class Calls {
 public:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

std::string N(long long value) { return std::to_string(value); }

class RecordingSignal : public CWebSocketHandler {
 public:
  explicit RecordingSignal(Calls* calls) : CWebSocketHandler(0), calls_(calls) {}
  bool SendNewDownloadCount(int count) override { return Note("download " + N(count)); }
  bool SendDisplaymode3(int mode, bool& reading, bool hw, bool window) override {
    return Note("mode " + N(mode) + " " + N(reading) + " " + N(hw) + " " + N(window));
  }
  bool SendP2PMsg(int kind, int& target, int first, int second, const std::string& text) override {
    return Note("p2p " + N(kind) + " to " + N(target) + " " + N(first) + " " + N(second) + " '" + text + "'");
  }
  bool SendUserInfo(int kind, int value, const char* text, bool update) override {
    return Note("userinfo " + N(kind) + " " + N(value) + " '" + (text ? text : "") + "' " + N(update));
  }
  bool SendConfigMicMute(int user_id, bool mute) override { return Note("micmute " + N(user_id) + " " + N(mute)); }
  bool SendChangeDisplayName(const char* name) override { return Note(std::string("name ") + name); }
  bool SendUserRequestMsg(int kind, int first, int second) override {
    return Note("request " + N(kind) + " " + N(first) + " " + N(second));
  }
  bool SendHangupUser(int kind, int& user_id) override { return Note("hangup " + N(kind) + " " + N(user_id)); }
  bool SendPickupUser(int& user_id) override { return Note("pickup " + N(user_id)); }
  bool SendAppVersion(const char* version) override { return Note(std::string("version ") + version); }
  bool SendGetClientProperties(const std::vector<int>& ids) override { return Note("properties " + N(ids.size())); }
  bool SendNetworkQuality(const std::string& text, unsigned char l1, int f1, int s1, unsigned char l2, int f2, int s2,
                          unsigned char l3, int f3, int s3, bool test) override {
    return Note("quality '" + text + "' " + N(l1) + " " + N(f1) + " " + N(s1) + " " + N(l2) + " " + N(f2) + " " +
                N(s2) + " " + N(l3) + " " + N(f3) + " " + N(s3) + " " + N(test));
  }
  bool SendUpdateMedia(bool webcam, uint32_t, bool desktop, uint32_t, bool microphone, uint32_t, bool laser,
                       bool whiteboard) override {
    return Note("media " + N(webcam) + N(desktop) + N(microphone) + N(laser) + N(whiteboard));
  }
  bool SendGeneralAck(int kind, int value) override { return Note("ack " + N(kind) + " " + N(value)); }
  bool SendRecordingStatus(bool on) override { return Note("recording " + N(on)); }
  bool SendBlackListVer(int& version) override { return Note("blacklist " + N(version)); }
  bool SendDesktopResolution(int& width, int& height) override {
    return Note("resolution " + N(width) + "x" + N(height));
  }
  bool SendStopDT() override { return Note("stopdt"); }
  bool SendAddHost(int& user_id) override { return Note("addhost " + N(user_id)); }
  bool SendLocalNetworkTestResult(bool passed) override { return Note("localtest " + N(passed)); }
  bool SendQueryChatUserInfo() override { return Note("chatusers"); }
  bool SendAnonymousChatMessage(const char* text, const char*, int, int) override {
    return Note(std::string("anonymous ") + text);
  }

  // A participant entry as the parser leaves it.
  void Entry(const UserInfo& user, bool fresh) {
    std::lock_guard<std::mutex> lock(list_lock_);
    for (UserInfo& listed : UserInfoList) {
      if (listed.user_id == user.user_id) {
        listed = user;
        ModifiedUserIDs.push_back(user.user_id);
        return;
      }
    }
    UserInfoList.push_back(user);
    ModifiedUserIDs.push_back(user.user_id);
    if (fresh) NewUserIDs.push_back(user.user_id);
  }
  void NewMessage() {
    ModifiedUserIDs.clear();
    NewUserIDs.clear();
    RemovedUsers.clear();
  }

 private:
  bool Note(const std::string& line) {
    calls_->Add(line);
    return true;
  }
  Calls* calls_;
  std::mutex list_lock_;
};

class RecordingEngine : public CRTCHandler {
 public:
  explicit RecordingEngine(Calls* calls) : CRTCHandler("/nonexistent"), calls_(calls) {}
  bool ChangeDeviceState(bool webcam_on, char* webcam, bool desktop_on, char* desktop, void* window, bool mic_on,
                         char* mic, bool force) override {
    calls_->Add("devices " + N(webcam_on) + " '" + webcam + "' " + N(desktop_on) + " '" + desktop + "' " +
                N(window != nullptr) + " " + N(mic_on) + " '" + mic + "' " + N(force));
    return true;
  }
  bool SetDesktopEncodeParameters(int count, const int* w, const int* h, const int* bitrates, const int* rates,
                                  const int* intervals, const int& index) override {
    std::string line = "encode " + N(count) + " index " + N(index);
    for (int i = 0; i < count; ++i) {
      line += " " + N(w[i]) + "/" + N(h[i]) + "/" + N(rates[i]) + "/" + N(bitrates[i]) + "/" + N(intervals[i]);
    }
    calls_->Add(line);
    return true;
  }
  bool Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID id, void* first, void* second, void*) override {
    std::string line = "backdoor " + N(id);
    switch (id) {
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_HEADPHONE_DETECTION:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_AEC:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_MIXING:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOW_RESOLUTION_WEBCAM:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_WEBINAR_VOICE:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_DECLICK:
        line += " " + N(*static_cast<bool*>(first));
        break;
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_VIDEO_ROTATION_ANGLE:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_RESOLUTION:
        line += " " + N(*static_cast<int*>(first)) + " " + N(*static_cast<int*>(second));
        break;
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_VIRTUAL_BACKGROUND:
        line += " " + N(*static_cast<int*>(first)) + " " + static_cast<char*>(second);
        break;
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST:
        line += " " + N(*static_cast<int*>(first)) + " " + N(*static_cast<unsigned*>(second));
        break;
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_GOOGLE_HEAD:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_SEND_LOG_TO_S:
        line += " " + N(*static_cast<int*>(first));
        break;
      default:
        break;
    }
    calls_->Add(line);
    return true;
  }
  bool EnablePinkNoise(bool on, int max_db, int min_db) override {
    calls_->Add("pink " + N(on) + " " + N(max_db) + " " + N(min_db));
    return true;
  }
  bool EnablePoorConnectionAudioIndicator(bool on, int max_db, int min_db) override {
    calls_->Add("poor " + N(on) + " " + N(max_db) + " " + N(min_db));
    return true;
  }
  bool UpdateSystemVolume(int percent) override {
    calls_->Add("volume " + N(percent));
    return true;
  }
  bool EnableRecording(bool on, int mode) override {
    calls_->Add("record " + N(on) + " " + N(mode));
    return true;
  }
  bool SendUIMsg(unsigned msg) override {
    calls_->Add("ui " + N(msg));
    return true;
  }

 private:
  Calls* calls_;
};

// Fingerprints are the key's first bytes as text; keys count as received
// for the ids listed in `authenticated`.
class RecordingKeys : public CKeyHandler {
 public:
  explicit RecordingKeys(Calls* calls) : CKeyHandler("/nonexistent"), calls_(calls) {}
  bool SetParticipantIK(const uint32_t& user_id, const uint8_t*) override {
    calls_->Add("ik " + N(user_id));
    return true;
  }
  bool SetParticipantPK(const uint32_t&, const uint8_t*) override { return true; }
  bool GetIKFP(const uint8_t* key, unsigned, char* text, int* length) override {
    // Writes only what the length allows, as the key holder does.
    std::string fingerprint(reinterpret_cast<const char*>(key), 8);
    const int n = std::min<int>(*length - 1, static_cast<int>(fingerprint.size()));
    if (n < 0) return false;
    std::memcpy(text, fingerprint.data(), static_cast<size_t>(n));
    text[n] = '\0';
    *length = n;
    return true;
  }
  void SetIDstoGenerateKey(std::queue<uint32_t> ids) override {
    for (; !ids.empty(); ids.pop()) calls_->Add("generate " + N(ids.front()));
  }
  bool GetParticipantStatus(const uint32_t& user_id) override { return authenticated.count(user_id) != 0; }
  void RemoveParticipantFromMap(std::vector<uint32_t> ids) override { calls_->Add("forget " + N(ids.size())); }
  std::map<uint32_t, bool> authenticated;

 private:
  Calls* calls_;
};

}  // namespace

// Reaches into the controller for the tests.
class DovraNetworkTestPeer {
 public:
  explicit DovraNetworkTestPeer(DovraNetwork* session) : s_(session) {}
  void Use(RecordingSignal* signal, RecordingEngine* engine, RecordingKeys* keys) {
    delete s_->m_pWSHandler;
    s_->m_pWSHandler = signal;
    delete s_->m_pRTCHandler;
    s_->m_pRTCHandler = engine;
    s_->m_pKeyHandler->SetKeyGenMessageCallback(nullptr);
    delete s_->m_pKeyHandler;
    s_->m_pKeyHandler = keys;
  }
  void Joined(int client_id, int event_type = Dovra_Meeting) {
    s_->m_nClientID = client_id;
    s_->m_nEventType = event_type;
    s_->m_bInMeeting = true;
  }
  void EngineReady() { s_->m_peerInitialized = true; }
  void SetRelayMap(const RTCRelayMap& map, int desktop_first) {
    s_->OnReceiveRTCMessage(RTCVideoRelayMapChange, const_cast<RTCRelayMap*>(&map), desktop_first);
  }
  std::vector<Dovra_ParticipantInfo> Roster() {
    std::lock_guard<std::mutex> lock(s_->m_mtxParticipants);
    return s_->m_participantInfos;
  }
  int DesktopHost() { return s_->m_nDesktopHostID; }
  int Mode() { return s_->m_Dovramode; }
  int MaxDownload() { return s_->m_nMaxDownloadCount; }
  bool DesktopSharing() { return s_->m_bDesktopSharing; }
  void SetMaxDownload(int count) { s_->m_nMaxDownloadCount = count; }
  void SetEngineReportsMicrophone() { s_->m_bMicActive = true; }
  void AbnormalDesktopStop() { s_->m_get_abnormal_stop_desktop = true; }
  void SetPrejoin(bool on) { s_->m_bPrejoin = on; }
  void SetCallRole(int role) { s_->m_nCallRole = role; }
  void SetAccount(const std::string& account) {
    std::lock_guard<std::mutex> lock(s_->m_mtxJoinInfo);
    s_->m_strAccount = account;
  }
  void ReplayEngineSettings() { s_->_SetRTCInitBackdoors(); }
  int TranslateCapture(int notify, int* kind) { return s_->_TranslateVideoCaptureMsg(notify, *kind); }
  uint16_t WireQuality(int one, int two) { return s_->_TranslateNetworkQualityReverse(one, two); }
  void PropertiesAck(const std::vector<std::pair<uint32_t, std::string>>& answers) {
    s_->_HandleClientPropertiesAck(answers);
  }
  void WaitingRoomInfo(const std::vector<std::pair<uint32_t, std::string>>& info) { s_->_HandleUserInfo(info); }

 private:
  DovraNetwork* s_;
};

namespace {

class Lines : public vx_utility::LogSink {
 public:
  void OnLogMessage(const char* text, vx_utility::LoggingSeverity) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  void SetDumpScopeLog(bool) override {}
  int Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    int n = 0;
    for (const auto& line : lines_) n += line.find(text) != std::string::npos;
    return n;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

struct Raised {
  int id;
  int code;
  unsigned number1;
  unsigned number2;
  std::vector<Dovra_ParticipantInfo> roster;  // for Dovra_UpdateParticipant
  std::vector<uint32_t> values;               // for Dovra_UpdateActiveList
  std::string text;                           // texts and records
};

UserInfo User(int id, const char* name, int state = 2) {
  UserInfo user;
  std::memset(&user, 0, sizeof(user));
  user.user_id = id;
  std::strcpy(user.user_name, name);
  user.state = state;
  user.no_desktop = true;
  user.connected_with_S = true;
  std::memset(user.identity_key, 'A' + id % 26, sizeof(user.identity_key));
  return user;
}

class SessionHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DbgSetLogSink(&lines_);
    signal_ = new RecordingSignal(&calls_);
    engine_ = new RecordingEngine(&calls_);
    keys_ = new RecordingKeys(&calls_);
    peer_.Use(signal_, engine_, keys_);
    session_.SetDovraNetworkCallback(&SessionHandlersTest::Callback, this);
  }
  void TearDown() override {
    session_.SetDovraNetworkCallback(nullptr, nullptr);
    DbgSetLogSink(nullptr);
  }
  static void Callback(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned n1, unsigned n2,
                       void* payload) {
    auto* self = static_cast<SessionHandlersTest*>(context);
    Raised raised{id, code, n1, n2, {}, {}, {}};
    if (id == Dovra_UpdateParticipant && payload) {
      const Dovra_ParticipantInfo* first = *static_cast<Dovra_ParticipantInfo**>(payload);
      raised.roster.assign(first, first + n1);
    }
    if (id == Dovra_UpdateActiveList && payload) {
      const uint32_t* first = *static_cast<uint32_t**>(payload);
      if (first) raised.values.assign(first, first + n1);
    }
    if (id == Dovra_WRUserInfoNotify && payload) {
      const Dovra_WRUserInfo* first = *static_cast<Dovra_WRUserInfo**>(payload);
      for (unsigned i = 0; i < n1; ++i) raised.text += N(first[i].user_id) + ":" + first[i].info + ";";
    }
    if (id == Dovra_QueryViewerInfoAck && payload) {
      const Dovra_WebinarViewerInfo* first = static_cast<Dovra_WebinarViewerInfo*>(payload);
      for (unsigned i = 0; i < n1; ++i) {
        raised.text += N(first[i].user_id) + ":" + first[i].corporate + "|" + first[i].department + "|" +
                       first[i].title + ";";
      }
    }
    if (id == Dovra_RequestVerifyUser && payload) {
      const int* ids = static_cast<int*>(payload);
      for (unsigned i = 0; i < n2; ++i) raised.text += N(ids[i]) + ";";
    }
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->raised_.push_back(raised);
  }
  std::vector<Raised> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Raised> out;
    out.swap(raised_);
    return out;
  }
  std::vector<int> Ids(const std::vector<Raised>& raised) {
    std::vector<int> ids;
    for (const Raised& r : raised) ids.push_back(r.id);
    return ids;
  }
  // One participant update: the entries as the parser leaves them, then the
  // report.
  void Update(const std::vector<UserInfo>& users) {
    signal_->NewMessage();
    for (const UserInfo& user : users) signal_->Entry(user, true);
    int count = static_cast<int>(users.size());
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(249), &count, 4, nullptr, 0, nullptr, 0);
  }
  void Remove(const std::vector<int>& ids) {
    signal_->NewMessage();
    signal_->RemovedUsers = ids;
    int count = 0;
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(207), &count, 4, nullptr, 0, nullptr, 0);
  }
  void Values(int type, int value1, int value2 = 0) {
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(type), &value1, 4, &value2, 4, nullptr, 0);
  }

  Lines lines_;
  Calls calls_;
  DovraNetwork session_;
  DovraNetworkTestPeer peer_{&session_};
  RecordingSignal* signal_ = nullptr;
  RecordingEngine* engine_ = nullptr;
  RecordingKeys* keys_ = nullptr;
  std::mutex mutex_;
  std::vector<Raised> raised_;
};

TEST_F(SessionHandlersTest, RosterFieldsFollowTheEntries) {
  peer_.Joined(10);
  peer_.SetEngineReportsMicrophone();
  UserInfo me = User(10, "me");
  UserInfo other = User(20, "other", 1);
  other.network_quality[0] = 0;
  other.network_quality[1] = 1;
  other.network_quality[2] = 7;
  other.platform = 9;
  other.video_mute = true;
  other.is_forbid_record = true;
  other.laser_pointer_idx = 3;
  other.join_time_stamp = 123456789;
  std::strcpy(other.vx_account, "acct");
  UserInfo phone = User(30, "phone", 3);
  phone.platform = 5;
  phone.network_quality[0] = 2;
  phone.network_quality[1] = 3;
  UserInfo absent = User(40, "absent", 0);
  Update({me, other, phone, absent});
  Update({me});  // the local user is listed once

  std::vector<Raised> raised = Take();
  ASSERT_EQ(2u, raised.size());
  const std::vector<Dovra_ParticipantInfo>& roster = raised[1].roster;
  ASSERT_EQ(4u, roster.size());
  const struct {
    int id;
    const char* nickname;
    int state;
    int platform;
    int quality[3];
    bool video_mute;
    bool is_active;
    bool forbid;
    int laser;
  } expected[] = {
      {10, "me", 2, 0, {3, 3, 3}, false, true, false, 0},
      {20, "other", 1, 0, {3, 0, 3}, true, false, true, 3},
      {30, "phone", 4, 5, {1, 2, 3}, false, false, false, 0},
      {40, "absent", 0, 0, {3, 3, 3}, false, false, false, 0},
  };
  for (size_t i = 0; i < roster.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(expected[i].id, roster[i].id);
    EXPECT_STREQ(expected[i].nickname, roster[i].nickname);
    EXPECT_EQ(expected[i].state, roster[i].state);
    EXPECT_EQ(expected[i].platform, roster[i].platform);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(expected[i].quality[k], roster[i].network_quality[k]);
    EXPECT_EQ(expected[i].video_mute, roster[i].video_mute);
    EXPECT_EQ(expected[i].is_active, roster[i].is_active);
    EXPECT_EQ(expected[i].forbid, roster[i].is_forbid_record);
    EXPECT_EQ(expected[i].laser, roster[i].laser_pointer_idx);
    EXPECT_EQ(100, roster[i].volumne);
    EXPECT_TRUE(roster[i].is_authenticate);
  }
  EXPECT_EQ(123456789u, roster[1].join_time_stamp);
  EXPECT_STREQ("acct", roster[1].vx_account);
  // Keys of everyone but the local user and the one in the lobby; the local
  // user's fingerprint comes from its own key.
  const std::vector<std::string> calls = calls_.Take();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "ik 20"));
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "ik 30"));
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "ik 10"));
  EXPECT_STREQ("KKKKKKKK", roster[0].encrypt_fingerprint);
  EXPECT_STREQ("UUUUUUUU", roster[1].encrypt_fingerprint);
  EXPECT_STREQ("", roster[2].encrypt_fingerprint);
}

TEST_F(SessionHandlersTest, DesktopHostAndItsRemoval) {
  peer_.Joined(10);
  UserInfo host = User(20, "host");
  host.no_desktop = false;
  host.laser_enabled = true;
  host.undo_enabled = true;
  peer_.SetRelayMap({{20, 3}, {30, 2}}, 1);
  Take();
  Update({User(10, "me"), host, User(30, "third")});
  EXPECT_EQ(20, peer_.DesktopHost());
  EXPECT_EQ(1, lines_.Count("_HandleAddParticipant2 has desktop host 20, 1 = 1, 2 = 0, 3 = 1."));
  std::vector<Raised> raised = Take();
  // Roster, active list for the desktop host, then the two permissions that changed.
  EXPECT_EQ((std::vector<int>{Dovra_UpdateParticipant, Dovra_UpdateActiveList, Dovra_IsLaserPointerEnabled,
                              Dovra_AnnotationUndoEnabled}),
            Ids(raised));
  EXPECT_EQ(4u, raised[1].number1);
  EXPECT_EQ(1u, raised[1].number2);
  EXPECT_EQ((std::vector<uint32_t>{20, 30, 3, 2}), raised[1].values);
  EXPECT_EQ(1, lines_.Count("_Report_ActiveList_ForDesktop host = 20, webcam = 1."));

  // Removing the host clears the permissions silently; the roster comes first.
  Remove({20});
  raised = Take();
  EXPECT_EQ((std::vector<int>{Dovra_UpdateParticipant, Dovra_UpdateActiveList}), Ids(raised));
  EXPECT_EQ(2u, raised[0].number1);
  EXPECT_EQ(0, peer_.DesktopHost());
  // A host again with permissions reports them again: they were cleared.
  host.no_desktop = false;
  Update({host});
  const std::vector<int> ids = Ids(Take());
  EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), Dovra_IsLaserPointerEnabled));
  // The host turning its desktop off clears it.
  host.no_desktop = true;
  Update({host});
  EXPECT_EQ(0, peer_.DesktopHost());
}

TEST_F(SessionHandlersTest, EncryptedMeetingKeysAndVerification) {
  peer_.Joined(10, Dovra_Encrypt_Meeting);
  keys_->authenticated[40] = true;
  UserInfo account = User(20, "account");
  std::strcpy(account.vx_account, "someone");
  UserInfo anonymous = User(30, "anonymous");
  UserInfo known = User(40, "known");
  UserInfo lobby = User(50, "lobby", 3);
  Update({User(10, "me"), account, anonymous, known, lobby});
  std::vector<Raised> raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_RequestVerifyUser, raised[1].id);
  EXPECT_EQ(0u, raised[1].number1);
  EXPECT_EQ(1u, raised[1].number2);
  EXPECT_EQ("20;", raised[1].text);
  std::vector<std::string> calls = calls_.Take();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "generate 30"));
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "generate 40"));
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "ik 50"));
  EXPECT_FALSE(raised[0].roster[1].is_authenticate);
  EXPECT_TRUE(raised[0].roster[3].is_authenticate);

  // Leaving the lobby hands the keys over; staying there never does.
  lobby.state = 3;
  Update({lobby});
  calls = calls_.Take();
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "ik 50"));
  lobby.state = 2;
  Update({lobby});
  calls = calls_.Take();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "ik 50"));
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "generate 50"));

  // A changed identity key drops the authentication and asks again.
  Take();
  known.identity_key[0] = 'z';
  Update({known});
  raised = Take();
  ASSERT_FALSE(raised.empty());
  EXPECT_FALSE(raised[0].roster[3].is_authenticate);
  EXPECT_EQ(1, lines_.Count("_HandleAddParticipant2 identity key of 40 changed."));
  calls = calls_.Take();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "generate 40"));
}

TEST_F(SessionHandlersTest, DuettoDetectionAndNewcomer) {
  peer_.Joined(10);
  UserInfo me = User(10, "me");
  me.join_time_stamp = 1000;
  Update({me});
  UserInfo second = User(20, "second");
  second.join_time_stamp = 5000;
  Update({second});
  std::vector<std::string> calls = calls_.Take();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "backdoor 10"));
  Update({User(30, "third"), User(40, "fourth")});
  calls = calls_.Take();
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "backdoor 10"));
  // With four listed, no newcomer stays for the duetto reply.
  int delay = -32768;
  session_.OnReceiveRTCMessage(RTCAudioCapturerEvent, &delay, 3);
  calls = calls_.Take();
  for (const std::string& call : calls) EXPECT_EQ(std::string::npos, call.find("p2p 4"));
}

TEST_F(SessionHandlersTest, CallStatusesAndAnotherDevice) {
  const struct {
    int status;
    int role;
    int code;
  } ends[] = {{1, 0, Dovra_Call_Callee_Timeout}, {2, 2, Dovra_Call_Caller_Hangup},
              {2, 1, Dovra_Call_Callee_Refused}, {0, 0, Dovra_Call_Callee_Busy},
              {5, 0, Dovra_Call_Callee_Busy},     {-3, 0, Dovra_Call_Callee_Busy}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.status);
    DovraNetwork session;
    DovraNetworkTestPeer peer(&session);
    peer.SetCallRole(end.role);
    session.SetDovraNetworkCallback(&SessionHandlersTest::Callback, this);
    int values[2] = {end.status, 7};
    session.OnReceiveWSMessage(static_cast<VXServerMessages>(172), &values[0], 4, &values[1], 4, nullptr, 0);
    session.OnReceiveWSMessage(static_cast<VXServerMessages>(172), &values[0], 4, &values[1], 4, nullptr, 0);
    const std::vector<Raised> raised = Take();
    ASSERT_EQ(1u, raised.size());
    int code = 0;
    session.GetVideoParam(Dovra_GetErrorCodeWithStatus, &code);
    EXPECT_EQ(end.code, code);
    session.SetDovraNetworkCallback(nullptr, nullptr);
  }
  // 3 and 4 for another user; the call becomes a meeting.
  peer_.Joined(10, Dovra_Encrypt_VoiceCall);
  Values(172, 3, 10);
  Values(172, 3, 20);
  Values(172, 4, 20);
  std::vector<Raised> raised = Take();
  ASSERT_EQ(3u, raised.size());
  EXPECT_EQ(Dovra_PrejoinUserState, raised[0].id);
  EXPECT_EQ(1u, raised[0].number2);
  EXPECT_EQ(Dovra_StatusChange, raised[1].id);
  EXPECT_EQ(2u, raised[2].number2);
  int status = 0;
  session_.GetVideoParam(Dovra_GetMeetingStatus, &status);
  EXPECT_EQ(NStatus_StartStreaming, status);

  // In a prejoin, the own account answering elsewhere ends the session.
  peer_.SetPrejoin(true);
  peer_.SetAccount("me@home");
  UserInfo elsewhere = User(60, "me too");
  std::strcpy(elsewhere.vx_account, "me@home");
  Update({elsewhere});
  raised = Take();
  ASSERT_EQ(1u, raised.size());
  int code = 0;
  session_.GetVideoParam(Dovra_GetErrorCodeWithStatus, &code);
  EXPECT_EQ(Dovra_Call_AnotherDevice_Answered, code);
}

TEST_F(SessionHandlersTest, MuteNamesAndServerRequests) {
  peer_.Joined(10);
  Update({User(10, "me"), User(20, "other")});
  Take();
  calls_.Take();
  // Another user's mute is reported; the own one is not but switches devices.
  unsigned char on = 1, off = 0;
  int id = 20;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(66), &id, 4, &on, 1, &off, 1);
  id = 10;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(66), &id, 4, &on, 1, &on, 1);
  std::vector<Raised> raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_TRUE(raised[0].roster[1].video_mute);
  EXPECT_EQ((std::vector<std::string>{"devices 0 '' 0 '' 0 0 '' 0"}), calls_.Take());
  // Renames.
  char name[] = "renamed";
  id = 20;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(81), &id, 4, name, 0, nullptr, 0);
  raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_ChangeDisplayName, raised[0].id);
  EXPECT_STREQ("renamed", raised[1].roster[1].nickname);
  Dovra_ParticipantInfo info{};
  std::strcpy(info.nickname, "new me");
  EXPECT_TRUE(session_.SetParticipantInfo(10, &info));
  Values(80, 1);
  raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_STREQ("new me", raised[0].roster[0].nickname);
  EXPECT_EQ(Dovra_ChangeDisplayNameResult, raised[1].id);
  info.audio_mute = true;
  EXPECT_TRUE(session_.SetParticipantInfo(20, &info));
  EXPECT_FALSE(session_.SetParticipantInfo(20, nullptr));
  EXPECT_EQ((std::vector<std::string>{"name new me", "micmute 20 1"}), calls_.Take());

  // Log and dump requests; unknown kinds do nothing.
  for (int kind : {5, 6, 7, 9, 10, 11, 12, 8}) Values(133, kind);
  EXPECT_EQ((std::vector<int>{Dovra_CollectLogAndSend, Dovra_CollectPastLogAndSend, Dovra_CollectLogImmediately,
                              Dovra_CollectLogwithNotify}),
            Ids(Take()));
  EXPECT_EQ(3u, calls_.Take().size());
  // The dumps answer in request order.
  int size = 4;
  char dump[] = "abcd";
  for (int i = 0; i < 3; ++i) {
    RTCEventRecord record{1, dump, &size};
    session_.OnReceiveRTCMessage(RTCEvent, &record, 1);
  }
  EXPECT_EQ((std::vector<int>{Dovra_SaveAudioDataAndSend, Dovra_SaveAudioDataImmediately,
                              Dovra_SaveAudioDatawithNotify}),
            Ids(Take()));

  // Remote control: download count (negative refused) and headphone detection.
  std::string none, headphone = "headphone_detect";
  int kind = 1;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(129), &kind, 3, nullptr, 0, &none, 0);
  EXPECT_EQ(3, peer_.MaxDownload());
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(129), &kind, static_cast<unsigned long>(-2), nullptr, 0,
                              &none, 0);
  EXPECT_EQ(3, peer_.MaxDownload());
  kind = 2;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(129), &kind, 1, nullptr, 0, &headphone, 0);
  EXPECT_EQ((std::vector<std::string>{"download 3", "backdoor 4 1"}), calls_.Take());
}

TEST_F(SessionHandlersTest, WaitingRoomAndViewerRecords) {
  // 249 bytes fit; a longer text is cut before a split character.
  const std::string fits(249, 'a');
  const std::string split = std::string(248, 'b') + "\xc3\xa9";
  peer_.WaitingRoomInfo({{7, fits}, {8, split}, {9, "short"}});
  peer_.WaitingRoomInfo({});
  std::vector<Raised> raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ("7:" + fits + ";8:" + std::string(248, 'b') + ";9:short;", raised[0].text);
  EXPECT_EQ(1, lines_.Count("_HandleUserInfo new Dovra_WRUserInfoNotify buffer failed"));

  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  peer_.PropertiesAck({{1, "{\"corp\":\"C\",\"dept\":\"D\",\"title\":\"T\"}"},
                       {2, "{\"corp\":5,\"dept\":null,\"title\":[\"x\"]}"},
                       {3, "[1,2]"},
                       {4, deep},
                       {5, "{\"corp\":\"" + std::string(250, 'c') + "\",\"title\":\"ok\"}"},
                       {6, "not json"}});
  peer_.PropertiesAck({});
  raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_QueryViewerInfoAck, raised[0].id);
  EXPECT_EQ("1:C|D|T;2:||;3:||;4:||;5:||ok;6:||;", raised[0].text);
  EXPECT_EQ(0u, raised[1].number1);
  EXPECT_EQ(1, lines_.Count("_HandleClientPropertiesAck corporate str too long."));
}

}  // namespace
