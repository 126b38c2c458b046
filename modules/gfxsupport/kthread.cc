#include "modules/gfxsupport/kthread.h"

#include <system_error>

bool KWorkerMailbox::CheckRequest(unsigned long* out) {
  // Check would clear an automatic-reset event; the request event is manual,
  // so it stays set for GetRequest or Reply.
  if (!m_evRequest.Check()) return false;
  if (out) *out = m_nRequest;
  return true;
}

unsigned long KWorkerMailbox::GetRequest() {
  m_evRequest.Wait(KEvent::kInfinite);
  m_evRequest.Reset();
  return m_nRequest;
}

void KWorkerMailbox::Reply(unsigned long value) {
  m_nReply = value;
  m_evRequest.Reset();
  m_evReply.Set();
}

unsigned long KWorkerMailbox::Exchange(unsigned long request) {
  m_nRequest = request;
  m_evRequest.Set();
  m_evReply.Wait(KEvent::kInfinite);
  return m_nReply;
}

KThread::~KThread() { Close(); }

void* KThread::Entry(void* self) {
  return reinterpret_cast<void*>(static_cast<KThread*>(self)->ThreadProc());
}

bool KThread::Create() {
  KAutoLock lock(m_lock);
  if (m_pThread) return false;
  m_pThread = new pthread_t;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
  int rc = pthread_create(m_pThread, &attr, &KThread::Entry, this);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete m_pThread;
    m_pThread = nullptr;
    return false;
  }
  return true;
}

void KThread::Close() {
  KAutoLock lock(m_lock);
  if (!m_pThread) return;
  pthread_join(*m_pThread, nullptr);
  delete m_pThread;
  m_pThread = nullptr;
}

void KThread::Detach() {
  KAutoLock lock(m_lock);
  if (!m_pThread) return;
  pthread_detach(*m_pThread);
  delete m_pThread;
  m_pThread = nullptr;
}

bool KThread::ThreadExists() {
  KAutoLock lock(m_lock);
  return m_pThread != nullptr;
}

unsigned long KThread::CallWorker(unsigned long request) {
  KAutoLock lock(m_lock);
  if (!m_pThread) return kNoWorker;
  return Exchange(request);
}

KThreadEx::~KThreadEx() { Close(); }

bool KThreadEx::Create() {
  KAutoLock lock(m_lock);
  if (m_bRunning) return false;
  // A body from an earlier run has left ThreadProc (Close saw to it).
  if (m_carrier.joinable()) m_carrier.join();
  m_bRunning = true;
  try {
    m_carrier = std::thread(&KThreadEx::Body, this);
  } catch (const std::system_error&) {
    m_bRunning = false;
    return false;
  }
  return true;
}

void KThreadEx::Body() {
  KAutoLock run(m_runLock);
  if (!m_bRunning) return;
  ThreadProc();
}

void KThreadEx::Close() {
  KAutoLock lock(m_lock);
  m_bRunning = false;
  // Joining covers both a body inside ThreadProc and one not yet started.
  if (m_carrier.joinable()) m_carrier.join();
}

bool KThreadEx::ThreadExists() {
  KAutoLock lock(m_lock);
  return m_bRunning;
}

unsigned long KThreadEx::CallWorker(unsigned long request) {
  KAutoLock lock(m_lock);
  if (!m_bRunning) return kNoWorker;
  return Exchange(request);
}
