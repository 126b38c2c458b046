// Participant messages of the M server and the lists the client keeps of
// them. The lists are written here and by the controller's thread, so every
// access holds m_UsersLock; no report is made while it is held.
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "dovra/protocols/signal_reader.h"
#include "dovra/protocols/web_socket_handler.h"
#include "dovra/session/log_output.h"

namespace {

constexpr int32_t kUserNameLimit = 749;
constexpr int32_t kMaxAccount = 499;
constexpr int32_t kMaxUserInfo2Text = 99;
constexpr size_t kMaxEncryptInfo = 88;
constexpr size_t kKeyHalf = 44;
// The smallest 249 entry: uid, two empty texts, three bytes, state word,
// empty encryption info and time stamp.
constexpr unsigned kMinParticipantEntry = 4 + 4 + 4 + 3 + 4 + 4 + 8;
constexpr int C_M_PhoneCallStatusAck = 174;

struct ParticipantEntry {
  int32_t uid = 0;
  std::string username;
  std::string account;
  unsigned char stream_mask = 0;
  unsigned char quality = 0;
  unsigned char recording = 0;
  int32_t state_word = 0;
  std::string encrypt_info;
  uint64_t time_stamp = 0;
};

UserInfo* FindUser(UserInfoList_t& list, int id) {
  for (UserInfo& user : list) {
    if (user.user_id == id) return &user;
  }
  return nullptr;
}

// Users by id, the first of equal ids as a scan finds it: a whole roster is
// merged in time linear in the list and the message. Built at the first
// look-up.
class UserIndex {
 public:
  explicit UserIndex(UserInfoList_t& list) : m_list(list) {}
  UserInfo* Find(int id) {
    Build();
    auto found = m_users.find(id);
    return found == m_users.end() ? nullptr : found->second;
  }
  void Add(UserInfo* user) {
    Build();
    m_users.emplace(user->user_id, user);
  }

 private:
  void Build() {
    if (m_built) return;
    m_built = true;
    m_users.reserve(m_list.size());
    for (UserInfo& user : m_list) m_users.emplace(user.user_id, &user);
  }

  UserInfoList_t& m_list;
  bool m_built = false;
  std::unordered_map<int, UserInfo*> m_users;
};

void CopyText(char* field, size_t field_size, const std::string& text, int32_t max) {
  CopyBounded(field, field_size, reinterpret_cast<const unsigned char*>(text.data()),
              static_cast<int32_t>(text.size()), max);
}

void ApplyEntry(const ParticipantEntry& e, UserInfo& user) {
  const uint32_t state = static_cast<uint32_t>(e.state_word);
  user.video_mute = !(e.stream_mask & 1);
  user.audio_mute = !(e.stream_mask & 4);
  user.no_desktop = !(e.stream_mask & 2);
  user.laser_enabled = (e.stream_mask >> 3) & 1;
  user.whiteboard_enabled = (e.stream_mask >> 4) & 1;
  user.is_recording = e.recording != 0;
  user.is_forbid_record = (state >> 2) & 1;
  user.connected_with_S = !((state >> 3) & 1);
  user.undo_enabled = (state >> 7) & 1;
  user.state = static_cast<int32_t>(state & 3);
  user.laser_pointer_idx = static_cast<int32_t>((state >> 4) & 7);
  user.platform = static_cast<int32_t>((state >> 8) & 0xff) - 5;
  for (int k = 0; k < 3; ++k) user.network_quality[k] = (e.quality >> (2 * k)) & 3;
  user.join_time_stamp = e.time_stamp;
  if (!e.encrypt_info.empty()) {
    const size_t n = e.encrypt_info.size();
    memcpy(user.identity_key, e.encrypt_info.data(), std::min(n, kKeyHalf));
    if (n > kKeyHalf) memcpy(user.pre_key, e.encrypt_info.data() + kKeyHalf, n - kKeyHalf);
  }
}

// Decimal pieces each followed by a colon; text after the last colon is
// ignored.
void _ParseP2PType3(const std::string& text, std::vector<int>& values) {
  size_t start = 0;
  for (size_t colon = text.find(':'); colon != std::string::npos; colon = text.find(':', start)) {
    values.push_back(static_cast<int>(strtol(text.substr(start, colon - start).c_str(), nullptr, 10)));
    start = colon + 1;
  }
}

template <typename T>
bool CopyList(std::mutex& lock, const T& from, T* to) {
  if (!to) return false;
  std::lock_guard<std::mutex> guard(lock);
  *to = from;
  return true;
}

}  // namespace

bool CWebSocketHandler::GetUserInfoList(UserInfoList_t* out) { return CopyList(m_UsersLock, UserInfoList, out); }

unsigned CWebSocketHandler::GetUserInfoListCount() {
  std::lock_guard<std::mutex> lock(m_UsersLock);
  return static_cast<unsigned>(UserInfoList.size());
}

bool CWebSocketHandler::GetRecordingUsers(std::list<int>* out) {
  return CopyList(m_RecordingLock, RecordingUsers, out);
}
bool CWebSocketHandler::GetRemovedUsers(std::vector<int>* out) { return CopyList(m_UsersLock, RemovedUsers, out); }
bool CWebSocketHandler::GetModifiedUserIDs(std::vector<int>* out) {
  return CopyList(m_UsersLock, ModifiedUserIDs, out);
}
bool CWebSocketHandler::GetNewUserIDs(std::vector<int>* out) { return CopyList(m_UsersLock, NewUserIDs, out); }

bool CWebSocketHandler::GetModifiedUsers(int id, UserInfo& out) {
  std::lock_guard<std::mutex> lock(m_UsersLock);
  const UserInfo* user = FindUser(UserInfoList, id);
  if (!user) return false;
  out = *user;
  return true;
}

void CWebSocketHandler::VisitUsersByID(const std::vector<int>& ids,
                                       const std::function<void(const UserInfo&)>& visit) {
  std::lock_guard<std::mutex> lock(m_UsersLock);
  UserIndex index(UserInfoList);
  for (int id : ids) {
    if (const UserInfo* user = index.Find(id)) visit(*user);
  }
}

bool CWebSocketHandler::AddMyselftoRecordingUsers() {
  printlogger("AddMyselftoRecordingUsers.\n");
  IAmRecording = true;
  return _UpdateRecordingList(ClientID(), false);
}

bool CWebSocketHandler::RemoveMyselffromRecordingUsers() {
  printlogger("RemoveMyselffromRecordingUsers.\n");
  IAmRecording = false;
  return _UpdateRecordingList(ClientID(), true);
}

int CWebSocketHandler::ClientID() {
  std::lock_guard<std::mutex> lock(m_UsersLock);
  return MyClientID;
}

bool CWebSocketHandler::_UpdateRecordingList(int id, bool remove) {
  return _UpdateRecordingList(std::vector<std::pair<int, bool>>{{id, remove}});
}

bool CWebSocketHandler::_UpdateRecordingList(const std::vector<std::pair<int, bool>>& changes) {
  std::lock_guard<std::mutex> lock(m_RecordingLock);
  // Counted instead of searched. A removal always takes the first copy left
  // and an addition goes to the end, so the copies removed are the first
  // ones of each id: they are erased in one pass at the end.
  struct Copies {
    size_t present = 0;
    size_t erase = 0;
  };
  std::unordered_map<int, Copies> copies;
  copies.reserve(RecordingUsers.size() + changes.size());
  for (int id : RecordingUsers) ++copies[id].present;
  size_t size = RecordingUsers.size();
  bool changed = false;
  for (const auto& change : changes) {
    Copies& c = copies[change.first];
    if (change.second && c.present > 0) {
      --c.present;
      ++c.erase;
      --size;
      changed = true;
    } else if (!change.second && c.present == 0) {
      RecordingUsers.push_back(change.first);
      ++c.present;
      ++size;
      changed = true;
    }
    printlogger("_UpdateRecordingList count = %d.\n", static_cast<int>(size));
  }
  if (changed) {
    for (auto it = RecordingUsers.begin(); it != RecordingUsers.end();) {
      Copies& c = copies[*it];
      if (c.erase > 0) {
        --c.erase;
        it = RecordingUsers.erase(it);
      } else {
        ++it;
      }
    }
  }
  return changed;
}

bool CWebSocketHandler::_ReceiveAddParticipant2(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) {
    printlogger("[ERROR] _ReceiveAddParticipant2 count exceed\n");
    return false;
  }
  std::vector<ParticipantEntry> entries;
  // Never reserve more entries than the bytes could hold.
  if (count > 0) {
    entries.reserve(std::min<unsigned>(std::min<unsigned>(static_cast<unsigned>(count), kMaxEntriesPerMessage),
                                       reader.remaining() / kMinParticipantEntry));
  }
  size_t dropped = 0;
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    UserIndex known(UserInfoList);
    for (int32_t i = 0; i < count; ++i) {
      ParticipantEntry e;
      const char* failure = nullptr;
      if (!reader.Int(e.uid)) failure = "uid exceed";
      else if (!reader.Text(e.username)) failure = "username exceed";
      else if (!reader.Text(e.account)) failure = "vxaccount exceed";
      else if (!reader.Byte(e.stream_mask)) failure = "streammask exceed";
      else if (!reader.Byte(e.quality)) failure = "networkQuality exceed";
      else if (!reader.Byte(e.recording)) failure = "isrecording exceed";
      else if (!reader.Int(e.state_word)) failure = "state exceed";
      else if (!reader.Text(e.encrypt_info)) failure = "encryptinfo exceed";
      else if (!reader.Long(e.time_stamp)) failure = "timestamp exceed";
      else if (e.uid == 0) failure = "uid=0";
      else if (e.encrypt_info.size() > kMaxEncryptInfo) failure = "encryptinfo too long";
      else if (e.username.empty() && !known.Find(e.uid)) failure = "new user but username is empty";
      if (failure) {
        printlogger("[ERROR] _ReceiveAddParticipant2 %s\n", failure);
        return false;
      }
      if (entries.size() < kMaxEntriesPerMessage) {
        entries.push_back(std::move(e));
      } else {
        ++dropped;
      }
    }
  }
  if (!reader.at_end()) {
    printlogger("[ERROR] _ReceiveAddParticipant2 invalid packet\n");
    return false;
  }
  if (dropped) {
    printlogger("[ERROR] _ReceiveAddParticipant2 %zu of %d entries dropped past the cap of %u\n", dropped,
                static_cast<int>(count), kMaxEntriesPerMessage);
  }
  int user_count = 0;
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    UserIndex index(UserInfoList);
    for (const ParticipantEntry& e : entries) {
      ModifiedUserIDs.push_back(e.uid);
      UserInfo* user = index.Find(e.uid);
      if (!user) {
        UserInfoList.emplace_back();
        user = &UserInfoList.back();
        memset(user, 0, sizeof(*user));
        user->user_id = e.uid;
        CopyText(user->user_name, sizeof(user->user_name), e.username, kUserNameLimit);
        CopyText(user->vx_account, sizeof(user->vx_account), e.account, kMaxAccount);
        NewUserIDs.push_back(e.uid);
        index.Add(user);
      } else if (!e.username.empty() && e.username.size() <= static_cast<size_t>(kUserNameLimit)) {
        CopyText(user->user_name, sizeof(user->user_name), e.username, kUserNameLimit);
      }
      ApplyEntry(e, *user);
    }
    m_currentUserCount = static_cast<int>(UserInfoList.size());
    user_count = m_currentUserCount;
  }
  std::vector<std::pair<int, bool>> recording;
  recording.reserve(entries.size());
  for (const ParticipantEntry& e : entries) recording.emplace_back(e.uid, e.recording == 0);
  const bool recording_changed = _UpdateRecordingList(recording);
  printlogger("_ReceiveAddParticipant m_currentUserCount = %d.\n", user_count);
  Report(249, &user_count, 4);
  if (recording_changed) Report(145);
  return true;
}

void CWebSocketHandler::_ReceiveRemoveParticipant(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) return LogDropped("_ReceiveRemoveParticipant");
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    if (!reader.Int(id)) return LogDropped("_ReceiveRemoveParticipant");
    ids.push_back(id);
  }
  int user_count = 0;
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    RemovedUsers.insert(RemovedUsers.end(), ids.begin(), ids.end());
    const std::unordered_set<int32_t> gone(ids.begin(), ids.end());
    UserInfoList.remove_if([&gone](const UserInfo& user) { return gone.count(user.user_id) != 0; });
    m_currentUserCount = static_cast<int>(UserInfoList.size());
    user_count = m_currentUserCount;
  }
  std::vector<std::pair<int, bool>> recording;
  recording.reserve(ids.size());
  for (int32_t id : ids) recording.emplace_back(id, true);
  const bool recording_changed = _UpdateRecordingList(recording);
  Report(207, &user_count, 4);
  if (recording_changed) Report(145);
}

void CWebSocketHandler::_ReceiveRecordingStatus(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) return LogDropped("_ReceiveRecordingStatus");
  std::vector<int32_t> recording;
  const int my_id = ClientID();
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0, status = 0;
    if (!reader.Int(id) || !reader.Int(status)) return LogDropped("_ReceiveRecordingStatus");
    if (status == 1 && id != my_id) recording.push_back(id);
  }
  {
    std::lock_guard<std::mutex> lock(m_RecordingLock);
    RecordingUsers.assign(recording.begin(), recording.end());
    if (IAmRecording) RecordingUsers.push_back(my_id);
    printlogger("_ReceiveRecordingStatus count = %d.\n", static_cast<int>(RecordingUsers.size()));
  }
  Report(145);
}

void CWebSocketHandler::_ReceiveMuteStatus(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t id = 0;
  unsigned char flags = 0;
  if (!reader.Int(id) || !reader.Byte(flags)) return LogDropped("_ReceiveMuteStatus");
  unsigned char video = !(flags & 1), audio = !(flags & 4);
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    if (UserInfo* user = FindUser(UserInfoList, id)) {
      user->video_mute = video;
      user->audio_mute = audio;
    } else {
      printlogger("_ReceiveMuteStatus can't find user id %d.\n", id);
    }
  }
  Report(66, &id, 4, &video, 1, &audio, 1);
}

void CWebSocketHandler::_ReceiveConfigMute(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t value = 0;
  unsigned char flag = 0;
  if (!reader.Int(value) || !reader.Byte(flag)) return LogDropped("_ReceiveConfigMute");
  unsigned char mute = flag != 0;
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    if (UserInfo* user = FindUser(UserInfoList, MyClientID)) {
      user->audio_mute = mute;
    } else {
      printlogger("_ReceiveConfigMute can't find my id %d.\n", MyClientID);
    }
  }
  Report(136, &value, 4, &mute, 1);
}

void CWebSocketHandler::_ReceiveChangeDisplayName(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t id = 0, length = 0;
  const unsigned char* bytes = nullptr;
  if (!reader.Int(id) || !reader.Field(length, bytes)) return LogDropped("_ReceiveChangeDisplayName");
  char name[kUserNameLimit + 1];
  CopyBounded(name, sizeof(name), bytes, length, kUserNameLimit);
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    if (UserInfo* user = FindUser(UserInfoList, id)) {
      memcpy(user->user_name, name, sizeof(name));
    } else {
      printlogger("_ReceiveChangeDisplayName can't find user to change displayname.\n");
    }
  }
  Report(81, &id, 4, name, 0);
}

void CWebSocketHandler::_ReceiveChangeDisplayNameAck(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t result = 0;
  if (!reader.Int(result)) return LogDropped("_ReceiveChangeDisplayNameAck");
  Report(80, &result, 4);
  if (result == 1) return;
  std::lock_guard<std::mutex> lock(m_UsersLock);
  if (UserInfo* user = FindUser(UserInfoList, MyClientID)) {
    snprintf(user->user_name, sizeof(user->user_name), "%s", m_PreviousDisplayName.c_str());
  }
  m_PreviousDisplayName.clear();
}

void CWebSocketHandler::_ReceivePhoneCallStatus(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t status = 0, user_id = 0;
  if (!reader.Int(status)) return LogDropped("_ReceivePhoneCallStatus");
  if (status != 1 && status != 5 && !reader.Int(user_id)) return LogDropped("_ReceivePhoneCallStatus");
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    ModifiedUserIDs.clear();
  }
  Report(172, &status, 4, &user_id, 4);
  if (status == 4) {
    bool changed = false;
    {
      std::lock_guard<std::mutex> lock(m_UsersLock);
      UserInfo* user = FindUser(UserInfoList, user_id);
      if (user && user->state != 2) {
        user->state = 2;
        ModifiedUserIDs.push_back(user_id);
        changed = true;
      }
    }
    if (changed) Report(249);
  }
  if (SendInts(C_M_PhoneCallStatusAck, {status, user_id}, "Send C_M_PhoneCallStatusAck failed.\n")) {
    printlogger("Send C_M_PhoneCallStatusAck succeeded.\n");
  }
}

void CWebSocketHandler::_ReceiveGetUserInfo(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t kind = 0;
  if (!reader.Int(kind)) return LogDropped("_ReceiveGetUserInfo");
  Report(133, &kind, 0);
  if (kind == 1 || kind == 2) SendUserInfo(kind, 0, nullptr, false);
}

void CWebSocketHandler::_ReceiveGetUserInfo2(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t kind = 0, length = 0;
  const unsigned char* bytes = nullptr;
  if (!reader.Int(kind) || !reader.Field(length, bytes)) return LogDropped("_ReceiveGetUserInfo2");
  char text[kMaxUserInfo2Text + 1];
  CopyBounded(text, sizeof(text), bytes, length, kMaxUserInfo2Text);
  Report(178, &kind, strchr(text, '4') ? 1 : 0, text, static_cast<unsigned>(length));
}

void CWebSocketHandler::_ReceiveUserInfo(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) {
    printlogger("[ERROR] _ReceiveUserInfo count exceed\n");
    return;
  }
  std::vector<std::pair<int32_t, std::string>> pairs;
  for (int32_t i = 0; i < count; ++i) {
    std::pair<int32_t, std::string> entry;
    if (!reader.Int(entry.first)) {
      printlogger("[ERROR] _ReceiveUserInfo user id exceed\n");
      return;
    }
    if (!reader.Text(entry.second)) {
      printlogger("[ERROR] _ReceiveUserInfo info exceed\n");
      return;
    }
    pairs.push_back(std::move(entry));
  }
  if (!reader.at_end()) {
    printlogger("[ERROR] _ReceiveUserInfo invalid packet\n");
    return;
  }
  Report(315, &pairs, static_cast<unsigned>(pairs.size()));
}

void CWebSocketHandler::_ReceiveRemoteControl(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t id = 0, a = 0, b = 0;
  std::string text;
  if (!reader.Int(id) || !reader.Int(a) || !reader.Int(b) || !reader.FieldText(text)) {
    return LogDropped("_ReceiveRemoteControl");
  }
  Report(129, &id, static_cast<unsigned>(a), nullptr, static_cast<unsigned>(b), &text, 0);
}

void CWebSocketHandler::_ReceiveE2EEInitialMsg(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t id = 0;
  std::string text;
  if (!reader.Int(id) || !reader.FieldText(text)) return LogDropped("_ReceiveE2EEInitialMsg");
  Report(216, &id, 4, &text, 0);
}

void CWebSocketHandler::_ReceiveP2PMsg(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t kind = 0, first = 0, second = 0, third = 0;
  if (!reader.Int(kind)) return LogDropped("_ReceiveP2PMsg");
  switch (kind) {
    case 1:
      if (!reader.Int(first)) return LogDropped("_ReceiveP2PMsg");
      Report(223, &kind, 4, &first, 4);
      break;
    case 2:
      if (!reader.Int(first) || !reader.Int(second) || !reader.Int(third)) return LogDropped("_ReceiveP2PMsg");
      Report(223, &kind, 4, &second, 4, &third, 4);
      break;
    case 3: {
      std::string text;
      if (!reader.Int(first) || !reader.Int(second) || !reader.Int(third) || !reader.FieldText(text)) {
        return LogDropped("_ReceiveP2PMsg");
      }
      std::vector<int> values;
      _ParseP2PType3(text, values);
      Report(223, &kind, 4, &first, 4, &values, static_cast<unsigned>(values.size()));
      break;
    }
    case 4:
      Report(223, &kind, 4);
      break;
    default:
      break;
  }
}

void CWebSocketHandler::_ReceiveHostPair(const unsigned char* data, unsigned size, int type) {
  struct Names {
    int type;
    const char* parser;
    const char* first;
    const char* second;
  };
  static const Names kNames[] = {{287, "_ReceiveAddHostAck", "userid", "result"},
                                 {289, "_ReceiveRemoveHostAck", "userid", "result"},
                                 {299, "_ReceiveAddHost", "adder", "addee"},
                                 {300, "_ReceiveRemoveHost", "remover", "result"}};
  const Names* names = &kNames[0];
  for (const Names& n : kNames) {
    if (n.type == type) names = &n;
  }
  SignalReader reader(data, size);
  int32_t first = 0, second = 0;
  if (!reader.Int(first)) {
    printlogger("[ERROR] %s %s exceed\n", names->parser, names->first);
    return;
  }
  if (!reader.Int(second)) {
    printlogger("[ERROR] %s %s exceed\n", names->parser, names->second);
    return;
  }
  if (!reader.at_end()) {
    printlogger("[ERROR] %s invalid packet\n", names->parser);
    return;
  }
  Report(type, &first, 4, &second, 4);
}

void CWebSocketHandler::_ReceiveMeetingHost2(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) {
    printlogger("[ERROR] _ReceiveMeetingHost2 count exceed\n");
    return;
  }
  std::vector<int> ids;
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    if (!reader.Int(id)) {
      printlogger("[ERROR] _ReceiveMeetingHost2 user id exceed\n");
      return;
    }
    ids.push_back(id);
  }
  if (!reader.at_end()) {
    printlogger("[ERROR] _ReceiveMeetingHost2 invalid packet\n");
    return;
  }
  Report(290, &ids, static_cast<unsigned>(ids.size()));
}

void CWebSocketHandler::_ReceiveChangeDisplayModeAck3(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t result = 0, count = 0, index = 0;
  if (!reader.Int(result) || !reader.Int(count)) return LogDropped("_ReceiveChangeDisplayModeAck3");
  std::vector<DesktopEncodeTable> table;
  for (int32_t i = 0; i < count; ++i) {
    DesktopEncodeTable row{};
    for (int32_t& value : row.values) {
      if (!reader.Int(value)) return LogDropped("_ReceiveChangeDisplayModeAck3");
    }
    table.push_back(row);
  }
  if (!reader.Int(index)) return LogDropped("_ReceiveChangeDisplayModeAck3");
  Report(248, &result, 4, &table, 0, &index, 4);
}

void CWebSocketHandler::_ReceiveClientPropertiesAck(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) return LogDropped("_ReceiveClientPropertiesAck");
  std::vector<std::pair<int32_t, std::string>> pairs;
  for (int32_t i = 0; i < count; ++i) {
    std::pair<int32_t, std::string> entry;
    if (!reader.Int(entry.first) || !reader.FieldText(entry.second)) return LogDropped("_ReceiveClientPropertiesAck");
    pairs.push_back(std::move(entry));
  }
  Report(261, &pairs, static_cast<unsigned>(pairs.size()));
}
