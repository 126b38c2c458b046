// Reading and judging an HTTP proxy's answer to CONNECT.
#ifndef ZORVIK_NET_PROXY_ANSWER_H_
#define ZORVIK_NET_PROXY_ANSWER_H_

#include <cstddef>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

constexpr unsigned kProxyAnswerLimit = 4096;
constexpr int kProxyAnswerTimeoutMs = 5000;

// Reads the answer on `socket` up to the blank line that ends its header
// block and never beyond (the tunnel's bytes stay in the socket), at most
// size - 1 bytes and kProxyAnswerTimeoutMs; NUL-terminated. The count read,
// 0 for no answer. *ended tells whether the header block ended within those
// bounds; an answer that did not is no answer to judge.
int ReadProxyAnswer(int socket, char* buffer, unsigned size, bool* ended = nullptr);

// The status code of an "HTTP/1.x nnn" line, or -1.
int ProxyAnswerStatus(const char* answer);

// Length of the header block (blank line included) within the first
// `length` bytes, or 0 when it does not end there.
size_t HeaderBlockLength(const char* data, size_t length);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_PROXY_ANSWER_H_
