#ifndef VX_UTILITY_LIBRARY_LOGGING_H_
#define VX_UTILITY_LIBRARY_LOGGING_H_

#include "vx_utility/logging.h"

// Lines of the utility library itself name the full signature of the
// function that logs, so a line from a shared helper tells which overload or
// member wrote it. Code of the libraries that carry it uses VX_LOG, with the
// bare function name.
#define VX_UTILITY_LOG(sev)                                               \
  ::vx_utility::LogMessage(__FILE__, __PRETTY_FUNCTION__, __LINE__,       \
                           ::vx_utility::sev)                             \
      .stream()

#define VX_UTILITY_LOGF(sev, ...)                                         \
  do {                                                                    \
    char vx_logf_buf_[1024] = {0};                                        \
    ::vx_utility::GenerateDebugLogString(vx_logf_buf_,                    \
                                         sizeof vx_logf_buf_, __VA_ARGS__); \
    VX_UTILITY_LOG(sev) << vx_logf_buf_;                                  \
  } while (0)

#endif  // VX_UTILITY_LIBRARY_LOGGING_H_
