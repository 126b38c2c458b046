/*
 * Appends messages to a file under one mutex, which also covers replacing the file; without a
 * file, messages are dropped.
 */
#include "modules/VXMShell/platform/liblogger/file_logger.h"

#include <cstring>

FileLogger::~FileLogger() {
  if (m_file) fclose(m_file);
}

void FileLogger::OnLogMessage(const char* text, vx_utility::LoggingSeverity severity) {
  if (!text) return;
  if (severity == vx_utility::LS_SCOPE_DETAIL && !m_dumpScope) return;
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_file) return;
  size_t length = strlen(text);
  fwrite(text, 1, length, m_file);
  // One line per call, whether or not the text ends its line.
  if (length == 0 || text[length - 1] != '\n') fputc('\n', m_file);
  // Flushed per message, so lines already written survive a crash of the process.
  fflush(m_file);
}

void FileLogger::SetDumpScopeLog(bool enable) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_dumpScope = enable;
}

bool FileLogger::SetLogFilePath(const char* path) {
  if (!path || !*path) return false;
  // Opened before the old file is closed, so a failed open keeps the current log going.
  FILE* file = fopen(path, "ae");
  if (!file) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_file) fclose(m_file);
  m_file = file;
  return true;
}
