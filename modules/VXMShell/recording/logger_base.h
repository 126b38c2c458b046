// A logger object of the outside logger library for Python and the
// transcode manager, apart from the shell's own.
#ifndef MODULES_VXMSHELL_RECORDING_LOGGER_BASE_H_
#define MODULES_VXMSHELL_RECORDING_LOGGER_BASE_H_

#include <string>

#include "modules/VXMShell/api/logger_object.h"
#include "modules/VXMShell/shell/shared_library.h"

class LoggerBase {
 public:
  LoggerBase() = default;
  // Leaves a logger object and its library loaded: ReleaseLogger releases.
  ~LoggerBase() = default;
  LoggerBase(const LoggerBase&) = delete;
  LoggerBase& operator=(const LoggerBase&) = delete;

  bool InitLogger();
  bool ReleaseLogger();
  bool SetLogPath(const char* path);
  // Python's line: written as it is, not as a format.
  void dumpLog2Logger(const char* text);
  // One formatted line; dropped without a logger object.
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

 protected:
  ILoggerObject* logger() const { return m_pLogger; }

 private:
  bool LoadLoggerModule();

  SharedLibrary m_hVXMKernel;
  ILoggerObject* m_pLogger = nullptr;
  std::string m_szLogFilePath;
};

#endif  // MODULES_VXMSHELL_RECORDING_LOGGER_BASE_H_
