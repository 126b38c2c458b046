// Small text helpers of the log engine and its counters of abnormal events.
#include <atomic>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <mutex>
#include <vector>

#include "zorvik/foundation/kernel_log.h"

namespace zorvik {
namespace {

std::atomic<int64_t> g_nErrCount{0};
std::atomic<int64_t> g_nWarnCount{0};

unsigned Clamp(int64_t value) {
  if (value < 0) return 0;
  if (value > 0xFFFFFFFFLL) return 0xFFFFFFFFu;
  return static_cast<unsigned>(value);
}

}  // namespace

void PrintMem(unsigned char* buffer, int length) {
  if (!buffer || length <= 0) return;
  dprintf("Mem dump [0x%x]\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer)));
  for (int row = 0; row < length; row += 16) {
    char text[160];
    int n = snprintf(text, sizeof(text), "0x%x: ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(buffer + row)));
    for (int i = 0; i < 16; ++i) {
      if (row + i < length) {
        const char* form = i == 7 ? "%02x-" : (i == 3 || i == 11) ? "%02x:" : "%02x ";
        n += snprintf(text + n, sizeof(text) - n, form, buffer[row + i]);
      } else {
        n += snprintf(text + n, sizeof(text) - n, "   ");
      }
    }
    n += snprintf(text + n, sizeof(text) - n, "  ");
    for (int i = 0; i < 16 && row + i < length; ++i) {
      unsigned char c = buffer[row + i];
      text[n++] = (c >= 0x20 && c <= 0x7E) ? static_cast<char>(c) : '.';
    }
    text[n++] = '\n';
    text[n] = 0;
    dprintf("%s", text);
  }
}

const char* GUIDFormat(unsigned char* guid) {
  static char text[64];
  snprintf(text, sizeof(text), "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}", guid[3],
           guid[2], guid[1], guid[0], guid[5], guid[4], guid[7], guid[6], guid[8], guid[9], guid[10], guid[11],
           guid[12], guid[13], guid[14], guid[15]);
  return text;
}

const wchar_t* GUIDFormat(void* guid) {
  static wchar_t text[100];
  const unsigned char* g = static_cast<const unsigned char*>(guid);
  swprintf(text, 100, L"%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", g[3], g[2], g[1], g[0],
           g[5], g[4], g[7], g[6], g[8], g[9], g[10], g[11], g[12], g[13], g[14], g[15]);
  return text;
}

char* FormatIP(unsigned address, char* buffer) {
  sprintf(buffer, "%d.%d.%d.%d", address & 0xFF, (address >> 8) & 0xFF, (address >> 16) & 0xFF, address >> 24);
  return buffer;
}

wchar_t* ToDoA2W(char* text) {
  constexpr size_t kSize = 2048;
  static std::vector<wchar_t> buffer(kSize);
  size_t i = 0;
  for (; text && text[i] && i < kSize - 1; ++i) buffer[i] = static_cast<unsigned char>(text[i]);
  buffer[i] = 0;
  return buffer.data();
}

void AddAbnormalWarning() { g_nWarnCount.fetch_add(1); }
void AddAbnormalError() { g_nErrCount.fetch_add(1); }

void GetAbnormalCount(unsigned* errors, unsigned* warnings, bool reset) {
  if (errors) *errors = Clamp(g_nErrCount.load());
  if (warnings) *warnings = Clamp(g_nWarnCount.load());
  if (reset) {
    g_nErrCount.store(0);
    g_nWarnCount.store(0);
  }
}

long CoMtInitialize() { return 0; }

void rprintf(const char*, ...) {}

}  // namespace zorvik
