// The outside logger library's object as the shell, the session object and
// the device layer use it: a log sink with a file.
#ifndef MODULES_VXMSHELL_API_LOGGER_OBJECT_H_
#define MODULES_VXMSHELL_API_LOGGER_OBJECT_H_

#include "vx_utility/logging.h"

class ILoggerObject : public vx_utility::LogSink {
 public:
  virtual bool SetLogFilePath(const char* path) = 0;
};

extern "C" {
typedef ILoggerObject* (*CreateILoggerObjectFn)();
// Destroys the logger |*logger| points at and clears the pointer.
typedef void (*ReleaseILoggerObjectFn)(ILoggerObject** logger);
}

#endif  // MODULES_VXMSHELL_API_LOGGER_OBJECT_H_
