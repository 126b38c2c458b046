#include "zorvik/foundation/kernel_log.h"

#include <sys/time.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <mutex>
#include <thread>
#include <vector>

#include "modules/gfxsupport/kcritsec.h"
#include "modules/gfxsupport/mac_util.h"
#include "zorvik/foundation/log_format.h"

namespace zorvik {
namespace {

constexpr size_t kLineSize = 1024;
constexpr size_t kPathSize = 1024;

// Read without the lock by every logging thread; written under it.
std::atomic<uint32_t> g_uLogMode{kLogConsole};
KCritSec g_csDebugString;
wchar_t g_pwFilePath[kPathSize];
FILE* g_hFile = nullptr;
std::vector<uint8_t> g_DebugBufVector;
uint8_t* g_DebugBuf = nullptr;
uint32_t g_DebugWritePos = 0;
std::once_flag g_debugOutOnce;

// The sink is read without a lock; a swap waits for the lines already inside
// the old sink. Each line counts itself in under the epoch it saw.
std::atomic<vx_utility::LogSink*> g_pLogSink{nullptr};
std::atomic<uint32_t> g_sinkEpoch{0};
std::atomic<int> g_sinkUsers[2];
std::mutex g_sinkSwap;
thread_local int t_insideSink = 0;

void ToSink(const char* line) {
  if (!g_pLogSink.load()) return;
  uint32_t epoch;
  for (;;) {
    epoch = g_sinkEpoch.load();
    g_sinkUsers[epoch & 1].fetch_add(1);
    if (g_sinkEpoch.load() == epoch) break;
    g_sinkUsers[epoch & 1].fetch_sub(1);
  }
  if (vx_utility::LogSink* sink = g_pLogSink.load()) {
    ++t_insideSink;
    sink->OnLogMessage(line, vx_utility::LS_INFO);
    --t_insideSink;
  }
  g_sinkUsers[epoch & 1].fetch_sub(1);
}

void ToConsole(const char* line, size_t length) {
  // One write per line, so lines of different threads never interleave.
  char text[kLineSize * 4 + 2];
  if (length > sizeof(text) - 2) length = sizeof(text) - 2;
  memcpy(text, line, length);
  if (length == 0 || text[length - 1] != '\n') text[length++] = '\n';
  ssize_t ignored = write(STDERR_FILENO, text, length);
  (void)ignored;
}

int TimeStamp(char* out, size_t capacity) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  return snprintf(out, capacity, "%02d:%02d:%02d.%03d ", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>((now.tv_usec / 1000) % 1000));
}

unsigned long long ThreadId() { return static_cast<unsigned long long>(gettid()); }

void PutByte(uint8_t b) {
  g_DebugBuf[g_DebugWritePos] = b;
  g_DebugWritePos = (g_DebugWritePos + 1) % kDebugBufSize;
}

// Stores the line end by the CR LF table; b and c are the line's last two
// characters (b is 0 for a one-character line).
void PutLineEnd(uint32_t b, uint32_t c) {
  if ((b == '\r' && c == '\n') || (b == '\n' && c == '\r')) return;
  if (c == '\n') {
    uint32_t before = g_DebugWritePos == 0 ? kDebugBufSize - 1 : g_DebugWritePos - 1;
    g_DebugBuf[before] = '\r';
    PutByte('\n');
  } else if (c == '\r') {
    PutByte('\n');
  } else {
    PutByte('\r');
    PutByte('\n');
  }
}

void AppendToFile(uint32_t from, uint32_t to) {
  if (!g_hFile) return;
  if (to >= from) {
    fwrite(g_DebugBuf + from, 1, to - from, g_hFile);
  } else {
    fwrite(g_DebugBuf + from, 1, kDebugBufSize - from, g_hFile);
    fwrite(g_DebugBuf, 1, to, g_hFile);
  }
}

void CopyRing(uint32_t from, uint8_t* out, size_t count) {
  for (size_t i = 0; i < count; ++i) out[i] = g_DebugBuf[(from + i) % kDebugBufSize];
}

void RestoreRing(uint32_t from, const uint8_t* saved, size_t count) {
  for (size_t i = 0; i < count; ++i) g_DebugBuf[(from + i) % kDebugBufSize] = saved[i];
}

// Steps 6 and 7 of a line: the ring and the file, under the lock. Each
// character stores as one byte, or two when it is 256 or more.
template <typename Char>
void StoreLine(const Char* line, size_t length) {
  KAutoLock lock(g_csDebugString);
  uint32_t mode = g_uLogMode.load();
  if (!(mode & (kLogMemory | kLogFile))) return;
  const size_t saveSize = sizeof(Char) == 1 ? length + 40 : 2 * length + 40;
  std::vector<uint8_t> saved;
  const uint32_t start = g_DebugWritePos;
  if (!(mode & kLogMemory)) {
    saved.resize(saveSize);
    CopyRing(start, saved.data(), saveSize);
  }
  char stamp[32];
  int stampLength = TimeStamp(stamp, sizeof(stamp));
  for (int i = 0; i < stampLength; ++i) PutByte(static_cast<uint8_t>(stamp[i]));
  for (size_t i = 0; i < length; ++i) {
    uint32_t c = static_cast<uint32_t>(line[i]) & (sizeof(Char) == 1 ? 0xFF : 0xFFFF);
    PutByte(static_cast<uint8_t>(c & 0xFF));
    if (c >= 256) PutByte(static_cast<uint8_t>(c >> 8));
  }
  uint32_t last = length > 0 ? static_cast<uint32_t>(line[length - 1]) : 0;
  uint32_t before = length > 1 ? static_cast<uint32_t>(line[length - 2]) : 0;
  PutLineEnd(before, last);
  if ((mode & kLogFile) && g_hFile) AppendToFile(start, g_DebugWritePos);
  if (!(mode & kLogMemory)) {
    RestoreRing(start, saved.data(), saveSize);
    g_DebugWritePos = start;
  }
}

void CloseLogFile() {
  if (g_hFile) fclose(g_hFile);
  g_hFile = nullptr;
}

void SetMemoryAndConsole(uint32_t* mode, bool keepInMemory, bool console) {
  *mode = keepInMemory ? (*mode | kLogMemory) : (*mode & ~kLogMemory);
  *mode = console ? (*mode | kLogConsole) : (*mode & ~kLogConsole);
}

FILE* CreateWithMark(const wchar_t* path) {
  MacUtil::Utf8 name(path);
  if (!static_cast<char*>(name)) return nullptr;
  FILE* file = fopen(name, "wb");
  if (!file) return nullptr;
  static const uint8_t kMark[3] = {0xEF, 0xBB, 0xBF};
  fwrite(kMark, 1, sizeof(kMark), file);
  return file;
}

}  // namespace

void InitDebugOut() {
  std::call_once(g_debugOutOnce, [] {
    KAutoLock lock(g_csDebugString);
    g_pwFilePath[0] = 0;
    g_DebugBufVector.assign(kDebugBufSize, 0);
    g_DebugBuf = g_DebugBufVector.data();
  });
}

void dprintf(const char* format, ...) {
  InitDebugOut();
  char line[kLineSize];
  int prefix = snprintf(line, sizeof(line), "[%08llx] ", ThreadId());
  va_list args;
  va_start(args, format);
  FormatText(line + prefix, sizeof(line) - prefix, format, args);
  va_end(args);
  size_t length = strlen(line);
  if (g_uLogMode.load() & kLogConsole) ToConsole(line, length);
  ToSink(line);
  if (g_uLogMode.load() < kLogMemory) return;
  StoreLine(line, length);
}

void dprintf(const wchar_t* format, ...) {
  InitDebugOut();
  wchar_t line[kLineSize];
  int prefix = swprintf(line, kLineSize, L"[%08llx] ", ThreadId());
  va_list args;
  va_start(args, format);
  FormatText(line + prefix, kLineSize - prefix, format, args);
  va_end(args);
  size_t length = wcslen(line);
  char narrow[kLineSize];
  bool console = g_uLogMode.load() & kLogConsole;
  if (console || g_pLogSink.load()) {
    size_t bytes = WideToUtf8(line, narrow, sizeof(narrow));
    if (console) ToConsole(narrow, bytes);
    ToSink(narrow);
  }
  if (g_uLogMode.load() < kLogMemory) return;
  StoreLine(line, length);
}

}  // namespace zorvik

using namespace zorvik;

bool SetLogMode(wchar_t* path, bool keepInMemory, bool console) {
  InitDebugOut();
  if (path && wcslen(path) >= kPathSize) {
    dprintf(L"[SetLogWriteMode] file path too long, size:%d, %s\n", static_cast<int>(wcslen(path)), path);
    return false;
  }
  bool opened = true;
  {
    KAutoLock lock(g_csDebugString);
    uint32_t mode = g_uLogMode.load();
    if (!path) {
      CloseLogFile();
      g_pwFilePath[0] = 0;
      mode &= ~kLogFile;
    } else if (wcscmp(path, g_pwFilePath) != 0) {
      CloseLogFile();
      wcscpy(g_pwFilePath, path);
      g_hFile = CreateWithMark(path);
      if (g_hFile) {
        mode |= kLogFile;
      } else {
        opened = false;
      }
    }
    SetMemoryAndConsole(&mode, keepInMemory, console);
    g_uLogMode.store(mode);
  }
  if (!opened) dprintf("[SetLogWriteMode] Error - write file mode fail\n");
  return opened;
}

bool SetDebugDestination(bool toMemory) {
  wchar_t current[kPathSize];
  bool hasPath;
  {
    InitDebugOut();
    KAutoLock lock(g_csDebugString);
    wcscpy(current, g_pwFilePath);
    hasPath = current[0] != 0;
  }
  return SetLogMode(hasPath ? current : nullptr, toMemory, !toMemory);
}

bool FlushLogFile() {
  InitDebugOut();
  KAutoLock lock(g_csDebugString);
  if (!g_hFile) return false;
  fflush(g_hFile);
  return true;
}

void CloseDebugFile(wchar_t* path) {
  if (!path) return;
  KAutoLock lock(g_csDebugString);
  if (!g_DebugBuf) return;
  FILE* file = CreateWithMark(path);
  if (!file) return;
  if (g_DebugBuf[g_DebugWritePos] != 0) {
    fwrite(g_DebugBuf + g_DebugWritePos, 1, kDebugBufSize - g_DebugWritePos, file);
  }
  fwrite(g_DebugBuf, 1, g_DebugWritePos, file);
  fclose(file);
}

void ResetDebugLog() {
  KAutoLock lock(g_csDebugString);
  if (!g_DebugBuf) return;
  memset(g_DebugBuf, 0, kDebugBufSize);
  g_DebugWritePos = 0;
}

bool SetLogSink(vx_utility::LogSink* sink) {
  {
    std::lock_guard<std::mutex> swap(g_sinkSwap);
    g_pLogSink.store(sink);
    uint32_t epoch = g_sinkEpoch.fetch_add(1);
    // Lines of this thread that are inside the old sink cannot leave it
    // while we wait; others can.
    if (t_insideSink == 0) {
      while (g_sinkUsers[epoch & 1].load() != 0) std::this_thread::yield();
    }
  }
  struct timeval now;
  gettimeofday(&now, nullptr);
  struct tm local;
  localtime_r(&now.tv_sec, &local);
  dprintf("[SetLogSink] Local: %u/%u/%u %u:%u:%u:%u\n", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
          local.tm_hour, local.tm_min, local.tm_sec, static_cast<unsigned>(now.tv_usec / 1000));
  return true;
}

bool OutputDbgMsgA(const char* text, unsigned length) {
  if (!text || length == 0 || text[length] != 0) return false;
  dprintf("%s", text);
  return true;
}

bool OutputDbgMsgW(const wchar_t* text, unsigned length) {
  if (!text || length == 0 || text[length] != 0) return false;
  // The multibyte form is UTF-8, whatever the host's locale.
  std::vector<char> utf8(static_cast<size_t>(length) * 4 + 1);
  WideToUtf8(text, utf8.data(), utf8.size());
  dprintf("%s", utf8.data());
  return true;
}
