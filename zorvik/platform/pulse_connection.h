// A connection to the sound server: a PulseAudio context on its own
// threaded main loop. It never autospawns a server, and every wait on the
// server is bounded, so a missing or silent server gives an error, not a
// hang. Playback and capture streams are built on it.
#ifndef ZORVIK_PLATFORM_PULSE_CONNECTION_H_
#define ZORVIK_PLATFORM_PULSE_CONNECTION_H_

#include <functional>
#include <memory>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace zorvik {

class PulseConnection {
 public:
  // Connects to the server the environment names (PULSE_SERVER or the
  // user's default). Null with error filled on refusal or after timeoutMs.
  static std::unique_ptr<PulseConnection> Connect(const char* clientName, unsigned timeoutMs, std::string* error);
  ~PulseConnection();
  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  // Holds the main-loop lock: every call into the context or a stream
  // made outside the loop's own callbacks runs under it.
  class Lock {
   public:
    explicit Lock(PulseConnection& connection);
    ~Lock();
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

   private:
    pa_threaded_mainloop* m_loop;
  };

  pa_context* context() const { return m_context; }
  pa_threaded_mainloop* loop() const { return m_loop; }

  // Under the lock: waits until done() holds, the loop is signalled in
  // between; false when timeoutMs passed first.
  bool WaitUntil(const std::function<bool()>& done, unsigned timeoutMs);
  // Under the lock: waits for the operation to finish (bounded) and
  // unrefs it; false for a null operation or a time-out.
  bool WaitFor(pa_operation* operation, unsigned timeoutMs);
  // Wakes WaitUntil; for callbacks running on the loop.
  void Signal();
  // The context's last error as text.
  std::string LastError() const;

 private:
  PulseConnection() = default;

  pa_threaded_mainloop* m_loop = nullptr;
  pa_context* m_context = nullptr;
};

}  // namespace zorvik

#endif  // ZORVIK_PLATFORM_PULSE_CONNECTION_H_
