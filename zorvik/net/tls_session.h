// TLS pieces of the socket library: contexts that verify their peer, a
// socket BIO that sends with MSG_NOSIGNAL, and a bounded, abortable
// handshake on a non-blocking socket.
#ifndef ZORVIK_NET_TLS_SESSION_H_
#define ZORVIK_NET_TLS_SESSION_H_

#include <openssl/ssl.h>

#include <atomic>
#include <mutex>
#include <string>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

constexpr int kTlsHandshakeTimeoutMs = 5000;

// Client: verifies the chain against the system store plus caFile (when not
// empty); sends certFile/keyFile only when given. Server: needs both files;
// without them the context has no certificate and every accept fails.
SSL_CTX* CreateTlsContext(bool server, const std::string& caFile, const std::string& certFile,
                          const std::string& keyFile);

// A session on `socket` that writes with MSG_NOSIGNAL. For a client `host`
// is sent as SNI and checked against the certificate.
SSL* CreateTlsSession(SSL_CTX* context, int socket, bool server, const char* host);

// Runs the handshake on the (now non-blocking) socket; false on failure, on
// the time-out or once *abort is set.
bool RunTlsHandshake(SSL* ssl, int socket, bool server, const std::atomic<bool>* abort);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_TLS_SESSION_H_
