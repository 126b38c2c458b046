// Every request the signalling client makes of the M server: one message
// per operation, built in a buffer of its exact size and sent whole.
#include <cstring>

#include "dovra/protocols/signal_fields.h"
#include "dovra/protocols/web_socket_handler.h"
#include "dovra/session/log_output.h"

namespace {

constexpr size_t kMaxRoomEventId = 15;
constexpr size_t kMaxRoomTitle = 249;
constexpr int kMaxRollCallFieldType = 3;
// The first field of a third-generation chat message.
constexpr int kChatKind3 = 1;
constexpr int kAnonymousKind3 = 2;
constexpr int kFileKind3 = 3;

size_t TextLength(const char* text) { return text ? strlen(text) : 0; }

bool ValidRoomEventId(const std::string& id) { return !id.empty() && id.size() <= kMaxRoomEventId; }

// A count given beside its elements must describe them.
bool CountMatches(int count, size_t size, const char* operation) {
  if (count >= 0 && static_cast<size_t>(count) == size) return true;
  printlogger("%s count %d does not match its %zu elements.\n", operation, count, size);
  return false;
}

}  // namespace

bool CWebSocketHandler::SendFixed(int type, const char* failure) { return SendInts(type, {}, failure); }

bool CWebSocketHandler::SendInts(int type, std::initializer_list<int> values, const char* failure) {
  SignalMessage message(4 + 4 * values.size());
  message.Int(type);
  for (const int value : values) message.Int(value);
  return SendBuilt(message, failure);
}

bool CWebSocketHandler::SendChatMessage(const char* text, int length, int user_id, int msg_id, int is_private,
                                        bool encrypted) {
  if (length <= 0 || !text) {
    printlogger("Message length = 0.\n");
    return false;
  }
  SignalMessage message(20 + static_cast<size_t>(length));
  if (!message.allocated()) {
    printlogger("SendChatMessage new failed.\n");
    return false;
  }
  message.Int(encrypted ? C_M_EncryptChatMessage : C_M_ChatMessage);
  message.Int(is_private);
  message.Int(user_id);
  message.Int(msg_id);
  message.String(text, static_cast<uint32_t>(length));
  return SendBuilt(message, "Send ChatMessage failed.\n");
}

bool CWebSocketHandler::SendQueryChatMessageCount() {
  return SendFixed(C_M_QueryChatMessageCount, "SendQueryChatMessageCount failed.\n");
}

bool CWebSocketHandler::SendQueryChatMessage(int first, int second, bool encrypted) {
  return SendInts(encrypted ? C_M_QueryEncryptChatMessage : C_M_QueryChatMessage, {first, second},
                  "SendQueryChatMessage failed.\n");
}

bool CWebSocketHandler::SendNewDownloadCount(int count) {
  if (!SendInts(C_M_NewDownloadCount, {count}, "SendNewDownloadCount failed.\n")) return false;
  printlogger("SendNewDownloadCount succeeded = %d.\n", count);
  return true;
}

bool CWebSocketHandler::SendNewAudioDownloadCount(int count) {
  if (!SendInts(C_M_NewAudioDownloadCount, {count}, "SendNewAudioDownloadCount failed.\n")) return false;
  printlogger("SendNewAudioDownloadCount succeeded = %d.\n", count);
  return true;
}

bool CWebSocketHandler::SendDisplaymode(int mode) {
  return SendInts(C_M_Displaymode, {mode}, "SendDisplaymode failed.\n");
}

bool CWebSocketHandler::SendDisplaymode2(int& a, int& b, int& c) {
  return SendInts(C_M_Displaymode2, {a, b, c}, "SendDisplaymode failed.\n");
}

bool CWebSocketHandler::SendDisplaymode3(int mode, bool& first_flag, bool second_flag, bool discuss) {
  printlogger("SendDisplaymode3 dovra_mode = %d.\n", mode);
  unsigned char flags = 0;
  if (second_flag) bit_ctrl_1(flags, 1);
  if (first_flag) bit_ctrl_1(flags, 2);
  SignalMessage message(9);
  message.Int(C_M_Displaymode3);
  message.Int(discuss ? 4 : mode);
  message.Byte(flags);
  return SendBuilt(message, "SendDisplaymode failed.\n");
}

bool CWebSocketHandler::SendDeviceMuteStatus(bool webcam, bool desktop, bool microphone) {
  m_DeviceFlags = 0;
  if (webcam) bit_ctrl_1(m_DeviceFlags, 0);
  if (desktop) bit_ctrl_1(m_DeviceFlags, 1);
  if (microphone) bit_ctrl_1(m_DeviceFlags, 2);
  SignalMessage message(5);
  message.Int(C_M_DeviceMuteStatus);
  message.Byte(m_DeviceFlags);
  if (!SendBuilt(message, "SendDeviceMuteStatus failed.\n")) return false;
  printlogger("Send Mute Status succeeded.\n");
  return true;
}

bool CWebSocketHandler::SendUpdateMedia(bool webcam, uint32_t webcam_value, bool desktop, uint32_t desktop_value,
                                        bool microphone, uint32_t microphone_value, bool fourth, bool fifth) {
  m_DeviceFlags = 0;
  const bool flags[] = {webcam, desktop, microphone, fourth, fifth};
  for (int bit = 0; bit < 5; ++bit) {
    if (flags[bit]) bit_ctrl_1(m_DeviceFlags, bit);
  }
  SignalMessage message(17);
  message.Int(C_M_UpdateMedia);
  message.Byte(m_DeviceFlags);
  message.Int(static_cast<int32_t>(webcam_value));
  message.Int(static_cast<int32_t>(desktop_value));
  message.Int(static_cast<int32_t>(microphone_value));
  if (!SendBuilt(message, "SendUpdateMedia failed.\n")) return false;
  printlogger("Send UpdateMedia succeeded.\n");
  return true;
}

bool CWebSocketHandler::SendChangeDisplayName(const char* name) {
  const size_t length = TextLength(name);
  if (length == 0) {
    printlogger("name length = 0.\n");
    return false;
  }
  SignalMessage message(8 + length);
  if (!message.allocated()) {
    printlogger("SendChangeDisplayName new failed.\n");
    return false;
  }
  message.Int(C_M_ChangeDisplayName);
  message.String(name, static_cast<uint32_t>(length));
  if (!SendBuilt(message, "Send ChangeDisplayName failed.\n")) return false;
  std::lock_guard<std::mutex> lock(m_UsersLock);
  for (UserInfo& user : UserInfoList) {
    if (user.user_id != MyClientID) continue;
    m_PreviousDisplayName = user.user_name;
    snprintf(user.user_name, sizeof(user.user_name), "%s", name);
    break;
  }
  return true;
}

bool CWebSocketHandler::SendUpdateRTCInfo() {
  SignalMessage message(25 + m_FirstStream.size() + m_SecondStream.size());
  if (!message.allocated()) {
    printlogger("SendUpdateRTCInfo new failed.\n");
    return false;
  }
  message.Int(C_M_UpdateRTCInfo);
  message.String(m_FirstStream);
  message.Byte(m_DeviceFlags);
  message.Int(static_cast<int32_t>(m_uWebcamValue));
  message.Int(static_cast<int32_t>(m_uDesktopValue));
  message.Int(static_cast<int32_t>(m_uMicrophoneValue));
  message.String(m_SecondStream);
  if (!SendBuilt(message, "Send UpdateRTCInfo failed.\n")) return false;
  printlogger("Send UpdateRTCInfo succeeded.\n");
  return true;
}

bool CWebSocketHandler::SendQueryChatUserInfo() {
  return SendFixed(C_M_QueryChatUserInfo, "SendQueryChatUserInfo failed.\n");
}

bool CWebSocketHandler::SendSserverDisconnect() {
  if (!SendFixed(C_M_SserverDisconnect, "SendSserverDisconnect failed.\n")) return false;
  printlogger("Send SserverDisconnect succeeded.\n");
  return true;
}

bool CWebSocketHandler::SendEchoMsg() {
  SignalMessage message(12);
  message.Int(C_M_EchoMsg);
  message.String("test", 4);
  return SendBuilt(message, "SendEchoMsg failed.\n");
}

bool CWebSocketHandler::SendAppVersion(const char* version) {
  const size_t length = TextLength(version);
  SignalMessage message(8 + length);
  if (!message.allocated()) {
    printlogger("SendAppVersion new failed, version string length = %d.\n", static_cast<int>(length));
    return false;
  }
  message.Int(C_M_AppVersion);
  message.String(version, static_cast<uint32_t>(length));
  return SendBuilt(message, "SendAppVersion failed.\n");
}

bool CWebSocketHandler::SendUserInfo(int kind, int value, const char* text, bool update) {
  const size_t length = TextLength(text);
  const bool with_text = kind == 12 || kind == 13;
  // Kinds other than 12 and 13 never carry the text's bytes, so their
  // message is 16 bytes whatever text comes with them.
  const size_t size = 16 + (with_text ? length : 0);
  SignalMessage message(size);
  if (!message.allocated()) {
    printlogger("SendUserInfo new failed, size = %d.\n", static_cast<int>(size));
    return false;
  }
  message.Int(C_M_UserInfo);
  message.Int(kind);
  switch (kind) {
    case 1:
    case 2:
      if (update) m_nUserValues[kind - 1] = value;
      message.Int(m_nUserValues[kind - 1]);
      message.Int(static_cast<int32_t>(length));
      break;
    case 3:
    case 4:
      message.Int(value);
      message.Int(static_cast<int32_t>(length));
      break;
    case 5:
      message.Int(0);
      message.Int(0);
      printlogger("SendUserInfo: remark, do nothing for now.\n");
      break;
    case 9:
      message.Int(value);
      message.Int(0);
      break;
    case 12:
    case 13:
      message.Int(0);
      message.String(text, static_cast<uint32_t>(length));
      break;
    default:
      message.Int(0);
      message.Int(0);
      break;
  }
  return SendBuilt(message, "SendUserInfo failed.\n");
}

bool CWebSocketHandler::SendConfigMicMute(int user_id, bool mute) {
  SignalMessage message(9);
  message.Int(C_M_ConfigMicMute);
  message.Int(user_id);
  message.Byte(mute ? 1 : 0);
  if (!SendBuilt(message, "SendConfigMute failed.\n")) return false;
  printlogger("Send ConfigMute succeeded.\n");
  return true;
}

bool CWebSocketHandler::SendAnonymousChatMessage(const char* text, const char* user_name, int msg_id,
                                                 int is_private) {
  const size_t text_length = TextLength(text), name_length = TextLength(user_name);
  if (!text_length || !name_length) {
    printlogger("Message length = %d, User name length = %d.\n", static_cast<int>(text_length),
                static_cast<int>(name_length));
    return false;
  }
  SignalMessage message(20 + text_length + name_length);
  if (!message.allocated()) {
    printlogger("SendAnonymousChatMessage new failed.\n");
    return false;
  }
  message.Int(C_M_AnonymousChatMessage);
  message.Int(is_private);
  message.String(user_name, static_cast<uint32_t>(name_length));
  message.Int(msg_id);
  message.String(text, static_cast<uint32_t>(text_length));
  return SendBuilt(message, "Send Anonymous ChatMessage failed.\n");
}

bool CWebSocketHandler::SendRecordingStatus(bool recording) {
  return SendInts(C_M_RecordingStatus, {recording ? 1 : 2}, "SendRecordingStatus failed.\n");
}

bool CWebSocketHandler::SendChatLikeCounts(int msg_id, int like_count) {
  return SendInts(C_M_ChatLikeCounts, {msg_id, like_count}, "SendChatLikeCounts failed.\n");
}

bool CWebSocketHandler::SendConfigRecording(int value) {
  if (!SendInts(C_M_ConfigRecording, {value, 1}, "SendConfigRecording failed.\n")) return false;
  printlogger("Send ConfigRecording succeeded.\n");
  return true;
}

bool CWebSocketHandler::SendConfirmJoin() {
  SignalMessage message(25);
  message.Int(C_M_ConfirmJoin);
  message.Byte(m_DeviceFlags);
  message.Int(static_cast<int32_t>(m_uWebcamValue));
  message.Int(static_cast<int32_t>(m_uDesktopValue));
  message.Int(static_cast<int32_t>(m_uMicrophoneValue));
  message.Int(m_nVideoDownloadCount);
  message.Int(m_nAudioDownloadCount);
  if (!SendBuilt(message, "SendConfirmJoin failed.\n")) return false;
  printlogger("SendConfirmJoin succeeded.\n");
  return true;
}

bool CWebSocketHandler::SendNetworkQuality(const std::string& text, unsigned char level1, int first1, int second1,
                                           unsigned char level2, int first2, int second2, unsigned char level3,
                                           int first3, int second3, bool test_report) {
  std::string address, account, event_id;
  {
    std::lock_guard<std::mutex> lock(m_IdentityLock);
    address = m_LocalAddress;
    account = m_Account;
    event_id = m_EventID;
  }
  SignalMessage message(51 + address.size() + text.size() + account.size() + event_id.size());
  if (!message.allocated()) {
    printlogger("SendNetworkQuality new failed.\n");
    return false;
  }
  message.Int(test_report ? C_M_NetworkQualityTest : C_M_NetworkQuality);
  message.String(address);
  message.String(text);
  message.String(account);
  message.String(event_id);
  message.Int(ClientID());
  const struct {
    unsigned char level;
    int first, second;
  } groups[] = {{level1, first1, second1}, {level2, first2, second2}, {level3, first3, second3}};
  for (const auto& group : groups) {
    message.Byte(group.level);
    message.Int(group.first);
    message.Int(group.second);
  }
  return SendBuilt(message, "SendNetworkQuality failed.\n");
}

bool CWebSocketHandler::SendSpeedTest3(const std::string& first_text, const std::string& second_text,
                                       int first_number, int second_number, const std::vector<unsigned char>& data) {
  SignalMessage message(24 + first_text.size() + second_text.size() + data.size());
  if (!message.allocated()) {
    printlogger("SendSpeedTest3 new failed.\n");
    return false;
  }
  message.Int(C_M_SpeedTest3);
  message.Int(first_number);
  message.String(first_text);
  message.String(second_text);
  message.Int(second_number);
  message.String(data.data(), static_cast<uint32_t>(data.size()));
  return SendBuilt(message, "SendSpeedTest3 failed.\n");
}

bool CWebSocketHandler::ChangeCalleeStatus(const int* user_ids, int count) {
  if (count < 0 || (count > 0 && !user_ids)) {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    ModifiedUserIDs.clear();
    printlogger("ChangeCalleeStatus refused a count of %d.\n", count);
    return false;
  }
  std::vector<int> changed;
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    ModifiedUserIDs.clear();
    for (int i = 0; i < count; ++i) {
      int id = user_ids[i];
      if (id <= 0) continue;
      printlogger("ChangeCalleeStatus try find %d.\n", id);
      for (UserInfo& user : UserInfoList) {
        if (user.user_id != id) continue;
        if (user.state != 2) {
          printlogger("ChangeCalleeStatus found.\n");
          ModifiedUserIDs.push_back(id);
          user.state = 2;
          changed.push_back(id);
        }
        break;
      }
    }
  }
  // Reports run without the lock: the receiver reads the lists back.
  for (int id : changed) {
    int kind = 4;
    Report(M_C_PhoneCallStatus, &kind, sizeof(kind), &id, sizeof(id));
  }
  if (!changed.empty()) Report(M_C_AddParticipant2);
  return true;
}

bool CWebSocketHandler::SendGeneralAck(int kind, int value) {
  return SendInts(C_M_GeneralAck, {kind, value}, "SendGeneralAck failed.\n");
}

bool CWebSocketHandler::SendE2EEInitialMsg(int user_id, const std::string& text) {
  SignalMessage message(12 + text.size());
  if (!message.allocated()) {
    printlogger("SendE2EEInitialMsg new failed.\n");
    return false;
  }
  message.Int(C_M_E2EEInitialMsg);
  message.Int(user_id);
  message.String(text);
  return SendBuilt(message, "SendE2EEInitialMsg failed.\n");
}

bool CWebSocketHandler::SendP2PMsg(int kind, int& target_user_id, int first, int second, const std::string& text) {
  SignalMessage message(24 + text.size());
  if (!message.allocated()) {
    printlogger("SendP2PMsg new failed.\n");
    return false;
  }
  message.Int(C_M_P2PMsg);
  message.Int(kind);
  message.Int(target_user_id);
  message.Int(first);
  message.Int(second);
  message.String(text);
  return SendBuilt(message, "SendP2PMsg failed.\n");
}

bool CWebSocketHandler::SendQryE2EEInitialMsg(const std::vector<int>& user_ids) {
  if (user_ids.empty()) return false;
  bool any = false;
  for (const int id : user_ids) {
    const bool sent = SendInts(C_M_QueryE2EEInitialMessage, {id}, nullptr);
    if (!sent && !any) printlogger("C_M_QueryE2EEInitialMessage failed.\n");
    any = any || sent;
  }
  return any;
}

bool CWebSocketHandler::SendUserRequestMsg(int kind, int first, int second) {
  return SendInts(C_M_UserRequestMsg, {kind, first, second}, "SendUserRequestMsg failed.\n");
}

bool CWebSocketHandler::SendDesktopResolution(int& width, int& height) {
  return SendInts(C_M_DesktopResolution, {width, height}, "SendDesktopResolution failed.\n");
}

bool CWebSocketHandler::SendPickupUser(int& user_id) {
  return SendInts(C_M_PickupUser, {user_id}, "SendPickupUser failed.\n");
}

bool CWebSocketHandler::SendHangupUser(int kind, int& user_id) {
  return SendInts(C_M_HangupUser, {kind, user_id}, "SendHangupUser failed.\n");
}

bool CWebSocketHandler::SendBlackListVer(int& version) {
  return SendInts(C_M_BlackListVer, {version}, "SendBlackListVer failed.\n");
}

bool CWebSocketHandler::SendClientProperties(const std::string& text) {
  SignalMessage message(8 + text.size());
  if (!message.allocated()) {
    printlogger("SendClientProperties new failed.\n");
    return false;
  }
  message.Int(C_M_ClientProperties);
  message.String(text);
  return SendBuilt(message, "SendClientProperties failed.\n");
}

bool CWebSocketHandler::SendGetClientProperties(const std::vector<int>& property_ids) {
  if (property_ids.empty()) return false;
  SignalMessage message(8 + 4 * property_ids.size());
  if (!message.allocated()) {
    printlogger("SendGetClientProperties new failed.\n");
    return false;
  }
  message.Int(C_M_GetClientProperties);
  message.Int(static_cast<int32_t>(property_ids.size()));
  for (const int id : property_ids) message.Int(id);
  return SendBuilt(message, "SendGetClientProperties failed.\n");
}

bool CWebSocketHandler::SendEmotionReport(const std::vector<int>& values) {
  if (values.empty()) return false;
  SignalMessage message(4 + 4 * values.size());
  if (!message.allocated()) {
    printlogger("SendEmotionReport new failed.\n");
    return false;
  }
  message.Int(C_M_EmotionReport);
  for (const int value : values) message.Int(value);
  if (!SendBuilt(message, "SendEmotionReport failed.\n")) return false;
  printlogger("SendEmotionReport success.\n");
  return true;
}

bool CWebSocketHandler::SendReadyInMeeting() { return SendFixed(C_M_ReadyInMeeting, "SendReadyInMeeting failed.\n"); }

bool CWebSocketHandler::SendBRRegister(int count, const std::vector<std::pair<std::string, std::string>>& rooms,
                                       int closing_value) {
  if (!CountMatches(count, rooms.size(), "SendBRRegister")) return false;
  size_t size = 12;
  for (const auto& room : rooms) {
    if (!ValidRoomEventId(room.first) || room.second.size() > kMaxRoomTitle) {
      printlogger("SendBRMove event_len is zero or too long.\n");
      return false;
    }
    size += 8 + room.first.size() + room.second.size();
  }
  SignalMessage message(size);
  if (!message.allocated()) {
    printlogger("SendBRRegister new failed.\n");
    return false;
  }
  message.Int(C_M_BRRegister);
  message.Int(count);
  for (const auto& room : rooms) {
    message.String(room.first);
    message.String(room.second);
  }
  message.Int(closing_value);
  return SendBuilt(message, "SendBRRegister failed.\n");
}

bool CWebSocketHandler::SendBRMove(int user_count, const std::vector<int>& user_ids, int source_count,
                                   const std::vector<std::string>& sources, const std::string& destination) {
  if (!CountMatches(user_count, user_ids.size(), "SendBRMove") ||
      !CountMatches(source_count, sources.size(), "SendBRMove")) {
    return false;
  }
  size_t size = 16 + 4 * user_ids.size() + 4 * sources.size() + destination.size();
  for (const std::string& source : sources) size += source.size();
  SignalMessage message(size);
  if (!message.allocated()) {
    printlogger("SendBRMove new failed.\n");
    return false;
  }
  message.Int(C_M_BRMove);
  message.Int(user_count);
  for (const int id : user_ids) message.Int(id);
  message.Int(source_count);
  for (const std::string& source : sources) {
    if (!ValidRoomEventId(source)) {
      printlogger("[ERROR] SendBRMove source event_len is zero or too long.\n");
      return false;
    }
    message.String(source);
  }
  if (!ValidRoomEventId(destination)) {
    printlogger("[ERROR] SendBRMove destination event_len is zero or too long.\n");
    return false;
  }
  message.String(destination);
  return SendBuilt(message, "SendBRMove failed.\n");
}

bool CWebSocketHandler::SendAddHost(int& user_id) { return SendInts(C_M_AddHost, {user_id}, "SendAddHost failed.\n"); }

bool CWebSocketHandler::SendRemoveHost(int& user_id) {
  return SendInts(C_M_RemoveHost, {user_id}, "SendRemoveHost failed.\n");
}

bool CWebSocketHandler::SendStopDT() { return SendFixed(C_M_StopDT, "SendStopDT failed.\n"); }

bool CWebSocketHandler::SendBRRename(const char* event_id, const char* title) {
  if (!event_id || !title) return false;
  const std::string id = event_id, name = title;
  if (!ValidRoomEventId(id) || name.empty() || name.size() > kMaxRoomTitle) return false;
  SignalMessage message(12 + id.size() + name.size());
  if (!message.allocated()) {
    printlogger("SendBRRename new failed.\n");
    return false;
  }
  message.Int(C_M_BRRename);
  message.String(id);
  message.String(name);
  return SendBuilt(message, "SendBRRename failed.\n");
}

bool CWebSocketHandler::SendBRBroadcastMsg(const char* text) {
  const size_t length = TextLength(text);
  if (!length) return false;
  SignalMessage message(8 + length);
  if (!message.allocated()) {
    printlogger("SendBRBroadcastMsg new failed.\n");
    return false;
  }
  message.Int(C_M_BRBroadcastMsg);
  message.String(text, static_cast<uint32_t>(length));
  return SendBuilt(message, "SendBRBroadcastMsg failed.\n");
}

bool CWebSocketHandler::SendWRAllow(int user_id) {
  if (user_id < 0) return false;
  return SendInts(C_M_WRAllow, {user_id}, "SendWRAllow failed.\n");
}

bool CWebSocketHandler::SendWRBack(int user_id) {
  if (user_id < 0) return false;
  return SendInts(C_M_WRBack, {user_id}, "SendWRBack failed.\n");
}

bool CWebSocketHandler::SendWRAllowList(int count, const std::vector<int>& user_ids) {
  if (!CountMatches(count, user_ids.size(), "SendWRAllowList")) return false;
  SignalMessage message(8 + 4 * user_ids.size());
  if (!message.allocated()) {
    printlogger("SendWRAllowList new failed.\n");
    return false;
  }
  message.Int(C_M_WRAllowList);
  message.Int(count);
  for (const int id : user_ids) message.Int(id);
  return SendBuilt(message, "SendWRAllowList failed.\n");
}

bool CWebSocketHandler::SendStartRollCall(int duration, int count,
                                          const std::vector<std::pair<std::string, RollCall_Field_Type>>& fields) {
  if (!CountMatches(count, fields.size(), "StartRollCall")) return false;
  size_t size = 12;
  for (const auto& field : fields) {
    if (field.first.empty()) {
      printlogger("StartRollCall field name is zero.\n");
      return false;
    }
    if (static_cast<int>(field.second) < 0 || static_cast<int>(field.second) > kMaxRollCallFieldType) {
      printlogger("StartRollCall field type error.\n");
      return false;
    }
    size += 8 + field.first.size();
  }
  SignalMessage message(size);
  if (!message.allocated()) {
    printlogger("StartRollCall new failed.\n");
    return false;
  }
  message.Int(C_M_StartRollCall);
  message.Int(duration);
  message.Int(count);
  for (const auto& field : fields) {
    message.String(field.first);
    message.Int(static_cast<int32_t>(field.second));
  }
  return SendBuilt(message, "StartRollCall failed.\n");
}

bool CWebSocketHandler::SendStopRollCall() { return SendFixed(C_M_StopRollCall, "C_M_StopRollCall failed.\n"); }

bool CWebSocketHandler::SendUpdateRCDur(int duration) {
  if (duration < 0) return false;
  return SendInts(C_M_UpdateRCDur, {duration}, "SendUpdateRCDur failed.\n");
}

bool CWebSocketHandler::SendForwardOption(int user_count, const std::vector<int>& user_ids, int option_id,
                                          int value_count, const std::vector<std::string>& values, int operation,
                                          int flag) {
  if (!CountMatches(user_count, user_ids.size(), "SendForwardOption") ||
      !CountMatches(value_count, values.size(), "SendForwardOption")) {
    return false;
  }
  size_t size = 24 + 4 * user_ids.size() + 4 * values.size();
  for (const std::string& value : values) size += value.size();
  SignalMessage message(size);
  if (!message.allocated()) {
    printlogger("SendForwardOption new failed.\n");
    return false;
  }
  message.Int(C_M_ForwardOption);
  message.Int(user_count);
  for (const int id : user_ids) message.Int(id);
  message.Int(option_id);
  message.Int(value_count);
  for (const std::string& value : values) {
    if (value.empty()) {
      printlogger("[ERROR] SendForwardOption option value len is zero.\n");
      return false;
    }
    message.String(value);
  }
  message.Int(operation);
  message.Int(flag);
  return SendBuilt(message, "SendForwardOption failed.\n");
}

bool CWebSocketHandler::SendQueryChatMessageCount3() {
  printlogger("SendQueryChatMessageCount3\n");
  return SendFixed(C_M_QueryChatMessageCount3, "SendQueryChatMessageCount3 failed.\n");
}

bool CWebSocketHandler::SendQueryChatMessage3(int first, int second, bool) {
  printlogger("SendQueryChatMessage3\n");
  return SendInts(C_M_QueryChatMessage3, {first, second}, "SendQueryChatMessage3 failed.\n");
}

bool CWebSocketHandler::SendThirdChat(int kind, int is_private, int encrypted, int user_id,
                                      const std::string& user_name, int msg_id, const char* text, int length,
                                      const char* failure_new) {
  SignalMessage message(32 + user_name.size() + static_cast<size_t>(length));
  if (!message.allocated()) {
    printlogger("%s", failure_new);
    return false;
  }
  message.Int(C_M_ChatMessage3);
  message.Int(kind);
  message.Int(is_private);
  message.Int(encrypted);
  message.Int(user_id);
  message.String(user_name);
  message.Int(msg_id);
  message.String(text, static_cast<uint32_t>(length));
  return SendBuilt(message, nullptr);
}

bool CWebSocketHandler::SendChatMessage3(const ChatMsgs3* record) {
  printlogger("SendChatMessage3.\n");
  if (!record) {
    printlogger("ChatMsgs3* invalid\n");
    return false;
  }
  // The record's lengths are checked against its own buffers.
  if (record->msg_length <= 0 || static_cast<size_t>(record->msg_length) > sizeof(record->chat_Msg) - 1 ||
      record->name_length < 0 || static_cast<size_t>(record->name_length) >= sizeof(record->user_name)) {
    printlogger(record->msg_length == 0 ? "Message length = 0.\n" : "ChatMsgs3 lengths out of range.\n");
    return false;
  }
  const bool sent = SendThirdChat(record->type, record->is_private, record->is_encrypted, record->user_id,
                                  std::string(record->user_name, static_cast<size_t>(record->name_length)),
                                  record->msg_id, record->chat_Msg, record->msg_length,
                                  "SendChatMessage3 new failed.\n");
  if (!sent) printlogger("Send ChatMessage3 failed.\n");
  printlogger("Send ChatMessage3 Done.\n");
  return sent;
}

bool CWebSocketHandler::SendChatMessage3(const char* text, int length, int user_id, int msg_id, int is_private,
                                         bool encrypted) {
  return SendTextMessage3(kChatKind3, text, length, user_id, msg_id, is_private, encrypted);
}

bool CWebSocketHandler::SendAnonymousChatMessage3(const char* text, const char* user_name, int msg_id) {
  printlogger("SendAnonymousChatMessage3.\n");
  const size_t text_length = TextLength(text), name_length = TextLength(user_name);
  if (!text_length || !name_length) {
    printlogger("Message length = %d, User name length = %d.\n", static_cast<int>(text_length),
                static_cast<int>(name_length));
    return false;
  }
  const bool sent = SendThirdChat(kAnonymousKind3, 0, 0, 0, user_name, msg_id, text, static_cast<int>(text_length),
                                  "SendAnonymousChatMessage3 new failed.\n");
  if (!sent) printlogger("Send Anonymous ChatMessage3 failed.\n");
  printlogger("Send Anonymous ChatMessage3 Done.\n");
  return sent;
}

bool CWebSocketHandler::SendFileMessage3(const char* text, int length, int user_id, int msg_id, int is_private,
                                         bool encrypted) {
  return SendTextMessage3(kFileKind3, text, length, user_id, msg_id, is_private, encrypted);
}

bool CWebSocketHandler::SendTextMessage3(int kind, const char* text, int length, int user_id, int msg_id,
                                         int is_private, bool encrypted) {
  const bool file = kind == kFileKind3;
  printlogger(file ? "SendFileMessage3.\n" : "SendChatMessage3.\n");
  if (length <= 0 || !text) {
    printlogger("Message length = 0.\n");
    return false;
  }
  const bool sent = SendThirdChat(kind, is_private, encrypted ? 1 : 0, user_id, std::string(), msg_id, text, length,
                                  file ? "SendFileMessage3 new failed.\n" : "SendChatMessage3 new failed.\n");
  if (!sent) printlogger(file ? "Send FileMessage3 failed.\n" : "Send ChatMessage3 failed.\n");
  printlogger(file ? "Send FileMessage3 Done.\n" : "Send ChatMessage3 Done.\n");
  return sent;
}

bool CWebSocketHandler::SendInitFileUpload(const char* file_name, const char* thumb_format, int first, int second) {
  printlogger("SendInitFileUpload.\n");
  if (!file_name) return false;
  const size_t name_length = strlen(file_name), format_length = TextLength(thumb_format);
  if (!name_length) {
    printlogger("File Name length = 0.\n");
    return false;
  }
  if (!format_length) printlogger("thumb format length = 0.\n");
  SignalMessage message(20 + name_length + format_length);
  if (!message.allocated()) {
    printlogger("SendInitFileUpload new failed.\n");
    return false;
  }
  message.Int(C_M_InitFileUpload);
  message.String(file_name, static_cast<uint32_t>(name_length));
  message.Int(first);
  message.Int(second);
  message.String(thumb_format, static_cast<uint32_t>(format_length));
  const bool sent = SendBuilt(message, "Send InitFileUpload failed.\n");
  printlogger("Send InitFileUpload Done.\n");
  return sent;
}

bool CWebSocketHandler::SendCompleteFileUpload() {
  printlogger("SendCompleteFileUpload.\n");
  const bool sent = SendFixed(C_M_CompleteFileUpload, "C_M_CompleteFileUpload failed.\n");
  printlogger("SendCompleteFileUpload Done.\n");
  return sent;
}

bool CWebSocketHandler::SendLocalNetworkTestResult(bool passed) {
  SignalMessage message(5);
  message.Int(C_M_LocalNetworkTestResult);
  message.Byte(passed ? 1 : 0);
  if (!SendBuilt(message, "SendLocalNetworkTestResult failed.\n")) return false;
  printlogger("SendLocalNetworkTestResult succeeded.\n");
  return true;
}
