#include "zorvik/foundation/vesk_log.h"

#include <cstdarg>
#include <cstdlib>
#include <ctime>
#include <cwchar>

#include "zorvik/foundation/log_format.h"

namespace zorvik {
namespace {

constexpr size_t kTextSize = 1024;

int ReadSwitches() {
  const char* value = getenv("vesktrace");
  return value ? atoi(value) : 1;
}

int g_nDumpMsg = ReadSwitches();
CVeskLog g_veskLog;

}  // namespace

CVeskLog::CVeskLog() {
  const char* path = getenv("veskdumpfile");
  if ((g_nDumpMsg & 2) && path && *path) m_file = fopen(path, "ab");
}

CVeskLog::~CVeskLog() {
  if (m_file) fclose(m_file);
}

bool CVeskLog::SetFileName(wchar_t*) { return m_file != nullptr; }

void CVeskLog::Dump(const char* text) {
  KAutoLock lock(m_lock);
  if (!m_file) return;
  time_t now = time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  char stamp[32];
  strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
  fprintf(m_file, "%s\t%s\r\n", stamp, text);
  fflush(m_file);
}

void kprintf(const char* format, ...) {
  if (g_nDumpMsg == 0) return;
  char text[kTextSize];
  va_list args;
  va_start(args, format);
  FormatText(text, kTextSize, format, args);
  va_end(args);
  if (g_nDumpMsg & 1) printf("%s", text);
  if (g_nDumpMsg & 2) g_veskLog.Dump(text);
}

void kprintf(const wchar_t* format, ...) {
  if (g_nDumpMsg == 0) return;
  wchar_t text[kTextSize];
  va_list args;
  va_start(args, format);
  FormatText(text, kTextSize, format, args);
  va_end(args);
  char utf8[kTextSize * 4];
  WideToUtf8(text, utf8, sizeof(utf8));
  if (g_nDumpMsg & 1) printf("%s", utf8);
  if (g_nDumpMsg & 2) g_veskLog.Dump(utf8);
}

}  // namespace zorvik
