#include <time.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/foundation/log_format.h"

namespace zorvik {
namespace {

constexpr size_t kTextSize = 1024;

template <typename Char>
size_t Length(const Char* text) {
  size_t n = 0;
  while (text[n]) ++n;
  return n;
}

// The text without one trailing LF.
template <typename Char>
void DropLineFeed(Char* text) {
  size_t n = Length(text);
  if (n > 0 && text[n - 1] == '\n') text[n - 1] = 0;
}

}  // namespace

uint32_t GetTickMs() {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  uint64_t ms = static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

bool CRegulateDbgMsg::Admit(uint32_t now, uint32_t* elapsed, bool* freeLine) {
  m_uCount.fetch_add(1);
  *elapsed = now - m_uLastPrintTime.load();
  uint32_t free = m_uFreeLines.load();
  while (free != 0) {
    if (m_uFreeLines.compare_exchange_weak(free, free - 1)) {
      *freeLine = true;
      return true;
    }
  }
  *freeLine = false;
  return *elapsed >= m_uInterval.load();
}

template <typename Char>
void CRegulateDbgMsg::Finish(uint32_t now, uint32_t elapsed, bool freeLine, Char* text) {
  DropLineFeed(text);
  const bool wide = sizeof(Char) != 1;
  if (freeLine && m_uFreeLines.load() != 0) {
    if (wide) {
      dprintf(L"%s (%u)\n", text, m_uCount.load());
    } else {
      dprintf("%s (%u)\n", text, m_uCount.load());
    }
    uint32_t unset = 0;
    m_uLastPrintTime.compare_exchange_strong(unset, now);
    return;
  }
  uint32_t count = m_uCount.exchange(0);
  if (elapsed >= 1000 && m_bShowSeconds) {
    if (wide) {
      dprintf(L"%s (%u, %u sec)\n", text, count, (elapsed + 500) / 1000);
    } else {
      dprintf("%s (%u, %u sec)\n", text, count, (elapsed + 500) / 1000);
    }
  } else {
    if (wide) {
      dprintf(L"%s (%u, %u ms)\n", text, count, elapsed);
    } else {
      dprintf("%s (%u, %u ms)\n", text, count, elapsed);
    }
  }
  m_uLastPrintTime.store(now);
}

void CRegulateDbgMsg::Print(const char* format, ...) {
  uint32_t now = GetTickMs();
  uint32_t elapsed;
  bool freeLine;
  if (!Admit(now, &elapsed, &freeLine)) return;
  char text[kTextSize];
  va_list args;
  va_start(args, format);
  FormatText(text, kTextSize, format, args);
  va_end(args);
  Finish(now, elapsed, freeLine, text);
}

void CRegulateDbgMsg::Print(const wchar_t* format, ...) {
  uint32_t now = GetTickMs();
  uint32_t elapsed;
  bool freeLine;
  if (!Admit(now, &elapsed, &freeLine)) return;
  wchar_t text[kTextSize];
  va_list args;
  va_start(args, format);
  FormatText(text, kTextSize, format, args);
  va_end(args);
  Finish(now, elapsed, freeLine, text);
}

}  // namespace zorvik
