// The two JSON texts of the join answer: the client configuration and the
// event attributes. Both come from the server and are checked key by key.
#include <json/json.h>

#include <cstring>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"
#include "vx_utility/json/json_utils.h"

namespace {

// The object the text holds; false (silently) when it is not one.
bool ReadObject(const std::string& text, Json::Value* root) {
  if (!vx_utility::ParseJson(text.data(), text.data() + text.size(), root)) return false;
  return root->isObject();
}

// A present key of the wrong kind is skipped with one line.
const Json::Value* Member(const Json::Value& root, const char* key, bool (Json::Value::*is_kind)() const,
                          const char* kind) {
  const Json::Value* value = root.find(key, key + std::strlen(key));
  if (!value || value->isNull()) return nullptr;
  if (!(value->*is_kind)()) {
    printlogger("Server JSON: \"%s\" is not %s, skipped.\n", key, kind);
    return nullptr;
  }
  return value;
}

const Json::Value* Text(const Json::Value& root, const char* key) {
  return Member(root, key, &Json::Value::isString, "a string");
}
const Json::Value* Flag(const Json::Value& root, const char* key) {
  return Member(root, key, &Json::Value::isBool, "a bool");
}
// isInt: integral and within int's range.
const Json::Value* Number(const Json::Value& root, const char* key) {
  return Member(root, key, &Json::Value::isInt, "an int");
}

}  // namespace

void DovraNetwork::_HandleClientConfig(const std::string& text) {
  Json::Value root;
  if (!ReadObject(text, &root)) return;
  if (const Json::Value* value = Text(root, "query_sip_path")) {
    {
      std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
      m_strQueryIPPath = value->asString();
    }
    m_pUtility->SetIPQueryPath(value->asString());
  }
  if (const Json::Value* value = Text(root, "log_upload_path")) {
    {
      std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
      m_strSendLogPath = value->asString();
    }
    m_pUtility->SetLogUploadPath(value->asString());
  }
  if (const Json::Value* value = Number(root, "set_max_download_count")) {
    const int count = value->asInt();
    if (count < 0) {
      printlogger("Server JSON: \"set_max_download_count\" %d refused.\n", count);
    } else {
      m_nMaxDownloadCount = count;
      if (!m_bRTCReconnectPending) _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
    }
  }
  if (const Json::Value* value = Flag(root, "set_lookback_AEC")) {
    bool on = value->asBool();
    m_pRTCHandler->Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_LOOPBACK_AEC, &on, nullptr, nullptr);
  }
  // Read for their type only.
  Flag(root, "set_audio_dump_enable");
  Flag(root, "set_AEC_enable");
  if (const Json::Value* value = Flag(root, "set_headphone_detect_enable")) {
    bool on = value->asBool();
    m_pRTCHandler->Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_HEADPHONE_DETECTION, &on, nullptr,
                            nullptr);
  }
  if (const Json::Value* value = Flag(root, "set_duetto_detect_enable")) {
    if (m_nEventType != Dovra_Webinar_Asking_Host) m_bDuettoDetectEnabled = value->asBool();
  }
}

void DovraNetwork::_HandleEventAttribute(const std::string& text) {
  Json::Value root;
  if (!ReadObject(text, &root)) return;
  if (const Json::Value* value = Number(root, "userCap")) m_nParticipantLimit = value->asInt();
  if (const Json::Value* value = Number(root, "timeLimit")) m_nEventTimeLimit = value->asInt();
  if (const Json::Value* value = Flag(root, "hasWaitingRoom")) {
    const bool has = value->asBool();
    printlogger("Has Waiting Room = %d.\n", has);
    _toCallBack(nullptr, Dovra_WRHasWaitingRoom, Dovra_ErrNone, has ? 1 : 0, 0, nullptr);
  }
}
