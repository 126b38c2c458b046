// A logger object writing one line per message to its file.
#ifndef MODULES_VXMSHELL_PLATFORM_LIBLOGGER_FILE_LOGGER_H_
#define MODULES_VXMSHELL_PLATFORM_LIBLOGGER_FILE_LOGGER_H_

#include <cstdio>
#include <mutex>

#include "modules/VXMShell/api/logger_object.h"

class FileLogger : public ILoggerObject {
 public:
  FileLogger() = default;
  ~FileLogger() override;
  FileLogger(const FileLogger&) = delete;
  FileLogger& operator=(const FileLogger&) = delete;

  void OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) override;
  void SetDumpScopeLog(bool enable) override;
  // Opens |path| for appending; false (and no file) when it cannot.
  bool SetLogFilePath(const char* path) override;

 private:
  std::mutex m_lock;
  FILE* m_file = nullptr;
  bool m_dumpScope = false;
};

#endif  // MODULES_VXMSHELL_PLATFORM_LIBLOGGER_FILE_LOGGER_H_
