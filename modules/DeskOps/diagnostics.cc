// Core dumps on demand and a crash on demand, for the application's crash
// handling.
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>

#include "modules/DeskOps/deskops_functions.h"

bool enable_core_dumps() {
  rlimit unlimited = {RLIM_INFINITY, RLIM_INFINITY};
  return setrlimit(RLIMIT_CORE, &unlimited) == 0;
}

void dbgMakeAPCrash() {
  // A real write to an unmapped page, so the crash is the one a fault gives.
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 0;
  // Only reached when a handler swallowed the fault.
  std::signal(SIGSEGV, SIG_DFL);
  std::raise(SIGSEGV);
  std::abort();
}
