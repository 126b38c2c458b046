#include "modules/audio_playback/log_line.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "modules/common/platform/system_log.h"

namespace audio_playback {

void LogLine(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);
  if (n < 0) return;
  std::string line(text);
  if (!line.empty() && line.back() == '\n') line.pop_back();
  PlatformSystemLog(line);
}

}  // namespace audio_playback
