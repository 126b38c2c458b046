// A named worker thread that calls one stage callback again and again, with
// the next input ticket and a free output ticket from its own pool; the
// callback's result says how long to wait before the next call.
#ifndef ZORVIK_FOUNDATION_THREADER_H_
#define ZORVIK_FOUNDATION_THREADER_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <deque>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/kevent.h"
#include "zorvik/foundation/ticket.h"

namespace zorvik {

// Callback results: -2 ends the worker; an input-driven stage returns a
// negative value; a source stage returns its pause in milliseconds.
constexpr int kWakeStop = -2;
typedef int (*ThreaderProc)(void* context, CTicket* input, CTicket* output);

class CThreader {
 public:
  CThreader(const char* name, ThreaderProc proc, void* context, bool needsInput, unsigned outputCount,
            unsigned outputSize);
  // realtime asks for SCHED_FIFO at its highest priority; a refusal starts
  // the worker with default scheduling and a log line.
  CThreader(const char* name, ThreaderProc proc, void* context, bool needsInput, unsigned outputCount,
            unsigned outputSize, bool realtime);
  ~CThreader();
  CThreader(const CThreader&) = delete;
  CThreader& operator=(const CThreader&) = delete;

  // The worker takes over the ticket.
  void ProcessTicket(CTicket* ticket);
  uint32_t GetIncomeTicketCount();
  // Polls every 1 ms until a ticket is free; null without a pool or once the
  // worker is stopping.
  CTicket* GetFreeOutTicket();
  void EnterCS();
  void LeaveCS();
  void StopThread();

  bool IsRunning() const { return m_bRunning.load() != 0; }
  // Whether the worker got the realtime scheduling it asked for.
  bool IsRealtime() const { return m_bRealtime; }

 private:
  void Start(bool realtime);
  static void* ThreadEntry(void* self);
  void Run();
  // Waits for an input ticket; false when stopping.
  bool WaitForInput();
  CTicket* TakeInput();
  // Sleeps after a positive wake timer; stop ends a long sleep early.
  void Pause(int ms);

  KCritSec m_queueLock;
  KCritSec* m_pStageLock = nullptr;
  char m_name[40];
  std::atomic<uint8_t> m_bRunning{0};
  std::atomic<uint8_t> m_bStarted{0};
  std::atomic<uint8_t> m_bStop{0};
  uint32_t m_uOutputCount;
  std::deque<CTicket*> m_inputFifo;
  KEvent m_wake{false};
  void* m_pContext;
  ThreaderProc m_pProc;
  bool m_bNeedInTicket;
  CTicketManager* m_pOutputPool = nullptr;
  pthread_t m_thread{};
  bool m_bHasThread = false;
  bool m_bRealtime = false;
};

// Milliseconds of the monotonic clock, 64-bit.
uint64_t MonotonicMs();

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_THREADER_H_
