// The join road's answers: the M server's join and update-RTC-info
// acknowledgements, the relay health test's choice, the status tables and
// the JSON texts of the join.
#include <thread>

#include "dovra/protocols/sserver_health_test.h"
#include "dovra/session/dovra_network_object.h"
#include "dovra/session/join_codes.h"
#include "dovra/session/log_output.h"
#include "vx_utility/thread.h"

namespace {

// Keeps the low 32 bits of a pointer for the %08X fields of the log, so 0x00007F12ABCD0010 prints
// as 0xABCD0010. Two objects can share a tag, so it is no test for identity.
unsigned Tag(const void* pointer) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(pointer)); }

}  // namespace

// Result 15 is the one case where value matters: it becomes the participant limit. _HandleJoinAck2
// passes m_nClientID for it, so that answer's limit arrives in the client id's place.
Dovra_Status DovraNetwork::_MappingJoinResultToState(int result, int value, std::string* text) {
  const Dovra_Status status = dovra::MapJoinResultToState(result, text);
  if (result == 15) m_nParticipantLimit = value;
  return status;
}

Dovra_Status DovraNetwork::_MappingCloseReasonToState(int reason) { return dovra::MapCloseReasonToState(reason); }

// Maps five engine codes to a status and logs them; any other code, 0 included, gives
// Nstatus_Reserved without a log line.
Dovra_Status DovraNetwork::_MappingRTCErrorToState(int code) {
  switch (code) {
    case -20:
      printlogger("_MappingRTCErrorToState: can not connect to relay server.\n");
      return NStatus_RTCCanNotConnectToSServer;
    case -12:
      printlogger("_MappingRTCErrorToState: can not set remote description.\n");
      return NStatus_RTCCanNotSetRemoteDescription;
    case -11:
      printlogger("_MappingRTCErrorToState: can not set local description.\n");
      return NStatus_RTCCanNotSetLocalDescription;
    case -10:
      printlogger("_MappingRTCErrorToState: can not create local description.\n");
      return NStatus_RTCCanNotCreateLocalDescription;
    case -1:
      printlogger("_MappingRTCErrorToState: unknown error.\n");
      return NStatus_RTCUnknownError;
    default:
      return Nstatus_Reserved;
  }
}

bool DovraNetwork::_IsJoinedFailed(int result) { return dovra::IsJoinedFailed(result); }

bool DovraNetwork::_IsBuildWithPhone() { return false; }

void DovraNetwork::_AppendJoinInfo(std::string* text) {
  std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
  dovra::AppendJoinInfoJson(text, m_strJoinToken, m_strEventId, m_nClientID, m_strQueryIPPath, m_strSendLogPath);
}

void DovraNetwork::_BuildCorpInfo(const Dovra_WebinarViewerInfo& info, std::string* text) {
  dovra::BuildCorpInfoJson(info, text);
}

// Takes ownership of instance and retires the one it replaces; null just retires. The swap is done
// under the lock and the release outside it. Callers must not hold m_mtxHealthTest, which is not
// recursive.
void DovraNetwork::_UpdateSServerHealthTestInst(CSServerHealthTest* instance) {
  CSServerHealthTest* old;
  {
    std::lock_guard<std::mutex> lock(m_mtxHealthTest);
    old = m_pHealthTest;
    m_pHealthTest = instance;
  }
  printlogger("_UpdateSServerHealthTestInst from 0x%08X to  0x%08X.\n", Tag(old), Tag(instance));
  if (!old) return;
  std::thread releaser;
  // releaseInstance can hand back a thread that may still be running. It is moved into the list
  // because destroying a joinable std::thread ends the process; the destructor joins it later.
  if (old->releaseInstance(&releaser) && releaser.joinable()) {
    // The worker, the signalling thread and the leave all come here.
    std::lock_guard<std::mutex> lock(m_mtxHealthTest);
    m_healthTestReleasers.push_back(std::move(releaser));
  }
  delete old;
}

// Expects m_nJoinResult and m_nClientID to hold this answer already. An accepted join splits here:
// _HandleJoinAck2 runs at once on this thread, while the relay address waits for the health test
// on the worker, which goes on to _HandleJoinAck3.
void DovraNetwork::_HandleJoinAck(const SServerInfo& info, bool prejoin, bool user_id_changed) {
  if (dovra::IsJoinAccepted(m_nJoinResult)) {
    {
      // The record and both flags are stored before the action is queued, because the worker reads
      // them back in WaitHealthAddress instead of getting them as payload.
      std::lock_guard<std::mutex> lock(m_mtxHealthTest);
      m_SServerInfo = info;
    }
    m_bAckPrejoin = prejoin;
    m_bAckUserIdChanged = user_id_changed;
    CSServerHealthTest* test = CreateSServerHealthTestInst(info.SserverIP, m_nMaxRelayAddresses);
    if (test) test->startTest();
    // The test must be installed before its pointer is queued: the worker compares the payload
    // with m_pHealthTest, and a mismatch makes it give up or use the last listed address. A null
    // test is queued too and leads to that fallback.
    _UpdateSServerHealthTestInst(test);
    _setThreadAction(THREAD_JOINACK_WAIT_SSERVER_HEALTH_IP, test);
  }
  _HandleJoinAck2(prejoin, user_id_changed);
}

void DovraNetwork::_HandleJoinAck2(bool prejoin, bool user_id_changed) {
  const int result = m_nJoinResult;
  const bool accepted = dovra::IsJoinAccepted(result);
  const bool failed = _IsJoinedFailed(result);
  if (accepted) {
    if (result == 3) m_bInLobby = true;
    int type = m_nEventType;
    // The server's answer decides on encryption, not the type asked for. Results 23 and 24 turn
    // Dovra_Meeting into Dovra_Encrypt_Meeting; another accepted result turns it back. Types
    // outside the three pairs, such as the webinar ones, stay as they are.
    if (result == 23 || result == 24) {
      if (type == Dovra_Meeting) type = Dovra_Encrypt_Meeting;
      else if (type == Dovra_VoiceCall) type = Dovra_Encrypt_VoiceCall;
      else if (type == Dovra_GroupCall) type = Dovra_Encrypt_GroupCall;
    } else {
      if (type == Dovra_Encrypt_Meeting) type = Dovra_Meeting;
      else if (type == Dovra_Encrypt_VoiceCall) type = Dovra_VoiceCall;
      else if (type == Dovra_Encrypt_GroupCall) type = Dovra_GroupCall;
    }
    m_nEventType = type;
    m_pRTCHandler->EnableE2EE(dovra::IsEncryptEventType(type));
    m_bInMeeting = true;
    m_bLinkWatch = true;
    m_swEcho.Restart();
    m_swSilence.Restart();
    m_pRTCHandler->SetMyClientID(static_cast<unsigned>(m_nClientID.load()));
    m_pKeyHandler->SetMyUserId(static_cast<uint32_t>(m_nClientID.load()));
    m_nTestJoinRetries = 0;
    m_bRTCReconnectPending = false;
    std::string app_version, viewer_info;
    {
      std::lock_guard<std::mutex> lock(m_mtxParams);
      app_version = m_strAppVersion;
      viewer_info = m_strViewerInfo;
    }
    if (m_bAppVersionPending) m_pWSHandler->SendAppVersion(app_version.c_str());
    int blacklist = m_nBlackListVersion;
    // The version starts at -1, which is not sent; 0 is.
    if (blacklist >= 0) m_pWSHandler->SendBlackListVer(blacklist);
    m_pWSHandler->SendRecordingStatus(m_pWSHandler->IAmRecording);
    if (m_myInfo.is_forbid_record) m_pWSHandler->SendUserInfo(9, 1, "", false);
    if (user_id_changed) {
      int width = m_nDesktopWidth, height = m_nDesktopHeight;
      m_pWSHandler->SendDesktopResolution(width, height);
    }
    if (!m_bPrejoin) _setThreadAction(THREAD_SEND_MODE_CHANGE, nullptr);
    if (type == Dovra_Webinar_Asking_Host || type == Dovra_Webinar_Asking_Viewer) {
      m_pWSHandler->SendClientProperties(viewer_info);
    }
    if (m_bConfirmJoinRequested && (m_bPrejoin || m_bInLobby)) {
      m_pWSHandler->SendConfirmJoin();
      _setThreadAction(THREAD_WAIT_CONFIRMJOINACK, nullptr);
    }
  }
  std::string text;
  const Dovra_Status mapped = _MappingJoinResultToState(result, m_nClientID, &text);
  const bool final_failure = dovra::IsFinalJoinFailure(result);
  // Decides whether this answer may change the status. Results below 4, final failures and 23 to
  // 25 may do so at once; others are held back until the retries exceed RetryLimit(). With a limit
  // of 3, the check first passes at a count of 4.
  if (m_nTestJoinRetries > RetryLimit() || result < 4 || final_failure || (result >= 23 && result <= 25)) {
    // Failed prejoins and calls end in NStatus_ErrorStops, apart from a prejoin's result 15, and
    // the error code keeps the reason. Result 18 is tested first because it has the same code on
    // both roads; 19 to 21 have their own codes in a prejoin answer only.
    if ((m_bPrejoin || _IsCallEvent()) && failed) {
      if (result == 18) {
        _ChangeStatus(NStatus_ErrorStops, false, Dovra_Call_AnotherDevice_Answered);
      } else if (prejoin) {
        switch (result) {
          case 15: _ChangeStatus(NStatus_ReachParticipantLimit, false, Dovra_ErrNone); break;
          case 19: _ChangeStatus(NStatus_ErrorStops, false, Dovra_Call_AnotherDeviceBusy); break;
          case 20: _ChangeStatus(NStatus_ErrorStops, false, Dovra_Call_Caller_Hangup); break;
          case 21: _ChangeStatus(NStatus_ErrorStops, false, Dovra_Call_AnotherDeviceReject); break;
          default: _ChangeStatus(NStatus_ErrorStops, false, Dovra_Call_Prejoin_Fail); break;
        }
      } else {
        _ChangeStatus(NStatus_ErrorStops, false, Dovra_Call_Join_Fail);
      }
    } else if (mapped != ReadStatus()) {
      _ChangeStatus(mapped, false, Dovra_ErrNone);
    }
    // Switched off after _ChangeStatus, since _toCallBack drops everything once the flag is false
    // and this status would not be reported.
    if (failed) m_bCallbackEnabled = false;
  }
  if (accepted) {
    // The two messages carry the same numbers in opposite order: client id then result for a
    // prejoin, result then client id for a join.
    if (prejoin) {
      _toCallBack(nullptr, Dovra_PreJoinSucceed, Dovra_ErrNone, static_cast<unsigned>(m_nClientID.load()),
                  static_cast<unsigned>(result), nullptr);
    } else {
      _toCallBack(nullptr, Dovra_JoinResult, Dovra_ErrNone, static_cast<unsigned>(result),
                  static_cast<unsigned>(m_nClientID.load()), nullptr);
    }
  }
  if (failed && !final_failure) {
    ++m_nTestJoinRetries;
    m_bAddiSleep = true;
    _setThreadAction(THREAD_TEST_JOIN, nullptr);
  }
}

// Runs on the worker and polls the health test until it has an address. It goes on with the test's
// address or the last one of the server's list, or returns without either when the join moved on
// or a newer test took over.
void DovraNetwork::WaitHealthAddress(int action, CSServerHealthTest* instance) {
  printlogger(action == THREAD_JOINACK_WAIT_SSERVER_HEALTH_IP
                  ? "Dovra WorkerThread THREAD_JOINACK_WAIT_SSERVER_HEALTH_IP.\n"
                  : "Dovra WorkerThread THREAD_UPDATERTCINFOACK_WAIT_SSERVER_HEALTH_IP.\n");
  std::string address;
  bool ready = false;
  while (!ready) {
    const int state = ThreadState();
    // A left join does not wait for the test: the leave releases it.
    if (state == THREAD_WAIT_FOR_UPDATE_RTCINFO || state == THREAD_TEST_JOIN || state == THREAD_EXIT_REQUEST ||
        !m_bJoinActive) {
      return;
    }
    bool unexpected = false;
    bool abort = false;
    {
      std::lock_guard<std::mutex> lock(m_mtxHealthTest);
      if (instance && instance == m_pHealthTest) {
        ready = m_pHealthTest->getResult(address);
      } else {
        unexpected = true;
        // Two non-null pointers that differ mean a newer test was installed: with A as payload and
        // B installed, this wait returns and leaves the rest to B's own action. If either pointer
        // is null, the wait ends with an empty address and the fallback below applies.
        abort = instance && m_pHealthTest;
        printlogger(
            "Dovra WorkerThread THREAD_JOINACK_WAIT_SSERVER_HEALTH_IP  => unexpected inst pair (0x%08X, 0x%08X), "
            "abort = %d \n",
            Tag(instance), Tag(m_pHealthTest), abort);
      }
    }
    if (ready) {
      // Called after the lock's scope has closed, because it takes m_mtxHealthTest itself. The
      // address is already copied out and outlives the test.
      _UpdateSServerHealthTestInst(nullptr);
      break;
    }
    if (unexpected) {
      if (abort) return;
      address.clear();
      break;
    }
    vx_utility::Thread::Sleep(1);
  }
  SServerInfo info;
  {
    std::lock_guard<std::mutex> lock(m_mtxHealthTest);
    info = m_SServerInfo;
  }
  // Covers a missing test and a test that gave no address. With the list A, B, C the engine gets
  // C; with an empty list the address stays empty and is still passed on.
  if (address.empty() && !info.SserverIP.empty()) {
    address = info.SserverIP.back();
    printlogger("Dovra WorkerThread THREAD_JOINACK_WAIT_SSERVER_HEALTH_IP  => empty ip, use last ip from original list = %s \n",
                address.c_str());
  }
  if (action == THREAD_JOINACK_WAIT_SSERVER_HEALTH_IP) {
    _HandleJoinAck3(info, m_bAckPrejoin, m_bAckUserIdChanged, address);
  } else {
    _HandleUpdateRTCInfoAck3(info, address);
  }
}

void DovraNetwork::_HandleJoinAck3(const SServerInfo& info, bool, bool, const std::string& address) {
  // A first relay address needs no reinit: with m_strLastSServerIP empty, only a pending reconnect
  // forces one. After address A, an answer with B reinitialises the peer connection, sets
  // encryption again and then hands over B.
  if ((!m_strLastSServerIP.empty() && m_strLastSServerIP != address) || m_bRTCReconnectPending) {
    printlogger("S IP changed.\n");
    m_pRTCHandler->ReInitPeerConnection();
    m_pRTCHandler->EnableE2EE(_IsEncryptEvent());
    m_nLowBandwidthCount = 0;
  }
  _HandleUpdateRTCInfoAck3Relay(info, address);
  if (m_bInLobby || m_bPrejoin) {
    WaitingDeviceSet();
  }
  // The payload points into a string local to WaitHealthAddress, so the receiver has to copy it
  // before returning.
  _toCallBack(nullptr, Dovra_SServerInfo, Dovra_ErrNone, 0, 0, const_cast<char*>(address.c_str()));
}

// With no ports the engine gets nothing, but the time and the address are stored all the same.
// _HandleJoinAck3 has to compare the old address before it calls this.
void DovraNetwork::_HandleUpdateRTCInfoAck3Relay(const SServerInfo& info, const std::string& address) {
  for (uint32_t port : info.SserverPort) {
    m_pRTCHandler->SetSServerInformation(address, info.SserverText1, info.SserverText2, port);
    printlogger("recvSInfo.SserverIP IP = %s, port = %d\n", address.c_str(), static_cast<int>(port));
  }
  m_tLastSServerInfo = vx_utility::MonotonicTimeInMicroseconds();
  std::lock_guard<std::mutex> lock(m_mtxStreams);
  m_strLastSServerIP = address;
}

// Whether a relay test starts depends on the last join's result, not on the result passed in,
// which goes on to _HandleUpdateRTCInfoAck2.
void DovraNetwork::_HandleUpdateRTCInfoAck(int result, const SServerInfo& info) {
  printlogger("_HandleUpdateRTCInfoAck \n");
  if (dovra::IsJoinAccepted(m_nJoinResult)) {
    m_bInMeeting = true;
    m_bRTCReconnectPending = false;
    {
      std::lock_guard<std::mutex> lock(m_mtxHealthTest);
      m_SServerInfo = info;
    }
    CSServerHealthTest* test = CreateSServerHealthTestInst(info.SserverIP, m_nMaxRelayAddresses);
    if (test) test->startTest();
    _UpdateSServerHealthTestInst(test);
    _setThreadAction(THREAD_UPDATERTCINFOACK_WAIT_SSERVER_HEALTH_IP, test);
  }
  _HandleUpdateRTCInfoAck2(result);
}

void DovraNetwork::_HandleUpdateRTCInfoAck2(int result) {
  printlogger("_HandleUpdateRTCInfoAck2 \n");
  std::string text;
  const Dovra_Status mapped = _MappingJoinResultToState(result, 0, &text);
  const int join_result = m_nJoinResult;
  // Results 8, 12 and 15 to 17 are final here: they stop a new test join and may change the status
  // whatever the number of participants.
  const bool final_result = result == 8 || result == 12 || (result >= 15 && result <= 17);
  if (_IsJoinedFailed(join_result) && !final_result) {
    ++m_nTestJoinRetries;
    _setThreadAction(THREAD_TEST_JOIN, nullptr);
  }
  if (result != 0 && !_IsJoinedFailed(join_result)) {
    m_bInMeeting = true;
    m_bRTCReconnectPending = false;
    _setThreadAction(THREAD_SEND_MODE_CHANGE, nullptr);
    _setThreadAction(THREAD_UPDATE_RTC_DOWNLOAD, nullptr);
  }
  int participants;
  {
    // Copied out so that m_mtxParticipants is free when _ChangeStatus calls the application.
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    participants = m_nParticipantCount;
  }
  // Result 2 changes the status when exactly one participant is counted; with three it is passed
  // over. Result 16 counts in both cases. A status already set is not repeated.
  if (((result <= 3 && participants == 1) || final_result) && mapped != ReadStatus()) {
    _ChangeStatus(mapped, false, Dovra_ErrNone);
  }
}

void DovraNetwork::_HandleUpdateRTCInfoAck3(const SServerInfo& info, const std::string& address) {
  printlogger("_HandleUpdateRTCInfoAck3 \n");
  _HandleUpdateRTCInfoAck3Relay(info, address);
  _toCallBack(nullptr, Dovra_SServerInfo, Dovra_ErrNone, 0, 0, const_cast<char*>(address.c_str()));
}
