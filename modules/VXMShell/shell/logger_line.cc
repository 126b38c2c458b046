#include "modules/VXMShell/shell/logger_line.h"

#include <unistd.h>

#include <cstdio>

namespace vxm {

void WriteLoggerLine(ILoggerObject* logger, const char* format, va_list args) {
  if (!logger) return;
  char line[1024];
  const int prefix = snprintf(line, sizeof(line), "[%u]", static_cast<unsigned>(getpid()));
  // A longer line is cut at the buffer's end.
  vsnprintf(line + prefix, sizeof(line) - prefix, format, args);
  logger->OnLogMessage(line, vx_utility::LS_INFO);
}

}  // namespace vxm
