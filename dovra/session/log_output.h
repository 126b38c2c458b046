// Log output of the meeting network library: every line is stamped and
// handed to one process-wide sink; without a sink it is dropped.
#ifndef DOVRA_SESSION_LOG_OUTPUT_H_
#define DOVRA_SESSION_LOG_OUTPUT_H_

#include <atomic>
#include <cwchar>

#include "vx_utility/logging.h"

namespace DOVRA_DEBUG_OUT {

// Null at load; set by DbgSetLogSink.
extern std::atomic<vx_utility::LogSink*> g_logsink;
// True exactly while a non-null sink is installed.
extern std::atomic<bool> g_bDebugToFile;
// Seconds added to the wall clock before the stamp is formatted.
extern int g_nTimeZoneBlending;

}  // namespace DOVRA_DEBUG_OUT

// Installs the sink (not owned; null removes it). Returns only after every
// call already inside the previous sink has ended, so the caller may free
// it - except when called from within a sink, where waiting would deadlock.
__attribute__((visibility("default"))) void DbgSetLogSink(void* sink);

// "hh:mm:ss [Dovra][pid] " and the formatted text, at most 1022 characters
// in all, passed to the sink's OnLogMessage with severity INFO. The caller
// supplies the line end. Returns the characters passed on, 0 when dropped.
__attribute__((visibility("default"))) int printlogger(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// Never used for output: does nothing and returns 0.
__attribute__((visibility("default"))) int printlogger(const wchar_t* format, ...);

#endif  // DOVRA_SESSION_LOG_OUTPUT_H_
