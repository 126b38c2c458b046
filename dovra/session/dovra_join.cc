// Getting into a meeting and out of it: the caller's join, confirm, preview
// and leave, and the worker's test join with its retries.
#include <cstdlib>
#include <cstring>

#include "dovra/protocols/sserver_health_test.h"
#include "dovra/session/dovra_network_object.h"
#include "dovra/session/join_codes.h"
#include "dovra/session/log_output.h"
#include "vx_utility/thread.h"

// Goes with m_bSmallCall: JoinEvent sets or clears both by the kind of join, and the engine's
// first user map clears both when a third participant is there.
std::atomic<bool> g_test_join_times{false};

namespace {

// Failed attempts are kept this far apart, so a server that can't be reached isn't tried in a
// tight loop.
constexpr int kSpacingMs = 4600;
// Waits are cut into steps of this length so that a leave or exit is noticed after about 100 ms
// rather than after the whole wait.
constexpr unsigned kSpacingStepMs = 100;
constexpr size_t kMaxJoinName = 750;
constexpr size_t kMaxJoinUserInfo = 750;

int64_t Now() { return vx_utility::MonotonicTimeInMicroseconds(); }
int MsSince(int64_t since_us) { return static_cast<int>((Now() - since_us) / 1000); }
// Reads at most one character past the limit, enough to tell that a text is too long: with limit
// 750 a text of 5000 characters gives 751. Null counts as length 0.
size_t BoundedLength(const char* text, size_t limit) { return text ? strnlen(text, limit + 1) : 0; }

}  // namespace

// Checks and stores the request, then leaves the work to the worker. True means a test join was
// queued, not that the meeting was joined; the outcome comes later through status changes.
bool DovraNetwork::JoinEvent(const char* server_url, const char* join_token, const char* account,
                             const char* event_id, const char* user_name, const char* join_text, int join_flags,
                             Dovra_Event_Type event_type, int company_id, const char* user_info) {
  printlogger("JoinEvent.\n");
  // PreviewTest has already registered the shims, so a join that follows it uses up the flag
  // instead of registering again.
  if (m_bPreviewRequested) {
    m_bPreviewRequested = false;
  } else {
    _RegisterShims();
  }
  // A key is made up only for someone without both an account and a key of their own. _TestJoin
  // hands it to the key handler later.
  if (m_pKeyHandler->ready() && !m_pKeyHandler->HasMyIK() && (!account || !*account)) {
    printlogger("GenerateAnonymousKey.\n");
    unsigned public_length = sizeof(m_AnonymousKey);
    unsigned private_length = sizeof(m_AnonymousPrivateKey);
    m_bAnonymousKey =
        m_pKeyHandler->GenerateAnonymousKey(m_AnonymousKey, &public_length, m_AnonymousPrivateKey, &private_length);
    if (!m_bAnonymousKey) printlogger("GenerateAnonymousKey failed.\n");
  }
  // A prejoin keeps the role 2 that PreJoinEvent set; a direct voice call gets role 1.
  if (m_bPrejoin) {
    m_bSmallCall = true;
    g_test_join_times = true;
  } else if (event_type == Dovra_VoiceCall || event_type == Dovra_Encrypt_VoiceCall) {
    m_bSmallCall = true;
    g_test_join_times = true;
    m_nCallRole = 1;
  }

  // A refused request leaves the session as it was: notifications stay off
  // after a terminal state.
  if (m_bInMeeting) {
    printlogger("Already in a meeting.\n");
    return false;
  }
  // The name is the one text that must be given. An empty name passes, and the other texts may be
  // null.
  if (!user_name || BoundedLength(user_name, kMaxJoinName) > kMaxJoinName) {
    printlogger("User name too long.\n");
    return false;
  }
  if (company_id < 0) {
    printlogger("Illegal company_id.\n");
    return false;
  }
  if (BoundedLength(user_info, kMaxJoinUserInfo) > kMaxJoinUserInfo) {
    printlogger("User info too long.\n");
    return false;
  }
  // The signalling client takes these texts only up to its limit.
  const struct {
    const char* text;
    const char* name;
  } texts[] = {{event_id, "event id"}, {join_token, "join token"}, {account, "account"}, {join_text, "join text"}};
  for (const auto& text : texts) {
    if (BoundedLength(text.text, CWebSocketHandler::kMaxJoinText) > CWebSocketHandler::kMaxJoinText) {
      printlogger("JoinEvent: %s too long.\n", text.name);
      return false;
    }
  }
  if (m_pKeyHandler->ready()) {
    // The key has to be in m_PublicPreKey before the test join is queued, because _TestJoin sends
    // it along.
    unsigned capacity = sizeof(m_PublicPreKey);
    if (!m_pKeyHandler->GetPublicPreKey(m_PublicPreKey, &capacity)) {
      printlogger("No public pre key.\n");
      return false;
    }
  }
  if (!m_bPrejoin && event_type != Dovra_VoiceCall && event_type != Dovra_Encrypt_VoiceCall) {
    // The short retry limit of an earlier call must not carry over.
    m_bSmallCall = false;
    g_test_join_times = false;
  }
  // Must be set before the action is queued: TestJoinAction and the worker's waits give up as soon
  // as they find it false.
  m_bJoinActive = true;
  m_bCallbackEnabled = true;

  _ChangeStatus(NStatus_ReconnectingToServer, false, Dovra_ErrNone);
  m_nEventType = event_type;
  if (event_type == Dovra_Webinar_Asking_Host || event_type == Dovra_Webinar_Asking_Viewer) {
    printlogger("Webinar Q&A mode, disable duetto detect.\n");
    m_bDuettoDetectEnabled = false;
  }
  // Stored before the action is queued, since the worker reads these values as soon as it starts.
  _KeepJoinInfo(server_url, join_token, account, event_id, user_name, join_text, join_flags, event_type, company_id,
                user_info);
  const int64_t now = Now();
  m_tLastTestJoin = now;
  m_tLastReconnectReport = now;
  m_tLastDuettoPlay = now;
  _setThreadAction(THREAD_TEST_JOIN, nullptr);
  return true;
}

// The flag has to be set before JoinEvent runs, which reads it to choose the small call limits and
// to leave the role alone.
bool DovraNetwork::PreJoinEvent(const char* server_url, const char* join_token, const char* account,
                                const char* event_id, const char* user_name, const char* join_text, int join_flags,
                                Dovra_Event_Type event_type, int company_id, const char* user_info) {
  printlogger("PreJoinEvent event type = %d.\n", static_cast<int>(event_type));
  m_bPrejoin = true;
  m_nCallRole = 2;
  return JoinEvent(server_url, join_token, account, event_id, user_name, join_text, join_flags, event_type,
                   company_id, user_info);
}

// The worker uses the texts after the caller has returned, on every retry, so the session keeps
// its own copies. Null becomes an empty string. The lock is the one _TestJoin holds while reading
// them.
void DovraNetwork::_KeepJoinInfo(const char* server_url, const char* join_token, const char* account,
                                 const char* event_id, const char* user_name, const char* join_text, int join_flags,
                                 Dovra_Event_Type event_type, int company_id, const char* user_info) {
  auto text = [](const char* value) { return std::string(value ? value : ""); };
  std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
  m_strServerUrl = text(server_url);
  m_strJoinToken = text(join_token);
  m_strAccount = text(account);
  m_strEventId = text(event_id);
  m_strUserName = text(user_name);
  m_strJoinText = text(join_text);
  m_nJoinFlags = join_flags;
  m_nEventType = event_type;
  m_nCompanyId = company_id;
  m_strUserInfo = text(user_info);
}

bool DovraNetwork::InitEngine() {
  void* key_holder = nullptr;
  m_pKeyHandler->GetKeyHolderInterface(&key_holder);
  std::string recording_path;
  {
    std::lock_guard<std::mutex> lock(m_mtxParams);
    recording_path = m_strRecordingPath;
  }
  // The engine gets a writable pointer into the local copy, which lasts no longer than this
  // method. An empty path still gives a valid pointer, to the terminator.
  if (!m_pRTCHandler->InitPeerConnection(m_pVideoFactory, m_pAudioFactory, key_holder, &recording_path[0],
                                         m_szProxyHost, m_szProxyUser, m_szProxyPassword, m_nProxyPort)) {
    printlogger("InitPeerConnection failed.\n");
    return false;
  }
  return true;
}

// Sets the flag that keeps the next JoinEvent from registering the shims twice. The engine itself
// is started in _TestPreview.
bool DovraNetwork::PreviewTest() {
  printlogger("PreviewTest.\n");
  m_bPreviewRequested = true;
  _RegisterShims();
  return true;
}

bool DovraNetwork::_TestPreview() {
  printlogger("_TestPreview.\n");
  if (!InitEngine()) return false;
  // Tells a later _TestJoin to go on with this engine instead of starting it again.
  m_peerInitialized = true;
  _SetRTCInitBackdoors();
  return true;
}

std::string DovraNetwork::_BuildDeviceInfo2json() {
  // The texts are copied under the lock and the JSON is built after it is released, so setters
  // aren't held up.
  dovra::DeviceTexts texts;
  {
    std::lock_guard<std::mutex> lock(m_mtxParams);
    texts.device_id = m_strDeviceID;
    texts.os = m_strOSInfo;
    texts.cpu = m_strCPUInfo;
    texts.gpu = m_strGPUInfo;
  }
  return m_deviceInfo.Build(texts);
}

// Prepares one attempt in a fixed order: key, join data, proxy, engine, and the link last, so that
// the link opens with everything in place. True means the connection was started; the join goes
// out when the engine reports its streams.
bool DovraNetwork::_TestJoin() {
  printlogger("_TestJoin.\n");
  // Stamps the time on each way out, failures included, so the spacing of the next attempt runs
  // from the end of this one.
  struct StampOnReturn {
    std::atomic<int64_t>& stamp;
    ~StampOnReturn() { stamp = Now(); }
  } stamp{m_tLastTestJoin};
  if (m_pKeyHandler->ready() && !m_pKeyHandler->HasMyIK() && m_bAnonymousKey) {
    m_pKeyHandler->SetMyIK(m_AnonymousKey, m_AnonymousPrivateKey);
  }
  const std::string device_info = _BuildDeviceInfo2json();
  // In speaker mode one video is asked for, whatever the download limit says.
  const int video_count = m_Dovramode == Dovra_Speaker ? 1 : m_nMaxDownloadCount.load();
  bool kept;
  {
    // Held through the call because the c_str() pointers would dangle if _KeepJoinInfo replaced a
    // string meanwhile.
    std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
    kept = m_pWSHandler->SetJoinInformation(m_strServerUrl.c_str(), m_strJoinToken.c_str(), m_strAccount.c_str(),
                                            m_strEventId.c_str(), m_strUserName.c_str(), m_strJoinText.c_str(),
                                            m_nJoinFlags, video_count, 100, m_nEventType, device_info,
                                            m_AnonymousKey, m_PublicPreKey, static_cast<unsigned>(m_nCompanyId),
                                            m_strUserInfo.c_str());
  }
  if (!kept) {
    printlogger("SetJoinInformation failed.\n");
    return false;
  }
  if (m_szProxyHost) m_pWSHandler->SetProxyInfo(m_szProxyHost, m_nProxyPort, m_szProxyUser, m_szProxyPassword);
  if (m_peerInitialized) {
    // An engine that already runs is reused and is reset only when a rebuild is pending.
    if (m_bRTCReconnectPending) {
      const bool reinitialised = m_pRTCHandler->ReInitPeerConnection();
      m_nLowBandwidthCount = 0;
      if (!reinitialised) return false;
    }
  } else if (!InitEngine()) {
    return false;
  }
  m_peerInitialized = true;
  _SetRTCInitBackdoors();
  if (!m_pWSHandler->InitialWSConnection()) {
    printlogger("InitialWSconnection failed.\n");
    return false;
  }
  return true;
}

// Waits for what is left of ms since the given time. If 1600 of 4600 ms have gone, it sleeps about
// 3000 ms more, up to one step over; if the time has passed, it returns at once.
void DovraNetwork::WaitSpacing(int64_t since_us, int ms) {
  while (MsSince(since_us) < ms && m_bJoinActive && !ExitRequested()) vx_utility::Thread::Sleep(kSpacingStepMs);
}

// The caller holds m_mtxParticipants. The recording ban isn't touched here; LeaveEvent clears it
// separately.
void DovraNetwork::ResetMyInfo() {
  m_myInfo.id = 0;
  m_myInfo.nickname[0] = '\0';
  m_myInfo.vx_account[0] = '\0';
  m_myInfo.video_mute = false;
  m_myInfo.audio_mute = false;
  m_myInfo.volumne = 100;
  m_myInfo.is_active = true;
  m_myInfo.is_authenticate = true;
  m_myInfo.encrypt_fingerprint[0] = '\0';
}

// Makes one attempt: it gives up past the retry limit, and otherwise drops what is left of the
// last connection and starts a new one. A failed start queues this action again with a higher
// count.
void DovraNetwork::TestJoinAction() {
  _ClearWorkerQueue();
  // Only the first attempt after losing a meeting reports the reconnect; the retries stay quiet.
  if (m_nTestJoinRetries == 0 && m_bInMeeting) _ChangeStatus(NStatus_ReconnectingToServer, true, Dovra_ErrNone);
  if (m_bAddiSleep) {
    m_addisleep_time = MsSince(m_tLastTestJoin);
    printlogger("m_addisleep_time %d.\n", m_addisleep_time);
    WaitSpacing(m_tLastTestJoin, kSpacingMs);
    m_addisleep_time = 0;
  }
  // The limit itself still gets its attempt: with a limit of 3, counts 0 to 3 try and 4 gives up.
  if (m_nTestJoinRetries > RetryLimit()) {
    _ClearWorkerQueue();
    m_pWSHandler->SendLeaveEvent();
    m_pWSHandler->CloseWSLink(true);
    m_pRTCHandler->ReInitPeerConnection();
    if (_IsCallEvent() || m_bPrejoin) {
      _ChangeStatus(NStatus_ErrorStops, false, Dovra_Call_Connection_Broken);
    } else {
      // A nonzero client id reports a lost server, and zero reports one that couldn't be reached.
      _ChangeStatus(m_nClientID != 0 ? NStatus_MServerDisconnect : NStatus_MServerUnreachable, false, Dovra_ErrNone);
    }
    // Comes after the final status, so that this status can still reach the caller.
    m_bCallbackEnabled = false;
    return;
  }
  printlogger("Dovra WorkerThread THREAD_TEST_JOIN.\n");
  const int64_t started = Now();
  // Read before it is reset below, as the result of the last join decides whether this attempt
  // counts as a reconnect.
  const int last_result = m_nJoinResult;
  if (!_IsJoinedFailed(last_result) && last_result != 0 && last_result != 25) m_bIsReconnectingToMInMainRoom = true;
  m_nJoinResult = 0;
  // This attempt waits for a join of its own.
  m_bJoinSent = false;
  m_bJoinDeferred = false;
  // Fetches the old state while clearing it; the caller is told to reset its participant list only
  // if there was a meeting.
  const bool was_in_meeting = m_bInMeeting.exchange(false);
  m_nUpdateConnection[0] = m_nUpdateConnection[1] = 0;
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    m_nParticipantCount = 0;
    m_participantInfos.clear();
    printlogger("m_participantInfos.clear(), pre_in_meeting = %d.\n", was_in_meeting);
    if (was_in_meeting) _toCallBack(nullptr, Dovra_ParticipantReset, Dovra_ErrNone, 0, 0, nullptr);
    ResetMyInfo();
  }
  {
    std::lock_guard<std::mutex> lock(m_mtxParams);
    m_strDisplayName.clear();
  }
  m_bAppVersionPending = true;
  m_bLinkWatch = false;
  m_nRTCInfoResendCount = 0;
  {
    std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
    m_strQueryIPPath.clear();
    m_strSendLogPath.clear();
  }
  m_pWSHandler->CloseWSLink(true);
  m_pRTCHandler->ClearDeviceCache();
  if (m_bAddiSleep) vx_utility::Thread::Sleep(500);
  m_bAddiSleep = false;
  // A leave or exit may have come during the waits above; no new connection may be started after
  // it.
  if (ExitRequested() || !m_bJoinActive) return;

  const bool started_connection = _TestJoin();
  const int state = ThreadState();
  // The worker was stopped or told to exit during the attempt, and queueing a retry would
  // overwrite that.
  if (state == 0 || state == THREAD_EXIT_REQUEST) return;
  if (!started_connection) {
    // Counted from the start of this attempt: if it failed after 600 ms, about 4000 ms are left to
    // wait.
    WaitSpacing(started, kSpacingMs);
    if (ExitRequested() || !m_bJoinActive) return;
    ++m_nTestJoinRetries;
    _setThreadAction(THREAD_TEST_JOIN, nullptr);
  }
}

// Polls for at least 10 seconds, 10000 sleeps of 1 ms, until a join has gone out. The send itself
// comes from the engine's media report, or from SendDeferredJoin here if that report came too soon
// after the last join.
void DovraNetwork::WaitForDevices() {
  for (int step = 1; step <= 10000 && !m_bJoinSent; ++step) {
    if (step % 1000 == 0) printlogger("THREAD_WAIT_FOR_DEVICES waiting.\n");
    if (ExitRequested() || !m_bJoinActive) return;
    SendDeferredJoin();
    vx_utility::Thread::Sleep(1);
  }
  if (m_bJoinSent) {
    printlogger("Dovra WorkerThread THREAD_WAIT_FOR_DEVICES OK.\n");
  } else {
    printlogger("Dovra WorkerThread THREAD_WAIT_FOR_DEVICES timeout.\n");
    // A timeout is only reported to the caller; no retry is queued here.
    _toCallBack(nullptr, Dovra_CreateDeviceTimeout, Dovra_ErrNone, 0, 0, nullptr);
  }
}

// Waits at least 5 seconds for a nonzero m_nJoinResult. While m_bWaitingJoinAck is set, neither a
// media report nor a held-back join can send a second join.
void DovraNetwork::WaitJoinAck() {
  m_bWaitingJoinAck = true;
  for (int step = 1; step <= 5000 && m_nJoinResult == 0; ++step) {
    if (step % 1000 == 0) printlogger("THREAD_WAIT_JOINACK waiting.\n");
    if (ExitRequested() || !m_bJoinActive) break;
    vx_utility::Thread::Sleep(1);
  }
  // Read once, so the tests below judge the same result even if it changes in between.
  const int result = m_nJoinResult;
  if (result != 0) {
    printlogger("Dovra WorkerThread THREAD_WAIT_JOINACK OK.\n");
    if (m_bPrejoin && _IsJoinedFailed(result)) vx_utility::Thread::Sleep(2000);
  } else if (ExitRequested() || !m_bJoinActive) {
    // The join ended while waiting: nothing to retry.
  } else if (m_nTestJoinRetries > RetryLimit()) {
    printlogger("Dovra WorkerThread THREAD_WAIT_JOINACK timeout and reaches retry limit.\n");
    // The leave event needs the link, so it goes out before the link is closed.
    m_pWSHandler->SendLeaveEvent();
    m_pWSHandler->CloseWSLink(true);
    m_pRTCHandler->ReInitPeerConnection();
    if (_IsCallEvent()) {
      _ChangeStatus(NStatus_ErrorStops, false, m_bPrejoin ? Dovra_Call_Prejoin_Timeout : Dovra_Call_Join_Timeout);
    } else {
      _ChangeStatus(m_nClientID != 0 ? NStatus_MServerDisconnect : NStatus_MServerUnreachable, false, Dovra_ErrNone);
    }
    m_bCallbackEnabled = false;
  } else {
    // Raised before the action is queued, because TestJoinAction compares it with the limit.
    ++m_nTestJoinRetries;
    printlogger("Dovra WorkerThread THREAD_WAIT_JOINACK timeout to then test join.\n");
    _setThreadAction(THREAD_TEST_JOIN, nullptr);
  }
  // Reached on each path, timeouts and leaving included; if it stayed set, no further join could
  // be sent.
  m_bWaitingJoinAck = false;
}

// Works only in a meeting entered by prejoin. False isn't final: both a call at the wrong time and
// a failed send queue THREAD_RESEND_CONFIRM_JOIN.
bool DovraNetwork::ConfirmJoin() {
  if (m_bInMeeting && m_bPrejoin) {
    printlogger("ConfirmJoin.\n");
    if (m_bMicEnabled) {
      m_pRTCHandler->Backdoor(vxrtc::PEER_CONNECTION_CONDUCTOR_BACKDOOR_ID_RESET_AUDIO_DSP, nullptr, nullptr, nullptr);
    }
    m_bConfirmJoinRequested = true;
    if (m_pWSHandler->SendConfirmJoin()) {
      _setThreadAction(THREAD_WAIT_CONFIRMJOINACK, nullptr);
      return true;
    }
  } else {
    printlogger("Cannot ConfirmJoin at this time.\n");
  }
  _setThreadAction(THREAD_RESEND_CONFIRM_JOIN, nullptr);
  return false;
}

Dovra_Status DovraNetwork::ReadStatus() {
  std::lock_guard<std::mutex> lock(m_mtxStatus);
  return m_nStatus;
}

// Allows one more try: the first failure queues this action again and pauses 100 ms, the second
// ends with Dovra_Call_ConfirmJoin_Fail. During a reconnect a failure is left alone, and the count
// starts over in LeaveEvent.
void DovraNetwork::ResendConfirmJoin() {
  if (m_pWSHandler->SendConfirmJoin()) {
    _setThreadAction(THREAD_WAIT_CONFIRMJOINACK, nullptr);
    return;
  }
  printlogger("Dovra WorkerThread THREAD_RESEND_CONFIRM_JOIN failed.\n");
  if (ReadStatus() == NStatus_ReconnectingToServer) return;
  if (m_nConfirmJoinResendCount == 0) {
    ++m_nConfirmJoinResendCount;
    _setThreadAction(THREAD_RESEND_CONFIRM_JOIN, nullptr);
    vx_utility::Thread::Sleep(100);
  } else {
    _ChangeStatus(NStatus_ErrorStops, false, Dovra_Call_ConfirmJoin_Fail);
  }
}

// The confirmation has arrived once neither the prejoin flag nor the lobby flag is set. The wait
// runs for at least 5 seconds unless another action, a leave or the loss of the meeting cuts it
// short.
void DovraNetwork::WaitConfirmJoinAck() {
  auto pending = [this] { return m_bPrejoin || m_bInLobby; };
  for (int step = 1; step <= 5000 && pending(); ++step) {
    if (step % 1000 == 0) printlogger("THREAD_WAIT_CONFIRMJOINACK waiting.\n");
    const int state = ThreadState();
    if (state == THREAD_WAIT_FOR_UPDATE_RTCINFO || state == THREAD_TEST_JOIN || state == THREAD_EXIT_REQUEST ||
        !m_bJoinActive || !m_bInMeeting) {
      break;
    }
    vx_utility::Thread::Sleep(1);
  }
  if (!m_bInMeeting || !m_bJoinActive || ExitRequested()) return;
  if (pending()) {
    // One repeat is allowed before the timeout is reported; LeaveEvent makes it available again
    // for the next meeting.
    if (m_bConfirmJoinRetry) {
      _setThreadAction(m_pWSHandler->SendConfirmJoin() ? THREAD_WAIT_CONFIRMJOINACK : THREAD_RESEND_CONFIRM_JOIN,
                       nullptr);
      m_bConfirmJoinRetry = false;
    } else {
      _ChangeStatus(NStatus_ErrorStops, false, Dovra_Call_ConfirmJoin_Timeout);
    }
  } else {
    printlogger("Dovra WorkerThread THREAD_WAIT_CONFIRMJOINACK OK.\n");
  }
}

// Stops the worker first, then unregisters the shims, then resets the session and takes down link
// and engine. The blocks lock one mutex at a time, so no two of them are held together here.
bool DovraNetwork::LeaveEvent() {
  printlogger("Leave event.\n");
  m_bPreviewRequested = false;
  m_bCallbackEnabled = false;
  // Cleared before the join is ended, so that an idle mark left from earlier can't satisfy the
  // wait below.
  m_bWorkerIdle = false;
  m_bJoinActive = false;
  // The worker must be at rest before the fields it uses are reset and the proxy texts freed. A
  // session whose worker didn't start has nothing to wait for.
  if (m_bWorkerStarted) {
    while (!m_bWorkerIdle && ThreadState() != THREAD_EXITED) vx_utility::Thread::Sleep(1);
  }
  _UnregisterShims();

  m_nTestJoinRetries = 0;
  m_nClientID = 0;
  m_nJoinResult = 0;
  m_bInMeeting = false;
  m_bIsReconnectingToMInMainRoom = false;
  m_nUpdateConnection[0] = m_nUpdateConnection[1] = 0;
  m_bRTCReconnectPending = false;
  m_bLinkWatch = false;
  m_nParticipantLimit = 0;
  m_nEventTimeLimit = 0;
  m_nPanelistHostID = 0;
  m_nLowBandwidthCount = 0;
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    ResetMyInfo();
    m_myInfo.is_forbid_record = false;
  }
  {
    // The recording path and the other settings outlive the meeting.
    std::lock_guard<std::mutex> lock(m_mtxParams);
    m_strDisplayName.clear();
    m_strAppVersion.clear();
    m_strDeviceID.clear();
  }
  m_bConfirmJoinRetry = true;
  m_bConfirmJoinRequested = false;
  m_nConfirmJoinResendCount = 0;
  m_bSmallCall = false;
  m_bPrejoin = false;
  m_bInLobby = false;
  m_addisleep_time = 0;
  m_bAddiSleep = false;
  m_bRelayConnected = false;
  {
    std::lock_guard<std::mutex> lock(m_mtxStreams);
    m_strLastSServerIP.clear();
  }
  {
    std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
    m_strQueryIPPath.clear();
    m_strSendLogPath.clear();
  }
  m_hAppSharingWindow = nullptr;
  m_nDesktopHostID = 0;
  m_bDesktopHostWebcam = false;
  {
    std::lock_guard<std::mutex> lock(m_mtxAudioDump);
    clearQueue(m_AudioDumpRequests);
  }
  // Freed with std::free, so whoever sets these texts must allocate them with malloc or its kin.
  // They are nulled because _TestJoin tests the host, and a second leave would otherwise free them
  // twice.
  std::free(m_szProxyHost);
  std::free(m_szProxyUser);
  std::free(m_szProxyPassword);
  m_szProxyHost = m_szProxyUser = m_szProxyPassword = nullptr;
  m_nProxyPort = 0;

  _ClearWorkerQueue();
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    m_participantInfos.clear();
  }
  // Sent while the link is still open.
  if (m_bEmotionReport) {
    _CollectEmotion();
    _SendEmotionReport();
  }
  m_pWSHandler->SendLeaveEvent();
  m_pWSHandler->CloseWSLink(true);
  m_pRTCHandler->UninitPeerConnection();
  m_pKeyHandler->FlushAllkeys();
  // Matches the engine taken down above, so the next _TestJoin starts it afresh through
  // InitEngine.
  m_peerInitialized = false;
  m_bJoinSent = false;
  m_bAckPrejoin = false;
  m_bAckUserIdChanged = false;
  _UpdateSServerHealthTestInst(nullptr);
  printlogger("Leave event out.\n");
  return true;
}
