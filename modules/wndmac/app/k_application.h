// The process's application object: nested modal loops keyed by a loop id.
#ifndef MODULES_WNDMAC_APP_K_APPLICATION_H_
#define MODULES_WNDMAC_APP_K_APPLICATION_H_

#include <sys/time.h>

#include <cstdint>
#include <map>
#include <memory>

class KApplicationController;

class KApplication {
 public:
  // The one application object, made on first use.
  static KApplication* Shared();

  void SetDelegate(KApplicationController* delegate) { m_delegate = delegate; }
  KApplicationController* Delegate() const { return m_delegate; }

  // Milliseconds, kept as seconds computed in single precision.
  void SetEventExpiration(int ms);
  double EventExpiration() const { return m_eventExpiration; }

  // Computed and kept; nothing on this desktop applies them.
  void SetPresentationOptions(unsigned long options) { m_presentationOptions = options; }
  unsigned long PresentationOptions() const { return m_presentationOptions; }

  void RunModalForLoop(int64_t loop_id);
  void StopModalForLoop(int64_t loop_id);
  void StopModalForAllLoops();
  void Stop();
  // Asks the delegate; ends the process when it agrees.
  void Terminate();

  // An input event is about to be handled.
  void NoteInput();

 private:
  KApplication() = default;
  bool PumpMessageAll();
  bool IsLoopActive(int64_t loop_id) const;

  KApplicationController* m_delegate = nullptr;
  std::unique_ptr<std::map<int64_t, bool>> m_veskRunLoops;
  double m_eventExpiration = 0;
  unsigned long m_presentationOptions = 0;
  timeval m_lastInputTime{};
  bool m_isRunningForLoop = false;
};

// Milliseconds from |last| to |now|: the microsecond part in 32-bit signed
// arithmetic, truncated towards zero.
int64_t MillisecondsBetween(const timeval& last, const timeval& now);

#endif  // MODULES_WNDMAC_APP_K_APPLICATION_H_
