/*
 * Writes log lines straight to the standard error descriptor, without stdio buffering.
 */
#include "modules/common/platform/system_log.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

void PlatformSystemLog(const std::string& line) {
  std::string out = line;
  out.push_back('\n');
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    // A write may take only part of the line, so the loop continues with the rest; errors other
    // than an interruption drop what is left.
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}

void PlatformSystemLogf(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  PlatformSystemLog(line);
}
