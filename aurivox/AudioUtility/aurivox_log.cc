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

}  // namespace

void LogZorvik(const char* file, int line, vx_utility::LoggingSeverity severity,
               const char* format, ...) {
  // Read once: the callback may be cleared from another thread.
  void (*callback)(const char*, unsigned) = gp_zorvik_log;
  va_list args;
  va_start(args, format);
  if (callback) {
    char text[256] = {0};
    int head = snprintf(text, sizeof text, "[Aurivox] %s ", kFunctionField);
    if (head < 0) head = 0;
    if (head < static_cast<int>(sizeof text) - 1)
      vsnprintf(text + head, sizeof text - head, format, args);
    va_end(args);
    text[255] = '\0';
    callback(text, static_cast<unsigned>(strlen(text)));
    return;
  }
  char text[1024] = {0};
  // The utility formatter takes no va_list: format here with the same bound
  // (size - 2 characters) it applies.
  vsnprintf(text, sizeof text - 1, format, args);
  va_end(args);
  vx_utility::LogMessage(file, kFunctionField, line, severity).stream() << text;
}

}  // namespace aurivox
