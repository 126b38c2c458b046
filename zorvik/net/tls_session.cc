#include "zorvik/net/tls_session.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

#include "zorvik/net/net_log.h"
#include "zorvik/net/socket_helpers.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

int NoSignalWrite(BIO* bio, const char* data, int length) {
  int fd = -1;
  BIO_get_fd(bio, &fd);
  errno = 0;
  const int n = static_cast<int>(send(fd, data, static_cast<size_t>(length), MSG_NOSIGNAL));
  BIO_clear_retry_flags(bio);
  if (n <= 0 && BIO_sock_should_retry(n)) BIO_set_retry_write(bio);
  return n;
}

int NoSignalPuts(BIO* bio, const char* text) {
  return NoSignalWrite(bio, text, static_cast<int>(strlen(text)));
}

// The socket BIO with its write replaced; made once, kept for the process.
BIO_METHOD* NoSignalMethod() {
  static BIO_METHOD* method = [] {
    const BIO_METHOD* base = BIO_s_socket();
    BIO_METHOD* m = BIO_meth_new(BIO_TYPE_SOCKET, "socket without SIGPIPE");
    BIO_meth_set_write(m, NoSignalWrite);
    BIO_meth_set_puts(m, NoSignalPuts);
    BIO_meth_set_read(m, BIO_meth_get_read(base));
    BIO_meth_set_ctrl(m, BIO_meth_get_ctrl(base));
    BIO_meth_set_create(m, BIO_meth_get_create(base));
    BIO_meth_set_destroy(m, BIO_meth_get_destroy(base));
    return m;
  }();
  return method;
}

}  // namespace

SSL_CTX* CreateTlsContext(bool server, const std::string& caFile, const std::string& certFile,
                          const std::string& keyFile) {
  SSL_CTX* context = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
  if (!context) {
    NetLog("[CSockDumpo] warning - cannot create SSL context\n");
    PrintTlsErrors();
    return nullptr;
  }
  SSL_CTX_set_mode(context, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  if (!server) {
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    SSL_CTX_set_default_verify_paths(context);
    if (!caFile.empty() && SSL_CTX_load_verify_locations(context, caFile.c_str(), nullptr) != 1) {
      NetLog("[CSockDumpo] warning - cannot load CA file %s\n", caFile.c_str());
      PrintTlsErrors();
    }
  }
  if (!certFile.empty() && !keyFile.empty()) {
    if (SSL_CTX_use_certificate_chain_file(context, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(context, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
      NetLog("[CSockDumpo] warning - cannot load certificate %s or key\n", certFile.c_str());
      PrintTlsErrors();
    }
  }
  return context;
}

SSL* CreateTlsSession(SSL_CTX* context, int socket, bool server, const char* host) {
  SSL* ssl = SSL_new(context);
  if (!ssl) return nullptr;
  BIO* bio = BIO_new(NoSignalMethod());
  if (!bio) {
    SSL_free(ssl);
    return nullptr;
  }
  BIO_set_fd(bio, socket, BIO_NOCLOSE);
  SSL_set_bio(ssl, bio, bio);
  if (!server && host && *host) {
    SSL_set_tlsext_host_name(ssl, host);
    SSL_set1_host(ssl, host);
  }
  return ssl;
}

bool RunTlsHandshake(SSL* ssl, int socket, bool server, const std::atomic<bool>* abort) {
  if (!SetNonBlocking(socket, true)) {
    NetLog("before SSL handshake - cannot set socket to non blocking mode\n");
    return false;
  }
  if (server) {
    SSL_set_accept_state(ssl);
  } else {
    SSL_set_connect_state(ssl);
  }
  const int64_t deadline = MonotonicMs() + kTlsHandshakeTimeoutMs;
  while (true) {
    const int result = SSL_do_handshake(ssl);
    if (result == 1) return true;
    const int error = SSL_get_error(ssl, result);
    short events = 0;
    if (error == SSL_ERROR_WANT_READ) {
      events = POLLIN;
    } else if (error == SSL_ERROR_WANT_WRITE) {
      events = POLLOUT;
    } else {
      NetLog("SSL_do_handshake failed = %d\n", error);
      return false;
    }
    if (abort && abort->load()) return false;
    const int64_t left = deadline - MonotonicMs();
    if (left <= 0) {
      NetLog("SSL_do_handshake timed out\n");
      return false;
    }
    if (WaitSocket(socket, events, static_cast<int>(left < 10 ? left : 10)) < 0) return false;
  }
}

}  // namespace ZORVIK_NET_NAMESPACE
