/*
 * Loads the logger library, creates one logger object through its exported entry and writes lines
 * to that object. SetLogPath only stores the path; InitLogger applies it, so the path must be set
 * first or InitLogger called again. ReleaseLogger undoes both steps in reverse.
 */
#include "modules/VXMShell/recording/logger_base.h"

#include <cstdarg>

#include "modules/VXMShell/shell/logger_line.h"
#include "modules/VXMShell/shell/vxm_shell.h"
#include "modules/common/debug_print.h"
#include "modules/common/module_dir.h"

namespace {

// Its address lies in this module, which lets the library be located relative to the module's
// directory.
void Here() {}

}  // namespace

bool LoggerBase::LoadLoggerModule() {
  const std::string path = ModuleDirectoryOf(reinterpret_cast<const void*>(&Here)) + NAME_LIBLOGGER;
  std::string error;
  if (!m_hVXMKernel.Open(path, &error)) {
    dprintf("[ERROR][%s][%s] %s\n", "LoadLoggerModule", path.c_str(), error.c_str());
    return false;
  }
  dprintf("[SUCCESS][%s] libLogger path=%s\n", "LoadLoggerModule", path.c_str());
  return true;
}

// Can be repeated: an open library and an existing object are kept, and the stored path is applied
// again. True means that a logger object exists; an empty or refused path is only reported.
bool LoggerBase::InitLogger() {
  if (!m_hVXMKernel.IsOpen() && !LoadLoggerModule()) {
    dprintf("[%s] ERROR!!!m_hVXMKernel is NULL\n", "file: ");
    return false;
  }
  if (!m_pLogger) {
    std::string error;
    auto create = reinterpret_cast<CreateILoggerObjectFn>(m_hVXMKernel.Find("CreateILoggerObject", &error));
    if (!create) {
      dprintf("[ERROR][%s][dlsym(CreateILoggerObject)] %s\n", "InitLogger", error.c_str());
      return false;
    }
    m_pLogger = create();
    if (!m_pLogger) {
      dprintf("[ERROR][%s][fCLO] %s\n", "InitLogger", "no logger object");
      return false;
    }
  } else {
    dprintf("[%s] Logger is already initialized\n", "file: ");
  }
  if (m_szLogFilePath.empty()) {
    dprintf("[%s] set Logger Failed: m_szLogFilePath is empty\n", "file: ");
  } else if (m_pLogger->SetLogFilePath(m_szLogFilePath.c_str())) {
    dprintf("[%s] SetLoggerFilePath Success\n", "file: ");
  } else {
    dprintf("[%s] SetLoggerFilePath Failed\n", "file: ");
  }
  return true;
}

// The object must go before the library, which holds its code. If the release entry is not found,
// both are kept and false is returned.
bool LoggerBase::ReleaseLogger() {
  if (m_pLogger) {
    std::string error;
    auto release = reinterpret_cast<ReleaseILoggerObjectFn>(m_hVXMKernel.Find("ReleaseILoggerObject", &error));
    if (!release) {
      dprintf("[%s][dlsym(ReleaseILoggerObject)] %s\n", "ReleaseLogger", error.c_str());
      return false;
    }
    dprintf("[%s] ---> fRLO \n", "file: ");
    release(&m_pLogger);
    m_pLogger = nullptr;
  }
  if (m_hVXMKernel.IsOpen()) {
    std::string error;
    m_hVXMKernel.Close(&error);
  }
  return true;
}

bool LoggerBase::SetLogPath(const char* path) {
  m_szLogFilePath = path ? path : "";
  return true;
}

// Passing the text as an argument keeps a percent sign in it from being read as a format.
void LoggerBase::dumpLog2Logger(const char* text) { Log("%s", text ? text : ""); }

void LoggerBase::Log(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vxm::WriteLoggerLine(m_pLogger, format, args);
  va_end(args);
}
