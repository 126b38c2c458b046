#include "aurivox/AudioUtility/aurivox_log.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

extern "C" {
void (*gp_zorvik_log)(const char* text, unsigned length) = nullptr;
}

namespace aurivox {

namespace {

constexpr char kFunctionField[] = "file: ";

__attribute__((format(printf, 5, 0))) void LogZorvikV(const char* file, const char* function,
                                                      int line,
                                                      vx_utility::LoggingSeverity severity,
                                                      const char* format, va_list args) {
  // Read once: the callback may be cleared from another thread.
  void (*callback)(const char*, unsigned) = gp_zorvik_log;
  if (callback) {
    char text[256] = {0};
    int head = snprintf(text, sizeof text, "[Aurivox] %s ", function);
    if (head < 0) head = 0;
    if (head < static_cast<int>(sizeof text) - 1)
      vsnprintf(text + head, sizeof text - head, format, args);
    text[255] = '\0';
    callback(text, static_cast<unsigned>(strlen(text)));
    return;
  }
  char text[1024] = {0};
  // The utility formatter takes no va_list: format here with the same bound
  // (size - 2 characters) it applies.
  vsnprintf(text, sizeof text - 1, format, args);
  vx_utility::LogMessage(file, function, line, severity).stream() << text;
}

}  // namespace

void LogZorvik(const char* file, int line, vx_utility::LoggingSeverity severity,
               const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogZorvikV(file, kFunctionField, line, severity, format, args);
  va_end(args);
}

void LogZorvikIn(const char* file, const char* function, int line,
                 vx_utility::LoggingSeverity severity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  LogZorvikV(file, function, line, severity, format, args);
  va_end(args);
}

}  // namespace aurivox
