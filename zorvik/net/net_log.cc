#include "zorvik/net/net_log.h"

#include <openssl/err.h>

#include <cstdarg>
#include <cstdio>

#ifdef ZORVIK_NET_MEETING
#include "dovra/session/log_output.h"
#else
#include "zorvik/foundation/kernel_log.h"
#endif

namespace ZORVIK_NET_NAMESPACE {

void NetLog(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  vsnprintf(line, sizeof(line), format, args);
  va_end(args);
#ifdef ZORVIK_NET_MEETING
  printlogger("%s", line);
#else
  zorvik::dprintf("%s", line);
#endif
}

void PrintTlsErrors() { ERR_print_errors_fp(stderr); }

}  // namespace ZORVIK_NET_NAMESPACE
