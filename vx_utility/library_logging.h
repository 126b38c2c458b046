#ifndef VX_UTILITY_LIBRARY_LOGGING_H_
#define VX_UTILITY_LIBRARY_LOGGING_H_

#include "vx_utility/logging.h"

// Lines of the utility library itself name the full signature of the
// function that logs, so a line from a shared helper tells which overload or
// member wrote it. Code of the libraries that carry it uses VX_LOG, with the
// bare function name.
#define VX_UTILITY_LOG(sev) VX_UTILITY_LOG_AS(__PRETTY_FUNCTION__, sev)

#define VX_UTILITY_LOGF(sev, ...) \
  VX_UTILITY_LOGF_AS(__PRETTY_FUNCTION__, sev, __VA_ARGS__)

// For a private helper that checks on behalf of several public members: the
// caller hands in its own __PRETTY_FUNCTION__, so the line still names the
// member that was called.
#define VX_UTILITY_LOG_AS(function, sev)                                  \
  ::vx_utility::LogMessage(__FILE__, function, __LINE__, ::vx_utility::sev) \
      .stream()

#define VX_UTILITY_LOGF_AS(function, sev, ...)                            \
  do {                                                                    \
    char vx_logf_buf_[1024] = {0};                                        \
    ::vx_utility::GenerateDebugLogString(vx_logf_buf_,                    \
                                         sizeof vx_logf_buf_, __VA_ARGS__); \
    VX_UTILITY_LOG_AS(function, sev) << vx_logf_buf_;                     \
  } while (0)

#endif  // VX_UTILITY_LIBRARY_LOGGING_H_
