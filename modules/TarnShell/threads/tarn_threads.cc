#include "modules/TarnShell/threads/tarn_threads.h"

#include <sched.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <new>
#include <thread>
#include <vector>

#include "modules/TarnShell/shell/tarn_shell.h"
#include "modules/common/debug_print.h"

namespace tarnshell {

namespace {

// A worker that never reports its start is given up on after this long.
constexpr int kStartWaitMs = 10000;

long long WallMs() {
  timeval tv{};
  gettimeofday(&tv, nullptr);
  return tv.tv_sec * 1000LL + tv.tv_usec / 1000;
}

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

// -- tickets ----------------------------------------------------------------

PTicket::PTicket(ITicketManager* owner, uint32_t size) : m_maxSize(size), m_owner(owner) {
  if (size) m_buffer = new (std::nothrow) uint8_t[size];
  if (!m_buffer) m_maxSize = 0;
}

PTicket::~PTicket() { delete[] m_buffer; }

void PTicket::SetDataSize(uint32_t size) {
  if (size > m_maxSize) dprintf("Ticket buffer overrun! need: %d, max: %d\n", size, m_maxSize);
  m_dataSize = size;
}

void PTicket::Free() {
  if (m_owner) {
    m_owner->ReturnTicket(this);
    return;
  }
  delete this;
}

PTicketManager::PTicketManager(uint32_t count, uint32_t size) : m_count(count) {
  if (!count) return;
  m_tickets = new PTicket*[count];
  for (uint32_t i = 0; i < count; ++i) {
    m_tickets[i] = new PTicket(this, size);
    m_free.push_back(m_tickets[i]);
  }
}

PTicketManager::~PTicketManager() {
  for (uint32_t i = 0; m_tickets && i < m_count; ++i) delete m_tickets[i];
  delete[] m_tickets;
}

PTicket* PTicketManager::GetFreeTicket() {
  std::lock_guard<std::mutex> lock(m_lock);
  if (m_free.empty()) return nullptr;
  PTicket* ticket = m_free.front();
  m_free.pop_front();
  return ticket;
}

uint32_t PTicketManager::GetFreeTicketCount() {
  std::lock_guard<std::mutex> lock(m_lock);
  return static_cast<uint32_t>(m_free.size());
}

void PTicketManager::ReturnTicket(PTicket* ticket) {
  if (!m_tickets) {
    dprintf("[CTicketManager] Error! Ticket return to invalid manager?\n");
    return;
  }
  bool own = false;
  for (uint32_t i = 0; i < m_count && !own; ++i) own = m_tickets[i] == ticket;
  if (!own) {
    dprintf("[CTicketManager] Error! Ticket from invalid owner\n");
    return;
  }
  std::lock_guard<std::mutex> lock(m_lock);
  m_free.push_back(ticket);
}

// -- worker -------------------------------------------------------------------

PThreader::PThreader(const char* name, PThreadProc proc, void* context, bool needInTicket, uint32_t outCount,
                     uint32_t outSize, bool realtime)
    : m_outCount(outCount),
      m_context(context),
      m_proc(proc),
      m_bNeedInTicket(needInTicket),
      m_outPool(new PTicketManager(outCount, outSize)) {
  strncpy(m_name, name ? name : "", 40);
  pthread_cond_init(&m_wake, nullptr);
  int err = -1;
  if (realtime) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED);
    pthread_attr_setschedpolicy(&attr, SCHED_FIFO);
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    pthread_attr_setschedparam(&attr, &param);
    err = pthread_create(&m_thread, &attr, &PThreader::Entry, this);
    pthread_attr_destroy(&attr);
    if (err) dprintf("[PThreader] (name:%s) real-time scheduling refused (%d), default scheduling\n", m_name, err);
  }
  if (err) err = pthread_create(&m_thread, nullptr, &PThreader::Entry, this);
  if (err) {
    dprintf("[PThreader] (name:%s) cannot create thread (%d)\n", m_name, err);
    return;
  }
  m_threadValid = true;
  for (int waited = 0; !m_started && waited < kStartWaitMs; ++waited) SleepMs(1);
}

PThreader::~PThreader() {
  StopThread();
  pthread_cond_destroy(&m_wake);
  delete m_outPool;
  if (m_cs) {
    pthread_mutex_destroy(m_cs);
    delete m_cs;
  }
  // Tickets left on the list are neither returned nor freed: their owners
  // still hold them.
  m_incoming.clear();
}

void* PThreader::Entry(void* self) {
  static_cast<PThreader*>(self)->TheThread();
  return nullptr;
}

void PThreader::StopThread() {
  {
    std::lock_guard<std::mutex> lock(m_queueLock);
    m_bStopThread = true;
    pthread_cond_signal(&m_wake);
  }
  if (!m_threadValid) return;
  m_threadValid = false;
  if (pthread_equal(m_thread, pthread_self())) {
    pthread_detach(m_thread);
    return;
  }
  pthread_join(m_thread, nullptr);
}

void PThreader::EnterCS() {
  {
    std::lock_guard<std::mutex> lock(m_csCreate);
    if (!m_cs) {
      m_cs = new pthread_mutex_t;
      pthread_mutex_init(m_cs, nullptr);
    }
  }
  pthread_mutex_lock(m_cs);
}

void PThreader::LeaveCS() {
  if (m_cs) pthread_mutex_unlock(m_cs);
}

void PThreader::ProcessTicket(PTicket* ticket) {
  std::lock_guard<std::mutex> lock(m_queueLock);
  m_incoming.push_back(ticket);
  pthread_cond_signal(&m_wake);
}

uint32_t PThreader::GetIncomeTicketCount() {
  std::lock_guard<std::mutex> lock(m_queueLock);
  return static_cast<uint32_t>(m_incoming.size());
}

PTicket* PThreader::GetFreeOutTicket() {
  if (!m_outCount) return nullptr;
  for (;;) {
    PTicket* ticket = m_outPool->GetFreeTicket();
    if (ticket || m_bStopThread) return ticket;
    SleepMs(1);
  }
}

bool PThreader::Ispthread_equal(pthread_t thread) const { return pthread_equal(thread, m_thread) != 0; }

bool PThreader::WaitForTicket() {
  std::unique_lock<std::mutex> lock(m_queueLock);
  while (!m_bStopThread && m_incoming.empty()) {
    dprintf("[PThreader] (name:%s), fun:%s wait pthread_cond_wait()>> (m_bStopThread:%d)\n", m_name, "TheThread",
            m_bStopThread ? 1 : 0);
    pthread_mutex_t* native = lock.mutex()->native_handle();
    pthread_cond_wait(&m_wake, native);
    dprintf("[PThreader] (name:%s), fun:%s wait pthread_cond_wait()<< (m_bStopThread:%d)\n", m_name, "TheThread",
            m_bStopThread ? 1 : 0);
  }
  return !m_bStopThread;
}

void PThreader::TheThread() {
  m_running = true;
  m_started = true;
  int r = m_proc(m_context, nullptr, nullptr);
  r = -1;
  for (;;) {
    if (m_bNeedInTicket) {
      if (r >= 0) dprintf("[PThreader] (name:%s) Unexpected wake timer: %d\n", m_name, r);
      if (!WaitForTicket()) break;
    }
    if (m_bStopThread) break;
    PTicket* in = nullptr;
    bool got = false;
    {
      std::lock_guard<std::mutex> lock(m_queueLock);
      if (!m_incoming.empty()) {
        in = m_incoming.front();
        m_incoming.pop_front();
        got = true;
      }
    }
    if (!got && m_bNeedInTicket)
      dprintf("[PThreader] (name:%s) Expect ticket no show? size: %d, m_bNeedInTicket: %s\n", m_name, 0, "yes");
    PTicket* out = GetFreeOutTicket();
    r = m_proc(m_context, in, out);
    if (in) in->Free();
    if (r == -2) break;
    if (r >= 1 && !m_bNeedInTicket) {
      if (r < 501) {
        SleepMs(r);
      } else {
        long long start = WallMs();
        while (WallMs() - start < r && !m_bStopThread) SleepMs(1);
      }
    }
  }
  m_running = false;
}

// -- command thread ------------------------------------------------------------

int CAsyncThread::ParamCount(int cmd) {
  switch (cmd) {
    case 101:
      return 5;
    case 102:
      return 4;
    case 301:
      return 3;
    case 103:
    case 302:
    case 501:
      return 1;
    case 401:
      return 2;
    default:
      return 0;
  }
}

CAsyncThread::CAsyncThread(void* owner, int type) : m_owner(owner) {
  dprintf("[%s] >> type:%d, thread=%p\n", "CAsyncThread", type, reinterpret_cast<void*>(GetCurrentThreadId()));
  strcpy(m_name, type == 0 ? "UI" : "CB");
  m_worker = CreateThread(nullptr, type, type == 0 ? &CAsyncThread::GThread_UI : &CAsyncThread::GThread_CB, this,
                          0, nullptr);
  dprintf("[%s] << CAsyncThread::CAsyncThread()-<, this=0x%p, thread=%d. cmd list size=%d\n", "CAsyncThread",
          static_cast<void*>(this), 0, 0);
}

CAsyncThread::~CAsyncThread() {
  dprintf("[%s] >> , this=0x%p, thread=%d \n", "~CAsyncThread", static_cast<void*>(this), 0);
  dprintf("[%s] >> StopThread:%s\n", "~CAsyncThread", m_name);
  m_stop = true;
  PThreader* worker = m_worker.exchange(nullptr);
  if (worker) worker->StopThread();
  dprintf("[%s] << \n", "~CAsyncThread");
  CloseHandle(worker);
  dprintf("[%s] << , this=0x%p, thread=%d\n", "~CAsyncThread", static_cast<void*>(this), 0);
  m_CmdParaList.clear();
}

void CAsyncThread::IssueCmd(int cmd, uint64_t p1, uint64_t p2, uint64_t p3, uint64_t p4, uint64_t p5, uint64_t p6) {
  dprintf("[%s] >> cmd=%d \n", "IssueCmd", cmd);
  PThreader* worker = m_worker;
  if (!worker) return;
  const uint64_t params[6] = {p1, p2, p3, p4, p5, p6};
  worker->EnterCS();
  m_CmdParaList.push_back(static_cast<uint64_t>(static_cast<int64_t>(cmd)));
  for (int i = 0; i < ParamCount(cmd); ++i) m_CmdParaList.push_back(params[i]);
  worker->LeaveCS();
  worker->ProcessTicket(nullptr);
  dprintf("[%s] << cmd=%d \n", "IssueCmd", cmd);
}

bool CAsyncThread::HasCmd() {
  PThreader* worker = m_worker;
  if (!worker) return false;
  worker->EnterCS();
  bool has = !m_CmdParaList.empty();
  worker->LeaveCS();
  return has;
}

void CAsyncThread::StopThread() {
  dprintf("[%s] >> StopThread:%s\n", "StopThread", m_name);
  m_stop = true;
  if (PThreader* worker = m_worker) worker->StopThread();
  dprintf("[%s] << \n", "StopThread");
}

bool CAsyncThread::Ispthread_equal() {
  uintptr_t current = GetCurrentThreadId();
  uintptr_t id = m_aync_thread_id;
  dprintf("[%s] >> thread name:%s, m_aync_thread_id:%p, current thread:%p\n", "Ispthread_equal", m_name,
          reinterpret_cast<void*>(id), reinterpret_cast<void*>(current));
  bool equal = id != 0 && id == current;
  dprintf("[%s] << thread name:%s, m_aync_thread_id:%p, current thread:%p, bRet:%d\n", "Ispthread_equal", m_name,
          reinterpret_cast<void*>(id), reinterpret_cast<void*>(current), equal ? 1 : 0);
  return equal;
}

int CAsyncThread::GThread_UI(void* context, PTicket*, PTicket*) {
  if (context) static_cast<CAsyncThread*>(context)->TheThread_UI();
  return -1;
}

int CAsyncThread::GThread_CB(void* context, PTicket*, PTicket*) {
  if (context) static_cast<CAsyncThread*>(context)->TheThread_CB();
  return -1;
}

bool CAsyncThread::TakeRecord(const char* loop, std::list<uint64_t>* record) {
  PThreader* worker = m_worker;
  if (!worker) return false;
  worker->EnterCS();
  if (m_CmdParaList.empty()) {
    worker->LeaveCS();
    return false;
  }
  size_t size = m_CmdParaList.size();
  int cmd = static_cast<int>(static_cast<int64_t>(m_CmdParaList.front()));
  dprintf("[%s] CAsyncThread::%s(), -c-, m_CmdParaList size=%d, first cmd=%d\n", loop, loop, static_cast<int>(size),
          cmd);
  size_t take = 1 + static_cast<size_t>(ParamCount(cmd));
  for (size_t i = 0; i < take && !m_CmdParaList.empty(); ++i) {
    record->push_back(m_CmdParaList.front());
    m_CmdParaList.pop_front();
  }
  worker->LeaveCS();
  return true;
}

void CAsyncThread::TheThread_UI() {
  dprintf("(CAsyncThread) [%s] >> (name:%s) (m_aync_thread_id:%p)\n", "TheThread_UI", m_name,
          reinterpret_cast<void*>(m_aync_thread_id.load()));
  if (!m_aync_thread_id) {
    m_aync_thread_id = GetCurrentThreadId();
    dprintf("[%s] (thread name:%s) update m_aync_thread_id:%p\n", "TheThread_UI", m_name,
            reinterpret_cast<void*>(m_aync_thread_id.load()));
  }
  while (!m_stop) {
    std::list<uint64_t> record;
    if (!TakeRecord("TheThread_UI", &record)) break;
    // Queued starts are not run here (the shell goes live directly); the
    // URL copies go with the record.
    if (record.size() == 3 && static_cast<int>(static_cast<int64_t>(record.front())) == 401) {
      auto it = std::next(record.begin());
      free_clone_buf(reinterpret_cast<void*>(*it++));
      free_clone_buf(reinterpret_cast<void*>(*it));
    }
    dprintf("[%s], (name:%s) The proc one round, check if has more command\n", "TheThread_UI", m_name);
  }
  dprintf("(CAsyncThread)[%s] (name:%s) leave cmd loop\n", "TheThread_UI", m_name);
  dprintf("[%s] << CAsyncThread::TheThread()-<, this=0x%p, thread=%d\n", "TheThread_UI", static_cast<void*>(this), 0);
}

void CAsyncThread::TheThread_CB() {
  dprintf("(CAsyncThread) [%s] (name:%s) m_aync_thread_id:%p >>\n", "TheThread_CB", m_name,
          reinterpret_cast<void*>(m_aync_thread_id.load()));
  if (!m_aync_thread_id) {
    m_aync_thread_id = GetCurrentThreadId();
    dprintf("(CAsyncThread) [%s] (thread name:%s) update m_aync_thread_id:%p\n", "TheThread_CB", m_name,
            reinterpret_cast<void*>(m_aync_thread_id.load()));
  }
  while (!m_stop) {
    std::list<uint64_t> record;
    if (!TakeRecord("TheThread_CB", &record)) break;
    std::vector<uint64_t> v(record.begin(), record.end());
    int cmd = static_cast<int>(static_cast<int64_t>(v[0]));
    if (cmd == 101 && v.size() == 6) {
      TarnShell::DecaCallback(reinterpret_cast<void*>(v[1]), static_cast<EDeca_Notify_ID>(v[2]),
                              static_cast<unsigned>(v[3]), static_cast<unsigned>(v[4]), reinterpret_cast<void*>(v[5]));
    } else if (cmd == 102 && v.size() == 5) {
      TarnShell::TarnRtmpCallback(reinterpret_cast<void*>(v[1]), static_cast<zorvik::ETarnRtmp_Notify_ID>(v[2]),
                                  static_cast<zorvik::ETarnRtmp_ErrorCode>(v[3]), static_cast<unsigned>(v[4]));
    } else if (cmd == 103 && v.size() == 2) {
      static_cast<TarnShell*>(reinterpret_cast<void*>(v[1]))->RunDeferredRequests();
    }
  }
  dprintf("(CAsyncThread)[%s] (name:%s) leave cmd loop\n", "TheThread_CB", m_name);
  dprintf("(CAsyncThread)[%s] << CAsyncThread::TheThread()-<, this=0x%p, thread=%d\n", "TheThread_CB",
          static_cast<void*>(this), 0);
}

// -- Windows-named shims ---------------------------------------------------------

void InitEvent(_TarnThreadEvent* event, bool manualReset, bool initiallySignalled) {
  pthread_mutex_init(&event->mutex, nullptr);
  pthread_cond_init(&event->cond, nullptr);
  event->signalled = initiallySignalled;
  event->manualReset = manualReset;
}

void SetEvent(_TarnThreadEvent* event) {
  pthread_mutex_lock(&event->mutex);
  event->signalled = true;
  pthread_cond_signal(&event->cond);
  pthread_mutex_unlock(&event->mutex);
}

void ResetEvent(_TarnThreadEvent* event) {
  pthread_mutex_lock(&event->mutex);
  event->signalled = false;
  pthread_mutex_unlock(&event->mutex);
}

void WaitForSingleObject(_TarnThreadEvent* event) {
  pthread_mutex_lock(&event->mutex);
  while (!event->signalled) pthread_cond_wait(&event->cond, &event->mutex);
  if (!event->manualReset) event->signalled = false;
  pthread_mutex_unlock(&event->mutex);
}

void DestroyEvent(_TarnThreadEvent* event) {
  pthread_mutex_destroy(&event->mutex);
  pthread_cond_destroy(&event->cond);
}

PThreader* CreateThread(void*, int type, PThreadProc proc, void* parameter, unsigned long, unsigned long*) {
  return new PThreader(type ? "CB" : "UI", proc, parameter, true, 0, 0, true);
}

void CloseHandle(PThreader* worker) {
  if (!worker) return;
  worker->StopThread();
  delete worker;
}

void InitializeCriticalSection(pthread_mutex_t* mutex) { pthread_mutex_init(mutex, nullptr); }
void DeleteCriticalSection(pthread_mutex_t* mutex) { pthread_mutex_destroy(mutex); }
void EnterCriticalSection(pthread_mutex_t* mutex) {
  if (mutex) pthread_mutex_lock(mutex);
}
void LeaveCriticalSection(pthread_mutex_t* mutex) {
  if (mutex) pthread_mutex_unlock(mutex);
}

uintptr_t GetCurrentThreadId() { return static_cast<uintptr_t>(pthread_self()); }

void* clone_buf(const void* text, bool wide) {
  if (!text) return nullptr;
  if (wide) {
    const wchar_t* w = static_cast<const wchar_t*>(text);
    size_t bytes = (wcslen(w) + 1) * sizeof(wchar_t);
    char* copy = new char[bytes];
    memcpy(copy, w, bytes);
    return copy;
  }
  const char* c = static_cast<const char*>(text);
  size_t n = strlen(c) + 1;
  char* copy = new char[n];
  memcpy(copy, c, n);
  return copy;
}

// Both kinds are allocated as bytes.
void free_clone_buf(void* buffer) { delete[] static_cast<char*>(buffer); }

}  // namespace tarnshell
