// The shell's own thread toolkit: buffer tickets and their fixed pool, a
// named worker that runs a stage procedure per ticket, the command thread
// built on it, and Windows-named events, threads and critical sections over
// POSIX threads. Local to this module, hence the namespace.
#ifndef MODULES_TARNSHELL_THREADS_TARN_THREADS_H_
#define MODULES_TARNSHELL_THREADS_TARN_THREADS_H_

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>

namespace tarnshell {

class ITicketManager;

class PTicket {
 public:
  PTicket(ITicketManager* owner, uint32_t size);
  ~PTicket();
  PTicket(const PTicket&) = delete;
  PTicket& operator=(const PTicket&) = delete;

  uint8_t* GetBuffer() { return m_buffer; }
  void SetDataSize(uint32_t size);
  uint32_t GetDataSize() const { return m_dataSize; }
  uint32_t GetMaxBufferSize() const { return m_maxSize; }
  // Back to the owning pool, or freed with its buffer without one.
  void Free();

 private:
  uint8_t* m_buffer = nullptr;
  uint32_t m_maxSize = 0;
  uint32_t m_dataSize = 0;
  ITicketManager* m_owner = nullptr;
};

class ITicketManager {
 public:
  virtual ~ITicketManager() = default;
  virtual void ReturnTicket(PTicket* ticket) = 0;
};

class PTicketManager : public ITicketManager {
 public:
  PTicketManager(uint32_t count, uint32_t size);
  ~PTicketManager() override;
  PTicketManager(const PTicketManager&) = delete;
  PTicketManager& operator=(const PTicketManager&) = delete;

  PTicket* GetFreeTicket();
  uint32_t GetFreeTicketCount();
  void ReturnTicket(PTicket* ticket) override;

 private:
  std::mutex m_lock;
  uint32_t m_count;
  std::list<PTicket*> m_free;
  PTicket** m_tickets = nullptr;
};

// (context, input ticket, output ticket) -> pause before the next pass in
// ms for stages without input; -2 ends the worker.
typedef int (*PThreadProc)(void* context, PTicket* in, PTicket* out);

class PThreader {
 public:
  PThreader(const char* name, PThreadProc proc, void* context, bool needInTicket, uint32_t outCount,
            uint32_t outSize, bool realtime);
  ~PThreader();
  PThreader(const PThreader&) = delete;
  PThreader& operator=(const PThreader&) = delete;

  void StopThread();
  void EnterCS();
  void LeaveCS();
  void ProcessTicket(PTicket* ticket);
  uint32_t GetIncomeTicketCount();
  PTicket* GetFreeOutTicket();
  bool Ispthread_equal(pthread_t thread) const;
  bool IsRunning() const { return m_running; }
  const char* Name() const { return m_name; }

 private:
  static void* Entry(void* self);
  void TheThread();
  bool WaitForTicket();

  std::mutex m_queueLock;
  std::mutex m_csCreate;
  pthread_mutex_t* m_cs = nullptr;
  char m_name[41] = {};
  std::atomic<bool> m_running{false};
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_bStopThread{false};
  uint32_t m_outCount;
  std::list<PTicket*> m_incoming;
  pthread_t m_thread{};
  bool m_threadValid = false;
  pthread_cond_t m_wake;
  void* m_context;
  PThreadProc m_proc;
  bool m_bNeedInTicket;
  PTicketManager* m_outPool;
};

// A command thread: "UI" (type 0) or "CB". Records are queued with IssueCmd
// and taken off whole on the worker; the CB thread turns kernel
// notification records into the shell's handlers.
class CAsyncThread {
 public:
  CAsyncThread(void* owner, int type);
  ~CAsyncThread();
  CAsyncThread(const CAsyncThread&) = delete;
  CAsyncThread& operator=(const CAsyncThread&) = delete;

  void IssueCmd(int cmd, uint64_t p1 = 0, uint64_t p2 = 0, uint64_t p3 = 0, uint64_t p4 = 0, uint64_t p5 = 0,
                uint64_t p6 = 0);
  bool HasCmd();
  void StopThread();
  uintptr_t GetThreadId() const { return m_aync_thread_id; }
  bool Ispthread_equal();
  const char* Name() const { return m_name; }

  // Parameters a command carries on the list.
  static int ParamCount(int cmd);

 private:
  static int GThread_UI(void* context, PTicket* in, PTicket* out);
  static int GThread_CB(void* context, PTicket* in, PTicket* out);
  void TheThread_UI();
  void TheThread_CB();
  // Takes one whole record off the list; false when the list is empty.
  bool TakeRecord(const char* loop, std::list<uint64_t>* record);

  char m_name[3] = {};
  std::atomic<bool> m_stop{false};
  // Set once the worker exists; its first pass runs before that.
  std::atomic<PThreader*> m_worker{nullptr};
  void* m_owner;
  std::list<uint64_t> m_CmdParaList;
  std::atomic<uintptr_t> m_aync_thread_id{0};
};

struct _TarnThreadEvent {
  pthread_cond_t cond;
  pthread_mutex_t mutex;
  bool signalled;
  bool manualReset;
};

void InitEvent(_TarnThreadEvent* event, bool manualReset, bool initiallySignalled);
void SetEvent(_TarnThreadEvent* event);
void ResetEvent(_TarnThreadEvent* event);
void WaitForSingleObject(_TarnThreadEvent* event);
void DestroyEvent(_TarnThreadEvent* event);

PThreader* CreateThread(void* attributes, int type, PThreadProc proc, void* parameter, unsigned long flags,
                        unsigned long* id);
void CloseHandle(PThreader* worker);
void InitializeCriticalSection(pthread_mutex_t* mutex);
void DeleteCriticalSection(pthread_mutex_t* mutex);
void EnterCriticalSection(pthread_mutex_t* mutex);
void LeaveCriticalSection(pthread_mutex_t* mutex);
uintptr_t GetCurrentThreadId();
void* clone_buf(const void* text, bool wide);
void free_clone_buf(void* buffer);

}  // namespace tarnshell

#endif  // MODULES_TARNSHELL_THREADS_TARN_THREADS_H_
