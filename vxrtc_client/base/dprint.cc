#include "vxrtc_client/base/dprint.h"

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>
#include <string>

#include "modules/common/string_convert.h"
#include "vx_utility/logging.h"

namespace vxrtc_client {

namespace {

// Both the console text and its log copy fit 1022 characters and a
// terminator; the last byte of each buffer stays zero.
constexpr size_t kTextBufferSize = 1024;
constexpr size_t kMaxTextLength = kTextBufferSize - 2;

// What one dprint function prints and logs. The function and line fields
// name the dprint function itself, as the log readers expect.
struct DprintKind {
  const char* colour;  // null for plain text
  vx_utility::LoggingSeverity severity;
  const char* function;
  int line;
};

constexpr DprintKind kWide = {nullptr, vx_utility::LS_VERBOSE,
                              "void dprintf(const wchar_t *, ...)", 61};
constexpr DprintKind kNarrow = {nullptr, vx_utility::LS_VERBOSE,
                                "void dprintf(const char *, ...)", 79};
constexpr DprintKind kInfo = {"\033[1;36m", vx_utility::LS_INFO,
                              "void dprintInfo(const char *, ...)", 96};
constexpr DprintKind kError = {"\033[1;31m", vx_utility::LS_ERROR,
                               "void dprintError(const char *, ...)", 113};
constexpr DprintKind kWatch = {"\033[1;32m", vx_utility::LS_INFO,
                               "void dprintWatch(const char *, ...)", 130};
constexpr DprintKind kScopeDetail = {
    "\033[1;32m", vx_utility::LS_SCOPE_DETAIL,
    "void dprintScopeDetail(const char *, ...)", 147};
constexpr DprintKind kScopeInfo = {"\033[1;32m", vx_utility::LS_INFO_FORCED,
                                   "void dprintScopeInfo(const char *, ...)",
                                   164};
constexpr DprintKind kScopeWarning = {
    "\033[1;32m", vx_utility::LS_WARNING_FORCED,
    "void dprintScopeWarning(const char *, ...)", 181};
constexpr DprintKind kScopeError = {"\033[1;32m", vx_utility::LS_ERROR_FORCED,
                                    "void dprintScopeError(const char *, ...)",
                                    198};

// Prints `text` on standard output and writes its log copy. `log_text` is
// already cut to kMaxTextLength bytes.
void Emit(const DprintKind& kind, const char* console_text,
          const char* log_text) {
  if (kind.colour) {
    // The colour ends before the line does: a reset after the newline would
    // start the next line, whoever writes it.
    const size_t length = strlen(console_text);
    size_t body = length;
    while (body > 0 && (console_text[body - 1] == '\n' ||
                        console_text[body - 1] == '\r'))
      --body;
    fprintf(stdout, "%s%.*s\033[m%s", kind.colour, static_cast<int>(body),
            console_text, console_text + body);
  } else {
    fputs(console_text, stdout);
  }
  fflush(stdout);

  std::unique_ptr<char[]> copy(new (std::nothrow) char[kTextBufferSize]());
  if (!copy) return;
  vx_utility::GenerateDebugLogString(copy.get(), kTextBufferSize, "%s",
                                     log_text);
  vx_utility::LogMessage(__FILE__, kind.function, kind.line, kind.severity)
          .stream()
      << copy.get();
}

void EmitNarrow(const DprintKind& kind, const char* format, va_list args) {
  char text[kTextBufferSize] = {0};
  vsnprintf(text, kTextBufferSize - 1, format, args);
  Emit(kind, text, text);
}

// The UTF-8 form of a text cut to at most `limit` bytes, never inside a
// character.
std::string CutAtCharacter(std::string utf8, size_t limit) {
  if (utf8.size() <= limit) return utf8;
  size_t cut = limit;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80)
    --cut;
  utf8.resize(cut);
  return utf8;
}

}  // namespace

void dprintf(const wchar_t* format, ...) {
  wchar_t text[kTextBufferSize] = {0};
  va_list args;
  va_start(args, format);
  // glibc keeps the cut text when the output does not fit.
  vswprintf(text, kTextBufferSize - 1, format, args);
  va_end(args);
  // Wide text is shown as UTF-8 whatever the locale, so non-ASCII text
  // reaches both the console and the log; a value that is no Unicode
  // character shows as U+FFFD instead of losing the line.
  for (wchar_t& c : text) {
    const auto value = static_cast<uint32_t>(c);
    if (value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) c = 0xFFFD;
  }
  const std::string utf8 = convertWideCharStringToCppStdString(text);
  Emit(kWide, utf8.c_str(), CutAtCharacter(utf8, kMaxTextLength).c_str());
}

#define VXRTC_CLIENT_DEFINE_DPRINT(name, kind) \
  void name(const char* format, ...) {         \
    va_list args;                              \
    va_start(args, format);                    \
    EmitNarrow(kind, format, args);            \
    va_end(args);                              \
  }

VXRTC_CLIENT_DEFINE_DPRINT(dprintf, kNarrow)
VXRTC_CLIENT_DEFINE_DPRINT(dprintInfo, kInfo)
VXRTC_CLIENT_DEFINE_DPRINT(dprintError, kError)
VXRTC_CLIENT_DEFINE_DPRINT(dprintWatch, kWatch)
VXRTC_CLIENT_DEFINE_DPRINT(dprintScopeDetail, kScopeDetail)
VXRTC_CLIENT_DEFINE_DPRINT(dprintScopeInfo, kScopeInfo)
VXRTC_CLIENT_DEFINE_DPRINT(dprintScopeWarning, kScopeWarning)
VXRTC_CLIENT_DEFINE_DPRINT(dprintScopeError, kScopeError)

#undef VXRTC_CLIENT_DEFINE_DPRINT

}  // namespace vxrtc_client
