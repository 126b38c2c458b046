/*
 * Prints debug lines that one shared record, _check_reg, switches on or off and tags. Its
 * constructor takes the general switch from the environment at load; d_initEx then lets a module's
 * own variable override that and sets the tag. The dprintf pair sends lines to the system log, the
 * logE pair goes through logC to standard output in colour, and _OutDebugMsg writes to standard
 * error.
 */
#include "modules/common/debug_print.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "modules/common/platform/system_log.h"
#include "modules/common/string_convert.h"

const char* const FOTO_KEYPATH = "QVR";
const char* const PCM_DUMPMSG = "DumpMsg";

namespace {

constexpr size_t kLineChars = 1024;
// The formatters get one unit less than the buffer, so at most 1022
// characters of a line survive.
constexpr size_t kFormatLimit = kLineChars - 1;
constexpr size_t kTagLimit = 19;

std::string SwitchName(const char* word) {
  char name[128] = {0};
  snprintf(name, sizeof(name), "%s_%s", FOTO_KEYPATH, word);
  return name;
}

void FormatNarrow(char (&buf)[kLineChars], const char* format, va_list args) {
  memset(buf, 0, sizeof(buf));
  vsnprintf(buf, kFormatLimit, format, args);
}

void FormatWide(wchar_t (&buf)[kLineChars], const wchar_t* format, va_list args) {
  wmemset(buf, 0, kLineChars);
  // A line that does not fit makes vswprintf return an error instead of the needed length, so the
  // terminator is set by hand below.
  vswprintf(buf, kFormatLimit, format, args);
  buf[kFormatLimit - 1] = 0;
}

}  // namespace

// The constructor may read the switch names above because they are constants, set before any
// constructor of a global runs.
_CHECK_REG _check_reg;

_CHECK_REG::_CHECK_REG() : enabled(true) {
  wtag[0] = 0;
  tag[0] = 0;
  const char* value = getenv(SwitchName(PCM_DUMPMSG).c_str());
  // Text that does not start with a number reads as 0 and so switches printing off.
  if (value) enabled = atoi(value) != 0;
}

void _CHECK_REG::SetInstanceEx(const char* name, const wchar_t* /*wide_name*/) {
  const char* value = getenv(SwitchName(name ? name : "").c_str());
  if (value) {
    int v = atoi(value);
    // The module's own variable wins over the general one: with QVR_DumpMsg at 0, a value of 1
    // here turns printing back on.
    if (v != -1) enabled = v > 0;
  }
  if (!name || strlen(name) >= 20) return;
  // "[name]" cut to the limit, so long names lose the closing bracket.
  std::string bracketed = std::string("[") + name + "]";
  // At most 18 characters stay: a 16-character name fits with both brackets, a 17-character one
  // loses the closing bracket.
  size_t kept = std::min(bracketed.size(), kTagLimit - 1);
  memcpy(tag, bracketed.data(), kept);
  tag[kept] = 0;
  // The wide tag is the narrow one widened under the same limit.
  size_t n = mbstowcs(wtag, tag, kTagLimit - 1);
  // A tag that the current locale cannot convert leaves the wide tag empty, while the narrow one
  // stays.
  if (n == static_cast<size_t>(-1)) n = 0;
  wtag[n] = 0;
}

void d_init(const char* /*name*/) {}

void d_initEx(const char* name, const wchar_t* wide_name) { _check_reg.SetInstanceEx(name, wide_name); }

void dprintf(const char* format, ...) {
  if (!_check_reg.enabled) return;
  char buf[kLineChars];
  va_list args;
  va_start(args, format);
  FormatNarrow(buf, format, args);
  va_end(args);
  // No newline is added here, since PlatformSystemLog ends the line itself.
  PlatformSystemLog(std::string(_check_reg.tag) + buf);
}

void dprintf(const wchar_t* format, ...) {
  if (!_check_reg.enabled) return;
  wchar_t buf[kLineChars];
  va_list args;
  va_start(args, format);
  FormatWide(buf, format, args);
  va_end(args);
  std::wstring line = std::wstring(_check_reg.wtag) + buf;
  PlatformString text = convertWideCharStringToNSString(line.c_str());
  PlatformSystemLog(text.IsNil() ? std::string("(null)") : text.UTF8());
}

void logE(const char* format, ...) {
  if (!_check_reg.enabled) return;
  va_list args;
  va_start(args, format);
  logC(31, format, args);
  va_end(args);
}

void logE(const wchar_t* format, ...) {
  if (!_check_reg.enabled) return;
  va_list args;
  va_start(args, format);
  logC(31, format, args);
  va_end(args);
}

// Does not look at the switch; logE does that first. The argument list is used up here, and ending
// it stays with the caller.
void logC(unsigned char color, const char* format, va_list& args) {
  char buf[kLineChars];
  FormatNarrow(buf, format, args);
  std::string line = std::string(_check_reg.tag) + buf + "\n";
  printf("\033[1;%dm%s\033[0m", color, line.c_str());
}

void logC(unsigned char color, const wchar_t* format, va_list& args) {
  wchar_t buf[kLineChars];
  FormatWide(buf, format, args);
  std::wstring line = std::wstring(buf) + L"\n";
  printf("\033[1;%dm%ls\033[0m", color, line.c_str());
}

void _OutDebugMsg(const char* format, ...) {
  if (!_check_reg.enabled) return;
  va_list args;
  va_start(args, format);
  // Formats straight into the stream, so the line buffer's length limit does not apply here.
  vfprintf(stderr, format, args);
  va_end(args);
  fputc('\n', stderr);
}
