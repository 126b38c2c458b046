// Stand-in for the host's system log call: one line per call on standard
// error, written with a single write so lines from threads never interleave.
#ifndef MODULES_COMMON_PLATFORM_SYSTEM_LOG_H_
#define MODULES_COMMON_PLATFORM_SYSTEM_LOG_H_

#include <string>

void PlatformSystemLog(const std::string& line);
// The same for a formatted line of at most 1023 bytes.
void PlatformSystemLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // MODULES_COMMON_PLATFORM_SYSTEM_LOG_H_
