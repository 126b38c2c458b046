// The controller's roster, parameter and display-mode handling, with the
// signalling client, the engine adapter and the key handler replaced by
// recorders that keep every call the controller makes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <list>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"
#include "dovra/session/tests/log_lines.h"
#include "vx_utility/logging.h"

namespace {

// Every call, as one line of text, in order.
class Calls {
 public:
  // Takes the lock because a recorder can be called from the controller's worker thread as well as
  // from the test's own. The line is built by the caller before the lock is taken.
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
  }
  // Swaps the log with an empty vector, so a result holds exactly the lines added since the last
  // Take. Tests compare whole vectors, so setup traffic has to be dropped with a bare Take before
  // the step under test; otherwise its lines stand in front of the expected ones and the
  // comparison fails.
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

// The parameter is a long long so that int, bool, enum, unsigned char and size_t all print as
// numbers. A bool becomes 1 or 0, and an unsigned char level of 3 prints as 3, not as a control
// character.
std::string N(long long value) { return std::to_string(value); }

// Sorts what the controller sends into separate records. Ordinary requests go to the shared Calls
// through Note, rooms, roll call, options, uploads and emotions go to ops_ through Op, and like
// counts go to likes. A test can then demand an exact list from one of them without the others
// getting in. Chat sends also leave their raw bytes in last_bytes.
class RecordingSignal : public CWebSocketHandler {
 public:
  // The Calls object is borrowed, not owned, so it must outlive the controller that holds this
  // recorder. The engine and key recorders write to the same object, which keeps lines from all
  // three in one common order.
  explicit RecordingSignal(Calls* calls) : CWebSocketHandler(0), calls_(calls) {}
  bool SendNewDownloadCount(int count) override { return Note("download " + N(count)); }
  bool SendDisplaymode3(int mode, bool& reading, bool hw, bool window) override {
    return Note("mode " + N(mode) + " " + N(reading) + " " + N(hw) + " " + N(window));
  }
  bool SendP2PMsg(int kind, int& target, int first, int second, const std::string& text) override {
    return Note("p2p " + N(kind) + " to " + N(target) + " " + N(first) + " " + N(second) + " '" + text + "'");
  }
  // A null text and an empty one both print as '', because a null pointer must not reach the
  // string concatenation. A test can't tell the two apart from the line.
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
  // The line has three groups of level, figure and second figure, then the test flag. For example
  // "quality 'srv' 1 109 1 1 2000 2 2 1999 3 1" reads as level 1 with 109 and 1, level 1 with 2000
  // and 2, level 2 with 1999 and 3, and the flag set.
  bool SendNetworkQuality(const std::string& text, unsigned char l1, int f1, int s1, unsigned char l2, int f2, int s2,
                          unsigned char l3, int f3, int s3, bool test) override {
    return Note("quality '" + text + "' " + N(l1) + " " + N(f1) + " " + N(s1) + " " + N(l2) + " " + N(f2) + " " +
                N(s2) + " " + N(l3) + " " + N(f3) + " " + N(s3) + " " + N(test));
  }
  // The five flags print as digits without spaces, in parameter order: webcam, desktop,
  // microphone, laser, whiteboard. "media 00100" is therefore the microphone alone and "media
  // 00010" the laser alone. The three numbers between the flags are not recorded.
  bool SendUpdateMedia(bool webcam, uint32_t, bool desktop, uint32_t, bool microphone, uint32_t, bool laser,
                       bool whiteboard) override {
    return Note("media " + N(webcam) + N(desktop) + N(microphone) + N(laser) + N(whiteboard));
  }
  bool SendGeneralAck(int kind, int value) override { return Note("ack " + N(kind) + " " + N(value)); }
  // Prints both texts and then three joined flags, so "streams two three 001" means no webcam, no
  // desktop and a microphone. The numbers that go with the flags are left out of the line.
  bool SetStreamInformation(const std::string& first, const std::string& second, bool webcam, uint32_t, bool desktop,
                            uint32_t, bool microphone, uint32_t) override {
    return Note("streams " + first + " " + second + " " + N(webcam) + N(desktop) + N(microphone));
  }
  bool SendJoinEvent(bool prejoin) override { return Note("join " + N(prejoin)); }
  bool SendUpdateRTCInfo() override { return Note("rtcinfo"); }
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
  bool SendQueryChatMessageCount() override { return Note("count1"); }
  bool SendQueryChatMessageCount3() override { return Note("count3"); }
  bool SendQueryChatMessage(int first, int second, bool encrypted) override {
    return Note("query2 " + N(first) + " " + N(second) + " " + N(encrypted));
  }
  bool SendQueryChatMessage3(int first, int second, bool encrypted) override {
    return Note("query3 " + N(first) + " " + N(second) + " " + N(encrypted));
  }
  bool SendChatMessage(const char* text, int length, int user_id, int msg_id, int is_private,
                       bool encrypted) override {
    return Sent("chat1", text, length, user_id, msg_id, is_private, encrypted);
  }
  bool SendChatMessage3(const char* text, int length, int user_id, int msg_id, int is_private,
                        bool encrypted) override {
    return Sent("chat3", text, length, user_id, msg_id, is_private, encrypted);
  }
  bool SendFileMessage3(const char* text, int length, int user_id, int msg_id, int is_private,
                        bool encrypted) override {
    return Sent("file3", text, length, user_id, msg_id, is_private, encrypted);
  }
  // The record carries its lengths in fields, so both text and name are read by length and need no
  // terminator. The line is noted before send_ok is looked at: a send that reports failure is
  // still recorded.
  bool SendChatMessage3(const ChatMsgs3* r) override {
    last_bytes.assign(r->chat_Msg, static_cast<size_t>(r->msg_length));
    return Note("record type " + N(r->type) + " len " + N(r->msg_length) + " enc " + N(r->is_encrypted) + " anon " +
                N(r->is_anonymous) + " name '" + std::string(r->user_name, static_cast<size_t>(r->name_length)) +
                "' id " + N(r->msg_id) + " user " + N(r->user_id) + " likes " + N(r->like_count)) &&
           send_ok;
  }
  // This form has no length parameter, so last_bytes stops at the first zero byte. It has no
  // encryption flag either, which is why the encrypted test expects an anonymous text to leave
  // through the record form above.
  bool SendAnonymousChatMessage3(const char* text, const char* name, int msg_id) override {
    last_bytes = text;
    return Note(std::string("anon3 '") + text + "' '" + name + "' " + N(msg_id)) && send_ok;
  }
  // Kept apart: the parameter table's rows count the other calls.
  bool SendChatLikeCounts(int msg_id, int count) override {
    likes.push_back(N(msg_id) + " " + N(count));
    return true;
  }
  // The recorder doesn't empty this list, so a test compares it with all like counts sent since
  // the fixture was set up.
  std::vector<std::string> likes;
  // Rooms, roll call, options, uploads and emotions, kept apart likewise.
  bool SendBRRegister(int count, const std::vector<std::pair<std::string, std::string>>& rooms, int closing) override {
    std::string line = "register " + N(count);
    for (const auto& room : rooms) line += " " + room.first + "|" + room.second;
    return Op(line + " close " + N(closing));
  }
  // One call serves two controller requests. Moving users gives "move 2 20 30 rooms 0 to e2", and
  // moving whole rooms gives "move 0 rooms 2 e1 e2 to main"; the unused half has count 0 and an
  // empty list.
  bool SendBRMove(int user_count, const std::vector<int>& ids, int source_count,
                  const std::vector<std::string>& sources, const std::string& destination) override {
    std::string line = "move " + N(user_count);
    for (int id : ids) line += " " + N(id);
    line += " rooms " + N(source_count);
    for (const auto& source : sources) line += " " + source;
    return Op(line + " to " + destination);
  }
  bool SendBRRename(const char* event_id, const char* title) override {
    return Op(std::string("rename ") + event_id + "|" + title);
  }
  bool SendBRBroadcastMsg(const char* text) override { return Op(std::string("broadcast ") + text); }
  bool SendWRAllowList(int count, const std::vector<int>& ids) override {
    std::string line = "allow " + N(count);
    for (int id : ids) line += " " + N(id);
    return Op(line);
  }
  bool SendStartRollCall(int duration, int count,
                         const std::vector<std::pair<std::string, RollCall_Field_Type>>& fields) override {
    std::string line = "rollcall " + N(duration) + " " + N(count);
    for (const auto& field : fields) line += " " + field.first + "/" + N(field.second);
    return Op(line);
  }
  bool SendStopRollCall() override { return Op("stoprollcall"); }
  bool SendUpdateRCDur(int duration) override { return Op("rcdur " + N(duration)); }
  bool SendForwardOption(int user_count, const std::vector<int>& ids, int option_id, int value_count,
                         const std::vector<std::string>& values, int operation, int flag) override {
    std::string line = "option " + N(user_count);
    for (int id : ids) line += " " + N(id);
    line += " id " + N(option_id) + " values " + N(value_count);
    for (const auto& value : values) line += " " + value;
    return Op(line + " op " + N(operation) + " flag " + N(flag));
  }
  bool SendInitFileUpload(const char* name, const char* format, int first, int second) override {
    return Op(std::string("upload ") + name + " " + format + " " + N(first) + " " + N(second));
  }
  bool SendCompleteFileUpload() override { return Op("complete"); }
  bool SendEmotionReport(const std::vector<int>& values) override {
    std::string line = "emotion";
    for (int value : values) line += " " + N(value);
    return Op(line);
  }
  bool SendReadyInMeeting() override { return Op("ready"); }
  // Drains ops_ as Calls::Take drains its lines, but under this recorder's own lock. Checking
  // calls_ alone therefore doesn't prove that no room or upload request went out; the tests for a
  // rebuilt link check both.
  std::vector<std::string> TakeOps() {
    std::lock_guard<std::mutex> lock(list_lock_);
    std::vector<std::string> out;
    out.swap(ops_);
    return out;
  }
  // Fills the lists that the chat rows make the controller read, and must run before the message
  // that triggers the reading. The old lists are replaced, so passing empty ones sets up the case
  // of an answer with no entries. Users are cut down to id, name and account.
  void SetChatLists(const std::list<ChatMsgsEx>& two, const std::list<ChatMsgs3>& three, const UserInfoList_t& users) {
    ChatMsgListEx = two;
    ChatMsgList3 = three;
    ChatUserInfoList.clear();
    for (const UserInfo& user : users) ChatUserInfoList.push_back(ChatUser{user.user_id, user.user_name, user.vx_account});
  }
  std::string last_bytes;  // what the last chat send carried
  // When false, the chat sends that consult it return failure after recording their line. The
  // other requests don't look at it and keep reporting success.
  bool send_ok = true;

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
  // Clears the three change lists but not UserInfoList: changes belong to one message, while the
  // list of participants lives on across messages. Without this, ids from an earlier update would
  // count as modified or new again.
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
  // Copies by the given length because ciphertext may hold zero bytes. The line and last_bytes are
  // set before send_ok decides the result, so a failed send can still be inspected and leaves a
  // line that a later comparison would see.
  bool Sent(const char* kind, const char* text, int length, int user_id, int msg_id, int is_private,
            bool encrypted) {
    last_bytes.assign(text, static_cast<size_t>(length));
    return Note(std::string(kind) + " len " + N(length) + " user " + N(user_id) + " id " + N(msg_id) + " private " +
                N(is_private) + " enc " + N(encrypted)) &&
           send_ok;
  }
  // Always succeeds; a false result from a room, option or upload request in a test thus comes
  // from the controller itself and not from the recorder.
  bool Op(const std::string& line) {
    std::lock_guard<std::mutex> lock(list_lock_);
    ops_.push_back(line);
    return true;
  }
  Calls* calls_;
  std::mutex list_lock_;
  std::vector<std::string> ops_;
};

// The phone-line client's calls, one line each.
class RecordingPhone : public PhoneLineHandler {
 public:
  // The port is recorded as plain text like the other calls. Success here only means that the
  // attempt was accepted; the tests report the outcome of a connection separately, through
  // OnReceiveQMessage with Q_Connected or Q_ConnectFailed.
  bool InitialConnection(uint16_t port) override { return Add("connect " + N(port)); }
  // Joins nine values with spaces, in parameter order. The strings must not be null, since they go
  // straight into a string concatenation; the invitation test expects the controller to refuse a
  // null argument before it gets this far.
  bool setInfo(const char* first, const char* host, const char* second, int number, const char* third,
               const char* fourth, const char* url, const char* token, const char* event_id) override {
    return Add(std::string("info ") + first + " " + host + " " + second + " " + N(number) + " " + third + " " + fourth +
               " " + url + " " + token + " " + event_id);
  }
  // Closing the link and setting the proxy leave no line, so the exact lists in the phone test
  // hold only connect, info, invite, cancel and tone calls.
  void CloseLink(bool) override {}
  bool sendInvite() override { return Add("invite"); }
  bool sendCancel() override { return Add("cancel"); }
  bool sendDTMF(int tone) override { return Add("dtmf " + N(tone)); }
  bool SetProxyInfo(const char*, unsigned, const char*, const char*) override { return true; }
  std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    out.swap(lines_);
    return out;
  }

 private:
  // Shares a lock with Take, and reports success so that the controller goes on to its next step.
  bool Add(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
    return true;
  }
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// Records what the controller asks of the media engine and answers yes to all of it. Nothing is
// captured or encoded, so engine events such as media changes, quality levels and dumps have to be
// fed in by the tests through OnReceiveRTCMessage.
class RecordingEngine : public CRTCHandler {
 public:
  explicit RecordingEngine(Calls* calls) : CRTCHandler("/nonexistent"), calls_(calls) {}
  // The three names must be real strings, empty when there is no device, because they are
  // concatenated directly. The window prints as 1 or 0 for set or not set, since its address would
  // differ from run to run. In "devices 1 'cam-2' 0 '' 0 1 'mic-1' 1" the last digit is the force
  // flag.
  bool ChangeDeviceState(bool webcam_on, char* webcam, bool desktop_on, char* desktop, void* window, bool mic_on,
                         char* mic, bool force) override {
    calls_->Add("devices " + N(webcam_on) + " '" + webcam + "' " + N(desktop_on) + " '" + desktop + "' " +
                N(window != nullptr) + " " + N(mic_on) + " '" + mic + "' " + N(force));
    return true;
  }
  // Prints each entry as width, height, rate, bitrate and interval, although bitrates come before
  // rates in the parameter list. With a count of 0 the arrays are not read at all, and the line is
  // just "encode 0 index 5".
  bool SetDesktopEncodeParameters(int count, const int* w, const int* h, const int* bitrates, const int* rates,
                                  const int* intervals, const int& index) override {
    std::string line = "encode " + N(count) + " index " + N(index);
    for (int i = 0; i < count; ++i) {
      line += " " + N(w[i]) + "/" + N(h[i]) + "/" + N(rates[i]) + "/" + N(bitrates[i]) + "/" + N(intervals[i]);
    }
    calls_->Add(line);
    return true;
  }
  // The two pointers carry no type, so the id decides how they are read. A new id that passes
  // values needs a case with the matching type here; until then it prints as its number alone, as
  // "backdoor 10" does.
  bool Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID id, void* first, void* second, void*) override {
    std::string line = "backdoor " + N(id);
    switch (id) {
      // These switches pass the address of a bool. Reading them as int would take in bytes beside
      // the flag and print a random number in place of 0 or 1.
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_HEADPHONE_DETECTION:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_AEC:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_MIXING:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOW_RESOLUTION_WEBCAM:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_WEBINAR_VOICE:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_DECLICK:
        line += " " + N(*static_cast<bool*>(first));
        break;
      // Two ints in the caller's order. For the rotation that is angle and source, as in "backdoor
      // 13 270 10"; for the remote resolution it is width and height, as in "backdoor 20 640 360".
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_VIDEO_ROTATION_ANGLE:
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_REMOTE_VIDEO_RESOLUTION:
        line += " " + N(*static_cast<int*>(first)) + " " + N(*static_cast<int*>(second));
        break;
      // An int followed by a path as text, as in "backdoor 14 2 /tmp/bg.png". The path must be
      // non-null and terminated.
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_VIRTUAL_BACKGROUND:
        line += " " + N(*static_cast<int*>(first)) + " " + static_cast<char*>(second);
        break;
      // The second value is the number of pins. The pins themselves would be in the fourth
      // argument, which is not recorded, so "backdoor 19 7 2" shows request 7 with two pins but
      // not which ones.
      case vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_SET_PIN_VIDEO_LIST:
        line += " " + N(*static_cast<int*>(first)) + " " + N(*static_cast<unsigned*>(second));
        break;
      // Both values are read as int. For the log switch this matters: the public call takes a
      // bool, and the controller has to hand the engine an int-sized copy, as four bytes are read
      // here.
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
  explicit RecordingKeys(Calls* calls) : CKeyHandler(NoKeyThread()), calls_(calls) {}
  // Notes the id but not the key bytes. An "ik" line therefore means that the controller handed
  // over the identity key of that user; the other key is accepted without a line, so counting "ik"
  // lines counts one handover each.
  bool SetParticipantIK(const uint32_t& user_id, const uint8_t*) override {
    calls_->Add("ik " + N(user_id));
    return true;
  }
  bool SetParticipantPK(const uint32_t&, const uint8_t*) override { return true; }
  // Reads eight bytes of the key, whatever size is passed. `length` holds the buffer's capacity on
  // entry, terminator included, and the number of characters on return.
  bool GetIKFP(const uint8_t* key, unsigned, char* text, int* length) override {
    // Writes only what the length allows, as the key holder does.
    std::string fingerprint(reinterpret_cast<const char*>(key), 8);
    // One place is kept for the terminator. A capacity of 9 or more gives all eight characters, 5
    // gives four, and 0 gives -1, which returns false before anything is written.
    const int n = std::min<int>(*length - 1, static_cast<int>(fingerprint.size()));
    if (n < 0) return false;
    std::memcpy(text, fingerprint.data(), static_cast<size_t>(n));
    text[n] = '\0';
    *length = n;
    return true;
  }
  // Works on its own copy of the queue, so popping doesn't disturb the caller. Ids come out in the
  // order they were queued, one "generate" line each.
  void SetIDstoGenerateKey(std::queue<uint32_t> ids) override {
    for (; !ids.empty(); ids.pop()) calls_->Add("generate " + N(ids.front()));
  }
  // Being listed is what counts; the bool stored beside the id is not read. An entry of false
  // would still make the user count as authenticated.
  bool GetParticipantStatus(const uint32_t& user_id) override { return authenticated.count(user_id) != 0; }
  void RemoveParticipantFromMap(std::vector<uint32_t> ids) override { calls_->Add("forget " + N(ids.size())); }
  std::map<uint32_t, bool> authenticated;

  // A stand-in cipher: a fixed header, then the bytes flipped.
  static constexpr unsigned kHeader = 16;
  // Ciphertext is exactly 16 bytes longer than the text. The chat limits rest on this: 1984 bytes
  // become 2000 and still go out, 1985 become 2001 and are refused.
  unsigned GetEncryptBufferSize(unsigned length) override { return length + kHeader; }
  // `out_length` is the room available on entry and the size written on return. The capacity is
  // checked before the first write, so a failure leaves both buffer and length as they were.
  bool EncryptMessage(const uint8_t* in, const unsigned& length, uint8_t* out, unsigned* out_length) override {
    if (!seal_ok || *out_length < length + kHeader) return false;
    std::memset(out, 'H', kHeader);
    for (unsigned i = 0; i < length; ++i) out[kHeader + i] = in[i] ^ 0x5A;
    *out_length = length + kHeader;
    return true;
  }
  // The length is tested first, so an empty or short input is refused before its first byte is
  // read. Of the header only the first byte is compared: "bad" fails because it has 3 bytes, and
  // "garbage-that-is-not-sealed" is long enough but starts with 'g'. Flipping with the same byte
  // again restores the text.
  bool DecryptMessage(const uint8_t* in, const unsigned& length, uint8_t* out, unsigned* out_length) override {
    if (length < kHeader || in[0] != 'H' || *out_length < length - kHeader) return false;
    for (unsigned i = kHeader; i < length; ++i) out[i - kHeader] = in[i] ^ 0x5A;
    *out_length = length - kHeader;
    return true;
  }
  // Builds the expected ciphertext without going through EncryptMessage, so a test can both check
  // what was sent and make up messages that the controller should be able to open.
  static std::string Sealed(const std::string& text) {
    std::string out(kHeader, 'H');
    for (char c : text) out += static_cast<char>(c ^ 0x5A);
    return out;
  }
  // Set to false to make encryption fail. Decryption doesn't look at it.
  bool seal_ok = true;

 private:
  Calls* calls_;
};

}  // namespace

// Reaches into the controller for the tests.
class DovraNetworkTestPeer {
 public:
  // Keeps a plain pointer, so the peer must not be used once its session is gone. In the fixture
  // and in tests with their own session, the peer is declared after the session it points to.
  explicit DovraNetworkTestPeer(DovraNetwork* session) : s_(session) {}
  // Swaps the controller's three helpers for recorders. The old ones are deleted here, and from
  // then on the controller holds the recorders; tests keep pointers to them for inspection but
  // don't delete them. The key handler's callback is cleared before its deletion, so that it can't
  // report to the controller while it is going away.
  void Use(RecordingSignal* signal, RecordingEngine* engine, RecordingKeys* keys) {
    delete s_->m_pWSHandler;
    s_->m_pWSHandler = signal;
    delete s_->m_pRTCHandler;
    s_->m_pRTCHandler = engine;
    s_->m_pKeyHandler->SetKeyGenMessageCallback(nullptr);
    delete s_->m_pKeyHandler;
    s_->m_pKeyHandler = keys;
  }
  // Sets the state of a finished join without sending anything. It touches neither roster nor
  // status, so a test may call it a second time to turn the same session into another event type
  // and keep its participants.
  void Joined(int client_id, int event_type = Dovra_Meeting) {
    s_->m_nClientID = client_id;
    s_->m_nEventType = event_type;
    s_->m_bInMeeting = true;
  }
  void EngineReady() { s_->m_peerInitialized = true; }
  // Passes the address of the caller's map, which in the tests is a temporary that ends with the
  // statement. Anything the controller wants to report later, as in a prejoin, has to be copied
  // during this call.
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
  // Sets the flag that says the engine sees a live microphone. The roster test sets it before its
  // update and expects the local user to be shown as active.
  void SetEngineReportsMicrophone() { s_->m_bMicActive = true; }
  void AbnormalDesktopStop() { s_->m_get_abnormal_stop_desktop = true; }
  bool MuteSyncPending() { return s_->m_bMuteSyncPending; }
  void SetPrejoin(bool on) { s_->m_bPrejoin = on; }
  void SetReconnectPending(bool on) { s_->m_bRTCReconnectPending = on; }
  // What a test join resets: its attempt has sent no join yet.
  void NewJoinAttempt() { s_->m_bJoinSent = false; }
  void SendDeferredJoin() { s_->SendDeferredJoin(); }
  void SetCallRole(int role) { s_->m_nCallRole = role; }
  // Goes through the same lock as the join information below, as both belong to the data that a
  // join hands over.
  void SetAccount(const std::string& account) {
    std::lock_guard<std::mutex> lock(s_->m_mtxJoinInfo);
    s_->m_strAccount = account;
  }
  // Runs the step that sends the stored settings to the engine, which lets a test check the order
  // of that replay without bringing up a real engine.
  void ReplayEngineSettings() { s_->_SetRTCInitBackdoors(); }
  int TranslateCapture(int notify, int* kind) { return s_->_TranslateVideoCaptureMsg(notify, *kind); }
  uint16_t WireQuality(int one, int two) { return s_->_TranslateNetworkQualityReverse(one, two); }
  void PropertiesAck(const std::vector<std::pair<uint32_t, std::string>>& answers) {
    s_->_HandleClientPropertiesAck(answers);
  }
  void WaitingRoomInfo(const std::vector<std::pair<uint32_t, std::string>>& info) { s_->_HandleUserInfo(info); }
  // Deletes the current phone client and hands the new one to the controller. A test keeps its
  // pointer to read the calls but must not delete it.
  void UsePhone(PhoneLineHandler* phone) {
    delete s_->m_pPhoneLine;
    s_->m_pPhoneLine = phone;
  }
  // Sets address, token and event id under one lock, so another thread never sees a mix of old and
  // new values. The invitation test finds all three again in the "info" line.
  void SetJoinInfo(const std::string& url, const std::string& token, const std::string& event_id) {
    std::lock_guard<std::mutex> lock(s_->m_mtxJoinInfo);
    s_->m_strServerUrl = url;
    s_->m_strJoinToken = token;
    s_->m_strEventId = event_id;
  }
  // Prints host, user, password and port in that order. A null pointer shows as "(null)", which
  // keeps a value that was not stored apart from one stored as an empty string.
  std::string Proxy() {
    auto text = [](const char* p) { return std::string(p ? p : "(null)"); };
    return text(s_->m_szProxyHost) + " " + text(s_->m_szProxyUser) + " " + text(s_->m_szProxyPassword) + " " +
           N(s_->m_nProxyPort);
  }
  void CollectEmotion() { s_->_CollectEmotion(); }
  void SendEmotionReport() { s_->_SendEmotionReport(); }
  bool EmotionReportOn() { return s_->m_bEmotionReport; }
  // Takes the status lock itself. A test that already holds it through StatusLock has to use
  // SetStatusHeld, because a std::mutex must not be locked twice by the same thread.
  void SetStatus(Dovra_Status status) {
    std::lock_guard<std::mutex> lock(s_->m_mtxStatus);
    s_->m_nStatus = status;
  }
  // The worker's own locks, for a test that stops it between two steps.
  std::mutex& StatusLock() { return s_->m_mtxStatus; }
  std::mutex& QueueLock() { return s_->m_mtxQueue; }
  // With the status lock held.
  void SetStatusHeld(Dovra_Status status) { s_->m_nStatus = status; }
  // With the queue lock held: what JoinEvent does once it queued its action.
  void StartJoinHeld(int action) {
    // The flag and the action change under one hold of the queue lock, so the worker sees a
    // started join together with its first action, or neither of them.
    s_->m_bJoinActive = true;
    s_->m_actions.push_back(DovraThreadAction{action, nullptr});
  }

 private:
  DovraNetwork* s_;
};

namespace {

using dovra_test::Lines;

// One notification, with its payload turned into values at the time of the call. Nothing in it
// points back into the controller's memory, so it can be examined after the controller has moved
// on or has been destroyed.
struct Raised {
  int id;
  int code;
  unsigned number1;
  unsigned number2;
  std::vector<Dovra_ParticipantInfo> roster;  // for Dovra_UpdateParticipant
  std::vector<uint32_t> values;               // for Dovra_UpdateActiveList
  std::string text;                           // texts and records
};

// Makes an entry for a connected user without a desktop. State 2 is the ordinary case in these
// tests, 3 is someone in the lobby. The name must fit the entry's buffer, as it is copied without
// a length check.
UserInfo User(int id, const char* name, int state = 2) {
  UserInfo user;
  // Zeroes the whole entry, so fields a test doesn't name are 0, false or empty. This relies on
  // the entry being plain data; a member with a constructor of its own, such as a std::string,
  // would be damaged by it.
  std::memset(&user, 0, sizeof(user));
  user.user_id = id;
  std::strcpy(user.user_name, name);
  user.state = state;
  user.no_desktop = true;
  user.connected_with_S = true;
  // Fills the key with one letter chosen by id, which makes the fingerprint predictable: 10 gives
  // 'K', 20 gives 'U', 40 gives 'O'. Ids that are 26 apart get the same letter, so don't combine
  // them in a test that tells users apart by key.
  std::memset(user.identity_key, 'A' + id % 26, sizeof(user.identity_key));
  return user;
}

// Gives each test a fresh controller with recorders in place, a log that can be searched, and a
// callback that turns notifications into Raised records. A typical test feeds a message in, then
// checks calls_ for what went out and Take for what was reported.
class SessionHandlersTest : public ::testing::Test {
 protected:
  // The log sink goes in first, so lines written while the helpers are swapped are caught too. The
  // callback comes last, when the recorders are in place.
  void SetUp() override {
    DbgSetLogSink(&lines_);
    signal_ = new RecordingSignal(&calls_);
    engine_ = new RecordingEngine(&calls_);
    keys_ = new RecordingKeys(&calls_);
    peer_.Use(signal_, engine_, keys_);
    session_.SetDovraNetworkCallback(&SessionHandlersTest::Callback, this);
  }
  // The callback has to be removed here and not left to the destructor. raised_ and mutex_ are
  // declared after session_ and so are destroyed before it, and a late notification from the
  // worker would write into them.
  void TearDown() override {
    session_.SetDovraNetworkCallback(nullptr, nullptr);
    DbgSetLogSink(nullptr);
  }
  // Serves the fixture's session and also the extra sessions some tests create, since the context
  // is the fixture and not the session. The id decides the payload's type, and the payload is
  // copied before returning.
  static void Callback(void* context, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned n1, unsigned n2,
                       void* payload) {
    auto* self = static_cast<SessionHandlersTest*>(context);
    Raised raised{id, code, n1, n2, {}, {}, {}};
    // For the roster the payload is the address of an array pointer, with the count in n1. Casting
    // it straight to an array would read the pointer itself as a participant.
    if (id == Dovra_UpdateParticipant && payload) {
      const Dovra_ParticipantInfo* first = *static_cast<Dovra_ParticipantInfo**>(payload);
      raised.roster.assign(first, first + n1);
    }
    // n1 counts values, not participants: the ids come first, then one resolution for each. Two
    // participants make four values, such as 20, 30, 3, 2. A null array leaves the list empty.
    if (id == Dovra_UpdateActiveList && payload) {
      const uint32_t* first = *static_cast<uint32_t**>(payload);
      if (first) raised.values.assign(first, first + n1);
    }
    if (id == Dovra_WRUserInfoNotify && payload) {
      const Dovra_WRUserInfo* first = *static_cast<Dovra_WRUserInfo**>(payload);
      for (unsigned i = 0; i < n1; ++i) raised.text += N(first[i].user_id) + ":" + first[i].info + ";";
    }
    // Unlike the waiting room notification above, this payload points directly at the first
    // record. With a count of 0 nothing is read and the text stays empty.
    if (id == Dovra_QueryViewerInfoAck && payload) {
      const Dovra_WebinarViewerInfo* first = static_cast<Dovra_WebinarViewerInfo*>(payload);
      for (unsigned i = 0; i < n1; ++i) {
        raised.text += N(first[i].user_id) + ":" + first[i].corporate + "|" + first[i].department + "|" +
                       first[i].title + ";";
      }
    }
    // A live message passes one record directly, and its n1 is not a count; a history passes the
    // address of an array pointer with n1 entries. The text reads
    // id/user/time/private/anonymous/name/likes/mark:message. The mark is reserved[0], which the
    // chat tests expect to be 1 when the message is blanked.
    if ((id == Dovra_ReceiveNewChatMSGfromServer2 || id == Dovra_QueryChatAck2) && payload) {
      const Dovra_ChatMessageEx* first = id == Dovra_QueryChatAck2 ? *static_cast<Dovra_ChatMessageEx**>(payload)
                                                                     : static_cast<Dovra_ChatMessageEx*>(payload);
      const unsigned count = id == Dovra_QueryChatAck2 ? n1 : 1;
      for (unsigned i = 0; i < count; ++i) {
        const Dovra_ChatMessageEx& m = first[i];
        raised.text += N(m.msg_id) + "/" + N(m.user_id) + "/" + N(m.time_stamp) + "/" + N(m.is_private) + "/" +
                       N(m.is_anonymous) + "/" + m.user_name + "/" + N(m.like_count) + "/" + N(m.reserved[0]) + ":" +
                       m.chat_Msg + ";";
      }
    }
    // Same scheme as above for the third generation, with the message type as an additional second
    // field. "44/3/20/77/0/0/bob/0/0:file.png;" is message 44 of type 3 from user 20.
    if ((id == Dovra_ReceiveChatMSG3 || id == Dovra_QueryChatAck3) && payload) {
      const Dovra_ChatMessage3* first = id == Dovra_QueryChatAck3 ? *static_cast<Dovra_ChatMessage3**>(payload)
                                                                   : static_cast<Dovra_ChatMessage3*>(payload);
      const unsigned count = id == Dovra_QueryChatAck3 ? n1 : 1;
      for (unsigned i = 0; i < count; ++i) {
        const Dovra_ChatMessage3& m = first[i];
        raised.text += N(m.msg_id) + "/" + N(m.type) + "/" + N(m.user_id) + "/" + N(m.time_stamp) + "/" +
                       N(m.is_private) + "/" + N(m.is_anonymous) + "/" + m.user_name + "/" + N(m.like_count) + "/" +
                       N(m.reserved[0]) + ":" + m.chat_Msg + ";";
      }
    }
    if (id == Dovra_ChatUserInfoAck && payload) {
      const Dovra_ChatUserInfo* first = *static_cast<Dovra_ChatUserInfo**>(payload);
      for (unsigned i = 0; i < n1; ++i) {
        raised.text += N(first[i].user_id) + ":" + first[i].nickname + "|" + first[i].vx_account + ";";
      }
    }
    // Writes "(none)" when there is no payload, so an absent list can be told from one that is
    // present but has no rooms.
    if (id == Dovra_BRList) {
      raised.text = payload ? "" : "(none)";
      for (unsigned i = 0; payload && i < n1; ++i) {
        const Dovra_BRListInfo& room = (*static_cast<Dovra_BRListInfo**>(payload))[i];
        raised.text += std::string(room.event_id) + "|" + room.title + ";";
      }
    }
    if (id == Dovra_BRStatus && payload) {
      for (unsigned i = 0; i < n1; ++i) {
        const Dovra_BRStatusInfo& room = (*static_cast<Dovra_BRStatusInfo**>(payload))[i];
        raised.text += std::string(room.event_id) + ":" + N(room.participant_count) + ";";
      }
    }
    if (id == Dovra_BRRename && payload) {
      const auto* room = static_cast<Dovra_BRListInfo*>(payload);
      raised.text = std::string(room->event_id) + "|" + room->title;
    }
    if (id == Dovra_BRListHost && payload) raised.text = static_cast<char*>(payload);
    // Packs the four numbers and the value count, then the values. A missing list prints "(none)"
    // and the pointer is tested again in the loop, so a count above 0 with a null list is not
    // followed.
    if (id == Dovra_ForwardOption && payload) {
      const auto* info = static_cast<Dovra_ForwardOptionInfo*>(payload);
      raised.text = N(info->src_user_id) + "/" + N(info->option_id) + "/" + N(info->operation) + "/" +
                    N(info->flag) + "/" + N(info->option_value_count) + ":";
      if (!info->option_value_list) raised.text += "(none)";
      for (int i = 0; info->option_value_list && i < info->option_value_count; ++i) {
        raised.text += std::string(info->option_value_list[i]) + ",";
      }
    }
    // The expiry text is taken by its stated length, so it needs no terminator. Both address lists
    // are checked for null before they are walked.
    if (id == Dovra_InitFileUploadAck && payload) {
      const auto* info = static_cast<Dovra_ChatFileUploadInfo*>(payload);
      raised.text = "files";
      for (int i = 0; info->file_upload_url_list && i < info->file_upload_url_count; ++i) {
        raised.text += std::string(" ") + info->file_upload_url_list[i];
      }
      raised.text += " thumbs";
      for (int i = 0; info->thumb_upload_url_list && i < info->thumb_upload_url_count; ++i) {
        raised.text += std::string(" ") + info->thumb_upload_url_list[i];
      }
      raised.text += " expiry " + std::string(info->expiry, static_cast<size_t>(info->expiry_string_length));
    }
    // The payload is the 64-bit time stamp. Printing it as text keeps all digits, which the two
    // 32-bit numbers of a notification could not do.
    if (id == Dovra_SendChatmsgAck && payload) raised.text = N(*static_cast<uint64_t*>(payload));
    // Here the count is in n2, not in n1 as in the array notifications above. Walking n1 entries
    // would read nothing, as the encryption test expects it to be 0.
    if (id == Dovra_RequestVerifyUser && payload) {
      const int* ids = static_cast<int*>(payload);
      for (unsigned i = 0; i < n2; ++i) raised.text += N(ids[i]) + ";";
    }
    // Locks only to append, since the record is local up to this point. Notifications may arrive
    // from the worker while the test thread is in Take.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->raised_.push_back(raised);
  }
  std::vector<Raised> Take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<Raised> out;
    out.swap(raised_);
    return out;
  }
  // Reduces notifications to their ids in the order raised, for tests that care about which came
  // and in what order but not about their numbers.
  std::vector<int> Ids(const std::vector<Raised>& raised) {
    std::vector<int> ids;
    for (const Raised& r : raised) ids.push_back(r.id);
    return ids;
  }
  // One participant update: the entries as the parser leaves them, then the
  // report.
  void Update(const std::vector<UserInfo>& users) {
    // The change lists must be cleared before the entries go in. Entry then rebuilds them, and the
    // users from an earlier Update stay in the list without counting as changed.
    signal_->NewMessage();
    for (const UserInfo& user : users) signal_->Entry(user, true);
    int count = static_cast<int>(users.size());
    // The message carries nothing but a count. The entries themselves are read from the signalling
    // client's lists, which is why they have to be complete before this call.
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(249), &count, 4, nullptr, 0, nullptr, 0);
  }
  // Only names the ids to remove; the entry stays in the recorder's own UserInfoList. A later
  // Update for the same id therefore arrives as a modified entry, not a new one, and the
  // controller has to list the user again all the same.
  void Remove(const std::vector<int>& ids) {
    signal_->NewMessage();
    signal_->RemovedUsers = ids;
    int count = 0;
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(207), &count, 4, nullptr, 0, nullptr, 0);
  }
  // Feeds a message whose content is two ints. Their addresses are those of the parameters and end
  // with this call, and the 4 beside each is the size of the value.
  void Values(int type, int value1, int value2 = 0) {
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(type), &value1, 4, &value2, 4, nullptr, 0);
  }

  // The order of these members is deliberate in its effect: session_ is destroyed before calls_
  // and lines_, so a controller shutting down can still write to its recorders. Moving calls_
  // below session_ would leave the recorders with a dead pointer during that time.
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

// A join that starts after the idle worker found the last one ended, but
// before it drops that join's leftovers: the new join's first action runs.
TEST_F(SessionHandlersTest, ActionQueuedAsTheIdleWorkerClearsStillRuns) {
  const std::string done = "THREAD_GET_HWCAPSFROMENV";
  // Holding the status lock stops the worker just before it reads the status. The sleep gives it
  // time to get there; if it is slower, the test may miss the race but doesn't fail because of it.
  std::unique_lock<std::mutex> status(peer_.StatusLock());
  // The idle worker's next pass waits here for the status.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Taken while the status lock is still held, so there's no gap in which the worker could see the
  // ended join and clear the queue before the test is ready.
  std::unique_lock<std::mutex> queue(peer_.QueueLock());
  peer_.SetStatusHeld(NStatus_EventClosed);
  status.unlock();
  // It reads the ended join and goes on to drop what is queued.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // By now the worker has read the old status and waits for the queue lock. The test changes the
  // status and queues an action before it lets go of that lock, so the worker resumes with a
  // decision that no longer fits and must not discard the new action.
  status.lock();
  peer_.SetStatusHeld(NStatus_ReconnectingToServer);
  status.unlock();
  peer_.StartJoinHeld(THREAD_GET_HWCAPSFROMENV);
  queue.unlock();
  // The minute is a limit and not an expected time. The loop ends as soon as the log shows the
  // action ran, and a lost action fails the check below instead of hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (lines_.Count(done) == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(1, lines_.Count(done));
  session_.LeaveEvent();
}

// Checks how the entries of the signalling client become the caller's roster, including values out
// of range, and that listing the local user a second time adds no row.
TEST_F(SessionHandlersTest, RosterFieldsFollowTheEntries) {
  peer_.Joined(10);
  peer_.SetEngineReportsMicrophone();
  UserInfo me = User(10, "me");
  UserInfo other = User(20, "other", 1);
  // The wire levels are shifted by one: 1, 2 and 3 come out as 0, 1 and 2. 0 and anything beyond,
  // such as the 7 here, come out as 3.
  other.network_quality[0] = 0;
  other.network_quality[1] = 1;
  other.network_quality[2] = 7;
  // Platform 9 is expected to come out as 0, while the 5 set for the phone entry is kept.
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
  // One row per participant in order of first listing. State 3 on the wire, the lobby, is reported
  // as 4, while 0, 1 and 2 pass unchanged. The local row is the one expected active, since the
  // engine was told to report a microphone for it.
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
  // The fingerprints show whose key was used: the entry for 10 is filled with 'K' and the one for
  // 20 with 'U'. The lobby user's stays empty because that key isn't handed over yet.
  EXPECT_STREQ("KKKKKKKK", roster[0].encrypt_fingerprint);
  EXPECT_STREQ("UUUUUUUU", roster[1].encrypt_fingerprint);
  EXPECT_STREQ("", roster[2].encrypt_fingerprint);
}

TEST_F(SessionHandlersTest, DesktopHostAndItsRemoval) {
  peer_.Joined(10);
  UserInfo host = User(20, "host");
  // A user counts as desktop host when this is false; User sets it to true. The two permissions
  // below are attributes of the host and are reported as they change with it.
  host.no_desktop = false;
  host.laser_enabled = true;
  host.undo_enabled = true;
  // The map is set before any participant exists, with its desktop flag on. It is therefore
  // already known when the host appears, and the active list can be sent in the same update.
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
  // Two participants give four values: the ids 20 and 30, then their resolutions 3 and 2. The
  // second number is the desktop flag of the map.
  EXPECT_EQ(4u, raised[1].number1);
  EXPECT_EQ(1u, raised[1].number2);
  EXPECT_EQ((std::vector<uint32_t>{20, 30, 3, 2}), raised[1].values);
  EXPECT_EQ(1, lines_.Count("_Report_ActiveList_ForDesktop host = 20, webcam = 1."));

  // Removing the host clears the permissions silently; the roster comes first.
  Remove({20});
  raised = Take();
  EXPECT_EQ((std::vector<int>{Dovra_UpdateParticipant, Dovra_UpdateActiveList}), Ids(raised));
  // After removal two participants remain and the host id returns to 0. No permission notification
  // is expected here although both permissions had been on.
  EXPECT_EQ(2u, raised[0].number1);
  EXPECT_EQ(0, peer_.DesktopHost());
  // A host again with permissions reports them again: they were cleared.
  host.no_desktop = false;
  // The recorder still lists user 20, so this arrives as a changed entry. Only if the removal
  // really cleared the stored permission does the same value count as a change and get reported
  // again.
  Update({host});
  const std::vector<int> ids = Ids(Take());
  EXPECT_NE(ids.end(), std::find(ids.begin(), ids.end(), Dovra_IsLaserPointerEnabled));
  // The host turning its desktop off clears it.
  host.no_desktop = true;
  Update({host});
  EXPECT_EQ(0, peer_.DesktopHost());
}

// In an encrypted meeting a user's treatment depends on three things: whether keys are already
// held, whether there is an account, and whether the user is in the lobby. The roster order is me,
// account, anonymous, known, lobby, so index 1 is user 20 and index 3 is user 40.
TEST_F(SessionHandlersTest, EncryptedMeetingKeysAndVerification) {
  peer_.Joined(10, Dovra_Encrypt_Meeting);
  // Makes the key recorder report user 40 as authenticated, which should save that user both the
  // verification request and the key generation.
  keys_->authenticated[40] = true;
  UserInfo account = User(20, "account");
  std::strcpy(account.vx_account, "someone");
  UserInfo anonymous = User(30, "anonymous");
  UserInfo known = User(40, "known");
  UserInfo lobby = User(50, "lobby", 3);
  Update({User(10, "me"), account, anonymous, known, lobby});
  std::vector<Raised> raised = Take();
  ASSERT_EQ(2u, raised.size());
  // Of the five users only 20 is put up for verification, as it has an account and no keys yet.
  // User 30 has no account, so its key is generated directly.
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
  // A second update with the lobby state unchanged. It must not be mistaken for an admission, or
  // the key would reach someone who hasn't been let in.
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
  // User() filled this key with 'O', so one different byte is enough to count as a new key. The
  // recorder still reports 40 as authenticated, so the dropped state has to come from the
  // controller's own comparison.
  known.identity_key[0] = 'z';
  Update({known});
  raised = Take();
  ASSERT_FALSE(raised.empty());
  EXPECT_FALSE(raised[0].roster[3].is_authenticate);
  EXPECT_EQ(1, lines_.Count("_HandleAddParticipant2 identity key of 40 changed."));
  calls = calls_.Take();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "generate 40"));
}

// Follows the roster from one to two to four users. The second user brings one "backdoor 10" to
// the engine, and the jump to four brings none.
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
  // With more than two users listed, the engine's event should cause no peer message of kind 4.
  // The test searches for the text, so other calls may appear without harm.
  session_.OnReceiveRTCMessage(RTCAudioCapturerEvent, &delay, 3);
  calls = calls_.Take();
  for (const std::string& call : calls) EXPECT_EQ(std::string::npos, call.find("p2p 4"));
}

TEST_F(SessionHandlersTest, CallStatusesAndAnotherDevice) {
  // Status 2 depends on the role: with role 2 it means that the caller hung up, with role 1 that
  // the callee refused. Statuses without a meaning of their own, here 0, 5 and -3, are all
  // reported as busy.
  const struct {
    int status;
    int role;
    int code;
  } ends[] = {{1, 0, Dovra_Call_Callee_Timeout}, {2, 2, Dovra_Call_Caller_Hangup},
              {2, 1, Dovra_Call_Callee_Refused}, {0, 0, Dovra_Call_Callee_Busy},
              {5, 0, Dovra_Call_Callee_Busy},     {-3, 0, Dovra_Call_Callee_Busy}};
  for (const auto& end : ends) {
    SCOPED_TRACE(end.status);
    // Each row needs its own session, because the status ends the call and a session that has
    // ended would not report the next one.
    DovraNetwork session;
    DovraNetworkTestPeer peer(&session);
    peer.SetCallRole(end.role);
    session.SetDovraNetworkCallback(&SessionHandlersTest::Callback, this);
    int values[2] = {end.status, 7};
    session.OnReceiveWSMessage(static_cast<VXServerMessages>(172), &values[0], 4, &values[1], 4, nullptr, 0);
    // The same status a second time. One notification in total is expected, so the end of a call
    // is reported once even if the server repeats itself.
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
  // The first message names the session's own id 10. Three notifications are expected for all
  // three messages: user state 1, the status change, and user state 2.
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
  // The account is what identifies the other device. The joining user has a different id, 60, but
  // the same account, and that is enough in a prejoin to end the session with the code for an
  // answer elsewhere.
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
  // The first flag is the video mute and the second the audio mute. For another user the roster
  // changes and is reported, and the devices are left alone.
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(66), &id, 4, &on, 1, &off, 1);
  id = 10;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(66), &id, 4, &on, 1, &on, 1);
  std::vector<Raised> raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_TRUE(raised[0].roster[1].video_mute);
  // The own mute turns off webcam and microphone in a single device change. This is the complete
  // list, so the other user's mute caused no device call.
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
  // A rename of the own user is only requested here. The roster takes the new name when the
  // server's answer, type 80 with value 1, arrives; until then nothing is raised.
  EXPECT_TRUE(session_.SetParticipantInfo(10, &info));
  Values(80, 1);
  raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_STREQ("new me", raised[0].roster[0].nickname);
  EXPECT_EQ(Dovra_ChangeDisplayNameResult, raised[1].id);
  info.audio_mute = true;
  // For another user the same structure is read for its mute flag. The nickname is still filled
  // in, but the calls checked below show a single "name" line, so it isn't sent for user 20.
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
  // The engine's answers carry no request kind, so the controller has to remember the order in
  // which dumps were asked for. Three equal records must come out as three different
  // notifications.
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
  // The value travels in the slot that normally holds a length, so 3 here is the wanted download
  // count. A negative count arrives there as a huge unsigned number and has to be read as signed
  // again before it can be refused.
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
  // An empty list raises nothing and is only logged. The single notification below belongs to the
  // first call.
  peer_.WaitingRoomInfo({});
  std::vector<Raised> raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ("7:" + fits + ";8:" + std::string(248, 'b') + ";9:short;", raised[0].text);
  EXPECT_EQ(1, lines_.Count("_HandleUserInfo new Dovra_WRUserInfoNotify buffer failed"));

  // Ten thousand nested brackets test that the parser gives up at some depth instead of using up
  // the stack. The viewer still gets a record, with empty fields.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  // Each answer keeps its place, whatever is wrong with it. Values that are not strings count as
  // empty, and so does the 250-character corporation in answer 5, while the title beside it is
  // still used.
  peer_.PropertiesAck({{1, "{\"corp\":\"C\",\"dept\":\"D\",\"title\":\"T\"}"},
                       {2, "{\"corp\":5,\"dept\":null,\"title\":[\"x\"]}"},
                       {3, "[1,2]"},
                       {4, deep},
                       {5, "{\"corp\":\"" + std::string(250, 'c') + "\",\"title\":\"ok\"}"},
                       {6, "not json"}});
  // Unlike the waiting room, an empty answer is reported here, with a count of 0, so the caller
  // learns that its query is finished.
  peer_.PropertiesAck({});
  raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_QueryViewerInfoAck, raised[0].id);
  EXPECT_EQ("1:C|D|T;2:||;3:||;4:||;5:||ok;6:||;", raised[0].text);
  EXPECT_EQ(0u, raised[1].number1);
  EXPECT_EQ(1, lines_.Count("_HandleClientPropertiesAck corporate str too long."));
}

TEST_F(SessionHandlersTest, VideoParameterTable) {
  bool yes = true;
  int three = 3, user = 42, width = 1920, height = 1080, minus = -5;
  char version[] = "5.1.2";
  // Fifty characters and a terminator. The version is too long at that length, which is logged,
  // but the call still returns true.
  char long_version[51] = {};
  std::memset(long_version, 'v', 50);
  char path[] = "/tmp/rec";
  char info[] = "wifi";
  Dovra_ComboStructure size{&width, &height, nullptr, nullptr};
  // Leaves out the height. The resolution needs both values, so nothing is sent, yet the call
  // succeeds.
  Dovra_ComboStructure half{&width, nullptr, nullptr, nullptr};
  Dovra_ChatMessageEx chat{};
  std::strcpy(chat.chat_Msg, "hi");
  chat.like_count = 2;
  // Each row gives an id, a value, the expected result and the calls it may cause. A true result
  // means that the parameter was accepted, not that anything was sent: storing, ignoring and
  // unknown ids return true as well. In these rows false stands for a missing value where one is
  // needed.
  const struct {
    const char* label;
    int id;
    void* value;
    bool result;
    std::vector<std::string> calls;
  } rows[] = {
      // Not joined yet: stored, or sent in any state where the table says so.
      {"version stored", Dovra_SetAPPVersion, version, true, {}},
      {"version too long", Dovra_SetAPPVersion, long_version, true, {}},
      {"hangup all", Dovra_HangupAll, nullptr, true, {"hangup 2 0"}},
      {"hangup user", Dovra_HangupUser, &user, true, {"hangup 1 42"}},
      {"hangup user null", Dovra_HangupUser, nullptr, false, {}},
      {"video device null", Dovra_SetVideoDevice, nullptr, false, {}},
      {"forbid null", Dovra_ForbidMeetingRecord, nullptr, false, {}},
      {"pickup", Dovra_PickingUser, &user, true, {"pickup 42"}},
      {"network info", Dovra_SetNetworkInfo, info, true, {"userinfo 12 0 'wifi' 1"}},
      {"stop desktop", Dovra_StopDT, nullptr, true, {"stopdt"}},
      {"add host", Dovra_AddHost, &user, true, {"addhost 42"}},
      {"local test", Dovra_SendLocalNetworkTestResult, &yes, true, {"localtest 1"}},
      {"ui message", Dovra_SendClientStatusToServer, &three, true, {"ui 3"}},
      {"record before join", Dovra_StartRecord, &yes, true, {"record 1 2"}},
      {"request close, not joined", Dovra_RequestCloseMeeting, nullptr, true, {}},
      {"recording path", Dovra_SetRecordingPath, path, true, {}},
      {"low res, engine not ready", Dovra_SetLowResolutionCamEnable, &yes, true, {}},
      {"no effect", Dovra_Makeup, &three, true, {}},
      {"out of range", 99, &three, true, {}},
      {"out of range null", -1, nullptr, false, {}},
      {"half a size", Dovra_SetDesktopResoltion, &half, true, {}},
      {"print tag", Dovra_PrintDebugTag, nullptr, true, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.result, session_.SetVideoParam(static_cast<Dovra_Video_Effect>(row.id), row.value));
    // Take empties the log for each row, so a stray call fails the row that caused it, and the
    // trace names its label.
    EXPECT_EQ(row.calls, calls_.Take());
  }
  EXPECT_EQ(1, lines_.Count("Dovra_SetAPPVersion : size too big."));
  EXPECT_EQ(1, lines_.Count("Dovra_PrintDebugTag, have issue around here?"));
  EXPECT_EQ(1, lines_.Count("SetVideoParam : id 99."));

  // Joined: the requests go out.
  peer_.Joined(10);
  peer_.EngineReady();
  // The same kind of table once the meeting is joined and the engine ready. The version, only
  // stored before, now goes out, and the low-resolution switch reaches the engine. The like count
  // shows no call because the recorder keeps likes in a separate list. The last row passes -5, a
  // mode that doesn't exist, which is logged and otherwise ignored.
  const struct {
    const char* label;
    int id;
    void* value;
    bool result;
    std::vector<std::string> calls;
  } joined[] = {
      {"version", Dovra_SetAPPVersion, version, true, {"version 5.1.2"}},
      {"tervicam", Dovra_SetIsUsingTervicam, &yes, true, {"userinfo 1 1 '' 1"}},
      {"forbid", Dovra_ForbidMeetingRecord, &yes, true, {"userinfo 9 1 '' 1"}},
      {"request record", Dovra_RequestMeetingRecord, nullptr, true, {"userinfo 10 0 '' 1"}},
      {"laser request", Dovra_RequestLaserPointer, &yes, true, {"request 1 1 0"}},
      {"laser switch", Dovra_EnableLaserPointer, &yes, true, {"media 00010"}},
      {"undo", Dovra_EnableUndo, &yes, true, {"request 3 1 0"}},
      {"kick", Dovra_RequestKickUser, &user, true, {"request 5 42 0"}},
      {"resolution", Dovra_SetDesktopResoltion, &size, true, {"resolution 1920x1080"}},
      {"blacklist", Dovra_SetBlackListVersion, &three, true, {"blacklist 3"}},
      {"low res", Dovra_SetLowResolutionCamEnable, &yes, true, {"backdoor 7 1"}},
      {"google head", Dovra_SetGoogleHead, &three, true, {"backdoor 15 3"}},
      {"log to S", Dovra_SetEnableSendLogToS, &yes, true, {"backdoor 16 1"}},
      {"force low desktop", Dovra_ForceLowResolutionDT, nullptr, true, {"backdoor 11"}},
      {"remote resolution", Dovra_SetRemoteVideoResolution, &size, true, {"backdoor 20 1920 1080"}},
      {"record stops", Dovra_StartRecord, &yes, true, {"record 1 2", "recording 1"}},
      {"chat likes", Dovra_SetChatMsgLikeCount, &chat, true, {}},
      {"anonymous chat", Dovra_SendAnonymousChat, &chat, true, {"anonymous hi"}},
      {"mode 9 unknown", Dovra_DisplayMode, &minus, true, {}},
  };
  for (const auto& row : joined) {
    SCOPED_TRACE(row.label);
    EXPECT_EQ(row.result, session_.SetVideoParam(static_cast<Dovra_Video_Effect>(row.id), row.value));
    EXPECT_EQ(row.calls, calls_.Take());
  }
  EXPECT_EQ(1, lines_.Count("Dovra_DisplayMode : unexpected mode."));
  // Starting the recording twice: the own id is listed already, so the
  // second start fails.
  EXPECT_FALSE(session_.SetVideoParam(Dovra_StartRecord, &yes));
  // Drops whatever the refused second start has recorded, so the check for an empty log below
  // concerns the anonymous chat alone.
  calls_.Take();
  // Anonymous chat has no encryption flag: refused in an encrypted event.
  peer_.Joined(10, Dovra_Encrypt_Meeting);
  // The refusal doesn't show in the result, which is still true. The empty call list and the log
  // line are what prove it.
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SendAnonymousChat, &chat));
  EXPECT_TRUE(calls_.Take().empty());
  EXPECT_EQ(1, lines_.Count("Dovra_SendAnonymousChat refused in an encrypted event."));
}

TEST_F(SessionHandlersTest, AudioParametersAndQueries) {
  bool yes = true;
  int volume = 70, high = -10, low = -40;
  // Two packs with parts missing. An absent part is taken as 0 or off, so the second one, which
  // has only its third value, reaches the engine as "poor 0 0 -40".
  Dovra_ComboStructure pink{&yes, &high, nullptr, nullptr};
  Dovra_ComboStructure poor{nullptr, nullptr, &low, nullptr};
  EXPECT_FALSE(session_.SetAudioParam(Dovra_SetSystemVolume, nullptr));
  // Stored while the engine is not ready; the webinar voice needs an event 9.
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetPinkNoisePack, &pink));
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetSystemVolume, &volume));
  // Muting everyone is a request to the server, so it goes out although the engine isn't ready.
  // User id 0 stands for all.
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetAllAudioMute, &yes));
  EXPECT_EQ((std::vector<std::string>{"micmute 0 1"}), calls_.Take());
  peer_.EngineReady();
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetPoorConnectionAudioPack, &poor));
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetIsWebinarVoice, &yes));
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetLoopBackAECEnable, &yes));
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetEnableDeclick, &yes));
  // An id outside the table returns true and does nothing; the list below has no line for it.
  EXPECT_TRUE(session_.SetAudioParam(static_cast<Dovra_Audio_Effect>(40), &yes));
  // Three calls for five settings: the webinar voice is held back because the event type doesn't
  // fit yet, and the unknown id does nothing. The same voice setting goes through after the event
  // type changes.
  EXPECT_EQ((std::vector<std::string>{"poor 0 0 -40", "backdoor 5 1", "backdoor 12 1"}), calls_.Take());
  peer_.Joined(10, Dovra_Webinar_Asking_Host);
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetIsWebinarVoice, &yes));
  EXPECT_EQ((std::vector<std::string>{"backdoor 8 1"}), calls_.Take());

  // Queries: null outs, the immediate answers, the audio data.
  EXPECT_FALSE(session_.GetVideoParam(Dovra_GetMeetingStatus, nullptr));
  EXPECT_FALSE(session_.GetAudioParam(Dovra_GetAudioDeviceStatus, nullptr));
  bool on = false;
  EXPECT_TRUE(session_.GetAudioParam(Dovra_GetAudioDeviceStatus, &on));
  EXPECT_FALSE(on);  // joined: switched on, but the engine reports no microphone
  EXPECT_TRUE(session_.GetVideoParam(Dovra_GetChatUserInfo, nullptr));
  // The data isn't returned by the query. The engine is asked through "backdoor 1", and the answer
  // arrives later as an engine event, which then raises the notification.
  EXPECT_TRUE(session_.GetAudioParam(Dovra_GetAudioDataforLog, nullptr));
  EXPECT_EQ((std::vector<std::string>{"chatusers", "backdoor 1"}), calls_.Take());
  int size = 2;
  char dump[] = "ab";
  RTCEventRecord record{1, dump, &size};
  session_.OnReceiveRTCMessage(RTCEvent, &record, 1);
  EXPECT_EQ((std::vector<int>{Dovra_SaveAudioDataToLocal}), Ids(Take()));

  // A session without recorders and without anything learned from the machine. The two capability
  // queries answer at once with -1 in both numbers, and the audio query returns true although no
  // notification follows.
  DovraNetwork fresh;
  fresh.SetDovraNetworkCallback(&SessionHandlersTest::Callback, this);
  EXPECT_TRUE(fresh.GetVideoParam(Dovra_GetDx9CapsTypeReq, nullptr));
  EXPECT_TRUE(fresh.GetVideoParam(Dovra_GetEncTypeReq, nullptr));
  EXPECT_TRUE(fresh.GetAudioParam(Dovra_GetAudioDataforLog, nullptr));
  const std::vector<Raised> raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_Dx9CapsTypeResult, raised[0].id);
  EXPECT_EQ(static_cast<unsigned>(-1), raised[0].number1);
  EXPECT_EQ(static_cast<unsigned>(-1), raised[0].number2);
  EXPECT_EQ(Dovra_EncTypeResult, raised[1].id);
  fresh.SetDovraNetworkCallback(nullptr, nullptr);
}

TEST_F(SessionHandlersTest, DeviceNamesAndSwitches) {
  char camera[] = "cam-1";
  char microphone[] = "mic-1";
  // At 250 characters the name is too long to store. The call is still expected to return true,
  // with no device change.
  std::string too_long(250, 'x');
  // Outside a prejoin or the lobby a new name redefines the devices at once.
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetVideoDevice, camera));
  // Webcam and microphone are on from the start, so one name is enough for a device change. The
  // final 1 is the force flag, which makes the engine take up the new name.
  EXPECT_EQ((std::vector<std::string>{"devices 1 'cam-1' 0 '' 0 1 '' 1"}), calls_.Take());
  peer_.SetPrejoin(true);
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetVideoDevice, camera));
  // Any text will do as a camera name; this one differs from the stored name and so would cause a
  // device change outside a prejoin.
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetVideoDevice, microphone));
  EXPECT_TRUE(calls_.Take().empty());
  peer_.SetPrejoin(false);
  peer_.Joined(10);
  char other[] = "cam-2";
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetVideoDevice, other));
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetVideoDevice, other));  // the same name: once
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetVideoDevice, &too_long[0]));
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetMicrophoneDevice, microphone));
  EXPECT_EQ((std::vector<std::string>{"devices 1 'cam-2' 0 '' 0 1 '' 1", "devices 1 'cam-2' 0 '' 0 1 'mic-1' 1"}),
            calls_.Take());
  // Unchanged switches touch nothing; a change redefines with the names.
  EXPECT_TRUE(session_.SetLocalEnabledDevice(true, false, true));
  EXPECT_TRUE(calls_.Take().empty());
  EXPECT_TRUE(session_.SetLocalEnabledDevice(false, false, true));
  EXPECT_EQ((std::vector<std::string>{"devices 0 'cam-2' 0 '' 0 1 'mic-1' 1"}), calls_.Take());
  bool on = true;
  EXPECT_TRUE(session_.GetVideoParam(Dovra_GetVideoDeviceStatus, &on));
  EXPECT_FALSE(on);
  // Sets the number of videos wanted and tells the server, in one call.
  EXPECT_TRUE(session_.SetActiveParticipantNum(4));
  EXPECT_EQ(4, peer_.MaxDownload());
  EXPECT_EQ((std::vector<std::string>{"download 4"}), calls_.Take());
}

TEST_F(SessionHandlersTest, StoredSettingsReplayInOrder) {
  bool yes = true;
  int volume = 30, high = -6, low = -30;
  Dovra_ComboStructure pink{&yes, &high, &low, nullptr};
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetPinkNoisePack, &pink));
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetSystemVolume, &volume));
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetLoopBackMixingEnable, &yes));
  EXPECT_TRUE(session_.SetAudioParam(Dovra_SetIsWebinarVoice, &yes));
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetLowResolutionCamEnable, &yes));
  // One angle is kept for each source, so after 90, 180 and 270 for source 10 only 270 is
  // replayed. The pair 45 with source 0 and the later pair 90 with source 2 are refused, which
  // accounts for the two log lines, but the calls return true.
  int angles[] = {90, 180, 270, 45}, sources[] = {10, 10, 10, 0};
  for (int i = 0; i < 4; ++i) {
    Dovra_ComboStructure rotation{&angles[i], &sources[i], nullptr, nullptr};
    EXPECT_TRUE(session_.SetVideoParam(Dovra_RotationVideo, &rotation));
  }
  int angle = 90, source = 2;
  Dovra_ComboStructure refused{&angle, &source, nullptr, nullptr};
  EXPECT_TRUE(session_.SetVideoParam(Dovra_RotationVideo, &refused));
  int front = 0, front_source = 1;
  Dovra_ComboStructure second_source{&front, &front_source, nullptr, nullptr};
  EXPECT_TRUE(session_.SetVideoParam(Dovra_RotationVideo, &second_source));
  int kind = 2;
  char image[] = "/tmp/bg.png";
  Dovra_ComboStructure background{&kind, image, nullptr, nullptr};
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetUseVirtualBK, &background));
  int request = 7;
  unsigned count = 2;
  // The list is checked through the log, since the engine recorder notes only the count of pins.
  uint32_t pins[] = {20, 30};
  Dovra_ComboStructure pin{&request, &count, pins, nullptr};
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetVideoPinList, &pin));
  EXPECT_TRUE(calls_.Take().empty());  // nothing reaches an engine that is not ready
  EXPECT_EQ(2, lines_.Count("Rotation video angle or src is invalid"));
  EXPECT_EQ(1, lines_.Count("Dovra_SetVideoPinList pin_list[1] = 30."));

  // The order is fixed by the replay and not by the calls above. Settings that were never made go
  // out with their defaults, such as "poor 0 0 0" and "backdoor 12 0".
  const std::vector<std::string> replay = {
      "pink 1 -6 -30", "poor 0 0 0", "volume 30", "backdoor 6 1", "backdoor 5 0", "backdoor 7 1",
      "backdoor 12 0", "backdoor 13 270 10", "backdoor 13 0 1", "backdoor 14 2 /tmp/bg.png", "backdoor 19 7 2"};
  peer_.ReplayEngineSettings();
  EXPECT_TRUE(calls_.Take().empty());  // only once the engine is ready
  peer_.EngineReady();
  // Twice, because a replay must not use up the stored values: an engine that is set up again
  // needs the same settings.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    peer_.ReplayEngineSettings();
    EXPECT_EQ(replay, calls_.Take());
  }
  // The webinar voice in an event 9, the remote resolution once both are set.
  int width = 640, height = 360;
  Dovra_ComboStructure remote{&width, &height, nullptr, nullptr};
  EXPECT_TRUE(session_.SetVideoParam(Dovra_SetRemoteVideoResolution, &remote));
  // With the engine ready the resolution goes out at once; that line is dropped so that only the
  // replay is compared.
  calls_.Take();
  peer_.Joined(10, Dovra_Webinar_Asking_Host);
  peer_.ReplayEngineSettings();
  std::vector<std::string> with_voice = replay;
  // Position 6 puts the voice right after "backdoor 7 1" and before "backdoor 12 0". The remote
  // resolution comes at the very end.
  with_voice.insert(with_voice.begin() + 6, "backdoor 8 1");
  with_voice.push_back("backdoor 20 640 360");
  EXPECT_EQ(with_voice, calls_.Take());
}

TEST_F(SessionHandlersTest, DisplayModesAndTheServersAnswer) {
  int desktop = Dovra_Desktop, gallery = Dovra_Gallery, speaker = Dovra_Speaker, present = Dovra_Panelist_Present;
  // Desktop is announced at once, before any join; the device waits for the answer.
  EXPECT_TRUE(session_.SetVideoParam(Dovra_DisplayMode, &desktop));
  EXPECT_EQ((std::vector<std::string>{"mode 2 0 0 0"}), calls_.Take());
  EXPECT_FALSE(peer_.DesktopSharing());
  // Fills each table with numbers that show where they belong: table 2 holds 21 to 25. A swap of
  // tables or columns on the way to the engine would be visible in the line checked below.
  std::vector<DesktopEncodeTable> six(6), five(5);
  for (int j = 0; j < 6; ++j) {
    for (int k = 0; k < 5; ++k) six[j].values[k] = 10 * j + k + 1;
  }
  int accepted = 1, rejected = 0, index = 2;
  // The server's answer brings the encoder tables and the index to use. The encoder has to be set
  // before the desktop is switched on, so the order of the two calls is checked as well.
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(248), &accepted, 4, &six, 0, &index, 4);
  std::vector<std::string> calls = calls_.Take();
  ASSERT_EQ(2u, calls.size());
  EXPECT_EQ("encode 6 index 2 1/2/3/4/5 11/12/13/14/15 21/22/23/24/25 31/32/33/34/35 41/42/43/44/45 51/52/53/54/55",
            calls[0]);
  EXPECT_EQ("devices 1 '' 1 '' 0 1 '' 0", calls[1]);
  EXPECT_TRUE(peer_.DesktopSharing());
  // Five tables instead of six are not used. The engine gets a count of 0 and index 5, which tells
  // it to keep its own table, and the sharing still goes on.
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(248), &accepted, 4, &five, 0, &index, 4);
  EXPECT_EQ("encode 0 index 5", calls_.Take()[0]);
  EXPECT_EQ(1, lines_.Count("Desktop qos table size not eqauls to 6(5), use original qos table and index 5."));
  std::vector<Raised> raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_DisplayModeChangeResult, raised[0].id);
  EXPECT_EQ(Dovra_ErrNone, raised[0].code);

  // Rejected: Speaker when one video is wanted, Gallery otherwise.
  peer_.SetMaxDownload(1);
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(63), &rejected, 4, nullptr, 0, nullptr, 0);
  EXPECT_EQ(Dovra_Speaker, peer_.Mode());
  EXPECT_FALSE(peer_.DesktopSharing());
  raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(Dovra_DisplayModeChangeFailed, raised[0].code);
  peer_.SetMaxDownload(5);
  // Another message type with the same meaning as 63 when it carries a refusal.
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(238), &rejected, 4, nullptr, 0, nullptr, 0);
  EXPECT_EQ(Dovra_Gallery, peer_.Mode());
  // Accepted while in Gallery: no device change, success reported.
  calls_.Take();
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(63), &accepted, 4, nullptr, 0, nullptr, 0);
  EXPECT_TRUE(calls_.Take().empty());
  EXPECT_EQ(Dovra_ErrNone, Take().back().code);

  // Speaker with five wanted sends one; Gallery from Panelist_Present stays there.
  peer_.Joined(10);
  // Speaker shows one video, so it asks the server for one while the wanted count of 5 is kept.
  // That kept count is what Gallery asks for again further down.
  EXPECT_TRUE(session_.SetVideoParam(Dovra_DisplayMode, &speaker));
  EXPECT_EQ((std::vector<std::string>{"download 1", "mode 1 0 0 0"}), calls_.Take());
  EXPECT_TRUE(session_.SetVideoParam(Dovra_DisplayMode, &present));
  EXPECT_EQ((std::vector<std::string>{"mode 3 0 0 0"}), calls_.Take());
  EXPECT_TRUE(session_.SetVideoParam(Dovra_DisplayMode, &gallery));
  // The mode stays Panelist_Present when Gallery is asked for, so there is no mode message, only
  // the new download count.
  EXPECT_EQ(Dovra_Panelist_Present, peer_.Mode());
  EXPECT_EQ((std::vector<std::string>{"download 5"}), calls_.Take());

  // An abnormal desktop stop: the next request changes nothing but reports it.
  peer_.AbnormalDesktopStop();
  Take();
  // Consumes the mark left by the abnormal stop. The caller gets a notification in place of the
  // mode change and has to ask again if it still wants the mode.
  EXPECT_TRUE(session_.SetVideoParam(Dovra_DisplayMode, &speaker));
  EXPECT_EQ(Dovra_Panelist_Present, peer_.Mode());
  EXPECT_EQ((std::vector<int>{Dovra_DesktopCaptureStopped}), Ids(Take()));
  EXPECT_EQ(1, lines_.Count("Seems previous desktop sharing don't stop normally."));
}

TEST_F(SessionHandlersTest, TranslationTables) {
  // Up to 5 the notifications come in pairs with a shared code, kind 2 on the even and kind 1 on
  // the odd number. From 6 on the pattern breaks: 6 and 7 share code 3, and 8 to 13 are kind 2
  // with codes 4 to 9. Anything else gives code -1 and leaves the kind at 0.
  const struct {
    int notify;
    int kind;
    int code;
  } capture[] = {{0, 2, 0},  {1, 1, 0},  {2, 2, 1},  {3, 1, 1},  {4, 2, 2},  {5, 1, 2},  {6, 1, 3},  {7, 2, 3},
                 {8, 2, 4},  {9, 2, 5},  {10, 2, 6}, {11, 2, 7}, {12, 2, 8}, {13, 2, 9}, {20, 0, -1}, {-1, 0, -1}};
  for (const auto& row : capture) {
    SCOPED_TRACE(row.notify);
    int kind = 0;
    EXPECT_EQ(row.code, peer_.TranslateCapture(row.notify, &kind));
    EXPECT_EQ(row.kind, kind);
  }
  // Only broken or lost devices in use forget the webcam name.
  char camera[] = "cam";
  // Whether the name was forgotten can't be seen directly, so the same name is set again. If it is
  // still stored nothing happens and the log stays empty; if it was dropped, the name counts as
  // new and causes a device change.
  const struct {
    int notify;
    bool keeps;
  } names[] = {{3, true}, {1, false}, {5, false}, {6, false}};
  peer_.Joined(10);
  for (const auto& row : names) {
    SCOPED_TRACE(row.notify);
    session_.SetVideoParam(Dovra_SetVideoDevice, camera);
    // Removes the device change that the first setting may cause, so the check below sees the
    // second setting alone.
    calls_.Take();
    RTCCaptureRecord record{row.notify, "device", nullptr};
    session_.OnReceiveRTCMessage(RTCVideoCaptureNotify, &record, 0);
    session_.SetVideoParam(Dovra_SetVideoDevice, camera);
    EXPECT_EQ(row.keeps, calls_.Take().empty());
  }
  const std::vector<Raised> raised = Take();
  ASSERT_EQ(4u, raised.size());
  EXPECT_EQ(Dovra_VideoCaptureEvent, raised[0].id);
  EXPECT_EQ(1u, raised[0].number1);
  EXPECT_EQ(1u, raised[0].number2);

  // The first level goes into the low byte and the second into the high byte, each raised by one:
  // 1 and 2 become 0x0302. Level 3 and values out of range, such as 7, become 0. This is the
  // reverse of the shift in the roster test.
  const struct {
    int one;
    int two;
    uint16_t wire;
  } quality[] = {{0, 0, 0x0101}, {1, 2, 0x0302}, {2, 3, 0x0003}, {3, 1, 0x0200}, {7, 0, 0x0100}};
  for (const auto& row : quality) {
    SCOPED_TRACE(row.one);
    EXPECT_EQ(row.wire, peer_.WireQuality(row.one, row.two));
  }
}

TEST_F(SessionHandlersTest, QualityReportsAndDiagnostics) {
  // Engine quality: the wire levels go out, the notification scales B.
  const struct {
    int first;
    int second;
    unsigned number1;
  } scale[] = {{1, 0, 2048}, {0, 10, 640}, {0, 40, 2048}};
  for (const auto& row : scale) {
    int values[3] = {row.first, row.second, 0};
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(42), &values[0], 4, &values[1], 4, &values[2], 4);
    RTCQualityRecord record{0, 2, 11, 22, 33};
    session_.OnReceiveRTCMessage(RTCNetworkQualityLevelChanged, &record, 0);
    const std::vector<Raised> raised = Take();
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ(row.number1, raised[0].number1);
    EXPECT_EQ(33u, raised[0].number2);
  }
  // The engine's levels 0 and 2 go out as 1 and 3, each beside its own figure, 22 and 11. The
  // first group stays 0, and the test flag is off because this is a report from a running session.
  EXPECT_EQ("quality '' 0 0 0 3 11 0 1 22 0 0", calls_.Take().back());

  // Diagnostics: progress and results reach the caller, reports go to the server.
  int progress = 40, sample = 900, average = 2000, maximum = 2500, minimum = 1500;
  session_.OnReceiveUtilMessage(UploadTestProgress, &progress, &sample, nullptr, nullptr);
  session_.OnReceiveUtilMessage(DownloadTestResult, &average, &maximum, &minimum, nullptr);
  // An interrupted test raises nothing, so two notifications are expected for three messages.
  session_.OnReceiveUtilMessage(SpeedTestInterrupted, nullptr, nullptr, nullptr, nullptr);
  const std::vector<Raised> raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_UploadTestProgress, raised[0].id);
  EXPECT_EQ(40u, raised[0].number1);
  EXPECT_EQ(900u, raised[0].number2);
  EXPECT_EQ(Dovra_DownloadTestResult, raised[1].id);
  EXPECT_EQ(2000u, raised[1].number1);
  // The rows sit on the limits. Jitter is level 1 up to 109, level 2 from 110 and level 3 at 220.
  // Bandwidth goes the other way: 2000 is level 1, 1999 and 1200 are level 2, 1199 is level 3.
  // Each group prints level, average and deviation, and the last 1 marks a test.
  const struct {
    int jitter;
    int upload;
    int download;
    const char* line;
  } levels[] = {{109, 2000, 1999, "quality 'srv' 1 109 1 1 2000 2 2 1999 3 1"},
                {110, 1200, 1199, "quality 'srv' 2 110 1 2 1200 2 3 1199 3 1"},
                {220, 0, 5000, "quality 'srv' 3 220 1 3 0 2 1 5000 3 1"}};
  for (const auto& row : levels) {
    NetWorkQualityInfo info;
    info.server = "srv";
    info.jitter_average = row.jitter;
    info.jitter_deviation = 1;
    info.upload_average = row.upload;
    info.upload_deviation = 2;
    info.download_average = row.download;
    info.download_deviation = 3;
    session_.OnReceiveUtilMessage(NetWorkQualityReport, &info, nullptr, nullptr, nullptr);
    EXPECT_EQ((std::vector<std::string>{row.line}), calls_.Take());
  }
}

TEST_F(SessionHandlersTest, BroadcastsReachEveryListedParticipant) {
  int width = 1600, height = 900;
  Dovra_ComboStructure aspect{&width, &height, nullptr, nullptr};
  // Four numbers that become one text, each followed by a colon, the last one too. The two number
  // fields of the message stay 0.
  int a = 10, b = 20, c = 30, d = 40;
  Dovra_ComboStructure position{&a, &b, &c, &d};
  // Not joined: nothing goes out.
  EXPECT_TRUE(session_.SetVideoParam(Dovra_BroadcastAPPPosition, &position));
  EXPECT_TRUE(calls_.Take().empty());
  peer_.Joined(10);
  Update({User(10, "me"), User(20, "b"), User(30, "c")});
  calls_.Take();
  // Sharing is switched on before the size is broadcast, so that the newcomer later in the test
  // falls into the case where the stored size is repeated.
  int desktop = Dovra_Desktop;
  session_.SetVideoParam(Dovra_DisplayMode, &desktop);
  calls_.Take();
  EXPECT_TRUE(session_.SetVideoParam(Dovra_BroadcastDesktopAspect, &aspect));
  // One message per listed participant, the local user 10 included, in roster order.
  EXPECT_EQ((std::vector<std::string>{"p2p 2 to 10 1600 900 ''", "p2p 2 to 20 1600 900 ''", "p2p 2 to 30 1600 900 ''"}),
            calls_.Take());
  EXPECT_TRUE(session_.SetVideoParam(Dovra_BroadcastAPPPosition, &position));
  EXPECT_EQ((std::vector<std::string>{"p2p 3 to 10 0 0 '10:20:30:40:'", "p2p 3 to 20 0 0 '10:20:30:40:'",
                                      "p2p 3 to 30 0 0 '10:20:30:40:'"}),
            calls_.Take());
  // A newcomer while sharing the desktop hears the stored size.
  Update({User(40, "d")});
  const std::vector<std::string> calls = calls_.Take();
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "p2p 2 to 40 1600 900 ''"));
}

TEST_F(SessionHandlersTest, ServerRequestRowsRaiseTheirNotifications) {
  peer_.Joined(10);
  // Each row sends one message and names the notification it must raise; an id of -1 means that
  // none may come. A 0 as answer to a pen or laser request turns into 201 when nothing was
  // requested, while other values pass as they are.
  const struct {
    int type;
    int value1;
    int value2;
    int id;
    unsigned number1;
    unsigned number2;
  } rows[] = {
      {218, 5, 0, Dovra_RequestLaserPointerAck, 201, 0},  // nothing requested
      {218, 5, 3, Dovra_RequestLaserPointerAck, 3, 0},
      {218, 8, 0, Dovra_RequestWhiteBoardPenAck, 201, 0},
      {218, 10, 4, Dovra_AnUserHadBeenKicked, 10, 4},
      {218, 12, 6, Dovra_KickOldUserFailed, 6, 0},
      {218, 15, 2, Dovra_CancelFileUploadAck, 2, 0},
      {219, 1, 9, Dovra_UserRequestRecord, 9, 0},
      {219, 5, 0, Dovra_ParticipantUpdateDone, 0, 0},
      {223, 4, 0, Dovra_PotEchoDetected, 0, 0},
      {223, 1, 20, -1, 0, 0},  // not an encrypted event
      {218, 99, 1, -1, 0, 0},
      {219, 99, 1, -1, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::to_string(row.type) + "/" + std::to_string(row.value1));
    Values(row.type, row.value1, row.value2);
    const std::vector<Raised> raised = Take();
    if (row.id < 0) {
      EXPECT_TRUE(raised.empty());
      // Without this the row would go on to read the first element of an empty list.
      continue;
    }
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ(row.id, raised[0].id);
    EXPECT_EQ(row.number1, raised[0].number1);
    EXPECT_EQ(row.number2, raised[0].number2);
  }
  // Requested pen: the plain value.
  bool yes = true;
  // After a request of its own the controller passes the 0 on, where the table above expects 201
  // for the same message.
  session_.SetVideoParam(Dovra_RequestWhiteBoardPen, &yes);
  Values(218, 8, 0);
  EXPECT_EQ(0u, Take().back().number1);
  // Kinds with three values.
  int kind = 2, first = 1280, second = 720;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(219), &kind, 4, &first, 4, &second, 4);
  // A region needs four numbers. The list with three is dropped, so the three messages below give
  // only two notifications.
  std::vector<int> region = {1, 2, 3, 4}, short_region = {1, 2, 3};
  kind = 3;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(223), &kind, 4, &first, 4, &region, 4);
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(223), &kind, 4, &first, 4, &short_region, 3);
  std::vector<Raised> raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(Dovra_DesktopHostAspectNotify, raised[0].id);
  EXPECT_EQ(720u, raised[0].number2);
  EXPECT_EQ(Dovra_APPSharingRegionNotify, raised[1].id);
  // Hosts list, empty and not.
  std::vector<int> none, hosts = {5, 6};
  // No hosts is still an answer and is reported with a count of 0.
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(290), &none, 0, nullptr, 0, nullptr, 0);
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(290), &hosts, 2, nullptr, 0, nullptr, 0);
  raised = Take();
  ASSERT_EQ(2u, raised.size());
  EXPECT_EQ(0u, raised[0].number1);
  EXPECT_EQ(2u, raised[1].number1);

  // The server's mute: the own microphone goes off and a sync is pending,
  // which the accepted media update ends.
  Update({User(10, "me")});
  Take();
  unsigned char flag = 1;
  int value = 3;
  // The notification's first number is the value of the message and the second is the mute flag.
  // The session also starts to wait for its own media update to be confirmed.
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(136), &value, 4, &flag, 1, nullptr, 0);
  raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(Dovra_YourMuteStatusChanged, raised[0].id);
  EXPECT_EQ(3u, raised[0].number1);
  EXPECT_EQ(1u, raised[0].number2);
  EXPECT_TRUE(peer_.MuteSyncPending());
  // The switch waits a bounded time for the sync, then goes on.
  EXPECT_TRUE(session_.SetLocalEnabledDevice(true, false, false));
  // The server's answer to the media update, with 1 for accepted, ends the wait. The roster
  // reported first shows the microphone still muted and the video on.
  Values(69, 1);
  EXPECT_FALSE(peer_.MuteSyncPending());
  raised = Take();
  ASSERT_EQ(3u, raised.size());
  EXPECT_EQ(Dovra_UpdateParticipant, raised[0].id);
  EXPECT_TRUE(raised[0].roster[0].audio_mute);
  EXPECT_FALSE(raised[0].roster[0].video_mute);

  // An initial message the key holder cannot open is acknowledged with 0.
  int sender = 20;
  std::string initial = "opaque";
  calls_.Take();
  // The text can't be opened as a key message, and the server is told so with a 0 instead of being
  // left without an answer.
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(216), &sender, 4, &initial, 0, nullptr, 0);
  EXPECT_EQ((std::vector<std::string>{"ack 3 0"}), calls_.Take());

  // A display-mode reset ends a desktop share.
  int desktop = Dovra_Desktop;
  session_.SetVideoParam(Dovra_DisplayMode, &desktop);
  calls_.Take();
  // With 1 the desktop share goes on. With 0 the session falls back to Gallery and tells the
  // server both the download count and the new mode.
  Values(161, 1);
  EXPECT_EQ(Dovra_Desktop, peer_.Mode());
  Values(161, 0);
  EXPECT_EQ(Dovra_Gallery, peer_.Mode());
  EXPECT_EQ((std::vector<std::string>{"download 5", "mode 0 0 0 0"}), calls_.Take());
}

TEST_F(SessionHandlersTest, ActiveListWaitsForTheConfirmationInAPrejoin) {
  peer_.SetMaxDownload(3);
  peer_.SetPrejoin(true);
  // In a prejoin the map is kept but not reported. It comes from a temporary, so the list checked
  // later can be right only if its contents were copied.
  peer_.SetRelayMap({{20, 2}, {30, 2}}, 0);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(1, lines_.Count("prejoin receive relay map."));
  Values(198, 1);
  std::vector<Raised> raised = Take();
  std::vector<int> ids = Ids(raised);
  // The confirmation raises other notifications as well, so the list is looked up by id and not
  // expected at a fixed place.
  const auto active = std::find(ids.begin(), ids.end(), Dovra_UpdateActiveList);
  ASSERT_NE(ids.end(), active);
  const Raised& list = raised[static_cast<size_t>(active - ids.begin())];
  EXPECT_EQ((std::vector<uint32_t>{20, 30, 2, 2}), list.values);
  EXPECT_EQ(0u, list.number2);
  // Reported once: the next confirmation has nothing pending.
  Values(198, 1);
  ids = Ids(Take());
  EXPECT_EQ(ids.end(), std::find(ids.begin(), ids.end(), Dovra_UpdateActiveList));
  // Outside a prejoin the map is reported at once; Speaker asks for one video.
  int speaker = Dovra_Speaker;
  session_.SetVideoParam(Dovra_DisplayMode, &speaker);
  calls_.Take();
  // In Speaker mode a new map also makes the session ask the server for a single video, although
  // three are wanted.
  peer_.SetRelayMap({{40, 2}}, 0);
  EXPECT_EQ((std::vector<int>{Dovra_UpdateActiveList}), Ids(Take()));
  EXPECT_EQ((std::vector<std::string>{"download 1"}), calls_.Take());
}

// Every id with a null value: only the ids that need no value go through.
TEST_F(SessionHandlersTest, NullValuesForEveryId) {
  // The ids whose action is complete without a value. An id added to the controller that needs no
  // value belongs in this list, or the loop fails for it.
  const std::vector<int> no_value = {8, 11, 21, 30, 35, 42, 49, 52, 55};
  for (int id = -1; id <= 69; ++id) {
    SCOPED_TRACE(id);
    if (id == Dovra_SetDebugLoggerinterface) continue;  // would take the test's log sink away
    const bool accepted = std::find(no_value.begin(), no_value.end(), id) != no_value.end();
    EXPECT_EQ(accepted, session_.SetVideoParam(static_cast<Dovra_Video_Effect>(id), nullptr));
    // These three queries answer through the server or a notification and write nothing to the
    // pointer, so null is accepted. For other ids the pointer is where the result goes.
    const bool query = id == Dovra_GetChatUserInfo || id == Dovra_GetDx9CapsTypeReq || id == Dovra_GetEncTypeReq;
    EXPECT_EQ(query, session_.GetVideoParam(static_cast<Dovra_Video_Effect>(id), nullptr));
  }
  for (int id = -1; id <= 14; ++id) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(session_.SetAudioParam(static_cast<Dovra_Audio_Effect>(id), nullptr));
    EXPECT_EQ(id == Dovra_GetAudioDataforLog, session_.GetAudioParam(static_cast<Dovra_Audio_Effect>(id), nullptr));
  }
  // The accepted ones did what they do without a value.
  const std::vector<std::string> calls = calls_.Take();
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "hangup 2 0"));
  EXPECT_NE(calls.end(), std::find(calls.begin(), calls.end(), "stopdt"));
}

// Chat sends: the length limits of each generation, the record form's name
// limit, and the deprecated forms' lines.
TEST_F(SessionHandlersTest, ChatSendLimitsInAPlainMeeting) {
  peer_.Joined(10);
  // Each form is tried at its limit and one byte above: 750 for the first generation and 2000 for
  // the rest. A refused text must leave no call behind.
  const struct {
    const char* name;
    size_t length;
    bool sent;
  } cases[] = {{"gen1", 750, true}, {"gen1", 751, false}, {"gen3", 2000, true},
               {"gen3", 2001, false}, {"file", 2000, true}, {"file", 2001, false},
               {"record", 2000, true}, {"record", 2001, false}, {"anon", 2000, true}, {"anon", 2001, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + N(c.length));
    std::string text(c.length, 'x');
    bool result = false;
    // The forms differ in their signatures, so the name selects the call. Each case has exactly
    // one match.
    const std::string name = c.name;
    if (name == "gen1") result = session_.SendChatMsg(7, &text[0], 20, 1);
    if (name == "gen3") result = session_.SendChatMsg3(7, &text[0], 20, 1);
    if (name == "file") result = session_.SendFileMsg3(7, &text[0], 20, 1);
    if (name == "anon") result = session_.SendAnonymousChatMsg3(7, &text[0], const_cast<char*>("who"), 0);
    if (name == "record") {
      auto message = std::make_unique<Dovra_ChatMessage3>();
      message->type = 1;
      message->msg_id = 7;
      std::memcpy(message->chat_Msg, text.data(), std::min(text.size(), sizeof(message->chat_Msg) - 1));
      // The copy above stops one byte short of the buffer's end. Writing byte 2000 as well fills
      // the 2001-byte buffer without a terminator, so the length has to be found without running
      // past it, and the log reports 2001.
      if (c.length > 2000) message->chat_Msg[2000] = 'x';  // no terminator: the whole buffer is text
      result = session_.SendChatMsg3(message.get());
    }
    EXPECT_EQ(c.sent, result);
    const std::vector<std::string> calls = calls_.Take();
    EXPECT_EQ(c.sent ? 1u : 0u, calls.size());
    if (c.sent) {
      // Compares the bytes themselves: a text at the limit has to arrive whole and, in a plain
      // meeting, unchanged.
      EXPECT_EQ(text, signal_->last_bytes);
      EXPECT_EQ(std::string::npos, calls[0].find("enc 1"));
    }
  }
  EXPECT_EQ(1, lines_.Count("Send chat message, buffer too big.\n"));
  EXPECT_EQ(1, lines_.Count("Send chat message, buffer too big. (2001 / 2000)"));
  EXPECT_EQ(1, lines_.Count("Send file message, buffer too big."));
  EXPECT_EQ(1, lines_.Count("SendChatMsg3, buffer too big. (2001 / 2000)"));
  EXPECT_EQ(1, lines_.Count("Send anonymous chat message, buffer too big."));
  // Two, one for each first-generation case; the line is written even when the text is then
  // refused.
  EXPECT_EQ(2, lines_.Count("!!! SendChatMsg is deprecated !!!"));

  // A 750-character name goes out empty with the text; 749 is kept.
  for (size_t length : {749u, 750u}) {
    Dovra_ChatMessage3 message{};
    message.type = 1;
    message.msg_id = 9;
    message.user_id = 3;
    message.like_count = 2;
    std::memset(message.user_name, 'n', length);
    std::strcpy(message.chat_Msg, "hello");
    EXPECT_TRUE(session_.SendChatMsg3(&message));
    const std::string name = length == 749 ? std::string(749, 'n') : std::string();
    EXPECT_EQ((std::vector<std::string>{"record type 1 len 5 enc 0 anon 0 name '" + name + "' id 9 user 3 likes 2"}),
              calls_.Take());
  }
  EXPECT_EQ(1, lines_.Count("SendChatMsg3, user name too long. (750)"));

  // Likes follow an anonymous message only when there are any; a failed send
  // is reported.
  EXPECT_TRUE(session_.SendAnonymousChatMsg3(4, const_cast<char*>("hi"), const_cast<char*>("who"), 3));
  EXPECT_TRUE(session_.SendAnonymousChatMsg3(5, const_cast<char*>("hi"), const_cast<char*>("who"), 0));
  EXPECT_EQ((std::vector<std::string>{"anon3 'hi' 'who' 4", "anon3 'hi' 'who' 5"}), calls_.Take());
  EXPECT_EQ((std::vector<std::string>{"4 3"}), signal_->likes);
  // The link refuses the send. The recorder has noted the line by then, and the Take after the
  // queries below removes it.
  signal_->send_ok = false;
  EXPECT_FALSE(session_.SendChatMsg3(5, const_cast<char*>("hi"), 1, 0));
  EXPECT_EQ(1, lines_.Count("Send fail, not counting and need check connection status."));
  signal_->send_ok = true;

  EXPECT_TRUE(session_.QueryChatMsg(1, 2, nullptr));
  EXPECT_TRUE(session_.QueryChatMsg3(3, 4, nullptr));
  EXPECT_TRUE(session_.QueryChatMsgCount());
  EXPECT_TRUE(session_.QueryChatMsgCount3());
  calls_.Take();

  // While the link is being rebuilt nothing goes out.
  peer_.SetStatus(NStatus_ReconnectingToServer);
  Dovra_ChatMessage3 message{};
  EXPECT_FALSE(session_.SendChatMsg(1, const_cast<char*>("a"), 1, 0));
  EXPECT_FALSE(session_.SendChatMsg3(1, const_cast<char*>("a"), 1, 0));
  EXPECT_FALSE(session_.SendChatMsg3(&message));
  EXPECT_FALSE(session_.SendFileMsg3(1, const_cast<char*>("a"), 1, 0));
  EXPECT_FALSE(session_.SendAnonymousChatMsg3(1, const_cast<char*>("a"), const_cast<char*>("b"), 1));
  EXPECT_FALSE(session_.QueryChatMsg(1, 2, nullptr));
  EXPECT_FALSE(session_.QueryChatMsg3(1, 2, nullptr));
  EXPECT_FALSE(session_.QueryChatMsgCount());
  EXPECT_FALSE(session_.QueryChatMsgCount3());
  EXPECT_TRUE(calls_.Take().empty());
}

// In an encrypted meeting every text leaves as ciphertext, the anonymous one
// included; a text whose ciphertext would pass 2000 bytes is refused.
TEST_F(SessionHandlersTest, ChatSendsAreEncryptedInAnEncryptedMeeting) {
  peer_.Joined(10, Dovra_Encrypt_Meeting);
  // Twelve bytes, which makes 28 with the header. This is the length in the lines below and shows
  // that the ciphertext is counted and not the text.
  const std::string secret = "meet at noon";
  EXPECT_TRUE(session_.SendChatMsg3(7, const_cast<char*>(secret.c_str()), 20, 0));
  EXPECT_EQ(RecordingKeys::Sealed(secret), signal_->last_bytes);
  EXPECT_TRUE(session_.SendChatMsg(8, const_cast<char*>(secret.c_str()), 20, 0));
  EXPECT_EQ(RecordingKeys::Sealed(secret), signal_->last_bytes);
  EXPECT_TRUE(session_.SendFileMsg3(9, const_cast<char*>(secret.c_str()), 20, 0));
  // Leaves as a record, the third line from the top of which a plain meeting has no trace: type 2,
  // marked as anonymous and encrypted. The plain anonymous form could not tell the receiver that
  // the text is sealed. Likes still go separately.
  EXPECT_TRUE(session_.SendAnonymousChatMsg3(11, const_cast<char*>(secret.c_str()), const_cast<char*>("who"), 2));
  EXPECT_EQ(RecordingKeys::Sealed(secret), signal_->last_bytes);
  const std::vector<std::string> calls = calls_.Take();
  ASSERT_EQ(4u, calls.size());
  EXPECT_EQ("chat3 len 28 user 20 id 7 private 0 enc 1", calls[0]);
  EXPECT_EQ("chat1 len 28 user 20 id 8 private 0 enc 1", calls[1]);
  EXPECT_EQ("file3 len 28 user 20 id 9 private 0 enc 1", calls[2]);
  EXPECT_EQ("record type 2 len 28 enc 1 anon 1 name 'who' id 11 user 0 likes 0", calls[3]);
  EXPECT_EQ((std::vector<std::string>{"11 2"}), signal_->likes);

  // 1984 bytes seal to 2000 and go; 1985 seal to 2001 and are refused.
  std::string fits(2000 - RecordingKeys::kHeader, 'y'), over(2001 - RecordingKeys::kHeader, 'y');
  EXPECT_TRUE(session_.SendChatMsg3(1, &fits[0], 1, 0));
  EXPECT_FALSE(session_.SendChatMsg3(1, &over[0], 1, 0));
  EXPECT_FALSE(session_.SendFileMsg3(1, &over[0], 1, 0));
  Dovra_ChatMessage3 record{};
  std::memcpy(record.chat_Msg, over.data(), over.size());
  EXPECT_FALSE(session_.SendChatMsg3(&record));
  // One call for four sends: the 1984-byte text. The three longer ones stopped before the
  // signalling client.
  EXPECT_EQ(1u, calls_.Take().size());
  EXPECT_EQ(1, lines_.Count("Send chat message, encrypted buffer too big. (2001 / 2000)"));
  EXPECT_EQ(1, lines_.Count("Send file message, encrypted buffer too big. (2001 / 2000)"));
  EXPECT_EQ(1, lines_.Count("SendChatMsg3, encrypted buffer too big. (2001 / 2000)"));

  // A failing cipher never lets the plain text out.
  keys_->seal_ok = false;
  EXPECT_FALSE(session_.SendChatMsg(1, const_cast<char*>("x"), 1, 0));
  EXPECT_FALSE(session_.SendChatMsg3(1, const_cast<char*>("x"), 1, 0));
  EXPECT_FALSE(session_.SendFileMsg3(1, const_cast<char*>("x"), 1, 0));
  EXPECT_FALSE(session_.SendAnonymousChatMsg3(1, const_cast<char*>("x"), const_cast<char*>("w"), 0));
  EXPECT_TRUE(calls_.Take().empty());
  EXPECT_EQ(1, lines_.Count("SendChatMsg, E2EE encrypt failed."));
  // Two lines, because the anonymous form uses the same path as the third generation.
  EXPECT_EQ(2, lines_.Count("SendChatMsg3, E2EE encrypt failed."));
  EXPECT_EQ(1, lines_.Count("SendFileMsg, E2EE encrypt failed."));
}

// Live messages through the signalling rows: plain, encrypted, anonymous and
// third-generation, and the ones that may not be shown as they came.
TEST_F(SessionHandlersTest, LiveChatRowsReportTheirRecords) {
  // Sends a live text message. The message id and the private flag travel in the slots for
  // lengths, so they are given as numbers and not as addresses. Type 24 is a plain text, 226 an
  // encrypted one.
  auto live = [&](int type, const std::string& bytes, int sender, int msg_id, uint64_t stamp, int is_private) {
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(type), const_cast<char*>(bytes.c_str()),
                                bytes.size(), &sender, static_cast<unsigned long>(msg_id), &stamp,
                                static_cast<unsigned long>(is_private));
  };
  // The anonymous row has fixed values: id 33, time 99 and the private flag set. There is no
  // sender, so the record shows user 0 and only the name.
  auto anonymous = [&](const std::string& text, const std::string& name) {
    uint64_t stamp = 99;
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(140), const_cast<char*>(text.c_str()), 1,
                                const_cast<char*>(name.c_str()), 33, &stamp, 8);
  };
  // This row passes a whole record with the length of its text in a field. The record is zeroed
  // first, so the bytes after the text are defined.
  auto third = [&](const std::string& bytes, int encrypted) {
    ChatMsgs3 record;
    std::memset(&record, 0, sizeof(record));
    record.msg_id = 44;
    record.type = 3;
    record.user_id = 20;
    record.time_stamp = 77;
    record.is_encrypted = encrypted;
    record.msg_length = static_cast<int32_t>(bytes.size());
    std::memcpy(record.chat_Msg, bytes.data(), bytes.size());
    record.name_length = 3;
    std::strcpy(record.user_name, "bob");
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(305), &record, sizeof(record), nullptr, 0, nullptr, 0);
  };

  peer_.Joined(10);
  live(24, "plain", 20, 5, 1234, 1);
  // A plain meeting has no means to open this. The message is still reported, with empty text and
  // the mark set, so that the caller can show that something arrived.
  live(226, RecordingKeys::Sealed("cipher"), 20, 6, 1, 0);  // ciphertext in a plain meeting
  anonymous("guess", "who");
  third("file.png", 0);
  std::vector<Raised> raised = Take();
  ASSERT_EQ(4u, raised.size());
  EXPECT_EQ(Dovra_ReceiveNewChatMSGfromServer2, raised[0].id);
  EXPECT_EQ(1u, raised[0].number2);
  EXPECT_EQ("5/20/1234/1/0//0/0:plain;", raised[0].text);
  EXPECT_EQ("6/20/1/0/0//0/1:;", raised[1].text);
  EXPECT_EQ("33/0/99/1/1/who/0/0:guess;", raised[2].text);
  EXPECT_EQ(Dovra_ReceiveChatMSG3, raised[3].id);
  EXPECT_EQ("44/3/20/77/0/0/bob/0/0:file.png;", raised[3].text);

  peer_.Joined(10, Dovra_Encrypt_Meeting);
  live(226, RecordingKeys::Sealed("secret"), 20, 7, 2, 0);
  live(226, "garbage-that-is-not-sealed", 20, 8, 2, 0);
  // Opens correctly but to 751 bytes, one more than a first-generation text may have. It is
  // dropped altogether, so eight messages give seven notifications.
  live(226, RecordingKeys::Sealed(std::string(751, 'z')), 20, 9, 2, 0);  // decrypts too long: dropped
  // Plain text in an encrypted meeting didn't go through encryption, so it must not be shown as if
  // it had. The text is blanked and the mark set; the same holds for the anonymous and
  // third-generation ones below.
  live(24, "injected", 20, 10, 2, 0);
  anonymous("injected", "who");
  third(RecordingKeys::Sealed("sealed three"), 1);
  third("bad", 1);
  third("injected", 0);
  raised = Take();
  ASSERT_EQ(7u, raised.size());
  EXPECT_EQ("7/20/2/0/0//0/0:secret;", raised[0].text);
  EXPECT_EQ("8/20/2/0/0//0/1:;", raised[1].text);
  EXPECT_EQ("10/20/2/0/0//0/1:;", raised[2].text);
  EXPECT_EQ("33/0/99/1/1/who/0/1:;", raised[3].text);
  EXPECT_EQ("44/3/20/77/0/0/bob/0/0:sealed three;", raised[4].text);
  EXPECT_EQ("44/3/20/77/0/0/bob/0/1:;", raised[5].text);
  EXPECT_EQ("44/3/20/77/0/0/bob/0/1:;", raised[6].text);
  EXPECT_EQ(1, lines_.Count("M_C_SendChatMsg, E2EE decrypt failed."));
  EXPECT_EQ(1, lines_.Count("M_C_SendChatMsg, decrypt size too big -> 751 / 750."));
  // One line for "bad", which was tried. The record that isn't flagged as encrypted is blanked
  // without an attempt to open it.
  EXPECT_EQ(1, lines_.Count("_HandleOtherMsg, E2EE decrypt failed."));
}

// Histories and chat users arrive as arrays; a corrupted encrypted entry
// keeps its slot with an empty text and the mark.
TEST_F(SessionHandlersTest, ChatHistoriesAndUsers) {
  // A history entry of the older kind is encrypted when its cipher length is above 0. The length
  // is needed because sealed bytes may hold zeros and can't be measured as a string.
  auto entry2 = [](int id, const std::string& bytes, bool cipher) {
    ChatMsgsEx entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.msg_id = id;
    entry.user_id = 20;
    entry.time_stamp = 5;
    entry.like_count = 1;
    std::strcpy(entry.user_name, "ann");
    std::memcpy(entry.chat_Msg, bytes.data(), bytes.size());
    if (cipher) entry.cipher_length = static_cast<uint32_t>(bytes.size());
    return entry;
  };
  // The newer kind has a flag of its own, and its length is set for plain and sealed texts alike.
  auto entry3 = [](int id, const std::string& bytes, int encrypted) {
    ChatMsgs3 entry;
    std::memset(&entry, 0, sizeof(entry));
    entry.msg_id = id;
    entry.type = 1;
    entry.user_id = 20;
    entry.time_stamp = 6;
    entry.is_private = 1;
    entry.is_encrypted = encrypted;
    entry.msg_length = static_cast<int32_t>(bytes.size());
    std::memcpy(entry.chat_Msg, bytes.data(), bytes.size());
    std::strcpy(entry.user_name, "ann");
    return entry;
  };
  UserInfo user = User(20, "ann");
  std::strcpy(user.vx_account, "acct");
  // The message carries no entries and a count of 0. The controller reads them from the lists set
  // through SetChatLists, and goes by their size.
  auto row = [&](int type) {
    int count = 0;
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(type), &count, 0, nullptr, 0, nullptr, 0);
  };

  peer_.Joined(10);
  signal_->SetChatLists({entry2(1, "one", false), entry2(2, "two", false)},
                        {entry3(3, "three", 0)}, {user});
  row(142);
  row(337);
  row(94);
  std::vector<Raised> raised = Take();
  ASSERT_EQ(3u, raised.size());
  EXPECT_EQ(Dovra_QueryChatAck2, raised[0].id);
  EXPECT_EQ(2u, raised[0].number1);
  EXPECT_EQ("1/20/5/0/0/ann/1/0:one;2/20/5/0/0/ann/1/0:two;", raised[0].text);
  EXPECT_EQ(Dovra_QueryChatAck3, raised[1].id);
  EXPECT_EQ("3/1/20/6/1/0/ann/0/0:three;", raised[1].text);
  EXPECT_EQ(Dovra_ChatUserInfoAck, raised[2].id);
  EXPECT_EQ("20:ann|acct;", raised[2].text);

  peer_.Joined(10, Dovra_Encrypt_Meeting);
  signal_->SetChatLists({entry2(1, RecordingKeys::Sealed("one"), true), entry2(2, "corrupted", true)},
                        {entry3(3, RecordingKeys::Sealed("three"), 1), entry3(4, "corrupted", 1),
                         entry3(5, "plain", 0)},
                        {});
  // Type 229 is the encrypted history and 142 the plain one. The same entries are read by both
  // rows; through 142 they come out blanked, even the one that could have been opened.
  row(229);
  row(142);  // unflagged entries in an encrypted meeting
  row(337);
  row(94);  // an empty user list reports nothing
  raised = Take();
  ASSERT_EQ(3u, raised.size());
  EXPECT_EQ("1/20/5/0/0/ann/1/0:one;2/20/5/0/0/ann/1/1:;", raised[0].text);
  EXPECT_EQ("1/20/5/0/0/ann/1/1:;2/20/5/0/0/ann/1/1:;", raised[1].text);
  // Three entries in, three out. Each stays in its place so that ids and order match what the
  // server holds: the first is opened, the second can't be, and the third was never sealed.
  EXPECT_EQ("3/1/20/6/1/0/ann/0/0:three;4/1/20/6/1/0/ann/0/1:;5/1/20/6/1/0/ann/0/1:;", raised[2].text);
  EXPECT_EQ(1, lines_.Count("_HandleQueryChatMsgs2, E2EE decrypt failed"));
  EXPECT_EQ(1, lines_.Count("_HandleQueryChatMsgs3, E2EE decrypt failed"));
  EXPECT_EQ(1, lines_.Count("_HandleQueryChatUserInfo new Dovra_ChatUserInfo buffer failed"));

  // With empty histories neither row raises anything; the two log lines are the trace.
  signal_->SetChatLists({}, {}, {});
  row(142);
  row(337);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(1, lines_.Count("_HandleQueryChatMsgs2 new Dovra_ChatMessageEx buffer failed"));
  EXPECT_EQ(1, lines_.Count("_HandleQueryChatMsgs3 new Dovra_ChatMessage3 buffer failed"));
}

// Every acknowledgement row reports a send result with the server's mapping.
TEST_F(SessionHandlersTest, ChatAcknowledgementsMapTheResult) {
  peer_.Joined(10);
  // Four message types share one mapping: 1 gives 0, both 2 and 3 give -2, and 4 gives -3. A
  // result that isn't in the mapping, here 7, gives 1 and is logged.
  const struct {
    int type;
    int result;
    int code;
  } cases[] = {{147, 1, 0}, {139, 2, -2}, {225, 3, -2}, {304, 4, -3}, {147, 7, 1}};
  for (const auto& c : cases) {
    int result = c.result, second = 11;
    uint64_t stamp = 123456789012ULL;
    // The second number of the notification, 22, travels in the slot for a length; the first comes
    // through a pointer. The stamp is too large for 32 bits and is passed as the payload.
    session_.OnReceiveWSMessage(static_cast<VXServerMessages>(c.type), &result, 4, &second, 22, &stamp, 8);
    std::vector<Raised> raised = Take();
    ASSERT_EQ(1u, raised.size());
    EXPECT_EQ(Dovra_SendChatmsgAck, raised[0].id);
    EXPECT_EQ(c.code, raised[0].code) << c.result;
    EXPECT_EQ(11u, raised[0].number1);
    EXPECT_EQ(22u, raised[0].number2);
    EXPECT_EQ("123456789012", raised[0].text);
  }
  EXPECT_EQ(1, lines_.Count("M_C_SendChatMsgAck no server result, undefined status."));
}

// Breakout rooms, roll call, options and uploads go out as given; the
// server's room, option and upload answers become the caller's records.
TEST_F(SessionHandlersTest, RoomsRollCallOptionsAndUploads) {
  peer_.Joined(10);
  Dovra_BRListInfo rooms[2] = {};
  std::strcpy(rooms[0].event_id, "e1");
  std::strcpy(rooms[0].title, "Room one");
  std::strcpy(rooms[1].event_id, "e2");
  std::strcpy(rooms[1].title, "Room two");
  EXPECT_TRUE(session_.BRRegister(2, rooms, 5));
  // A count of 0 with a list present: the count rules, and no room is sent.
  EXPECT_TRUE(session_.BRRegister(0, rooms, 1));
  int ids[] = {20, 30};
  EXPECT_TRUE(session_.BRMoveUser(2, ids, const_cast<char*>("e2")));
  char* sources[] = {const_cast<char*>("e1"), const_cast<char*>("e2")};
  EXPECT_TRUE(session_.BRMoveRoom(2, sources, const_cast<char*>("main")));
  EXPECT_TRUE(session_.BRRename(const_cast<char*>("e1"), const_cast<char*>("New")));
  EXPECT_TRUE(session_.BRBroadcastMsg(const_cast<char*>("back in 5")));
  Dovra_RollCallFieldInfo fields[2] = {};
  std::strcpy(fields[0].field_name, "name");
  fields[0].field_type = static_cast<RollCall_Field_Type>(1);
  std::strcpy(fields[1].field_name, "team");
  fields[1].field_type = static_cast<RollCall_Field_Type>(2);
  EXPECT_TRUE(session_.StartRollCall(60, 2, fields));
  EXPECT_TRUE(session_.UpdateRCDur(90));
  EXPECT_TRUE(session_.StopRollCall());
  char* values[] = {const_cast<char*>("on")};
  EXPECT_TRUE(session_.ForwardOption(2, ids, 7, 1, values, 3, 1));
  EXPECT_TRUE(session_.InitFileUpload(const_cast<char*>("a.png"), const_cast<char*>("jpg"), 1, 2));
  EXPECT_TRUE(session_.CompleteFileUpload());
  EXPECT_TRUE(session_.CancelFileUpload());
  int count = 2;
  Dovra_ComboStructure allow{&count, ids, nullptr, nullptr};
  EXPECT_TRUE(session_.SetVideoParam(Dovra_WRAllowList, &allow));
  EXPECT_TRUE(session_.PhonelineCalleeReadyInMeeting());
  EXPECT_EQ((std::vector<std::string>{"register 2 e1|Room one e2|Room two close 5", "register 0 close 1",
                                      "move 2 20 30 rooms 0 to e2", "move 0 rooms 2 e1 e2 to main", "rename e1|New",
                                      "broadcast back in 5", "rollcall 60 2 name/1 team/2", "rcdur 90",
                                      "stoprollcall", "option 2 20 30 id 7 values 1 on op 3 flag 1",
                                      "upload a.png jpg 1 2", "complete", "allow 2 20 30", "ready"}),
            signal_->TakeOps());
  // Cancelling an upload is sent as a general request, so it's found here and not among the
  // operations above.
  EXPECT_EQ((std::vector<std::string>{"request 8 0 0"}), calls_.Take());

  // The rows of the answers.
  std::vector<std::pair<std::string, std::string>> list = {{"e1", "Room one"}, {"e2", "Room two"}};
  // The first two numbers become the event time notification. The third is the host's user id,
  // which goes out with the host name instead.
  std::vector<int32_t> times = {600, 1700000000, 20};
  std::string host = "Hosty";
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(281), &list, 2, &times, 3, &host, host.size());
  std::vector<std::pair<std::string, std::string>> none;
  std::string no_host;
  // An empty room list is reported with a count of 0 and no payload, and without a host, but the
  // event time still follows. This is why five notifications come from the two messages.
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(281), &none, 0, &times, 3, &no_host, 0);
  std::vector<std::pair<std::string, int32_t>> states = {{"e1", 3}, {"e2", 0}};
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(282), &states, 2, nullptr, 0, nullptr, 0);
  std::string event = "e1", title = "Renamed";
  int host_id = 20;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(298), &event, 2, &title, 7, &host_id, 4);
  // Source user, option, operation and flag, in that order.
  std::vector<int32_t> numbers = {20, 7, 3, 1};
  std::vector<std::string> option_values = {"a", "b"}, no_values;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(292), &numbers, 4, &option_values, 2, nullptr, 0);
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(292), &numbers, 4, &no_values, 0, nullptr, 0);
  FileUploadInfo upload{{"https://f/1", "https://f/2"}, {"https://t/1"}, "2026-12-18"};
  int result = 1;
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(371), &result, 4, &upload, sizeof(upload), nullptr, 0);
  std::vector<std::pair<std::string, int32_t>> no_states;
  // No states means no notification, only a log line; the ten notifications checked below are all
  // from the messages before it.
  session_.OnReceiveWSMessage(static_cast<VXServerMessages>(282), &no_states, 0, nullptr, 0, nullptr, 0);

  const std::vector<Raised> raised = Take();
  ASSERT_EQ(10u, raised.size());
  EXPECT_EQ(Dovra_BRList, raised[0].id);
  EXPECT_EQ(2u, raised[0].number1);
  EXPECT_EQ("e1|Room one;e2|Room two;", raised[0].text);
  EXPECT_EQ(Dovra_BRListHost, raised[1].id);
  // The first number is the length of the host's name and the second the host's id.
  EXPECT_EQ(5u, raised[1].number1);
  EXPECT_EQ(20u, raised[1].number2);
  EXPECT_EQ("Hosty", raised[1].text);
  EXPECT_EQ(Dovra_BREventTime, raised[2].id);
  EXPECT_EQ(600u, raised[2].number1);
  EXPECT_EQ(1700000000u, raised[2].number2);
  EXPECT_EQ(Dovra_BRList, raised[3].id);  // empty: count 0, no payload, no host
  EXPECT_EQ(0u, raised[3].number1);
  EXPECT_EQ("(none)", raised[3].text);
  EXPECT_EQ(Dovra_BREventTime, raised[4].id);
  EXPECT_EQ(Dovra_BRStatus, raised[5].id);
  EXPECT_EQ("e1:3;e2:0;", raised[5].text);
  EXPECT_EQ(Dovra_BRRename, raised[6].id);
  EXPECT_EQ(20u, raised[6].number1);
  EXPECT_EQ("e1|Renamed", raised[6].text);
  EXPECT_EQ(Dovra_ForwardOption, raised[7].id);
  EXPECT_EQ("20/7/3/1/2:a,b,", raised[7].text);
  EXPECT_EQ("20/7/3/1/0:(none)", raised[8].text);
  EXPECT_EQ(Dovra_InitFileUploadAck, raised[9].id);
  EXPECT_EQ(1u, raised[9].number1);
  EXPECT_EQ("files https://f/1 https://f/2 thumbs https://t/1 expiry 2026-12-18", raised[9].text);
  EXPECT_EQ(1, lines_.Count("_HandleBRStatus new Dovra_BRStatusInfo buffer failed"));

  // While the link is being rebuilt none of them goes out.
  peer_.SetStatus(NStatus_ReconnectingToServer);
  EXPECT_FALSE(session_.BRRegister(2, rooms, 5));
  EXPECT_FALSE(session_.BRMoveUser(2, ids, const_cast<char*>("e2")));
  EXPECT_FALSE(session_.BRMoveRoom(2, sources, const_cast<char*>("main")));
  EXPECT_FALSE(session_.BRRename(const_cast<char*>("e1"), const_cast<char*>("New")));
  EXPECT_FALSE(session_.BRBroadcastMsg(const_cast<char*>("x")));
  EXPECT_FALSE(session_.StartRollCall(60, 2, fields));
  EXPECT_FALSE(session_.StopRollCall());
  EXPECT_FALSE(session_.UpdateRCDur(1));
  EXPECT_FALSE(session_.ForwardOption(2, ids, 7, 1, values, 3, 1));
  EXPECT_FALSE(session_.InitFileUpload(const_cast<char*>("a"), const_cast<char*>("b"), 1, 2));
  EXPECT_FALSE(session_.CompleteFileUpload());
  EXPECT_FALSE(session_.CancelFileUpload());
  EXPECT_TRUE(signal_->TakeOps().empty());
  EXPECT_TRUE(calls_.Take().empty());
}

// The phone line: checks before an invitation, the port fallback, one error
// report when both ports fail, tones and cancel.
TEST_F(SessionHandlersTest, PhoneLineInvitationSteps) {
  // Ownership passes to the controller with the next line; the pointer is kept to read the calls.
  auto* phone = new RecordingPhone;
  peer_.UsePhone(phone);
  char* text = const_cast<char*>("t");
  EXPECT_FALSE(session_.PhonelineInvite(text, text, text, 1, text, text));
  EXPECT_EQ(1, lines_.Count("[DovraNetwork::PhonelineInvite] Not in meeting!"));
  peer_.Joined(10);
  peer_.SetJoinInfo("wss://m", "token", "ev1");
  EXPECT_FALSE(session_.PhonelineInvite(text, nullptr, text, 1, text, text));
  EXPECT_EQ(1, lines_.Count("[DovraNetwork::PhonelineInvite] some parameters are null!"));
  // Cancel and tones need an open invitation. The refused invitations above must not count as one.
  EXPECT_FALSE(session_.PhonelineCancel());
  EXPECT_FALSE(session_.PhonelineDTMF(5));
  EXPECT_EQ(1, lines_.Count("[DovraNetwork::PhonelineCancel] not send invitation!"));
  EXPECT_EQ(1, lines_.Count("[DovraNetwork::PhonelineDTMF] not send invitation!"));

  EXPECT_TRUE(session_.PhonelineInvite(const_cast<char*>("a"), const_cast<char*>("q.example"),
                                       const_cast<char*>("b"), 4, const_cast<char*>("c"), const_cast<char*>("d")));
  // The address, token and event id at the end aren't arguments of the call but come from the join
  // information set above.
  EXPECT_EQ((std::vector<std::string>{"info a q.example b 4 c d wss://m token ev1"}), phone->Take());
  // Tones run from 0 to 16, both included. The values just outside are refused and logged and
  // don't reach the phone client.
  for (int tone : {0, 5, 16}) EXPECT_TRUE(session_.PhonelineDTMF(tone));
  for (int tone : {17, -1}) EXPECT_FALSE(session_.PhonelineDTMF(tone));
  EXPECT_EQ(1, lines_.Count("[DovraNetwork::PhonelineDTMF] encodingDecimal is wrong: 17!"));
  EXPECT_EQ(1, lines_.Count("[DovraNetwork::PhonelineDTMF] encodingDecimal is wrong: -1!"));
  EXPECT_EQ((std::vector<std::string>{"dtmf 0", "dtmf 5", "dtmf 16"}), phone->Take());

  // Both ports fail: one error report, however often the failure repeats.
  EXPECT_TRUE(session_.OnReceiveQMessage(Q_ConnectFailed, nullptr, 0));
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(session_.OnReceiveQMessage(Q_ConnectFailed, nullptr, 0));
  EXPECT_TRUE(session_.OnReceiveQMessage(Q_ConnectFailed, nullptr, 0));
  std::vector<Raised> raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(Dovra_PhonelineInviteResult, raised[0].id);
  EXPECT_EQ(3u, raised[0].number1);
  EXPECT_EQ(2, lines_.Count("[DovraNetwork::OnReceiveQMessage] no avaliable port for connect to Q!"));

  // Cancel, then a new invitation still goes ahead; the answer is reported.
  EXPECT_TRUE(session_.PhonelineInvite(text, text, text, 1, text, text));
  EXPECT_TRUE(session_.PhonelineCancel());
  // Once cancelled there is no invitation left to cancel, so the second call fails and leaves no
  // line with the phone client.
  EXPECT_FALSE(session_.PhonelineCancel());
  EXPECT_EQ(1, lines_.Count("[DovraNetwork::PhonelineCancel] PhoneLine invitation is canceled!"));
  EXPECT_TRUE(session_.PhonelineInvite(text, text, text, 1, text, text));
  EXPECT_TRUE(session_.OnReceiveQMessage(Q_Connected, nullptr, 0));
  EXPECT_TRUE(session_.PhonelineDTMF(1));  // connected, not cancelled
  int answer = 7;
  EXPECT_TRUE(session_.OnReceiveQMessage(Q_C_InviteAck, &answer, sizeof(answer)));
  // An answer without its payload is accepted but not reported. Reading the value without this
  // check would follow a null pointer.
  EXPECT_TRUE(session_.OnReceiveQMessage(Q_C_InviteAck, nullptr, 0));  // no payload: ignored
  raised = Take();
  ASSERT_EQ(1u, raised.size());
  EXPECT_EQ(7u, raised[0].number1);
  EXPECT_EQ(1, lines_.Count("PhoneLine invite ack: 7."));
  EXPECT_EQ((std::vector<std::string>{"info t t t 1 t t wss://m token ev1", "cancel",
                                      "info t t t 1 t t wss://m token ev1", "dtmf 1"}),
            phone->Take());
}

// Proxy settings: a user without a host is not kept.
TEST_F(SessionHandlersTest, ProxySettings) {
  // Without a host the credentials are dropped, but the port is still stored.
  EXPECT_TRUE(session_.SetProxyInfo(nullptr, 8080, const_cast<char*>("user"), const_cast<char*>("pw")));
  EXPECT_EQ("(null) (null) (null) 8080", peer_.Proxy());
  EXPECT_TRUE(session_.SetProxyInfo(const_cast<char*>("proxy"), 3128, const_cast<char*>("user"), nullptr));
  EXPECT_EQ("proxy user (null) 3128", peer_.Proxy());
  // A password without a user isn't kept either, and the user from the call before must not
  // survive.
  EXPECT_TRUE(session_.SetProxyInfo(const_cast<char*>("proxy"), 3128, nullptr, const_cast<char*>("pw")));
  EXPECT_EQ("proxy (null) (null) 3128", peer_.Proxy());
  EXPECT_TRUE(session_.SetProxyInfo(const_cast<char*>("p2"), 1, const_cast<char*>("u"), const_cast<char*>("w")));
  EXPECT_EQ("p2 u w 1", peer_.Proxy());
}

// Emotion samples fold into one class per period; the report sends the
// class counters.
TEST_F(SessionHandlersTest, EmotionPeriodsAndReport) {
  // Passes the samples by address, which is good for the length of the call; the session has to
  // take its own copy for the later fold.
  auto report = [&](std::vector<int> values) {
    int count = static_cast<int>(values.size());
    Dovra_ComboStructure combo{&count, values.data(), nullptr, nullptr};
    EXPECT_TRUE(session_.SetVideoParam(Dovra_ReportEmotion, &combo));
  };
  EXPECT_FALSE(peer_.EmotionReportOn());
  // The 9 is outside the range of samples and is left out, as the log line shows. The first report
  // also switches the reporting on.
  report({3, 3, 9});
  EXPECT_TRUE(peer_.EmotionReportOn());
  EXPECT_EQ(1, lines_.Count("_HandleReportEmotion [3,3,]"));
  peer_.CollectEmotion();  // class 3
  // Sample 2 has no class of its own and is counted as class 5.
  report({2});
  peer_.CollectEmotion();  // class 5
  // A period without samples must not count towards any class. The counters checked below add up
  // to five for six calls.
  peer_.CollectEmotion();  // nothing
  // A single 1 outweighs two 3s, so the classes have an order of preference and the most frequent
  // sample doesn't simply win.
  report({1, 3, 3});
  peer_.CollectEmotion();  // class 1 wins
  report({4, 4, 5});
  peer_.CollectEmotion();  // class 4
  // Classes 3 and 4 need at least two samples in the periods shown here; a lone 3 beside a 5 falls
  // to class 5.
  report({3, 5});
  peer_.CollectEmotion();  // one 3 is not enough: class 5
  // The counters stand for classes 1 to 5. The periods gave 3, 5, 1, 4 and 5, which makes 1, 0, 1,
  // 1, 2.
  EXPECT_EQ(1, lines_.Count("_CollectEmotion [1, 0, 1, 1, 2]"));
  peer_.SendEmotionReport();
  EXPECT_EQ((std::vector<std::string>{"emotion 1 0 1 1 2"}), signal_->TakeOps());
}

// Two media reports 50 ms apart: the first sends the join, the second is
// within the safe interval and sends the media update instead (or the
// update-RTC-info message while a reconnection is pending).
TEST_F(SessionHandlersTest, MediaReportsWithinTheSafeIntervalSendOneJoin) {
  const struct {
    bool reconnect_pending;
    std::vector<std::string> second;
  } rows[] = {
      {false, {"media 00100"}},
      {true, {"streams two three 001", "rtcinfo"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.reconnect_pending);
    // Declared before the session so that it is destroyed after it; the recorders inside the
    // session write to it until the end.
    Calls calls;
    DovraNetwork session;
    DovraNetworkTestPeer peer(&session);
    peer.Use(new RecordingSignal(&calls), new RecordingEngine(&calls), new RecordingKeys(&calls));
    RTCMediaAttributes media;
    media.stream_text[0] = "one";
    media.stream_text[1] = "two";
    media.stream_text[2] = "three";
    media.microphone = {1, 7};
    // Keeps the join, media, stream and update lines and drops the others, such as device or
    // engine calls, which are not the subject here.
    auto sends = [&] {
      std::vector<std::string> kept;
      for (const std::string& call : calls.Take()) {
        if (call.compare(0, 4, "join") == 0 || call.compare(0, 5, "media") == 0 ||
            call.compare(0, 7, "streams") == 0 || call == "rtcinfo") {
          kept.push_back(call);
        }
      }
      return kept;
    };
    // Read before the first report, so the measured gap is at least as long as the real one
    // between the join and the second report.
    const auto first = std::chrono::steady_clock::now();
    session.OnReceiveRTCMessage(RTCMediaAttributeChanged, &media, 1);
    EXPECT_EQ((std::vector<std::string>{"streams two three 001", "join 0"}), sends());
    peer.SetReconnectPending(row.reconnect_pending);
    std::this_thread::sleep_until(first + std::chrono::milliseconds(50));
    // The log belongs to the fixture and goes on through both rows, so the count is compared with
    // its value before the step.
    const int before = lines_.Count("Join sending ignored for safe_join_interval, ");
    session.OnReceiveRTCMessage(RTCMediaAttributeChanged, &media, 1);
    const auto gap = std::chrono::steady_clock::now() - first;
    // On a slow machine the second report may come after the interval, and then a second join
    // would be correct. The test is skipped in that case, as neither result would prove anything.
    if (gap >= std::chrono::milliseconds(100)) GTEST_SKIP() << "the second report came after the interval";
    EXPECT_EQ(row.second, sends());
    EXPECT_EQ(before + 1, lines_.Count("Join sending ignored for safe_join_interval, "));
  }
}

// A new attempt whose first media report falls within the safe interval of
// the last join (a rejoin right after a prejoin) sends no join at once; the
// worker sends it with the kept streams once the interval has passed. A
// report within the interval after this attempt's own join holds nothing
// back.
TEST_F(SessionHandlersTest, HeldBackJoinGoesOutAfterTheSafeInterval) {
  // The first pass resets the mark of a sent join, as a new attempt does. The second leaves it
  // set, and the same steps must then send nothing later.
  for (const bool new_attempt : {true, false}) {
    SCOPED_TRACE(new_attempt);
    Calls calls;
    DovraNetwork session;
    DovraNetworkTestPeer peer(&session);
    peer.Use(new RecordingSignal(&calls), new RecordingEngine(&calls), new RecordingKeys(&calls));
    RTCMediaAttributes media;
    media.stream_text[1] = "two";
    media.stream_text[2] = "three";
    media.microphone = {1, 7};
    // Filters out the media update as well. In the pass without a new attempt the second report
    // sends that update instead of a join, and it isn't what is checked here.
    auto joins = [&] {
      std::vector<std::string> kept;
      for (const std::string& call : calls.Take()) {
        if (call.compare(0, 4, "join") == 0 || call.compare(0, 7, "streams") == 0) kept.push_back(call);
      }
      return kept;
    };
    const std::vector<std::string> join = {"streams two three 001", "join 0"};
    const auto first = std::chrono::steady_clock::now();
    session.OnReceiveRTCMessage(RTCMediaAttributeChanged, &media, 1);
    // Read after the join was sent, so its real time is no later than this. Waiting 105 ms from
    // here is then sure to pass an interval of 100 ms counted from the join.
    const auto sent = std::chrono::steady_clock::now();  // the join's time is stamped before this
    EXPECT_EQ(join, joins());
    if (new_attempt) peer.NewJoinAttempt();
    session.OnReceiveRTCMessage(RTCMediaAttributeChanged, &media, 1);
    // Called before the interval is over, so it has to leave the held join where it is.
    peer.SendDeferredJoin();
    if (std::chrono::steady_clock::now() - first >= std::chrono::milliseconds(100)) {
      GTEST_SKIP() << "the second report came after the interval";
    }
    EXPECT_TRUE(joins().empty());
    std::this_thread::sleep_until(sent + std::chrono::milliseconds(105));
    const int held = lines_.Count("Held-back join sent, ");
    peer.SendDeferredJoin();
    // The second call finds nothing left to send. One join and one log line are expected from the
    // two calls, which shows that the held join is cleared when it goes out.
    peer.SendDeferredJoin();
    EXPECT_EQ(new_attempt ? join : std::vector<std::string>{}, joins());
    EXPECT_EQ(held + (new_attempt ? 1 : 0), lines_.Count("Held-back join sent, "));
  }
}

}  // namespace
