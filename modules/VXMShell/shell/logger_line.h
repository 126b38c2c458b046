// One line into a logger object of the outside logger library: the process
// id in square brackets, then the formatted text, cut to 1024 bytes.
#ifndef MODULES_VXMSHELL_SHELL_LOGGER_LINE_H_
#define MODULES_VXMSHELL_SHELL_LOGGER_LINE_H_

#include <cstdarg>

#include "modules/VXMShell/api/logger_object.h"

namespace vxm {

// Dropped without a logger.
void WriteLoggerLine(ILoggerObject* logger, const char* format, va_list args);

}  // namespace vxm

#endif  // MODULES_VXMSHELL_SHELL_LOGGER_LINE_H_
