#include "zorvik/foundation/async_call.h"

#include <chrono>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {

namespace {
constexpr int kPollMs = 10;
void Poll() { std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs)); }
}  // namespace

CAsyncCall::CAsyncCall(void (*callback)(void*), void* argument) : m_pCallback(callback), m_pArgument(argument) {
  m_thread = std::thread(&CAsyncCall::Run, this);
}

CAsyncCall::~CAsyncCall() {
  WaitUntilIdle();
  {
    KAutoLock lock(m_lock);
    m_nState = kStarting;
    m_bQuit = true;
  }
  m_wake.Set();
  m_thread.join();
}

int CAsyncCall::GetState() {
  KAutoLock lock(m_lock);
  return m_nState;
}

void CAsyncCall::Run() {
  for (;;) {
    {
      KAutoLock lock(m_lock);
      if (m_bQuit) return;
      m_nState = kIdle;
    }
    m_wake.Wait(KEvent::kInfinite);
    {
      KAutoLock lock(m_lock);
      if (m_bQuit) return;
    }
    dprintf("[CAsyncCall] ThreadProc got invoke to work\n");
    if (m_pCallback) m_pCallback(m_pArgument);
    dprintf("[CAsyncCall] ThreadProc got invoked\n");
  }
}

void CAsyncCall::Invoke() {
  if (GetState() == kStarting) return;
  for (;;) {
    {
      KAutoLock lock(m_lock);
      if (m_nState == kIdle) {
        m_nState = kInvoked;
        break;
      }
    }
    Poll();
  }
  m_wake.Set();
}

bool CAsyncCall::IsIdle() { return GetState() == kIdle; }

void CAsyncCall::WaitUntilIdle() {
  // A worker that never started cannot become idle.
  while (GetState() != kIdle) {
    if (GetState() == kStarting && !m_thread.joinable()) return;
    Poll();
  }
}

}  // namespace zorvik
