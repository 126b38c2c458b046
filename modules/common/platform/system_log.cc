#include "modules/common/platform/system_log.h"

#include <unistd.h>

#include <cerrno>

void PlatformSystemLog(const std::string& line) {
  std::string out = line;
  out.push_back('\n');
  const char* p = out.data();
  size_t left = out.size();
  while (left > 0) {
    ssize_t n = ::write(STDERR_FILENO, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
}
