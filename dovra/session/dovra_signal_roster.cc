// Signalling reports about participants and their requests: roster updates,
// mute changes, end-to-end initial messages, peer messages, general
// acknowledgements and information notices.
#include <string>
#include <vector>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"

namespace {

unsigned U(int value) { return static_cast<unsigned>(value); }

}  // namespace

// The switches say enabled while the roster keeps muted, hence the negations. The entry changed is
// the one under the current m_nClientID.
void DovraNetwork::UpdateOwnMuteStatus(bool report) {
  _UpdateParticipantMuteStatus(m_nClientID, !m_bWebcamEnabled, !m_bMicEnabled, report);
}

void DovraNetwork::HandleMuteStatus(int user_id, bool video_mute, bool audio_mute) {
  const bool own = user_id == m_nClientID;
  // An own entry changed by the server marks the mute state as unsynchronised until
  // HandleUpdateMediaAck sees a success; it is passed with reporting off, those of others with
  // reporting on.
  if (own) m_bMuteSyncPending = true;
  _UpdateParticipantMuteStatus(user_id, video_mute, audio_mute, !own);
}

void DovraNetwork::HandleConfigMute(int value, bool flag) {
  // The callback receives the address of this byte, 1 for a disabled microphone, so it is good
  // only until the method returns.
  uint8_t microphone_off = !m_bMicEnabled;
  // The panelist host is exempt. For others the roster shows the microphone as muted, while
  // m_bMicEnabled keeps its value.
  if (flag && m_nEventType != Dovra_Panelist_Host) {
    m_bMuteSyncPending = true;
    _UpdateParticipantMuteStatus(m_nClientID, !m_bWebcamEnabled, true, false);
  }
  _toCallBack(nullptr, Dovra_YourMuteStatusChanged, Dovra_ErrNone, U(value), flag ? 1u : 0u, &microphone_off);
}

void DovraNetwork::HandleParticipantUpdate() {
  // Must be read before _HandleAddParticipant2, after which a first arrival could not be told from
  // a later one.
  bool was_empty;
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    was_empty = m_participantInfos.empty();
  }
  _HandleAddParticipant2();
  bool recording_changed = false;
  // The exchange takes a waiting recording request exactly once, even if another is set meanwhile;
  // that one is left for the next update.
  if (m_bRecordingPending.exchange(false)) {
    recording_changed =
        m_bRecording ? m_pWSHandler->AddMyselftoRecordingUsers() : m_pWSHandler->RemoveMyselffromRecordingUsers();
  }
  if (was_empty || recording_changed) _setThreadAction(THREAD_POST_RECORDING_USER, nullptr);
  const int count = ParticipantCount();
  printlogger("participantcounts = %d.\n", count);
  // A second participant turns a call into a meeting unless the prejoin is still open;
  // HandleConfirmJoinAck does it then. A third ends the small call, which raises the retry limit
  // from 3 to 6.
  if (count > 1) {
    if (_IsCallEvent() && !m_bPrejoin) m_nEventType = _IsEncryptEvent() ? Dovra_Encrypt_Meeting : Dovra_Meeting;
    if (count > 2) {
      m_bSmallCall = false;
      g_test_join_times = false;
    }
  }
  if (m_bSmallCall && count <= 2) g_test_join_times = true;
  if (!m_bRTCReconnectPending) _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
  // Left alone after receiving a desktop: the flag is cleared before the update is queued, since
  // UpdateRTCDownload adds one download for it. The annotation permissions go with the desktop.
  if (count == 1 && m_bDesktopReceived) {
    m_bDesktopReceived = false;
    if (!m_bRTCReconnectPending) _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
    m_bLaserPointerEnabled = false;
    m_bWhiteBoardEnabled = false;
    m_bUndoEnabled = false;
  }
}

void DovraNetwork::HandleE2EEInitialMsg(int user_id, const std::string& text) {
  // The key handler takes a writable buffer, and the reported text is const.
  std::string copy = text;
  const uint32_t sender = static_cast<uint32_t>(user_id);
  if (m_pKeyHandler && m_pKeyHandler->DecrptSendingKey(sender, &copy[0])) {
    // The acknowledgement names the sender on success and carries 0 on failure.
    m_pWSHandler->SendGeneralAck(3, user_id);
    _UpdateAuthenticationState(sender);
  } else {
    m_pWSHandler->SendGeneralAck(3, 0);
  }
}

void DovraNetwork::HandleP2PMsg(int kind, void* p2, void* p3, unsigned long) {
  // A missing number counts as 0.
  auto value = [](void* pointer) { return pointer ? *static_cast<const int*>(pointer) : 0; };
  switch (kind) {
    case 1:
      if (_IsEncryptEvent()) _toCallBack(nullptr, Dovra_E2EEVerifyFailedNotify, Dovra_ErrNone, U(value(p2)), 0, nullptr);
      break;
    case 2:
      _toCallBack(nullptr, Dovra_DesktopHostAspectNotify, Dovra_ErrNone, U(value(p2)), U(value(p3)), nullptr);
      break;
    case 3: {
      if (!p3) break;
      std::vector<int> values = *static_cast<const std::vector<int>*>(p3);
      // Exactly four numbers are needed, one for each pointer of the combo structure; they point
      // into the local copy, which lasts through the callback.
      if (values.size() != 4) break;
      Dovra_ComboStructure combo{&values[0], &values[1], &values[2], &values[3]};
      _toCallBack(nullptr, Dovra_APPSharingRegionNotify, Dovra_ErrNone, U(value(p2)), 0, &combo);
      break;
    }
    case 4:
      _toCallBack(nullptr, Dovra_PotEchoDetected, Dovra_ErrNone, 0, 0, nullptr);
      break;
    default:
      break;
  }
}

void DovraNetwork::HandleGeneralAck(int kind, int value) {
  switch (kind) {
    case 5:
      // A zero that answers no request of this session is reported as 201. So 0 without a request
      // gives 201, 0 after a request stays 0, and 1 stays 1 in both cases.
      _toCallBack(nullptr, Dovra_RequestLaserPointerAck, Dovra_ErrNone,
                  value == 0 && !m_bLaserPointerRequested ? 201u : U(value), 0, nullptr);
      break;
    case 8:
      _toCallBack(nullptr, Dovra_RequestWhiteBoardPenAck, Dovra_ErrNone,
                  value == 0 && !m_bWhiteBoardPenRequested ? 201u : U(value), 0, nullptr);
      break;
    case 10:
      // The first number is the own id; for the same notification in HandleInfoNotify both numbers
      // come from the server.
      _toCallBack(nullptr, Dovra_AnUserHadBeenKicked, Dovra_ErrNone, U(m_nClientID.load()), U(value), nullptr);
      break;
    case 12:
      _toCallBack(nullptr, Dovra_KickOldUserFailed, Dovra_ErrNone, U(value), 0, nullptr);
      break;
    case 15:
      _toCallBack(nullptr, Dovra_CancelFileUploadAck, Dovra_ErrNone, U(value), 0, nullptr);
      break;
    default:
      break;
  }
}

void DovraNetwork::HandleInfoNotify(int kind, int value2, int value3) {
  switch (kind) {
    case 1:
      _toCallBack(nullptr, Dovra_UserRequestRecord, Dovra_ErrNone, U(value2), 0, nullptr);
      break;
    case 2:
      // The peer message of kind 2 ends in this same notification, so the caller cannot tell which
      // way it came.
      _toCallBack(nullptr, Dovra_DesktopHostAspectNotify, Dovra_ErrNone, U(value2), U(value3), nullptr);
      break;
    case 3:
      _toCallBack(nullptr, Dovra_AnUserHadBeenKicked, Dovra_ErrNone, U(value2), U(value3), nullptr);
      break;
    case 5:
      printlogger("M Send Participant list Finished");
      _toCallBack(nullptr, Dovra_ParticipantUpdateDone, Dovra_ErrNone, 0, 0, nullptr);
      break;
    default:
      break;
  }
}
