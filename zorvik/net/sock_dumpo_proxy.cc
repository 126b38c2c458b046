// HTTP CONNECT through a proxy, with Basic or Digest authentication.
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "vx_utility/byte_buffer.h"
#include "zorvik/net/base64.h"
#include "zorvik/net/http_text.h"
#include "zorvik/net/net_log.h"
#include "zorvik/net/proxy_answer.h"
#include "zorvik/net/sock_dumpo.h"
#include "zorvik/net/socket_helpers.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr unsigned kProxyBufferSize = 4096;
constexpr unsigned kProxyConnectTimeoutMs = 2000;
constexpr unsigned kAuthFieldSize = 40;
constexpr unsigned kCacheHeaderSize = 12;
constexpr char kUserAgent[] =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/79.0.3945.88 Safari/537.36\r\n";

// Shows a user name in a log line without giving it away.
std::string MaskUser(const char* user) {
  const size_t length = strlen(user);
  const size_t keep = length > 6 ? 2 : length > 3 ? 1 : 0;
  return std::string(user, keep) + "***";
}

// A quote, backslash or line break would let a credential escape its header
// line or quoted string.
bool IsHeaderSafe(const char* text) { return !strpbrk(text, "\"\\\r\n"); }

// The answer for a log line, cut at `limit` and with control bytes shown
// as '.'.
std::string Head(const char* text, size_t limit) {
  std::string head(text, strnlen(text, limit));
  for (char& c : head) {
    if (static_cast<unsigned char>(c) < 0x20) c = '.';
  }
  return head;
}

void Wipe(char* buffer, size_t size) {
  volatile char* p = buffer;
  while (size--) *p++ = 0;
}

}  // namespace

void CSockDumpo::SetProxy(const char* host, unsigned port, const char* credentials) {
  Wipe(m_szProxyUser, sizeof(m_szProxyUser));
  Wipe(m_szProxyPass, sizeof(m_szProxyPass));
  m_szProxyAddr[0] = '\0';
  m_uProxyPort = 0;
  if (!host || !*host) return;
  m_uProxyPort = port;
  char address[16];
  if (!GetIPByHostname(host, address)) {
    m_uProxyPort = 0;
    NetLog("[CSockDumpo] Warning - cannot resolve proxy %s\n", host);
    return;
  }
  snprintf(m_szProxyAddr, sizeof(m_szProxyAddr), "%s", address);
  if (credentials && *credentials) {
    const char* password = credentials + strlen(credentials) + 1;
    if (strlen(credentials) >= sizeof(m_szProxyUser) || strlen(password) >= sizeof(m_szProxyPass)) {
      NetLog("[CSockDumpo] Warning - proxy credentials refused: user at most %u and password at most %u characters\n",
             static_cast<unsigned>(sizeof(m_szProxyUser) - 1), static_cast<unsigned>(sizeof(m_szProxyPass) - 1));
    } else if (!IsHeaderSafe(credentials) || !IsHeaderSafe(password)) {
      NetLog("[CSockDumpo] Warning - proxy credentials refused: quote, backslash or line break\n");
    } else {
      snprintf(m_szProxyUser, sizeof(m_szProxyUser), "%s", credentials);
      snprintf(m_szProxyPass, sizeof(m_szProxyPass), "%s", password);
      NetLog("[CSockDumpo] Proxy %s:%d enabled (%s/****)\n", m_szProxyAddr, static_cast<int>(m_uProxyPort),
             MaskUser(m_szProxyUser).c_str());
      return;
    }
  }
  NetLog("[CSockDumpo] Proxy %s:%d enabled\n", m_szProxyAddr, static_cast<int>(m_uProxyPort));
}

void CSockDumpo::SetProxyCache(const unsigned char* blob) {
  vx_utility::ByteBufferReader header(reinterpret_cast<const char*>(blob), kCacheHeaderSize,
                                      vx_utility::ByteBuffer::HOST_ORDER);
  uint8_t valid = 0;
  uint8_t scheme = 0;
  uint32_t nonceCount = 0;
  uint8_t unused[3];
  if (!header.ReadUInt8(&valid) || valid != 1) return;
  header.ReadBytes(reinterpret_cast<char*>(unused), 3);
  header.ReadUInt32(&nonceCount);
  header.ReadUInt8(&scheme);
  std::lock_guard<std::mutex> lock(m_ProxyMutex);
  m_uNonceCount = nonceCount;
  m_uProxyScheme = scheme;
  if (!m_pRealm) m_pRealm = new char[kAuthFieldSize];
  if (!m_pNonce) m_pNonce = new char[kAuthFieldSize];
  m_pRealm[0] = m_pNonce[0] = '\0';
  const char* realm = reinterpret_cast<const char*>(blob) + kCacheHeaderSize;
  const size_t realmLength = strnlen(realm, kAuthFieldSize - 1);
  if (realmLength <= kAuthFieldSize - 2) memcpy(m_pRealm, realm, realmLength + 1);
  // The nonce follows the realm's NUL; a realm too long to keep leaves the
  // nonce's place unknown.
  if (realmLength > kAuthFieldSize - 2) return;
  const char* nonce = realm + realmLength + 1;
  const size_t nonceLength = strnlen(nonce, kAuthFieldSize - 1);
  if (nonceLength <= kAuthFieldSize - 2) memcpy(m_pNonce, nonce, nonceLength + 1);
}

void CSockDumpo::GetProxyCache(unsigned char* blob) {
  std::lock_guard<std::mutex> lock(m_ProxyMutex);
  const bool emptyState = m_uProxyScheme == kProxyNone && (!m_pRealm || !m_pRealm[0] || !m_pNonce || !m_pNonce[0]);
  if (emptyState) {
    blob[0] = 0;
    return;
  }
  vx_utility::ByteBufferWriter writer(vx_utility::ByteBuffer::HOST_ORDER);
  writer.WriteUInt8(1);
  writer.WriteBytes("\0\0\0", 3);
  writer.WriteUInt32(m_uNonceCount);
  writer.WriteUInt8(m_uProxyScheme);
  writer.WriteBytes("\0\0\0", 3);
  const char* realm = m_pRealm ? m_pRealm : "";
  const char* nonce = m_pNonce ? m_pNonce : "";
  writer.WriteBytes(realm, static_cast<uint32_t>(strlen(realm) + 1));
  writer.WriteBytes(nonce, static_cast<uint32_t>(strlen(nonce) + 1));
  memcpy(blob, writer.Data(), writer.Length());
}

int CSockDumpo::OpenProxyLine(const char* failure) {
  const int socket = ConnectAbortable(m_szProxyAddr, m_uProxyPort, kProxyConnectTimeoutMs, &m_bAbort);
  if (socket < 0) NetLog("%s", failure);
  return socket;
}

// Sends the request head (with `authorization` when given) and reads the
// answer into buffer. The socket when the tunnel is open, else -1 with the
// socket closed; the status code is left in buffer for the caller.
int CSockDumpo::ProxyExchange(int socket, char* buffer, const char* authorization, const char* sendFailure,
                              const char* noResponse) {
  const int length = snprintf(buffer, kProxyBufferSize,
                              "CONNECT %s:%d HTTP/1.1\r\nHost: %s:%d\r\nProxy-Connection: keep-alive\r\n%s%s\r\n",
                              m_szHost, static_cast<int>(m_uRemotePort), m_szHost, static_cast<int>(m_uRemotePort),
                              kUserAgent, authorization ? authorization : "");
  const bool fits = length > 0 && length < static_cast<int>(kProxyBufferSize);
  const bool sent = fits && send(socket, buffer, static_cast<size_t>(length), MSG_NOSIGNAL) == length;
  // The request may carry credentials.
  Wipe(buffer, kProxyBufferSize);
  if (!sent) {
    NetLog("%s", sendFailure);
    close(socket);
    return -1;
  }
  bool ended = false;
  if (ReadProxyAnswer(socket, buffer, kProxyBufferSize, &ended) <= 0) {
    NetLog("%s", noResponse);
    close(socket);
    return -1;
  }
  if (!ended) {
    // Judged by its first line, such an answer would hand the rest of the
    // proxy's header to the caller as server data.
    NetLog("[CSockDumpo] Proxy: answer header does not end within %u bytes and %d ms, proxy failed >%s<\n",
           kProxyAnswerLimit, kProxyAnswerTimeoutMs, Head(buffer, 200).c_str());
    buffer[0] = '\0';
    close(socket);
    return -1;
  }
  if (ProxyAnswerStatus(buffer) == 200) return socket;
  close(socket);
  return -1;
}

int CSockDumpo::ConnectToProxy() {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kProxyBufferSize]);
  if (!buffer) return -1;
  std::lock_guard<std::mutex> lock(m_ProxyMutex);
  if (!m_pRealm) {
    m_pRealm = new char[kAuthFieldSize];
    m_pRealm[0] = '\0';
  }
  if (!m_pNonce) {
    m_pNonce = new char[kAuthFieldSize];
    m_pNonce[0] = '\0';
  }
  if (m_uProxyScheme == kProxyNone) {
    const int socket = OpenProxyLine("[CSockDumpo] Proxy enabled but fail to connect\n");
    if (socket < 0) return -1;
    const int tunnel = ProxyExchange(socket, buffer.get(), nullptr, "[CSockDumpo] Proxy: fail to send req\n",
                                     "[CSockDumpo] Proxy: no response\n");
    if (tunnel >= 0) return tunnel;
    const int status = ProxyAnswerStatus(buffer.get());
    if (!buffer[0]) return -1;
    if (status != 407) {
      NetLog("[CSockDumpo] Proxy: Got fail message(%d):>%s<\n", status, Head(buffer.get(), 200).c_str());
    } else {
      // Header names in any case; Digest is preferred when both are offered.
      bool digest = false;
      bool basic = false;
      for (const char* at = stristr(buffer.get(), "\nProxy-Authenticate:"); at;
           at = stristr(at + 1, "\nProxy-Authenticate:")) {
        const char* value = at + strlen("\nProxy-Authenticate:");
        while (*value == ' ') ++value;
        if (strncasecmp(value, "Digest", 6) == 0) digest = true;
        if (strncasecmp(value, "Basic", 5) == 0) basic = true;
      }
      if (digest) {
        // Find the Digest line itself for its parameters.
        char* line = buffer.get();
        for (char* at = const_cast<char*>(stristr(line, "\nProxy-Authenticate:")); at;
             at = const_cast<char*>(stristr(at + 1, "\nProxy-Authenticate:"))) {
          const char* value = at + strlen("\nProxy-Authenticate:");
          while (*value == ' ') ++value;
          if (strncasecmp(value, "Digest", 6) == 0) {
            line = at;
            break;
          }
        }
        if (ExtractHTTPHeaderValue(line, "Proxy-Authenticate", "realm", m_pRealm, kAuthFieldSize) &&
            ExtractHTTPHeaderValue(line, "Proxy-Authenticate", "nonce", m_pNonce, kAuthFieldSize)) {
          m_uProxyScheme = kProxyDigest;
        } else {
          m_pRealm[0] = m_pNonce[0] = '\0';
          NetLog("[CSockDumpo] Proxy: warning - cannot get realm and nonce from response\n");
        }
      } else if (basic) {
        m_uProxyScheme = kProxyBasic;
      } else {
        NetLog("[CSockDumpo] Proxy: Unknown response >%s<\n", Head(buffer.get(), 400).c_str());
      }
    }
  }
  if (!m_szProxyUser[0]) return -1;
  if (m_uProxyScheme == kProxyDigest) return ConnProxyDigest(buffer.get(), m_pRealm, m_pNonce);
  if (m_uProxyScheme == kProxyBasic) return ConnProxyBasic(buffer.get());
  return -1;
}

int CSockDumpo::ConnProxyBasic(char* buffer) {
  const int socket = OpenProxyLine("[CSockDumpo] Proxy#2 Basic fail to connect\n");
  if (socket < 0) return -1;
  char pair[sizeof(m_szProxyUser) + sizeof(m_szProxyPass) + 1];
  const int pairLength = snprintf(pair, sizeof(pair), "%s:%s", m_szProxyUser, m_szProxyPass);
  char encoded[128];
  ATLBase64Encode(reinterpret_cast<unsigned char*>(pair), pairLength, encoded, sizeof(encoded));
  char authorization[192];
  snprintf(authorization, sizeof(authorization), "Proxy-Authorization: Basic %s\r\n", encoded);
  Wipe(pair, sizeof(pair));
  Wipe(encoded, sizeof(encoded));
  const int tunnel = ProxyExchange(socket, buffer, authorization, "[CSockDumpo] Proxy#2 fail to send req\n",
                                   "[CSockDumpo] Proxy#2 no response\n");
  Wipe(authorization, sizeof(authorization));
  if (tunnel < 0 && buffer[0]) NetLog("[CSockDumpo] Proxy#2 Unknown response >%s<\n", Head(buffer, 400).c_str());
  return tunnel;
}

int CSockDumpo::ConnProxyDigest(char* buffer, char* realm, char* nonce) {
  const int socket = OpenProxyLine("[CSockDumpo] Proxy#2 Digest fail to connect\n");
  if (socket < 0) return -1;
  unsigned char random[8];
  char cnonce[17];
  if (RAND_bytes(random, sizeof(random)) != 1) {
    close(socket);
    return -1;
  }
  for (unsigned i = 0; i < sizeof(random); ++i) snprintf(cnonce + 2 * i, 3, "%02x", random[i]);
  char nc[16];
  snprintf(nc, sizeof(nc), "%08d", static_cast<int>(m_uNonceCount));
  char uri[220];
  snprintf(uri, sizeof(uri), "%s:%d", m_szHost, static_cast<int>(m_uRemotePort));
  const std::string response =
      DigestResponse(m_szProxyUser, realm, m_szProxyPass, "CONNECT", uri, nonce, nc, cnonce);
  char authorization[600];
  snprintf(authorization, sizeof(authorization),
           "Proxy-Authorization: Digest username=\"%s\", realm=\"%s\", nonce=\"%s\", uri=\"%s\", response=\"%s\", "
           "qop=auth, nc=%s, cnonce=\"%s\"\r\n",
           m_szProxyUser, realm, nonce, uri, response.c_str(), nc, cnonce);
  ++m_uNonceCount;
  const int tunnel = ProxyExchange(socket, buffer, authorization, "[CSockDumpo] Proxy#2 fail to send req\n",
                                   "[CSockDumpo] Proxy#2 no response\n");
  if (tunnel < 0 && buffer[0]) NetLog("[CSockDumpo] Proxy#2 Unknown response >%s<\n", Head(buffer, 400).c_str());
  return tunnel;
}

}  // namespace ZORVIK_NET_NAMESPACE
