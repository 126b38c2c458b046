// Connecting a session: first hop, SOCKS4, TCP options, TLS, the RTMPT
// tunnel, the handshake and the connect command.
#include <arpa/inet.h>
#include <errno.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/connect_internal.h"
#include "zorvik/rtmp/rtmp.h"

namespace zorvik::rtmp {

namespace {

void RecordLastError(RTMP* r, int err) {
  if (!r->m_lastError) r->m_lastError = static_cast<uint32_t>(err);
}

void SetReceiveTimeout(int fd, int seconds) {
  timeval tv = {seconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

void SetSendTimeout(int fd) {
  timeval tv = {kSendTimeoutSeconds, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

bool RecvAll(int fd, uint8_t* buf, int len) {
  while (len > 0) {
    const ssize_t n = recv(fd, buf, len, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buf += n;
    len -= static_cast<int>(n);
  }
  return true;
}

bool SocksNegotiate(RTMP* r) {
  sockaddr_in service = {};
  if (!add_addr_info(&service, &r->Link.hostname, r->Link.port)) {
    service.sin_addr.s_addr = INADDR_NONE;
  }
  uint8_t request[9] = {4, 1};
  memcpy(request + 2, &service.sin_port, 2);
  memcpy(request + 4, &service.sin_addr.s_addr, 4);
  request[8] = 0;
  if (send(r->m_sb.sb_socket, request, sizeof request, MSG_NOSIGNAL) != sizeof request) return false;
  uint8_t reply[8];
  if (!RecvAll(r->m_sb.sb_socket, reply, sizeof reply)) return false;
  if (reply[0] != 0 || reply[1] != 0x5a) {
    dprintf("[RTMP] SOCKS proxy refused the connection (reply %d)\n", reply[1]);
    return false;
  }
  return true;
}

std::string HostText(const AmfString& host) {
  return host.av_val ? std::string(host.av_val, host.av_len) : std::string();
}

// TLS on the connected socket with the host name checked and sent as SNI.
bool StartTls(RTMP* r) {
  if (!RTMP_TLS_ctx) return false;
  SSL* ssl = SSL_new(RTMP_TLS_ctx);
  if (!ssl) return false;
  r->m_sb.sb_ssl = ssl;
  SSL_set_fd(ssl, r->m_sb.sb_socket);
  const std::string host = HostText(r->Link.hostname);
  in_addr literal;
  if (inet_pton(AF_INET, host.c_str(), &literal) == 1) {
    X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host.c_str());
  } else {
    SSL_set_tlsext_host_name(ssl, host.c_str());
    SSL_set1_host(ssl, host.c_str());
  }
  if (r->m_abort.load()) return false;
  if (SSL_connect(ssl) != 1) {
    const long verify = SSL_get_verify_result(ssl);
    dprintf("[RTMP] TLS handshake failed: %s\n",
            verify != X509_V_OK ? X509_verify_cert_error_string(verify) : "protocol error");
    ERR_clear_error();
    return false;
  }
  return true;
}

}  // namespace

int add_addr_info(sockaddr_in* service, const AmfString* host, int port) {
  const std::string name = HostText(*host);
  service->sin_family = AF_INET;
  service->sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, name.c_str(), &service->sin_addr) == 1) return 1;
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (name.empty() || getaddrinfo(name.c_str(), nullptr, &hints, &found) != 0 || !found) {
    dprintf("[RTMP] cannot resolve host %s\n", name.c_str());
    return 0;
  }
  service->sin_addr = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr;
  freeaddrinfo(found);
  return 1;
}

}  // namespace zorvik::rtmp

using namespace zorvik::rtmp;

int RTMP_Connect0(RTMP* r, sockaddr* service) {
  r->m_sb.sb_timedout = 0;
  r->m_pausing = 0;
  r->m_fDuration = 0.0;
  r->m_sb.sb_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (r->m_sb.sb_socket < 0) {
    RecordLastError(r, errno);
    r->m_sb.sb_socket = -1;
    return 0;
  }
  if (connect(r->m_sb.sb_socket, service, sizeof(sockaddr_in)) < 0) {
    RecordLastError(r, errno);
    zorvik::dprintf("[RTMP] connect failed: %s\n", strerror(errno));
    RTMP_Close(r);
    return 0;
  }
  // Set before any proxy reply is awaited, so a silent proxy cannot hang us.
  SetReceiveTimeout(r->m_sb.sb_socket, r->Link.timeout);
  if (r->Link.socksport) {
    if (!SocksNegotiate(r)) {
      RTMP_Close(r);
      return 0;
    }
  } else if (r->Link.proxyPort) {
    if (!HttpProxyTunnel(r)) {
      RTMP_Close(r);
      return 0;
    }
  }
  SetReceiveTimeout(r->m_sb.sb_socket, r->Link.timeout);
  SetSendTimeout(r->m_sb.sb_socket);
  int on = 1;
  setsockopt(r->m_sb.sb_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return 1;
}

int RTMP_Connect1(RTMP* r, RTMPPacket* cp) {
  if (r->Link.protocol & RTMP_FEATURE_SSL) {
    if (!StartTls(r) || r->m_abort.load()) {
      RTMP_Close(r);
      return 0;
    }
  }
  if ((r->Link.protocol & RTMP_FEATURE_HTTP) && !OpenTunnel(r)) return 0;
  if (!HandShake(r)) {
    zorvik::dprintf("[RTMP] handshake failed\n");
    RTMP_Close(r);
    return 0;
  }
  if (r->m_abort.load() || !SendConnectPacket(r, cp)) {
    RTMP_Close(r);
    return 0;
  }
  return 1;
}

int RTMP_Connect(RTMP* r, RTMPPacket* cp) {
  if (!r->Link.hostname.av_len) return 0;
  sockaddr_in service = {};
  bool ok;
  if (r->Link.socksport) {
    ok = add_addr_info(&service, &r->Link.sockshost, r->Link.socksport);
  } else if (r->Link.proxyPort) {
    ok = add_addr_info(&service, &r->Link.proxyHost, r->Link.proxyPort);
  } else {
    ok = add_addr_info(&service, &r->Link.hostname, r->Link.port);
  }
  if (!ok) return 0;
  if (!RTMP_Connect0(r, reinterpret_cast<sockaddr*>(&service))) return 0;
  r->m_bSendCounter = 1;
  return RTMP_Connect1(r, cp);
}
