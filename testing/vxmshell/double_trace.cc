#include "testing/vxmshell/double_trace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace vxm_double {

void Trace(const char* format, ...) {
  const char* path = getenv("VX_DOUBLE_TRACE");
  if (!path) return;
  char line[2048];
  va_list args;
  va_start(args, format);
  int length = vsnprintf(line, sizeof(line) - 1, format, args);
  va_end(args);
  if (length < 0) return;
  if (length > static_cast<int>(sizeof(line)) - 2) length = sizeof(line) - 2;
  line[length++] = '\n';
  int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  // One write per line: lines of different threads never interleave.
  ssize_t written = write(fd, line, length);
  (void)written;
  close(fd);
}

bool HoldsInterpreterLock() {
  auto check = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "PyGILState_Check"));
  return check && check() == 1;
}

}  // namespace vxm_double
