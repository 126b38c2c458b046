#include "zorvik/foundation/threader.h"

#include <sched.h>
#include <time.h>

#include <cstring>
#include <new>
#include <thread>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {

constexpr int kLongSleepMs = 500;
// A worker that has not run after this long is taken as not started.
constexpr int kStartWaitMs = 5000;

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

uint64_t MonotonicMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

CThreader::CThreader(const char* name, ThreaderProc proc, void* context, bool needsInput, unsigned outputCount,
                     unsigned outputSize)
    : CThreader(name, proc, context, needsInput, outputCount, outputSize, false) {}

CThreader::CThreader(const char* name, ThreaderProc proc, void* context, bool needsInput, unsigned outputCount,
                     unsigned outputSize, bool realtime)
    : m_uOutputCount(outputCount), m_pContext(context), m_pProc(proc), m_bNeedInTicket(needsInput) {
  memset(m_name, 0, sizeof(m_name));
  if (name) strncpy(m_name, name, sizeof(m_name) - 1);
  m_pOutputPool = new (std::nothrow) CTicketManager(outputCount, outputSize);
  Start(realtime);
}

void CThreader::Start(bool realtime) {
  int result = -1;
  if (realtime) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    struct sched_param param;
    memset(&param, 0, sizeof(param));
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &param);
    result = pthread_create(&m_thread, &attr, &ThreadEntry, this);
    pthread_attr_destroy(&attr);
    m_bRealtime = result == 0;
    if (result != 0) {
      dprintf("[%s] realtime scheduling refused (%s), default scheduling\n", m_name, strerror(result));
    }
  }
  if (result != 0) result = pthread_create(&m_thread, nullptr, &ThreadEntry, this);
  if (result != 0) {
    dprintf("[%s] Error - cannot start the worker thread (%s)\n", m_name, strerror(result));
    m_bStop.store(1);
    return;
  }
  m_bHasThread = true;
  const uint64_t start = MonotonicMs();
  while (!m_bRunning.load() && !m_bStarted.load()) {
    if (MonotonicMs() - start > static_cast<uint64_t>(kStartWaitMs)) {
      dprintf("[%s] Error - worker thread did not start\n", m_name);
      break;
    }
    SleepMs(1);
  }
}

CThreader::~CThreader() {
  StopThread();
  delete m_pOutputPool;
  delete m_pStageLock;
  // Queued tickets are dropped without going back to their pools.
  m_inputFifo.clear();
}

void* CThreader::ThreadEntry(void* self) {
  static_cast<CThreader*>(self)->Run();
  return nullptr;
}

void CThreader::ProcessTicket(CTicket* ticket) {
  {
    KAutoLock lock(m_queueLock);
    m_inputFifo.push_back(ticket);
  }
  m_wake.Set();
}

uint32_t CThreader::GetIncomeTicketCount() {
  KAutoLock lock(m_queueLock);
  return static_cast<uint32_t>(m_inputFifo.size());
}

CTicket* CThreader::GetFreeOutTicket() {
  if (m_uOutputCount == 0 || !m_pOutputPool) return nullptr;
  for (;;) {
    if (CTicket* ticket = m_pOutputPool->GetFreeTicket()) return ticket;
    if (m_bStop.load()) return nullptr;
    SleepMs(1);
  }
}

void CThreader::EnterCS() {
  // Created by the first caller; later callers only lock it.
  KCritSec* lock = __atomic_load_n(&m_pStageLock, __ATOMIC_ACQUIRE);
  if (!lock) {
    KCritSec* fresh = new (std::nothrow) KCritSec;
    if (!fresh) return;
    KCritSec* expected = nullptr;
    if (!__atomic_compare_exchange_n(&m_pStageLock, &expected, fresh, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {
      delete fresh;
      lock = expected;
    } else {
      lock = fresh;
    }
  }
  lock->Lock();
}

void CThreader::LeaveCS() {
  if (KCritSec* lock = __atomic_load_n(&m_pStageLock, __ATOMIC_ACQUIRE)) lock->Unlock();
}

void CThreader::StopThread() {
  if (!m_bHasThread) return;
  dprintf("[%s] StopThread\n", m_name);
  m_bStop.store(1);
  m_wake.Set();
  while (m_bRunning.load()) SleepMs(1);
  if (!pthread_equal(m_thread, pthread_self())) pthread_join(m_thread, nullptr);
  else pthread_detach(m_thread);
  m_bHasThread = false;
}

bool CThreader::WaitForInput() {
  for (;;) {
    if (m_bStop.load()) return false;
    {
      KAutoLock lock(m_queueLock);
      if (!m_inputFifo.empty()) return true;
    }
    m_wake.Wait(KEvent::kInfinite);
  }
}

CTicket* CThreader::TakeInput() {
  KAutoLock lock(m_queueLock);
  if (m_inputFifo.empty()) return nullptr;
  CTicket* ticket = m_inputFifo.front();
  m_inputFifo.pop_front();
  return ticket;
}

void CThreader::Pause(int ms) {
  if (ms <= kLongSleepMs) {
    SleepMs(ms);
    return;
  }
  const uint64_t start = MonotonicMs();
  while (!m_bStop.load() && MonotonicMs() - start < static_cast<uint64_t>(ms)) SleepMs(1);
}

void CThreader::Run() {
  dprintf("Template thread %s activated\n", m_name);
  m_bRunning.store(1);
  m_bStarted.store(1);
  int wake = -1;
  for (;;) {
    if (m_bNeedInTicket) {
      if (wake >= 0) {
        dprintf("[%s] Unexpected wake timer: %d\n", m_name, wake);
        wake = -1;
      }
      if (!WaitForInput()) break;
    }
    if (m_bStop.load()) break;
    CTicket* input = TakeInput();
    if (m_bNeedInTicket && !input) {
      dprintf("[%s] Expect ticket no show? size: %d, m_bNeedInTicket: %s\n", m_name, 0, "yes");
      continue;
    }
    CTicket* output = GetFreeOutTicket();
    if (m_uOutputCount != 0 && !output && m_bStop.load()) {
      if (input) input->Free();
      break;
    }
    wake = m_pProc(m_pContext, input, output);
    if (input) input->Free();
    if (wake == kWakeStop) break;
    if (!m_bNeedInTicket && wake > 0) Pause(wake);
  }
  m_bRunning.store(0);
  dprintf("Template thread %s terminated\n", m_name);
}

}  // namespace zorvik
