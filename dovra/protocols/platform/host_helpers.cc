#include "dovra/protocols/platform/host_helpers.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

uint32_t get_hardware_concurrency() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  return count > 0 ? static_cast<uint32_t>(count) : 0;
}

void mySleep(uint64_t milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

int64_t myGetTickCount() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

void SetEnvVars(const wchar_t*, const wchar_t*) {}

void GetEnvVars(const wchar_t*, std::string&) {}
