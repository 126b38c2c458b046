// The kernel's process-wide log engine: every kernel line goes through
// dprintf to the console, a 5 MB memory ring, a log file and a sink, as the
// log mode says. Formats follow the kernel's own convention: "%I64d" is a
// signed 64-bit decimal, and in a wide format "%s" takes a wide string.
#ifndef ZORVIK_FOUNDATION_KERNEL_LOG_H_
#define ZORVIK_FOUNDATION_KERNEL_LOG_H_

#include <atomic>
#include <cstdint>

#include "vx_utility/logging.h"
#include "zorvik/foundation/export.h"

ZORVIK_EXPORT bool SetLogMode(wchar_t* path, bool keepInMemory, bool console);
ZORVIK_EXPORT bool SetDebugDestination(bool toMemory);
ZORVIK_EXPORT bool FlushLogFile();
ZORVIK_EXPORT void CloseDebugFile(wchar_t* path);
ZORVIK_EXPORT void ResetDebugLog();
// Returns once no line is inside the previous sink any more, so the caller
// may free it (unless called from inside that sink).
ZORVIK_EXPORT bool SetLogSink(vx_utility::LogSink* sink);
ZORVIK_EXPORT bool OutputDbgMsgA(const char* text, unsigned length);
ZORVIK_EXPORT bool OutputDbgMsgW(const wchar_t* text, unsigned length);

namespace zorvik {

// Mode bits of g_uLogMode.
constexpr uint32_t kLogConsole = 1;
constexpr uint32_t kLogMemory = 2;
constexpr uint32_t kLogFile = 4;
constexpr uint32_t kDebugBufSize = 0x500000;

void dprintf(const char* format, ...);
void dprintf(const wchar_t* format, ...);
void InitDebugOut();

void PrintMem(unsigned char* buffer, int length);
const char* GUIDFormat(unsigned char* guid);
const wchar_t* GUIDFormat(void* guid);
char* FormatIP(unsigned address, char* buffer);
wchar_t* ToDoA2W(char* text);
void AddAbnormalWarning();
void AddAbnormalError();
void GetAbnormalCount(unsigned* errors, unsigned* warnings, bool reset);
long CoMtInitialize();
void rprintf(const char* format, ...);

// Rate-limited line, kept by each user as a function-local static and
// initialised as {0, interval, free lines, 0, show seconds}. Its counters
// are atomic: several threads may pass the same line.
struct CRegulateDbgMsg {
  std::atomic<uint32_t> m_uLastPrintTime;
  std::atomic<uint32_t> m_uInterval;
  std::atomic<uint32_t> m_uFreeLines;
  std::atomic<uint32_t> m_uCount;
  bool m_bShowSeconds;

  void Print(const char* format, ...);
  void Print(const wchar_t* format, ...);

 private:
  // Decides whether this call prints; fills the elapsed time and whether a
  // free line was used.
  bool Admit(uint32_t now, uint32_t* elapsed, bool* freeLine);
  template <typename Char>
  void Finish(uint32_t now, uint32_t elapsed, bool freeLine, Char* text);
};
static_assert(sizeof(std::atomic<uint32_t>) == 4, "counters keep the record's layout");

// Milliseconds of the monotonic clock, truncated to 32 bits.
uint32_t GetTickMs();

}  // namespace zorvik

#endif  // ZORVIK_FOUNDATION_KERNEL_LOG_H_
