// The roster: participant updates merged from the signalling client, the
// desktop host and its annotation permissions, the keys of encrypted
// meetings, the relayed ("active") list and the server's requests about
// users.
#include <json/json.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <queue>
#include <unordered_map>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"
#include "vx_utility/json/json_utils.h"

namespace {

constexpr size_t kMaxNickname = 750;
constexpr int kFingerprintCapacity = 65;

// Wire 0 means unavailable; 1 to 3 are good, acceptable and poor.
NETWORK_QUALITY QualityFromWire(uint8_t value) {
  switch (value) {
    case 1: return NETWORK_QUALITY_GOOD;
    case 2: return NETWORK_QUALITY_ACCETPABLE;
    case 3: return NETWORK_QUALITY_POOR;
    default: return NETWORK_QUALITY_LEVEL_UNAVAILABLE;
  }
}

char StateBit(int32_t state) { return state >= 1 && state <= 3 ? static_cast<char>(1 << (state - 1)) : 0; }

template <size_t N>
void CopyText(char (&field)[N], const char* text) {
  const size_t length = strnlen(text, N - 1);
  std::memcpy(field, text, length);
  field[length] = '\0';
}

// Every field a user entry gives, except the authentication state and the
// fingerprint.
void ApplyEntry(const UserInfo& entry, Dovra_ParticipantInfo& record) {
  record.id = entry.user_id;
  CopyText(record.nickname, entry.user_name);
  CopyText(record.vx_account, entry.vx_account);
  record.video_mute = entry.video_mute;
  record.audio_mute = entry.audio_mute;
  record.volumne = 100;
  record.is_active = entry.state == 2;
  record.is_forbid_record = entry.is_forbid_record;
  record.connected_with_S = entry.connected_with_S;
  record.laser_pointer_idx = entry.laser_pointer_idx;
  for (int k = 0; k < 3; ++k) record.network_quality[k] = QualityFromWire(entry.network_quality[k]);
  record.join_time_stamp = entry.join_time_stamp;
  record.state = StateBit(entry.state);
  record.platform = static_cast<Dovra_PlatformType>(entry.platform > 5 ? 0 : entry.platform);
}

bool HasKey(const UserInfo& entry) {
  for (unsigned char byte : entry.identity_key) {
    if (byte) return true;
  }
  return false;
}

unsigned U(int value) { return static_cast<unsigned>(value); }

}  // namespace

void DovraNetwork::KeyStepLocked(Dovra_ParticipantInfo& record, const UserInfo& entry, int* fingerprint_length,
                                 std::vector<int>* verify, std::queue<uint32_t>* generate) {
  if (!m_pKeyHandler) return;
  const uint32_t id = static_cast<uint32_t>(record.id);
  // One length for every call would let a short fingerprint cut the later ones.
  *fingerprint_length = kFingerprintCapacity;
  char fingerprint[kFingerprintCapacity] = {};
  if (m_pKeyHandler->GetIKFP(entry.identity_key, sizeof(entry.identity_key), fingerprint, fingerprint_length)) {
    fingerprint[kFingerprintCapacity - 1] = '\0';
    std::memcpy(record.encrypt_fingerprint, fingerprint, sizeof(fingerprint));
  }
  m_pKeyHandler->SetParticipantIK(id, entry.identity_key);
  m_pKeyHandler->SetParticipantPK(id, entry.pre_key);
  if (record.is_authenticate) return;
  if (record.vx_account[0] != '\0') {
    verify->push_back(record.id);
  } else {
    generate->push(id);
  }
}

void DovraNetwork::_HandleAddParticipant2() {
  std::string own_account;
  {
    std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
    own_account = m_strAccount;
  }
  std::vector<int> modified, fresh;
  m_pWSHandler->GetModifiedUserIDs(&modified);
  m_pWSHandler->GetNewUserIDs(&fresh);
  const bool encrypted = _IsEncryptEvent();
  const int client_id = m_nClientID;
  std::vector<int> verify;
  std::queue<uint32_t> generate;
  bool another_device = false, host_changed = false, host_set = false, added = false;
  bool was_empty = false;
  bool permissions[3] = {false, false, false};
  uint64_t newcomer_stamp = 0, own_stamp = 0;
  size_t roster_size = 0;
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    was_empty = m_participantInfos.empty();
    // Records by id (the first of equal ids): a whole roster merges in
    // linear time.
    std::unordered_map<int, size_t> positions;
    positions.reserve(m_participantInfos.size() + modified.size());
    for (size_t i = 0; i < m_participantInfos.size(); ++i) positions.emplace(m_participantInfos[i].id, i);
    // Room for the newcomers (and this client's own record) at once.
    size_t fresh_records = 1;
    for (int id : modified) fresh_records += positions.count(id) == 0;
    m_participantInfos.reserve(m_participantInfos.size() + fresh_records);
    auto add_record = [&](const Dovra_ParticipantInfo& record) {
      positions.emplace(record.id, m_participantInfos.size());
      m_participantInfos.push_back(record);
    };
    int fingerprint_length = kFingerprintCapacity;
    auto host_rule = [&](const UserInfo& entry) {
      if (!entry.no_desktop) {
        m_nDesktopHostID = entry.user_id;
        m_bDesktopHostWebcam = !entry.video_mute;
        permissions[0] = entry.laser_enabled;
        permissions[1] = entry.whiteboard_enabled;
        permissions[2] = entry.undo_enabled;
        host_set = host_changed = true;
        printlogger("_HandleAddParticipant2 has desktop host %d, 1 = %d, 2 = %d, 3 = %d.\n", entry.user_id,
                    permissions[0], permissions[1], permissions[2]);
      } else if (m_nDesktopHostID == entry.user_id) {
        m_nDesktopHostID = 0;
        m_bDesktopHostWebcam = false;
        host_changed = true;
      }
    };
    // The entries are read in place, under the signalling client's lock
    // (taken after this one, as everywhere): a roster is not copied whole.
    m_pWSHandler->VisitUsersByID(modified, [&](const UserInfo& entry) {
      const int id = entry.user_id;
      if (id == client_id) {
        CopyText(m_myInfo.nickname, entry.user_name);
        CopyText(m_myInfo.vx_account, entry.vx_account);
        m_myInfo.video_mute = !m_bWebcamEnabled;
        m_myInfo.audio_mute = !(m_bMicEnabled && m_bMicActive);
        m_myInfo.is_active = entry.state == 2;
        m_myInfo.volumne = 100;
        m_myInfo.is_authenticate = true;
        m_myInfo.is_forbid_record = entry.is_forbid_record;
        m_myInfo.connected_with_S = entry.connected_with_S;
        m_myInfo.laser_pointer_idx = entry.laser_pointer_idx;
        for (int k = 0; k < 3; ++k) m_myInfo.network_quality[k] = QualityFromWire(entry.network_quality[k]);
        if (m_myInfo.id == 0) {
          if (m_pKeyHandler) {
            fingerprint_length = kFingerprintCapacity;
            char fingerprint[kFingerprintCapacity] = {};
            if (m_pKeyHandler->GetIKFP(entry.identity_key, sizeof(entry.identity_key), fingerprint,
                                       &fingerprint_length)) {
              fingerprint[kFingerprintCapacity - 1] = '\0';
              std::memcpy(m_myInfo.encrypt_fingerprint, fingerprint, sizeof(fingerprint));
            }
          }
          m_myInfo.id = id;
          add_record(m_myInfo);
        }
        m_myInfo.id = id;
        m_myInfo.join_time_stamp = entry.join_time_stamp;
        m_myInfo.state = StateBit(entry.state);
      }
      const auto position = positions.find(id);
      Dovra_ParticipantInfo* found = position == positions.end() ? nullptr : &m_participantInfos[position->second];
      if (found && id == client_id) {
        *found = m_myInfo;
        return;
      }
      if (id == client_id) {
        add_record(m_myInfo);
        return;
      }
      if (found) {
        const bool leaves_lobby = entry.state != 3 && (found->state & 4);
        ApplyEntry(entry, *found);
        host_rule(entry);
        // A changed identity key is verified again.
        bool key_changed = false;
        if (m_pKeyHandler && found->encrypt_fingerprint[0] != '\0' && HasKey(entry)) {
          int length = kFingerprintCapacity;
          char fingerprint[kFingerprintCapacity] = {};
          if (m_pKeyHandler->GetIKFP(entry.identity_key, sizeof(entry.identity_key), fingerprint, &length) &&
              std::strncmp(fingerprint, found->encrypt_fingerprint, kFingerprintCapacity) != 0) {
            printlogger("_HandleAddParticipant2 identity key of %d changed.\n", id);
            found->is_authenticate = false;
            key_changed = entry.state != 3;
          }
        }
        if (leaves_lobby || key_changed) KeyStepLocked(*found, entry, &fingerprint_length, &verify, &generate);
        return;
      }
      Dovra_ParticipantInfo record{};
      ApplyEntry(entry, record);
      record.is_authenticate =
          encrypted ? (m_pKeyHandler && m_pKeyHandler->GetParticipantStatus(static_cast<uint32_t>(id))) : true;
      host_rule(entry);
      // An empty account matches every anonymous user: only a real one counts.
      if (m_bPrejoin && record.is_active && !own_account.empty() && own_account == record.vx_account) {
        another_device = true;
      }
      add_record(record);
      m_nLatestNewcomerID = id;
      newcomer_stamp = entry.join_time_stamp;
      added = true;
      if (entry.state != 3) KeyStepLocked(m_participantInfos.back(), entry, &fingerprint_length, &verify, &generate);
    });
    roster_size = m_participantInfos.size();
    own_stamp = m_myInfo.join_time_stamp;
    // Another device answering ends the reporting, this roster included; the
    // status lock is not taken under this one.
    if (another_device) {
      m_nParticipantCount = static_cast<int>(roster_size);
    } else {
      ReportParticipantsLocked();
    }
  }
  if (another_device) EndJoin(NStatus_ErrorStops, Dovra_Call_AnotherDevice_Answered);
  if (added && !was_empty && m_bDuettoDetectEnabled && roster_size <= 3) {
    if (newcomer_stamp - own_stamp >= 1001) {
      const int64_t gap_us = vx_utility::MonotonicTimeInMicroseconds() - m_tLastDuettoPlay;
      if (gap_us < 2001000) {
        printlogger("_HandleAddParticipant2 do not detect duetto since last play gap = %d.\n",
                    static_cast<int>(gap_us / 1000));
      } else {
        m_pRTCHandler->Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_DETECT_DUETTO, nullptr, nullptr, nullptr);
      }
    }
  }
  if (roster_size >= 4) m_nLatestNewcomerID = 0;
  if (_IsEncryptEvent()) {
    if (!verify.empty()) {
      _toCallBack(nullptr, Dovra_RequestVerifyUser, Dovra_ErrNone, 0, static_cast<unsigned>(verify.size()),
                  verify.data());
    }
    if (!generate.empty() && m_pKeyHandler) m_pKeyHandler->SetIDstoGenerateKey(generate);
  }
  if (m_Dovramode == Dovra_Desktop) {
    const int width = m_nDesktopWidth, height = m_nDesktopHeight;
    for (int id : fresh) m_pWSHandler->SendP2PMsg(2, id, width, height, std::string());
  }
  if (!m_bPrejoin && !m_bInLobby && host_changed) _Report_ActiveList();
  if (host_set) {
    std::atomic<bool>* flags[3] = {&m_bLaserPointerEnabled, &m_bWhiteBoardEnabled, &m_bUndoEnabled};
    const Dovra_Msg_ID ids[3] = {Dovra_IsLaserPointerEnabled, Dovra_IsWhiteBoardEnabled, Dovra_AnnotationUndoEnabled};
    for (int k = 0; k < 3; ++k) {
      if (flags[k]->load() == permissions[k]) continue;
      *flags[k] = permissions[k];
      _toCallBack(nullptr, ids[k], Dovra_ErrNone, permissions[k], 0, nullptr);
    }
  }
}

void DovraNetwork::_HandleRemoveParticipant() {
  std::vector<int> removed;
  bool host_removed = false;
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    m_pWSHandler->GetRemovedUsers(&removed);
    if (m_pKeyHandler) m_pKeyHandler->RemoveParticipantFromMap(std::vector<uint32_t>(removed.begin(), removed.end()));
    // Each id removes the first record it names: counted, then erased in
    // one pass.
    std::unordered_map<int, size_t> erase;
    for (int id : removed) {
      if (id != 0 && id == m_nDesktopHostID) {
        m_nDesktopHostID = 0;
        m_bDesktopHostWebcam = false;
        m_bLaserPointerEnabled = false;
        m_bWhiteBoardEnabled = false;
        m_bUndoEnabled = false;
        host_removed = true;
      }
      ++erase[id];
    }
    auto gone = [&erase](const Dovra_ParticipantInfo& record) {
      auto found = erase.find(record.id);
      if (found == erase.end() || found->second == 0) return false;
      --found->second;
      return true;
    };
    m_participantInfos.erase(std::remove_if(m_participantInfos.begin(), m_participantInfos.end(), gone),
                             m_participantInfos.end());
    ReportParticipantsLocked();
  }
  if (host_removed) _Report_ActiveList();
}

void DovraNetwork::_UpdateParticipantMuteStatus(int user_id, bool video_mute, bool audio_mute, bool report) {
  bool redefine = false;
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    Dovra_ParticipantInfo* found = nullptr;
    for (Dovra_ParticipantInfo& record : m_participantInfos) {
      if (record.id == user_id) {
        found = &record;
        break;
      }
    }
    if (!found) return;
    found->video_mute = video_mute;
    found->audio_mute = audio_mute;
    if (user_id == m_nClientID) {
      m_myInfo.video_mute = video_mute;
      m_myInfo.audio_mute = audio_mute;
      const bool webcam = !video_mute, microphone = !audio_mute;
      if ((webcam != m_bWebcamEnabled || microphone != m_bMicEnabled) && !m_bPrejoin && !m_bInLobby &&
          !_IsCallEvent()) {
        m_bWebcamEnabled = webcam;
        m_bMicEnabled = microphone;
        redefine = true;
      }
    }
    printlogger("Dovra ParticipantInfoArr ID = %d mute status updated.\n", user_id);
    if (report) ReportParticipantsLocked();
  }
  // The adapter takes its own lock: not under the participants lock.
  if (redefine) _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), m_Dovramode, false);
}

void DovraNetwork::_UpdateParticipantDisplayName(int user_id, char* name) {
  if (!name || std::strlen(name) >= kMaxNickname) return;
  std::lock_guard<std::mutex> lock(m_mtxParticipants);
  for (Dovra_ParticipantInfo& record : m_participantInfos) {
    if (record.id != user_id) continue;
    CopyText(record.nickname, name);
    if (user_id == m_nClientID) CopyText(m_myInfo.nickname, name);
    printlogger("Dovra ParticipantInfoArr ID = %d name updated.\n", user_id);
    ReportParticipantsLocked();
    return;
  }
}

void DovraNetwork::_Report_ActiveList() {
  std::unique_ptr<uint32_t[]> array;
  size_t n = 0;
  int desktop = 0;
  {
    std::lock_guard<std::mutex> lock(m_mtxActiveList);
    n = m_RelayMap.size();
    array.reset(new (std::nothrow) uint32_t[2 * n + 1]);
    if (array) {
      for (size_t i = 0; i < n; ++i) {
        array[i] = m_RelayMap[i].first;
        array[n + i] = m_RelayMap[i].second;
      }
    }
    desktop = m_bDesktopFirstInRelayMap;
  }
  const unsigned values = static_cast<unsigned>(2 * n);
  uint32_t* address = array.get();
  if (desktop && m_nDesktopHostID != 0) {
    printlogger("_Report_ActiveList_ForDesktop host = %d, webcam = %d.\n", m_nDesktopHostID.load(),
                m_bDesktopHostWebcam.load());
    m_pWSHandler->SendNewDownloadCount(m_nMaxDownloadCount);
    m_bDesktopReceived = true;
    if (!m_bRTCReconnectPending) _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
    _toCallBack(nullptr, Dovra_UpdateActiveList, Dovra_ErrNone, values, 1, &address);
  } else if (!array) {
    return;
  } else {
    if (desktop) {
      m_pWSHandler->SendNewDownloadCount(m_nMaxDownloadCount);
      m_bDesktopReceived = true;
    } else {
      if (m_Dovramode == Dovra_Speaker) m_pWSHandler->SendNewDownloadCount(std::min(m_nMaxDownloadCount.load(), 1));
      m_bDesktopReceived = false;
      m_bLaserPointerEnabled = false;
      m_bWhiteBoardEnabled = false;
      m_bUndoEnabled = false;
    }
    if (!m_bRTCReconnectPending) _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
    _toCallBack(nullptr, Dovra_UpdateActiveList, Dovra_ErrNone, values, U(desktop), &address);
  }
  array.reset();
  if (!desktop) return;
  if (m_bAnnounceLaserPointer && m_bLaserPointerEnabled) {
    m_bAnnounceLaserPointer = false;
    _toCallBack(nullptr, Dovra_IsLaserPointerEnabled, Dovra_ErrNone, 1, 0, nullptr);
    _toCallBack(nullptr, Dovra_RequestLaserPointerAck, Dovra_ErrNone, 202, 0, nullptr);
  }
  if (m_bAnnounceWhiteBoard && m_bWhiteBoardEnabled) {
    m_bAnnounceWhiteBoard = false;
    _toCallBack(nullptr, Dovra_IsWhiteBoardEnabled, Dovra_ErrNone, 1, 0, nullptr);
    _toCallBack(nullptr, Dovra_RequestWhiteBoardPenAck, Dovra_ErrNone, 202, 0, nullptr);
  }
  if (m_bAnnounceUndo && m_bUndoEnabled) {
    m_bAnnounceUndo = false;
    _toCallBack(nullptr, Dovra_AnnotationUndoEnabled, Dovra_ErrNone, 1, 0, nullptr);
  }
}

void DovraNetwork::RequestAudioDump(int kind) {
  {
    std::lock_guard<std::mutex> lock(m_mtxAudioDump);
    m_AudioDumpRequests.push(kind);
  }
  m_pRTCHandler->Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_REQUEST_AUDIO_DUMP, nullptr, nullptr, nullptr);
}

void DovraNetwork::_UserinfoHandler(const int& kind) {
  switch (kind) {
    case 5:
      printlogger("M_C_GetUserInfo collect log.\n");
      _toCallBack(nullptr, Dovra_CollectLogAndSend, Dovra_ErrNone, 0, 0, nullptr);
      break;
    case 6:
      printlogger("M_C_GetUserInfo collect audio data.\n");
      RequestAudioDump(1);
      break;
    case 7:
      printlogger("M_C_GetUserInfo collect older logs.\n");
      _toCallBack(nullptr, Dovra_CollectPastLogAndSend, Dovra_ErrNone, 0, 0, nullptr);
      break;
    case 9:
      printlogger("M_C_GetUserInfo collect log send immediately.\n");
      _toCallBack(nullptr, Dovra_CollectLogImmediately, Dovra_ErrNone, 0, 0, nullptr);
      break;
    case 10:
      printlogger("M_C_GetUserInfo collect log with notify.\n");
      _toCallBack(nullptr, Dovra_CollectLogwithNotify, Dovra_ErrNone, 0, 0, nullptr);
      break;
    case 11:
      printlogger("M_C_GetUserInfo audio dump immediately.\n");
      RequestAudioDump(2);
      break;
    case 12:
      printlogger("M_C_GetUserInfo audio dump with notify.\n");
      RequestAudioDump(3);
      break;
    default:
      break;
  }
}

void DovraNetwork::_remoteControlHandler(int kind, int value, int, const std::string& key) {
  if (kind == 1) {
    if (value < 0) {
      printlogger("_remoteControlHandler download count %d refused.\n", value);
      return;
    }
    m_nMaxDownloadCount = value;
    if (m_bInMeeting) m_pWSHandler->SendNewDownloadCount(value);
  } else if (kind == 2 && key == "headphone_detect") {
    bool on = value != 0;
    m_pRTCHandler->Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_ENABLE_HEADPHONE_DETECTION, &on, nullptr,
                            nullptr);
  }
}

void DovraNetwork::_HandlePhoneCallStatus(int status, int user_id) {
  printlogger("_HandlePhoneCallStatus %d.\n", status);
  if (status <= 0 || status == 1 || status == 2 || status == 5) {
    Dovra_Error_Code code = Dovra_Call_Callee_Busy;
    if (status == 1) code = Dovra_Call_Callee_Timeout;
    if (status == 2) code = m_nCallRole == 2 ? Dovra_Call_Caller_Hangup : Dovra_Call_Callee_Refused;
    EndJoin(NStatus_ErrorStops, code);
    return;
  }
  if ((status != 3 && status != 4) || user_id == m_nClientID) return;
  if (status == 3) {
    printlogger("Dovra_PrejoinUserState 1.\n");
    _toCallBack(nullptr, Dovra_PrejoinUserState, Dovra_ErrNone, U(user_id), 1, nullptr);
    return;
  }
  bool changed = false;
  {
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    if (m_nStatus != NStatus_StartStreaming) {
      m_nStatus = NStatus_StartStreaming;
      m_nStatusError = Dovra_ErrNone;
      changed = true;
    }
  }
  if (changed) _toCallBack(nullptr, Dovra_StatusChange, Dovra_ErrNone, 0, 0, nullptr);
  if (m_nEventType == Dovra_Encrypt_VoiceCall) m_nEventType = Dovra_Encrypt_Meeting;
  if (m_nEventType == Dovra_VoiceCall) m_nEventType = Dovra_Meeting;
  if (m_bSmallCall && ParticipantCount() < 3) {
    g_test_join_times = true;
  } else {
    m_bSmallCall = false;
    g_test_join_times = false;
  }
  printlogger("Dovra_PrejoinUserState 2.\n");
  _toCallBack(nullptr, Dovra_PrejoinUserState, Dovra_ErrNone, U(user_id), 2, nullptr);
}

void DovraNetwork::_HandleUserInfo(const std::vector<std::pair<uint32_t, std::string>>& info) {
  std::unique_ptr<Dovra_WRUserInfo[]> records;
  if (!info.empty()) records.reset(new (std::nothrow) Dovra_WRUserInfo[info.size()]);
  if (!records) {
    printlogger(
        "_HandleUserInfo new Dovra_WRUserInfoNotify buffer failed, may be too large or receive list size is 0.\n");
    return;
  }
  for (size_t i = 0; i < info.size(); ++i) {
    Dovra_WRUserInfo& record = records[i];
    std::memset(&record, 0, sizeof(record));
    record.user_id = static_cast<int>(info[i].first);
    const std::string& text = info[i].second;
    // Cut at a character boundary: never half a UTF-8 sequence.
    size_t length = std::min(text.size(), sizeof(record.info) - 1);
    if (length < text.size()) {
      while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
    }
    std::memcpy(record.info, text.data(), length);
  }
  Dovra_WRUserInfo* address = records.get();
  _toCallBack(nullptr, Dovra_WRUserInfoNotify, Dovra_ErrNone, static_cast<unsigned>(info.size()), 0, &address);
}

void DovraNetwork::_HandleQueryClientProperties(const Dovra_ComboStructure& value) {
  std::vector<int> ids;
  const int count = value.p_arg1 ? *static_cast<const int*>(value.p_arg1) : 0;
  if (count > 0 && value.p_arg2) {
    const int* list = static_cast<const int*>(value.p_arg2);
    ids.assign(list, list + count);
  }
  if (m_bInMeeting) m_pWSHandler->SendGetClientProperties(ids);
}

void DovraNetwork::_HandleClientPropertiesAck(const std::vector<std::pair<uint32_t, std::string>>& answers) {
  std::vector<Dovra_WebinarViewerInfo> records(answers.size());
  struct Field {
    const char* key;
    size_t offset;
    const char* too_long;
  };
  static const Field kFields[] = {
      {"corp", offsetof(Dovra_WebinarViewerInfo, corporate), "_HandleClientPropertiesAck corporate str too long.\n"},
      {"dept", offsetof(Dovra_WebinarViewerInfo, department), "_HandleClientPropertiesAck department str too long.\n"},
      {"title", offsetof(Dovra_WebinarViewerInfo, title), "_HandleClientPropertiesAck title str too long.\n"},
  };
  for (size_t i = 0; i < answers.size(); ++i) {
    Dovra_WebinarViewerInfo& record = records[i];
    std::memset(&record, 0, sizeof(record));
    record.user_id = static_cast<int>(answers[i].first);
    const std::string& text = answers[i].second;
    Json::Value root;
    if (!vx_utility::ParseJson(text.data(), text.data() + text.size(), &root) || !root.isObject()) continue;
    for (const Field& field : kFields) {
      const Json::Value* value = root.find(field.key, field.key + std::strlen(field.key));
      // Only strings are read: another kind would make the library throw.
      if (!value || !value->isString()) continue;
      const std::string string = value->asString();
      if (string.size() >= sizeof(record.corporate)) {
        printlogger(field.too_long);
        continue;
      }
      std::memcpy(reinterpret_cast<char*>(&record) + field.offset, string.c_str(), string.size() + 1);
    }
  }
  _toCallBack(nullptr, Dovra_QueryViewerInfoAck, Dovra_ErrNone, static_cast<unsigned>(records.size()), 0,
              records.empty() ? nullptr : records.data());
}

bool DovraNetwork::SetParticipantInfo(int user_id, Dovra_ParticipantInfo* info) {
  if (!info || ReadStatus() == NStatus_ReconnectingToServer) return false;
  if (user_id == m_nClientID) {
    const size_t length = strnlen(info->nickname, sizeof(info->nickname));
    if (length > kMaxNickname || length == sizeof(info->nickname)) return false;
    const std::string name(info->nickname, length);
    {
      std::lock_guard<std::mutex> lock(m_mtxParams);
      m_strDisplayName = name;
    }
    return m_pWSHandler->SendChangeDisplayName(name.c_str());
  }
  if (user_id == m_nPanelistHostID) return false;
  return m_pWSHandler->SendConfigMicMute(user_id, info->audio_mute);
}
