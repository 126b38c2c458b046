/*
 * Builds and tears down the session and carries work and notifications between its threads. The
 * constructor creates the components and then the worker; the destructor leaves the event, waits
 * for THREAD_EXITED and deletes the components after that. Work reaches the worker through
 * _setThreadAction, which fills the queue and moves the state that the waits read, both under
 * m_mtxQueue. Status changes pass through _ChangeStatus and leave by _toCallBack, which drops them
 * while notifications are off. Component messages come in through static shims that hold a pointer
 * to this object.
 */
#include "dovra/session/dovra_network_object.h"

#include <cstdlib>
#include <ctime>
#include <system_error>

#include "dovra/session/callback_shims.h"
#include "dovra/session/library_directory.h"
#include "dovra/session/log_output.h"

DovraNetwork::DovraNetwork() {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  m_myInfo.volumne = 100;
  m_myInfo.is_active = true;
  m_myInfo.is_authenticate = true;

  const std::string directory = dovra::OwnLibraryDirectory();
  m_pRTCHandler = new CRTCHandler(directory);
  m_pKeyHandler = new CKeyHandler(directory);
  // The shim's static pointer is set before the callback is registered, so that a message cannot
  // find it unset; _RegisterShims keeps the same order and _UnregisterShims reverses it.
  CKeyHolderMessageCB::m_pHandler = this;
  m_pKeyHandler->SetKeyGenMessageCallback(CKeyHolderMessageCB::StatusCB);
  m_pWSHandler = new CWebSocketHandler(0);
  m_pUtility = new Utility;
  m_pPhoneLine = new PhoneLineHandler;

  {
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    m_nThreadState = 0;
  }
  // Started last, when the components exist. A failure leaves the object without a worker:
  // WorkerStarted() is false and the destructor skips the wait and the join.
  try {
    m_worker = std::thread(&DovraNetwork::_fireDovraListenProc, this);
    m_bWorkerStarted = true;
  } catch (const std::system_error&) {
    printlogger("DovraNetwork worker thread create failed.\n");
  }
}

DovraNetwork::~DovraNetwork() {
  LeaveEvent();
  if (m_bWorkerStarted) {
    std::unique_lock<std::mutex> lock(m_mtxQueue);
    if (m_nThreadState != THREAD_EXITED) {
      m_nThreadState = THREAD_EXIT_REQUEST;
      m_cvQueue.wait(lock, [this] { return m_nThreadState == THREAD_EXITED; });
    }
    // Unlocked before the join, so that the worker can still take m_mtxQueue on its way out.
    lock.unlock();
    m_worker.join();
    printlogger("thread closed.\n");
  }

  delete m_pPhoneLine;
  m_pPhoneLine = nullptr;
  delete m_pRTCHandler;
  m_pRTCHandler = nullptr;
  printlogger("delete RTC handler.\n");
  delete m_pWSHandler;
  m_pWSHandler = nullptr;
  printlogger("delete WS handler.\n");
  delete m_pUtility;
  m_pUtility = nullptr;
  printlogger("delete Util handler.\n");
  m_pKeyHandler->SetKeyGenMessageCallback(nullptr);
  CKeyHolderMessageCB::m_pHandler = nullptr;
  delete m_pKeyHandler;
  m_pKeyHandler = nullptr;
  printlogger("delete Key handler.\n");

  for (std::thread& releaser : m_healthTestReleasers) {
    if (releaser.joinable()) releaser.join();
  }
  if (!m_healthTestReleasers.empty()) printlogger("health test instance destroy thread finished.\n");
  std::free(m_szProxyHost);
  std::free(m_szProxyUser);
  std::free(m_szProxyPassword);
}

void DovraNetwork::SetDovraNetworkCallback(DovraNetworkCallback callback, void* context) {
  Callback value;
  value.function = callback;
  value.context = callback ? context : nullptr;
  m_callback.Set(value);
}

void DovraNetwork::_toCallBack(void*, Dovra_Msg_ID id, Dovra_Error_Code code, unsigned int number1,
                               unsigned int number2, void* payload) {
  if (!m_bCallbackEnabled) return;
  m_callback.Call(
      [&](const Callback& callback) { callback.function(callback.context, id, code, number1, number2, payload); });
}

void DovraNetwork::_setThreadAction(int action, void* payload) {
  {
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    m_actions.push_back(DovraThreadAction{action, payload});
    // Queueing 6, then 5, then 2 leaves the state at 2, yet RelayWaitState still answers 5 until
    // the next 6 clears the flag.
    if (action == THREAD_WAIT_FOR_UPDATE_RTCINFO) m_bRTCInfoUpdatedQueued = false;
    if (action == THREAD_RTCINFO_UPDATED) m_bRTCInfoUpdatedQueued = true;
    // An exit request stays visible to the worker whatever is queued after it.
    if (m_nThreadState != THREAD_EXIT_REQUEST || action == THREAD_EXITED) m_nThreadState = action;
  }
  m_cvQueue.notify_all();
}

void DovraNetwork::_ClearWorkerQueue() {
  {
    std::lock_guard<std::mutex> lock(m_mtxQueue);
    // Drops the waiting actions but leaves m_nThreadState as it was, so a pending exit request
    // survives.
    clearQueue(m_actions);
  }
  m_cvQueue.notify_all();
}

int DovraNetwork::ThreadState() {
  std::lock_guard<std::mutex> lock(m_mtxQueue);
  return m_nThreadState;
}

int DovraNetwork::RelayWaitState() {
  std::lock_guard<std::mutex> lock(m_mtxQueue);
  return m_bRTCInfoUpdatedQueued ? static_cast<int>(THREAD_RTCINFO_UPDATED) : m_nThreadState;
}

size_t DovraNetwork::QueuedActions() {
  std::lock_guard<std::mutex> lock(m_mtxQueue);
  return m_actions.size();
}

void DovraNetwork::_ChangeStatus(Dovra_Status status, bool gate, Dovra_Error_Code code) {
  {
    std::lock_guard<std::mutex> lock(m_mtxStatus);
    if (status == m_nStatus) return;
    m_nStatus = status;
    m_nStatusError = code;
  }
  if (status == NStatus_ReconnectingToServer && gate) {
    const int64_t now = vx_utility::MonotonicTimeInMicroseconds();
    printlogger("_ChangeStatus : NStatus_ReconnectingToServer, gap = %d.\n",
                static_cast<int>((now - m_tLastReconnectReport) / 1000));
    // At least 5 seconds (5,000,000 microseconds) lie between two gated reconnect reports. The new
    // status is already stored, so just the callback is dropped, and the time is not moved on:
    // after a report at 10 s, one at 13 s is dropped and one at 16 s goes out.
    if (now - m_tLastReconnectReport < 5000000) return;
    m_tLastReconnectReport = now;
  }
  // The message itself carries no status: the new value and its error code are in m_nStatus and
  // m_nStatusError, stored before this call and with m_mtxStatus released again.
  _toCallBack(nullptr, Dovra_StatusChange, Dovra_ErrNone, 0, 0, nullptr);
}

void DovraNetwork::_RegisterShims() {
  CRTCOfferCB::m_pHandler = this;
  m_pRTCHandler->SetRTCOfferCallback(CRTCOfferCB::StatusCB);
  CWSMessageCB::m_pHandler = this;
  m_pWSHandler->SetWSMessageCallback(CWSMessageCB::StatusCB);
  CUtilityMessageCB::m_pHandler = this;
  m_pUtility->SetDovraUtilityCallback(CUtilityMessageCB::StatusCB, nullptr);
  CQMessageCB::m_pHandler = this;
  m_pPhoneLine->SetMessageCallback(CQMessageCB::StatusCB);
}

void DovraNetwork::_UnregisterShims() {
  m_pRTCHandler->SetRTCOfferCallback(nullptr);
  CRTCOfferCB::m_pHandler = nullptr;
  m_pWSHandler->SetWSMessageCallback(nullptr);
  CWSMessageCB::m_pHandler = nullptr;
  m_pUtility->SetDovraUtilityCallback(nullptr, nullptr);
  CUtilityMessageCB::m_pHandler = nullptr;
  m_pPhoneLine->SetMessageCallback(nullptr);
  CQMessageCB::m_pHandler = nullptr;
}

bool DovraNetwork::SetMediaFactory(void* video_factory, void* audio_factory) {
  // The audio factory is required, while a null video factory is accepted. On refusal the pointers
  // set earlier stay in place.
  if (!audio_factory) return false;
  m_pVideoFactory = video_factory;
  m_pAudioFactory = audio_factory;
  return true;
}

