/*
 * Reads the process's CPU time with getrusage and its memory figures from the text of Linux's
 * /proc/self/status. Each of the figures comes back as 0 when it cannot be read.
 */
#include "examples/loopback_meeting/process_usage.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace loopback_meeting {

namespace {

int64_t StatusKiB(const char* field) {
  FILE* file = std::fopen("/proc/self/status", "r");
  if (file == nullptr) return 0;
  char line[256];
  int64_t value = 0;
  const size_t length = std::strlen(field);
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // The colon check makes the match exact, so a longer field name that merely starts with the
    // one asked for is passed over.
    if (std::strncmp(line, field, length) == 0 && line[length] == ':') {
      long long kib = 0;
      if (std::sscanf(line + length + 1, "%lld", &kib) == 1) value = kib;
      break;
    }
  }
  std::fclose(file);
  return value;
}

}  // namespace

double ProcessCpuSeconds() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int64_t ResidentKiB() { return StatusKiB("VmRSS"); }

int64_t PeakResidentKiB() { return StatusKiB("VmHWM"); }

}  // namespace loopback_meeting
