// Log lines of the socket library: the kernel build writes them through the
// kernel's dprintf, the meeting build through printlogger.
#ifndef ZORVIK_NET_NET_LOG_H_
#define ZORVIK_NET_NET_LOG_H_

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

// One formatted line (the caller supplies the line end), at most 1023
// characters.
void NetLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The TLS library's error queue to standard error, and emptied.
void PrintTlsErrors();

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_NET_LOG_H_
