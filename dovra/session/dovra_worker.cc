// The session's worker thread: queued actions and the duties of a meeting.
#include <algorithm>

#include "dovra/session/dovra_network_object.h"
#include "dovra/session/log_output.h"

namespace {

constexpr unsigned kIdleSleepMs = 10;
constexpr int64_t kEchoSeconds = 5;
constexpr int64_t kEmotionSeconds = 60;
// Set above twice the echo interval, so a quiet link gets two echoes, at about 5 and 10 seconds,
// before it counts as silent.
constexpr int64_t kSilenceSeconds = 11;

}  // namespace

void DovraNetwork::_fireDovraListenProc(DovraNetwork* self) { self->WorkerThread(); }

// Small calls give up sooner. The callers still allow a try when the count equals the limit.
int DovraNetwork::RetryLimit() const { return g_test_join_times ? 3 : 6; }

bool DovraNetwork::ExitRequested() { return ThreadState() == THREAD_EXIT_REQUEST; }

// Leaves out untouched and returns false when the queue is empty. The waiters are woken after the
// lock is released, so they can take it at once.
bool DovraNetwork::TakeAction(DovraThreadAction* out) {
  {
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    if (m_actions.empty()) return false;
    *out = m_actions.front();
    m_actions.pop_front();
  }
  m_cvQueue.notify_all();
  return true;
}

void DovraNetwork::WorkerThread() {
  printlogger("Dovra WorkerThread created.\n");
  unsigned pass = 0;
  do {
    // Checked before the idle test, so a preview can be set up without an active join.
    if (m_bPreviewRequested && !m_peerInitialized && _TestPreview()) {
      _defineRTCdevices(static_cast<Dovra_Event_Type>(m_nEventType.load()), m_Dovramode, true);
    }
    if (JoinIdle()) {
      ClearQueueWhileIdle();
      m_bWorkerIdle = true;
      vx_utility::Thread::Sleep(kIdleSleepMs);
      // In a do-while loop this jumps to the exit check, so an idle worker still notices an exit
      // request.
      continue;
    }
    // Idle rounds do not raise the counter. One action is taken per round, and the worker sleeps
    // only when there was none, so queued actions follow each other without delay.
    RunDuties(++pass);
    DovraThreadAction action;
    if (TakeAction(&action)) {
      RunAction(action);
    } else {
      vx_utility::Thread::Sleep(kIdleSleepMs);
    }
  } while (!ExitRequested());
  _setThreadAction(THREAD_EXITED, nullptr);
  printlogger("Dovra WorkerThread ready to exit.\n");
}

// Idle means no active join, or a status that says the event or its server link is over. It takes
// m_mtxStatus, so it must not be called with that mutex held.
bool DovraNetwork::JoinIdle() {
  if (!m_bJoinActive) return true;
  std::lock_guard<std::mutex> lock(m_mtxStatus);
  return m_nStatus == NStatus_EventClosed || m_nStatus == NStatus_MServerDisconnect ||
         m_nStatus == NStatus_MServerUnreachable;
}

void DovraNetwork::ClearQueueWhileIdle() {
  {
    // Looked at again under the queue's lock: a join that started since the
    // last look has queued its first action already, and that one stays.
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    // JoinIdle takes m_mtxStatus inside m_mtxQueue here. Code that holds the status lock must
    // therefore not take the queue lock, or the two threads could block each other.
    if (JoinIdle()) clearQueue(m_actions);
  }
  m_cvQueue.notify_all();
}

void DovraNetwork::RunDuties(unsigned pass) {
  if (m_bEmotionReport) {
    // The decision and the restart share one lock; the collecting itself runs after its release.
    bool due;
    {
      // The caller's thread restarts the watch at the first emotion.
      std::lock_guard<std::mutex> lock(m_mtxEmotion);
      due = m_swEmotion.TimeInSeconds() >= kEmotionSeconds;
      if (due) m_swEmotion.Restart();
    }
    if (due) _CollectEmotion();
  }
  if (m_bLinkWatch && m_swEcho.TimeInSeconds() >= kEchoSeconds) {
    m_pWSHandler->SendEchoMsg();
    // Restarted after sending as well, or an unanswered echo would be repeated on the next pass.
    m_swEcho.Restart();
  }
  // The silence test runs on every hundredth pass, which with 10 ms sleeps is about once a second
  // while the queue is empty.
  if (pass % 100 != 0 || !m_bLinkWatch || m_swSilence.TimeInSeconds() < kSilenceSeconds) return;
  // One report per silence: the next message from the server re-arms it.
  if (m_bSilenceReported.exchange(true)) return;
  printlogger("No messages from server over %d sec.\n", 10);
  // Beyond the limit no new join is queued, but the notice below is still sent.
  if (m_nTestJoinRetries <= RetryLimit()) {
    ++m_nTestJoinRetries;
    _ChangeStatus(NStatus_ReconnectingToServer, true, static_cast<Dovra_Error_Code>(-3));
    _setThreadAction(THREAD_TEST_JOIN, nullptr);
  }
  std::string url, event_id;
  {
    // Copied under the lock so that the notice goes out without holding it.
    std::lock_guard<std::mutex> lock(m_mtxJoinInfo);
    url = m_strServerUrl;
    event_id = m_strEventId;
  }
  m_pUtility->SendClientNotify(url.c_str(), event_id.c_str(), m_nClientID, "10 sec no messages from M.");
}

// Until the desktop encoder has been reported, the webcam's capability stands in for it.
bool DovraNetwork::_CheckDesktopHWCaps() { return m_bDesktopHWReported ? m_bDesktopHWEncode : m_bWebcamHWEncode; }

bool DovraNetwork::_IsCallEvent() {
  // Read once, so that the four comparisons see the same type even if another thread changes it.
  const int type = m_nEventType;
  return type == Dovra_VoiceCall || type == Dovra_GroupCall || type == Dovra_Encrypt_VoiceCall ||
         type == Dovra_Encrypt_GroupCall;
}

void DovraNetwork::SendModeChange() {
  bool reading = m_bDTShareReadingOn;
  m_pWSHandler->SendDisplaymode3(m_Dovramode, reading, _CheckDesktopHWCaps(), m_hAppSharingWindow != nullptr);
  switch (m_Dovramode) {
    case Dovra_Gallery:
      m_pWSHandler->SendNewDownloadCount(m_nMaxDownloadCount);
      break;
    case Dovra_Speaker:
      // Speaker mode asks for at most one download; a maximum of 0 stays 0.
      m_pWSHandler->SendNewDownloadCount(std::min(m_nMaxDownloadCount.load(), 1));
      break;
    case Dovra_Desktop:
      if (m_bUndoEnabled) m_pWSHandler->SendUserRequestMsg(3, 1, 0);
      break;
    default:
      break;
  }
}

void DovraNetwork::UpdateRTCDownload() {
  // Looked at again here because a reconnect may have begun after the action was queued.
  if (m_bRTCReconnectPending) return;
  int participants;
  {
    std::lock_guard<std::mutex> lock(m_mtxParticipants);
    participants = m_nParticipantCount;
  }
  const int most = m_nMaxDownloadCount;
  // Take a maximum of 9, a server number of 2 and five participants: the larger of 2 and 4 is 4,
  // and a received desktop makes it 5. With a maximum of 4 it stays at 4.
  int count = std::min(most, std::max(m_nUpdateConnection[0].load(), participants - 1));
  if (count < most && m_bDesktopReceived) ++count;
  const int rate = std::min(m_nUpdateConnection[1].load(), 200);
  // Nothing is downloaded before the join is confirmed, in the lobby or when alone.
  if (m_bInLobby || m_bPrejoin || participants <= 1) {
    m_bStreamingStarted = m_pRTCHandler->UpdateDownloadCount(0, 0);
  } else {
    m_bStreamingStarted = m_pRTCHandler->UpdateDownloadCount(static_cast<unsigned>(count), static_cast<unsigned>(rate));
  }
  const int type = m_nEventType;
  if (participants > 1 || _IsCallEvent() || m_bPrejoin || m_bRelayConnected || m_bInLobby ||
      type == Dovra_Webinar_Asking_Host || type == Dovra_Webinar_Asking_Viewer) {
    const bool started = m_pRTCHandler->StartStreaming();
    // Either step may have started the stream, so a false from this one must not erase a true from
    // the other.
    m_bStreamingStarted = m_bStreamingStarted || started;
  }
}

void DovraNetwork::ResendUpdateMedia() {
  // The half second keeps the resends apart, but it also holds up the other queued actions.
  vx_utility::Thread::Sleep(500);
  SendUpdateMediaNow();
}

void DovraNetwork::CloseEventByNetClose() {
  // The leave message needs the link, so it goes before the close. The status comes last and makes
  // JoinIdle true, after which the worker clears its queue.
  m_pWSHandler->SendLeaveEvent();
  m_pWSHandler->CloseWSLink(true);
  m_pRTCHandler->ReInitPeerConnection();
  _ChangeStatus(NStatus_MServerDisconnect, false, Dovra_ErrNone);
}

void DovraNetwork::PhonelineTestConnect() {
  static const uint16_t kQServerPortTable[] = {80, 443};
  static const uint16_t kQServerPortProxyTable[] = {443, 80};
  // Index 0 gives port 80 directly and 443 through a proxy, index 1 the reverse. Values other than
  // 1 count as 0.
  const int index = m_nPhonelinePortIndex == 1 ? 1 : 0;
  m_pPhoneLine->CloseLink(true);
  bool started;
  if (m_szProxyHost) {
    m_pPhoneLine->SetProxyInfo(m_szProxyHost, m_nProxyPort, m_szProxyUser, m_szProxyPassword);
    started = m_pPhoneLine->InitialConnection(kQServerPortProxyTable[index]);
  } else {
    started = m_pPhoneLine->InitialConnection(kQServerPortTable[index]);
  }
  // A connection refused at once (a host that does not resolve) reports no
  // outcome of its own; it is a failed attempt all the same.
  if (!started) OnReceiveQMessage(Q_ConnectFailed, nullptr, 0);
}

void DovraNetwork::PhonelineInvite() {
  // The action may have waited in the queue while the join ended, so this is checked when it runs.
  if (ExitRequested() || !m_bJoinActive) return;
  if (m_bPhonelineCanceled) {
    printlogger("PhoneLine invitation is canceled!\n");
  } else {
    m_pPhoneLine->sendInvite();
  }
}

void DovraNetwork::RunAction(const DovraThreadAction& action) {
  switch (action.action) {
    case THREAD_RTCINFO_UPDATED:
      printlogger("Dovra WorkerThread THREAD_RTCINFO_UPDATED.\n");
      vx_utility::Thread::Sleep(kIdleSleepMs);
      // A fresh relay answer starts the resend rhythm of the next wait from the beginning.
      m_nRTCInfoResendCount = 0;
      break;
    case THREAD_WAIT_FOR_UPDATE_RTCINFO: {
      printlogger("Dovra WorkerThread THREAD_WAIT_FOR_UPDATE_RTCINFO.\n");
      if (m_bJoinActive) _ChangeStatus(NStatus_ReconnectingToServer, true, static_cast<Dovra_Error_Code>(-3));
      auto since_info = [this] {
        // The clock gives microseconds; dividing by 1000 gives the milliseconds compared with 4600
        // below.
        return static_cast<int>((vx_utility::MonotonicTimeInMicroseconds() - m_tLastSServerInfo) / 1000);
      };
      printlogger("check_time %d.\n", since_info());
      bool exit = false;
      // Waits until 4.6 seconds have passed since the last stamp, which is no wait at all if it is
      // older. An ended join leaves the action altogether.
      while (since_info() < 4600) {
        vx_utility::Thread::Sleep(100);
        if (!m_bJoinActive) return;
        if (ExitRequested()) {
          exit = true;
          break;
        }
      }
      for (int waited = 0; !exit && waited < 10000; waited += 10) {
        const int state = RelayWaitState();
        if (state == THREAD_RTCINFO_UPDATED || state == THREAD_TEST_JOIN || state == THREAD_EXIT_REQUEST ||
            !m_bJoinActive) {
          break;
        }
        // The count rises on whole seconds only, and each fifth one sends. Starting from 0,
        // messages go out at 0 and 5000 ms; the four seconds between them just count.
        if (waited % 1000 == 0 && m_nRTCInfoResendCount++ % 5 == 0) {
          printlogger("THREAD_WAIT_FOR_UPDATE_RTCINFO resend SserverDisconnect.\n");
          m_pWSHandler->SendSserverDisconnect();
        }
        vx_utility::Thread::Sleep(10);
      }
      // Read again to tell a timeout from an answer: a new join is queued only if neither relay
      // information, another join nor an exit came in.
      const int state = RelayWaitState();
      if (m_bJoinActive && state != THREAD_RTCINFO_UPDATED && state != THREAD_TEST_JOIN &&
          state != THREAD_EXIT_REQUEST) {
        printlogger("Dovra WorkerThread: No THREAD_UPDATE_RTCINFO notify and reach timeout, state = %d.\n", state);
        _ChangeStatus(NStatus_ReconnectingToServer, true, static_cast<Dovra_Error_Code>(-3));
        ++m_nTestJoinRetries;
        _setThreadAction(THREAD_TEST_JOIN, nullptr);
      }
      break;
    }
    case THREAD_POST_RECORDING_USER: {
      printlogger("Dovra WorkerThread THREAD_POST_RECORDING_USER.\n");
      std::list<int> users;
      m_pWSHandler->GetRecordingUsers(&users);
      if (users.empty()) {
        _toCallBack(nullptr, Dovra_MeetingUnderRecording, Dovra_ErrNone, 0, 0, nullptr);
        break;
      }
      // The list is copied into a vector because the callback needs the ids in one contiguous
      // array.
      std::vector<int> ids(users.begin(), users.end());
      int* array = ids.data();
      _toCallBack(nullptr, Dovra_MeetingUnderRecording, Dovra_ErrNone, static_cast<unsigned>(ids.size()), 0, &array);
      break;
    }
    case THREAD_GET_HWCAPSFROMENV:
      printlogger("Dovra WorkerThread THREAD_GET_HWCAPSFROMENV.(%d, %d)\n", m_bWebcamHWEncode.load(),
                  m_bDesktopHWEncode.load());
      break;
    case THREAD_SEND_MODE_CHANGE:
      printlogger("Dovra WorkerThread THREAD_SEND_MODE_CHANGE.\n");
      SendModeChange();
      break;
    case THREAD_UPDATE_RTC_DOWNLOAD:
      printlogger("Dovra WorkerThread THREAD_UPDATE_RTC_DOWNLOAD.\n");
      UpdateRTCDownload();
      break;
    case THREAD_RESEND_UPDATE_MEDIA:
      printlogger("Dovra WorkerThread THREAD_RESEND_UPDATE_MEDIA.\n");
      ResendUpdateMedia();
      break;
    case THREAD_CLOSEEVENT_BY_NETCLOSE:
      printlogger("Dovra WorkerThread THREAD_CLOSEEVENT_BY_NETCLOSE.\n");
      CloseEventByNetClose();
      break;
    case THREAD_PHONELINE_TEST_CONNECT:
      printlogger("Dovra WorkerThread THREAD_PHONELINE_TEST_CONNECT.\n");
      PhonelineTestConnect();
      break;
    case THREAD_PHONELINE_INVITE:
      printlogger("Dovra WorkerThread THREAD_PHONELINE_INVITE.\n");
      PhonelineInvite();
      break;
    case THREAD_TEST_JOIN:
      TestJoinAction();
      break;
    case THREAD_WAIT_JOINACK:
      printlogger("Dovra WorkerThread THREAD_WAIT_JOINACK.\n");
      WaitJoinAck();
      break;
    case THREAD_WAIT_FOR_DEVICES:
      printlogger("Dovra WorkerThread THREAD_WAIT_FOR_DEVICES.\n");
      WaitForDevices();
      break;
    case THREAD_RESEND_CONFIRM_JOIN:
      printlogger("Dovra WorkerThread THREAD_RESEND_CONFIRM_JOIN.\n");
      ResendConfirmJoin();
      break;
    case THREAD_WAIT_CONFIRMJOINACK:
      printlogger("Dovra WorkerThread THREAD_WAIT_CONFIRMJOINACK.\n");
      WaitConfirmJoinAck();
      break;
    case THREAD_JOINACK_WAIT_SSERVER_HEALTH_IP:
    case THREAD_UPDATERTCINFOACK_WAIT_SSERVER_HEALTH_IP:
      WaitHealthAddress(action.action, static_cast<CSServerHealthTest*>(action.payload));
      break;
    default:
      vx_utility::Thread::Sleep(kIdleSleepMs);
      break;
  }
}
