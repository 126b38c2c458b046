// The receive side's front: routes each message of the M server to its
// parser and answers the few messages the client handles itself.
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dovra/protocols/signal_fields.h"
#include "dovra/protocols/signal_reader.h"
#include "dovra/protocols/web_socket_handler.h"
#include "dovra/session/log_output.h"

namespace {

constexpr int C_M_EchoMsgAck = 120;
constexpr int C_M_ResetAudioDspAck = 163;
constexpr int kMaxServerToken = 499;
constexpr int32_t kMaxRejectedUserName = 750;
constexpr unsigned kMaxDumpLines = 64;

// The relay-server part shared by the join and update-RTC-info answers;
// empty texts leave the previous ones in the record.
bool ReadRelayPart(SignalReader& reader, SServerInfo& info) {
  int32_t count = 0;
  if (!reader.Int(count)) return false;
  std::vector<std::string> addresses;
  for (int32_t i = 0; i < count; ++i) {
    std::string address;
    if (!reader.FieldText(address)) return false;
    if (!address.empty()) addresses.push_back(address);
  }
  if (!reader.Int(count)) return false;
  std::vector<uint32_t> ports;
  for (int32_t i = 0; i < count; ++i) {
    int32_t port = 0;
    if (!reader.Int(port)) return false;
    ports.push_back(static_cast<uint32_t>(port));
  }
  std::string first, second;
  if (!reader.FieldText(first) || !reader.FieldText(second)) return false;
  info.SserverIP = std::move(addresses);
  info.SserverPort = std::move(ports);
  if (!first.empty()) info.SserverText1 = first;
  if (!second.empty()) info.SserverText2 = second;
  return true;
}

}  // namespace

void CWebSocketHandler::_ClientMsgDispatch(unsigned char* data, unsigned size) {
  int32_t type = 0;
  if (!SignalReader(data, size, 0).Int(type)) return;
  printlogger("Got new message from M server = %d, size = %d.\n", type, static_cast<int>(size));
  SignalReader reader(data, size);
  int32_t first = 0, second = 0;
  switch (type) {
    case 35: case 112: case 278: case 295: case 329: case 374:
      Report(type);
      break;
    case 26: case 50: case 55: case 56: case 63: case 69: case 70: case 128: case 135: case 144: case 152:
    case 157: case 159: case 161: case 164: case 238: case 251: case 280: case 294: case 297: case 326:
    case 331: case 333:
      if (!reader.Int(first)) return LogDropped("_ReportWSresult");
      Report(type, &first, 4);
      break;
    case 91: case 153: case 160: case 218: case 259:
      if (!reader.Int(first) || !reader.Int(second)) return LogDropped("_ReportWSresult");
      Report(type, &first, 4, &second, 4);
      break;
    case 42: {
      int32_t third = 0;
      if (!reader.Int(first) || !reader.Int(second) || !reader.Int(third)) return LogDropped("_ReceiveUpdateConnection");
      Report(type, &first, 4, &second, 4, &third, 4);
      break;
    }
    case 95: case 165: case 187: case 193: case 258: case 284: case 314:
      _ReportWSstring(data, size, type);
      break;
    case 332: _ReceiveUpdateRCDur(data, size); break;
    case 346: case 348: _ReceiveJoinAck(data, size, type); break;
    case 349: _ReceiveUpdateRTCInfoAck(data, size); break;
    case 198: _ReceiveConfirmJoinAck(data, size); break;
    case 119: _ReceiveMEchoMsg(data, size); break;
    case 162: _ReceiveResetAudioDsp(data, size); break;
    case 219: _ReceiveInfoNotify(data, size); break;
    case 350: _ReceiveNetWorkTestReq(data, size, false); break;
    case 351: _ReceiveNetWorkTestReq(data, size, true); break;
    case 236:
      {
        std::lock_guard<std::mutex> lock(m_UsersLock);
        ModifiedUserIDs.clear();
      }
      _ReceiveNetworkQualityList(data, size);
      break;
    case 207:
      {
        std::lock_guard<std::mutex> lock(m_UsersLock);
        RemovedUsers.clear();
        ModifiedUserIDs.clear();
      }
      _ReceiveRemoveParticipant(data, size);
      SendGeneralAck(2, 0);
      break;
    case 249: {
      {
        std::lock_guard<std::mutex> lock(m_UsersLock);
        RemovedUsers.clear();
        ModifiedUserIDs.clear();
        NewUserIDs.clear();
      }
      const bool accepted = _ReceiveAddParticipant2(data, size);
      if (!accepted) _DumpMessage(data, size);
      SendGeneralAck(1, accepted ? 0 : 1);
      break;
    }
    case 66: _ReceiveMuteStatus(data, size); break;
    case 80: _ReceiveChangeDisplayNameAck(data, size); break;
    case 81: _ReceiveChangeDisplayName(data, size); break;
    case 129: _ReceiveRemoteControl(data, size); break;
    case 133: _ReceiveGetUserInfo(data, size); break;
    case 136: _ReceiveConfigMute(data, size); break;
    case 145: _ReceiveRecordingStatus(data, size); break;
    case 172: _ReceivePhoneCallStatus(data, size); break;
    case 178: _ReceiveGetUserInfo2(data, size); break;
    case 216: _ReceiveE2EEInitialMsg(data, size); break;
    case 223: _ReceiveP2PMsg(data, size); break;
    case 248: _ReceiveChangeDisplayModeAck3(data, size); break;
    case 261: _ReceiveClientPropertiesAck(data, size); break;
    case 287: case 289: case 299: case 300: _ReceiveHostPair(data, size, type); break;
    case 290: _ReceiveMeetingHost2(data, size); break;
    case 315: _ReceiveUserInfo(data, size); break;
    case 24: _ReceiveChatMessage(data, size, false); break;
    case 226: _ReceiveChatMessage(data, size, true); break;
    case 48: case 139: case 147: case 225: case 304: _ReceiveChatMessageAck(data, size, type); break;
    case 140: _ReceiveAnonymousChatMessage(data, size); break;
    case 142: _ReceiveQueryMsgAckEx(data, size, false); break;
    case 229: _ReceiveQueryMsgAckEx(data, size, true); break;
    case 305: _ReceiveChatMessage3(data, size); break;
    case 337: _ReceiveQueryMsgAck3(data, size); break;
    case 94: _ReceiveQueryChatUserInfoAck(data, size); break;
    case 281: _ReceiveBRAvailable(data, size); break;
    case 282: _ReceiveBRStatus(data, size); break;
    case 298: _ReceiveBRRename(data, size); break;
    case 308: _ReceiveBRMsg(data, size); break;
    case 318: case 319: case 327: _ReceiveIntList(data, size, type); break;
    case 292: _ReceiveForwardOption(data, size); break;
    case 371: _ReceiveInitFileUploadAck(data, size); break;
    case 373: _ReceiveCompleteFileUploadAck(data, size); break;
    default:
      break;
  }
}

void CWebSocketHandler::_ReportWSstring(const unsigned char* data, unsigned size, int type) {
  SignalReader reader(data, size);
  int32_t length = 0;
  std::string text;
  if (type == 95) {
    // A rejected user's name of 750 bytes or more is reported empty.
    SignalReader peek(data, size);
    if (!peek.Int(length)) return LogDropped("_ReportWSstring");
    if (length >= kMaxRejectedUserName) {
      printlogger("_ReportWSstring : M_C_NotifyRejectUser, too long user name.\n");
      Report(type, &text, static_cast<unsigned>(length));
      return;
    }
  }
  if (!reader.FieldText(text, &length)) return LogDropped("_ReportWSstring");
  Report(type, &text, static_cast<unsigned>(length));
}

void CWebSocketHandler::_ReceiveUpdateRCDur(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t value = 0;
  if (!reader.Int(value)) {
    printlogger("[ERROR] _ReceiveUpdateRCDur result exceed\n");
    return;
  }
  if (!reader.at_end()) {
    printlogger("[ERROR] _ReceiveUpdateRCDur invalid packet\n");
    return;
  }
  Report(332, &value, 4);
}

void CWebSocketHandler::_ReceiveJoinAck(const unsigned char* data, unsigned size, int type) {
  SignalReader reader(data, size);
  int32_t result = 0, token_length = 0, client_id = 0;
  const unsigned char* token = nullptr;
  std::string skipped;
  SServerInfo relay = m_SServerInfo;
  if (!reader.Int(result) || !reader.Field(token_length, token) || !reader.FieldText(skipped) ||
      !reader.Int(client_id) || !ReadRelayPart(reader, relay)) {
    return LogDropped("_ReceiveJoinAck");
  }
  std::string config, attribute;
  int32_t config_length = 0, attribute_length = 0;
  if (reader.remaining() > 4 && !reader.FieldText(config, &config_length)) return LogDropped("_ReceiveJoinAck");
  if (reader.remaining() > 4 && !reader.FieldText(attribute, &attribute_length)) {
    return LogDropped("_ReceiveJoinAck");
  }
  // Tokens longer than the field are cut to it.
  m_ServerToken.assign(token ? reinterpret_cast<const char*>(token) : "",
                       token ? static_cast<size_t>(std::min(token_length, kMaxServerToken)) : 0);
  {
    std::lock_guard<std::mutex> lock(m_IdentityLock);
    printlogger("Got join ack of event %s.\n", m_EventID.c_str());
  }
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    MyClientID = client_id;
  }
  m_SServerInfo = std::move(relay);
  if (config_length > 0) Report(187, &config, static_cast<unsigned>(config_length));
  if (attribute_length > 0) Report(193, &attribute, static_cast<unsigned>(attribute_length));
  int id = client_id;
  Report(346, &result, type == 348 ? 1 : 0, &id, 4, &m_SServerInfo, 1);
}

void CWebSocketHandler::_ReceiveUpdateRTCInfoAck(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t result = 0;
  SServerInfo relay = m_SServerInfo;
  if (!reader.Int(result) || !ReadRelayPart(reader, relay)) return LogDropped("_ReceiveUpdateRTCInfoAck");
  m_SServerInfo = std::move(relay);
  Report(349, &result, 4, &m_SServerInfo, 1);
}

void CWebSocketHandler::_ReceiveConfirmJoinAck(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t result = 0, length = 0;
  std::string attribute;
  if (!reader.Int(result)) return LogDropped("_ReceiveConfirmJoinAck");
  if (size >= 13 && !reader.FieldText(attribute, &length)) return LogDropped("_ReceiveConfirmJoinAck");
  Report(198, &result, 4);
  bool found = false;
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    ModifiedUserIDs.clear();
    for (UserInfo& user : UserInfoList) {
      if (user.user_id != MyClientID) continue;
      ModifiedUserIDs.push_back(MyClientID);
      user.state = 2;
      found = true;
      break;
    }
  }
  if (length > 0) Report(193, &attribute, static_cast<unsigned>(length));
  if (found) Report(249);
}

void CWebSocketHandler::_ReceiveMEchoMsg(const unsigned char* data, unsigned size) {
  SignalMessage answer(size);
  if (!answer.allocated()) {
    printlogger("_ReceiveMEchoMsg new failed, buffer size = %d.\n", static_cast<int>(size));
    return;
  }
  answer.Int(C_M_EchoMsgAck);
  answer.Bytes(data + 4, size - 4);
  SendBuilt(answer, "Send C_M_EchoMsgAck failed.\n");
  Report(119);
}

void CWebSocketHandler::_ReceiveResetAudioDsp(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t value = 0;
  if (!reader.Int(value)) return LogDropped("_ReceiveResetAudioDsp");
  Report(162, &value, 4);
  SendInts(C_M_ResetAudioDspAck, {1}, "SendResetAudioDspAck failed.\n");
}

void CWebSocketHandler::_ReceiveInfoNotify(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t kind = 0, first = 0, second = 0;
  if (!reader.Int(kind)) return LogDropped("_ReceiveInfoNotify");
  switch (kind) {
    case 1:
      if (!reader.Int(first)) return LogDropped("_ReceiveInfoNotify");
      Report(219, &kind, 4, &first, 4);
      break;
    case 2:
    case 3:
      if (!reader.Int(first) || !reader.Int(second)) return LogDropped("_ReceiveInfoNotify");
      Report(219, &kind, 4, &first, 4, &second, 4);
      break;
    case 5:
      Report(219, &kind, 4);
      break;
    default:
      break;
  }
}

void CWebSocketHandler::_ReceiveNetWorkTestReq(const unsigned char* data, unsigned size, bool third) {
  const char* name = third ? "_ReceiveNetWorkTestReq3" : "_ReceiveNetWorkTestReq";
  SignalReader reader(data, size);
  int32_t groups = 0;
  if (!reader.Int(groups)) return LogDropped(name);
  std::vector<std::vector<std::string>> lists;
  for (int32_t g = 0; g < groups; ++g) {
    int32_t count = 0;
    if (!reader.Int(count)) return LogDropped(name);
    std::vector<std::string> texts;
    for (int32_t i = 0; i < count; ++i) {
      std::string text;
      if (!reader.FieldText(text)) return LogDropped(name);
      if (!text.empty()) texts.push_back(std::move(text));
    }
    lists.push_back(std::move(texts));
  }
  if (third) {
    Report(351, &lists, 0);
    return;
  }
  unsigned char flags = 0;
  if (!reader.Byte(flags)) return LogDropped(name);
  Report(350, &lists, 0, &flags, 0);
}

void CWebSocketHandler::_ReceiveNetworkQualityList(const unsigned char* data, unsigned size) {
  SignalReader reader(data, size);
  int32_t count = 0;
  if (!reader.Int(count)) return LogDropped("_ReceiveNetworkQualityList");
  std::vector<std::pair<int32_t, unsigned char>> entries;
  for (int32_t i = 0; i < count; ++i) {
    int32_t id = 0;
    unsigned char quality = 0;
    if (!reader.Int(id) || !reader.Byte(quality)) return LogDropped("_ReceiveNetworkQualityList");
    entries.emplace_back(id, quality);
  }
  int user_count = 0;
  {
    std::lock_guard<std::mutex> lock(m_UsersLock);
    for (const auto& entry : entries) {
      for (UserInfo& user : UserInfoList) {
        if (user.user_id != entry.first) continue;
        ModifiedUserIDs.push_back(entry.first);
        for (int k = 0; k < 3; ++k) user.network_quality[k] = (entry.second >> (2 * k)) & 3;
        break;
      }
    }
    user_count = m_currentUserCount;
  }
  Report(249, &user_count, 4);
}

void CWebSocketHandler::_DumpMessage(const unsigned char* data, unsigned size) {
  const unsigned lines = (size + 15) / 16;
  for (unsigned line = 0; line < lines && line < kMaxDumpLines; ++line) {
    char hex[33] = {};
    const unsigned start = line * 16;
    for (unsigned i = start; i < size && i < start + 16; ++i) snprintf(hex + 2 * (i - start), 3, "%02x", data[i]);
    printlogger(" %s", hex);
  }
  if (lines > kMaxDumpLines) printlogger(" ... %u bytes in all.\n", size);
}
