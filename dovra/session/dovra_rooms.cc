// Breakout and waiting rooms, roll call, forwarded options, chat file
// uploads, the phone line, the proxy settings and the emotion report.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"

namespace {

void CopyField(char* field, size_t size, const std::string& text) {
  std::memset(field, 0, size);
  std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// Pointers to the texts for a record, or none when there are none.
std::vector<const char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<const char*> out;
  for (const std::string& text : texts) out.push_back(text.c_str());
  return out;
}

// A copy the caller frees with std::free; null on no memory.
char* Duplicate(const char* text) {
  const size_t size = std::strlen(text) + 1;
  char* copy = static_cast<char*>(std::malloc(size));
  if (copy) std::memcpy(copy, text, size);
  return copy;
}

// Cancel and tones need an invitation that is under way and not cancelled.
bool InvitationOpen(const char* operation, bool inviting, bool connected, bool canceled) {
  if (!inviting && !connected) {
    printlogger("[DovraNetwork::%s] not send invitation!\n", operation);
    return false;
  }
  if (canceled) {
    printlogger("[DovraNetwork::%s] PhoneLine invitation is canceled!\n", operation);
    return false;
  }
  return true;
}

}  // namespace

bool DovraNetwork::BRRegister(int count, Dovra_BRListInfo* rooms, int closing) {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  std::vector<std::pair<std::string, std::string>> pairs;
  for (int i = 0; rooms && i < count; ++i) {
    pairs.emplace_back(std::string(rooms[i].event_id, strnlen(rooms[i].event_id, sizeof(rooms[i].event_id))),
                       std::string(rooms[i].title, strnlen(rooms[i].title, sizeof(rooms[i].title))));
  }
  return m_pWSHandler->SendBRRegister(static_cast<int>(pairs.size()), pairs, closing);
}

bool DovraNetwork::BRMoveUser(int count, int* user_ids, char* destination) {
  if (ReadStatus() == NStatus_ReconnectingToServer || !destination) return false;
  std::vector<int> ids;
  if (user_ids && count > 0) ids.assign(user_ids, user_ids + count);
  return m_pWSHandler->SendBRMove(static_cast<int>(ids.size()), ids, 0, {}, destination);
}

bool DovraNetwork::BRMoveRoom(int count, char** sources, char* destination) {
  if (ReadStatus() == NStatus_ReconnectingToServer || !destination) return false;
  std::vector<std::string> rooms;
  for (int i = 0; sources && i < count; ++i) {
    if (!sources[i]) return false;
    rooms.emplace_back(sources[i]);
  }
  return m_pWSHandler->SendBRMove(0, {}, static_cast<int>(rooms.size()), rooms, destination);
}

bool DovraNetwork::BRRename(char* event_id, char* title) {
  if (ReadStatus() == NStatus_ReconnectingToServer || !event_id || !title) return false;
  return m_pWSHandler->SendBRRename(event_id, title);
}

bool DovraNetwork::BRBroadcastMsg(char* text) {
  if (ReadStatus() == NStatus_ReconnectingToServer || !text) return false;
  return m_pWSHandler->SendBRBroadcastMsg(text);
}

bool DovraNetwork::StartRollCall(int duration, int count, Dovra_RollCallFieldInfo* fields) {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  std::vector<std::pair<std::string, RollCall_Field_Type>> pairs;
  for (int i = 0; fields && i < count; ++i) {
    pairs.emplace_back(std::string(fields[i].field_name, strnlen(fields[i].field_name, sizeof(fields[i].field_name))),
                       fields[i].field_type);
  }
  return m_pWSHandler->SendStartRollCall(duration, static_cast<int>(pairs.size()), pairs);
}

bool DovraNetwork::StopRollCall() {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  return m_pWSHandler->SendStopRollCall();
}

bool DovraNetwork::UpdateRCDur(int duration) {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  return m_pWSHandler->SendUpdateRCDur(duration);
}

bool DovraNetwork::ForwardOption(int user_count, int* user_ids, int option_id, int value_count, char** values,
                                 int operation, int flag) {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  std::vector<int> ids;
  if (user_ids && user_count > 0) ids.assign(user_ids, user_ids + user_count);
  std::vector<std::string> texts;
  for (int i = 0; values && i < value_count; ++i) {
    if (!values[i]) return false;
    texts.emplace_back(values[i]);
  }
  return m_pWSHandler->SendForwardOption(static_cast<int>(ids.size()), ids, option_id, static_cast<int>(texts.size()),
                                         texts, operation, flag);
}

bool DovraNetwork::InitFileUpload(char* file_name, char* thumbnail_format, int first, int second) {
  if (ReadStatus() == NStatus_ReconnectingToServer || !file_name || !thumbnail_format) return false;
  return m_pWSHandler->SendInitFileUpload(file_name, thumbnail_format, first, second);
}

bool DovraNetwork::CompleteFileUpload() {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  return m_pWSHandler->SendCompleteFileUpload();
}

bool DovraNetwork::CancelFileUpload() {
  if (ReadStatus() == NStatus_ReconnectingToServer) return false;
  return m_pWSHandler->SendUserRequestMsg(8, 0, 0);
}

bool DovraNetwork::_HandleBRList(const std::vector<std::pair<std::string, std::string>>& rooms) {
  if (rooms.empty()) {
    _toCallBack(nullptr, Dovra_BRList, Dovra_ErrNone, 0, 0, nullptr);
    return true;
  }
  std::unique_ptr<Dovra_BRListInfo[]> records(new (std::nothrow) Dovra_BRListInfo[rooms.size()]);
  if (!records) {
    printlogger("_HandleBRList new Dovra_BRListInfo buffer failed, may be too large.\n");
    return false;
  }
  for (size_t i = 0; i < rooms.size(); ++i) {
    CopyField(records[i].event_id, sizeof(records[i].event_id), rooms[i].first);
    CopyField(records[i].title, sizeof(records[i].title), rooms[i].second);
  }
  Dovra_BRListInfo* first = records.get();
  _toCallBack(nullptr, Dovra_BRList, Dovra_ErrNone, static_cast<unsigned>(rooms.size()), 0, &first);
  return true;
}

void DovraNetwork::_HandleBRStatus(const std::vector<std::pair<std::string, uint32_t>>& rooms) {
  std::unique_ptr<Dovra_BRStatusInfo[]> records;
  if (!rooms.empty()) records.reset(new (std::nothrow) Dovra_BRStatusInfo[rooms.size()]);
  if (!records) {
    printlogger(
        "_HandleBRStatus new Dovra_BRStatusInfo buffer failed, may be too large or receive list size is 0.\n");
    return;
  }
  for (size_t i = 0; i < rooms.size(); ++i) {
    CopyField(records[i].event_id, sizeof(records[i].event_id), rooms[i].first);
    records[i].participant_count = static_cast<int>(rooms[i].second);
  }
  Dovra_BRStatusInfo* first = records.get();
  _toCallBack(nullptr, Dovra_BRStatus, Dovra_ErrNone, static_cast<unsigned>(rooms.size()), 0, &first);
}

void DovraNetwork::_HandleBRRename(const std::string& event_id, const std::string& title, int host_id) {
  Dovra_BRListInfo record;
  CopyField(record.event_id, sizeof(record.event_id), event_id);
  CopyField(record.title, sizeof(record.title), title);
  _toCallBack(nullptr, Dovra_BRRename, Dovra_ErrNone, static_cast<unsigned>(host_id), 0, &record);
}

void DovraNetwork::_HandleWRAllowList(const Dovra_ComboStructure& value) {
  const int count = value.p_arg1 ? *static_cast<const int*>(value.p_arg1) : 0;
  if (!value.p_arg2) return;
  const int* ids = static_cast<const int*>(value.p_arg2);
  m_pWSHandler->SendWRAllowList(count, count > 0 ? std::vector<int>(ids, ids + count) : std::vector<int>());
}

void DovraNetwork::_HandleFowordOption(const std::vector<uint32_t>& values, const std::vector<std::string>& texts) {
  if (values.size() < 4) return;
  std::vector<const char*> pointers = Pointers(texts);
  Dovra_ForwardOptionInfo info;
  info.src_user_id = static_cast<int>(values[0]);
  info.option_id = static_cast<int>(values[1]);
  info.operation = static_cast<int>(values[2]);
  info.flag = static_cast<int>(values[3]);
  info.option_value_count = static_cast<int>(texts.size());
  info.option_value_list = pointers.empty() ? nullptr : pointers.data();
  _toCallBack(nullptr, Dovra_ForwardOption, Dovra_ErrNone, 0, 0, &info);
}

void DovraNetwork::_HandleInitFileUploadAck(int result, const FileUploadInfo& upload) {
  std::vector<const char*> files = Pointers(upload.file_upload_urls);
  std::vector<const char*> thumbs = Pointers(upload.thumb_upload_urls);
  Dovra_ChatFileUploadInfo info;
  info.file_upload_url_count = static_cast<int>(files.size());
  info.file_upload_url_list = files.empty() ? nullptr : files.data();
  info.thumb_upload_url_count = static_cast<int>(thumbs.size());
  info.thumb_upload_url_list = thumbs.empty() ? nullptr : thumbs.data();
  info.expiry_string_length = static_cast<int>(upload.expiry.size());
  info.expiry = upload.expiry.c_str();
  _toCallBack(nullptr, Dovra_InitFileUploadAck, Dovra_ErrNone, static_cast<unsigned>(result), 0, &info);
}

bool DovraNetwork::PhonelineInvite(char* first, char* q_server_host, char* second, int number, char* third,
                                   char* fourth) {
  if (!m_bInMeeting) {
    printlogger("[DovraNetwork::PhonelineInvite] Not in meeting!\n");
    return false;
  }
  if (!first || !q_server_host || !second || !third || !fourth) {
    printlogger("[DovraNetwork::PhonelineInvite] some parameters are null!\n");
    return false;
  }
  std::string server_url, join_token, event_id;
  {
    std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
    server_url = m_strServerUrl;
    join_token = m_strJoinToken;
    event_id = m_strEventId;
  }
  m_pPhoneLine->setInfo(first, q_server_host, second, number, third, fourth, server_url.c_str(), join_token.c_str(),
                        event_id.c_str());
  // Every invitation starts afresh: a cancelled or answered one, or a port
  // fallback, must not stop the next.
  m_bPhonelineCanceled = false;
  m_bPhonelineConnected = false;
  m_nPhonelinePortIndex = 0;
  m_bPhonelineInviting = true;
  _setThreadAction(THREAD_PHONELINE_TEST_CONNECT, nullptr);
  return true;
}

bool DovraNetwork::OnReceiveQMessage(VXQMessages type, void* payload, unsigned long length) {
  switch (type) {
    case Q_C_InviteAck: {
      int result = 0;
      if (!payload || length < sizeof(result)) return true;
      std::memcpy(&result, payload, sizeof(result));
      printlogger("PhoneLine invite ack: %d.\n", result);
      _toCallBack(nullptr, Dovra_PhonelineInviteResult, Dovra_ErrNone, static_cast<unsigned>(result), 0, nullptr);
      return true;
    }
    case Q_Connected:
      if (!m_bPhonelineInviting.exchange(false)) return true;
      if (m_bPhonelineCanceled) return true;
      m_bPhonelineConnected = true;
      _setThreadAction(THREAD_PHONELINE_INVITE, nullptr);
      return true;
    case Q_ConnectFailed:
      if (m_nPhonelinePortIndex < 1) {
        ++m_nPhonelinePortIndex;
        _setThreadAction(THREAD_PHONELINE_TEST_CONNECT, nullptr);
        return true;
      }
      printlogger("[DovraNetwork::OnReceiveQMessage] no avaliable port for connect to Q!\n");
      // Reported once: the failed invitation is over.
      if (m_bPhonelineInviting.exchange(false)) {
        _toCallBack(nullptr, Dovra_PhonelineInviteResult, Dovra_ErrNone, Dovra_PhoneLine_Invite_Error, 0, nullptr);
      }
      return true;
    default:
      return true;
  }
}

bool DovraNetwork::PhonelineCancel() {
  if (!InvitationOpen("PhonelineCancel", m_bPhonelineInviting, m_bPhonelineConnected, m_bPhonelineCanceled)) {
    return false;
  }
  m_bPhonelineCanceled = true;
  return m_pPhoneLine->sendCancel();
}

bool DovraNetwork::PhonelineDTMF(int tone) {
  if (!InvitationOpen("PhonelineDTMF", m_bPhonelineInviting, m_bPhonelineConnected, m_bPhonelineCanceled)) {
    return false;
  }
  if (static_cast<unsigned>(tone) > 16) {
    printlogger("[DovraNetwork::PhonelineDTMF] encodingDecimal is wrong: %d!\n", tone);
    return false;
  }
  return m_pPhoneLine->sendDTMF(tone);
}

bool DovraNetwork::PhonelineCalleeReadyInMeeting() { return m_pWSHandler && m_pWSHandler->SendReadyInMeeting(); }

bool DovraNetwork::SetProxyInfo(char* host, unsigned int port, char* user, char* password) {
  std::free(m_szProxyHost);
  std::free(m_szProxyUser);
  std::free(m_szProxyPassword);
  m_szProxyHost = m_szProxyUser = m_szProxyPassword = nullptr;
  if (host) {
    m_szProxyHost = Duplicate(host);
    if (!m_szProxyHost) printlogger("[DovraNetwork] Warning - out of mem for proxy addr\n");
  }
  if (m_szProxyHost && user) {
    m_szProxyUser = Duplicate(user);
    if (!m_szProxyUser) printlogger("[DovraNetwork] Warning - out of mem for proxy user\n");
  }
  if (m_szProxyUser && password) {
    m_szProxyPassword = Duplicate(password);
    if (!m_szProxyPassword) printlogger("[DovraNetwork] Warning - out of mem for proxy password\n");
  }
  m_nProxyPort = port;
  return true;
}

void DovraNetwork::_HandleReportEmotion(const Dovra_ComboStructure& value) {
  const int count = value.p_arg1 ? *static_cast<const int*>(value.p_arg1) : 0;
  const int* values = static_cast<const int*>(value.p_arg2);
  std::string text = "[";
  {
    std::lock_guard<std::mutex> lock(m_mtxEmotion);
    if (!m_bEmotionReport) {
      m_bEmotionReport = true;
      m_swEmotion.Restart();
    }
    for (int i = 0; values && i < count; ++i) {
      if (values[i] >= 1 && values[i] <= 5) {
        ++m_nEmotionSamples[values[i] - 1];
        text += std::to_string(values[i]);
        if (i + 1 < count) text += ",";
      }
    }
  }
  text += "]";
  printlogger("_HandleReportEmotion %s\n", text.c_str());
}

void DovraNetwork::_CollectEmotion() {
  std::lock_guard<std::mutex> lock(m_mtxEmotion);
  const uint32_t* s = m_nEmotionSamples;
  int kind = 0;
  if (s[0] > 0) {
    kind = 1;
  } else if (s[2] >= 2) {
    kind = 3;
  } else if (s[3] >= 2) {
    kind = 4;
  } else if (s[1] > 0 || s[4] > 0) {
    kind = 5;
  }
  if (kind) ++m_nEmotionReport[kind - 1];
  std::memset(m_nEmotionSamples, 0, sizeof(m_nEmotionSamples));
  printlogger("_CollectEmotion [%d, %d, %d, %d, %d]\n", m_nEmotionReport[0], m_nEmotionReport[1],
              m_nEmotionReport[2], m_nEmotionReport[3], m_nEmotionReport[4]);
}

void DovraNetwork::_SendEmotionReport() {
  std::vector<int> counters;
  {
    std::lock_guard<std::mutex> lock(m_mtxEmotion);
    counters.assign(m_nEmotionReport, m_nEmotionReport + 5);
  }
  m_pWSHandler->SendEmotionReport(counters);
}
