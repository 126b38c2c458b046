// The HTTP CONNECT tunnel with one Basic or Digest authenticated attempt,
// and the small text helpers it shares with publisher authentication.
#include <errno.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "zorvik/foundation/kernel_log.h"
#include "zorvik/rtmp/connect_internal.h"
#include "zorvik/rtmp/rtmp.h"

namespace zorvik::rtmp {

namespace {

constexpr int kMaxReply = 4090;
constexpr char kUserAgent[] =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/79.0.3945.88 Safari/537.36\r\n";

std::string RequestHead(const RTMP* r) {
  const std::string host(r->Link.hostname.av_val, r->Link.hostname.av_len);
  const std::string target = host + ":" + std::to_string(r->Link.port);
  return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target +
         "\r\nProxy-Connection: keep-alive\r\n" + kUserAgent;
}

bool SendText(int fd, const std::string& text) {
  return send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// Reads the proxy's reply up to the end of its header block only, so bytes
// of the tunnel that follow stay in the socket. What came before a failure
// or the size limit is returned as it stands.
std::string ReadReply(int fd) {
  std::string text;
  char buf[kMaxReply];
  while (text.size() < static_cast<size_t>(kMaxReply)) {
    const ssize_t n = recv(fd, buf, kMaxReply - text.size(), MSG_PEEK);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    const size_t from = text.size() >= 3 ? text.size() - 3 : 0;
    const std::string window = text.substr(from) + std::string(buf, n);
    const size_t end = window.find("\r\n\r\n");
    const ssize_t take =
        end == std::string::npos ? n : static_cast<ssize_t>(from + end + 4 - text.size());
    if (recv(fd, buf, take, MSG_WAITALL) != take) break;
    text.append(buf, take);
    if (end != std::string::npos) break;
  }
  return text;
}

bool Contains(const std::string& text, const char* what) { return text.find(what) != std::string::npos; }

bool Reconnect(RTMP* r) {
  close(r->m_sb.sb_socket);
  r->m_sb.sb_socket = -1;
  sockaddr_in service = {};
  if (!add_addr_info(&service, &r->Link.proxyHost, r->Link.proxyPort)) return false;
  r->m_sb.sb_socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (r->m_sb.sb_socket < 0) {
    if (!r->m_lastError) r->m_lastError = errno;
    r->m_sb.sb_socket = -1;
    return false;
  }
  if (connect(r->m_sb.sb_socket, reinterpret_cast<sockaddr*>(&service), sizeof service) < 0) {
    if (!r->m_lastError) r->m_lastError = errno;
    return false;
  }
  timeval tv = {r->Link.timeout, 0};
  setsockopt(r->m_sb.sb_socket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return true;
}

std::string DigestAuthorization(const RTMP* r, const char* realm, const char* nonce) {
  int32_t cnonce_value = 0;
  RAND_bytes(reinterpret_cast<unsigned char*>(&cnonce_value), sizeof cnonce_value);
  char cnonce[16];
  snprintf(cnonce, sizeof cnonce, "%d", cnonce_value);
  const std::string host(r->Link.hostname.av_val, r->Link.hostname.av_len);
  const std::string uri = host + ":" + std::to_string(r->Link.port);
  const std::string ha1 =
      Md5Hex(std::string(r->m_proxyUser) + ":" + realm + ":" + r->m_proxyPassword);
  const std::string ha2 = Md5Hex("CONNECT:" + uri);
  const std::string response =
      Md5Hex(ha1 + ":" + nonce + ":00000001:" + cnonce + ":auth:" + ha2);
  return std::string("Proxy-Authorization: Digest username=\"") + r->m_proxyUser +
         "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" + uri +
         "\", response=\"" + response + "\", qop=auth, nc=00000001, cnonce=\"" + cnonce +
         "\"\r\n";
}

}  // namespace

std::string Base64(const unsigned char* input, int len) {
  std::string out(4 * ((len + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]), input, len);
  out.resize(n);
  return out;
}

void b64enc(const unsigned char* input, int len, char* out) {
  const std::string text = Base64(input, len);
  memcpy(out, text.c_str(), text.size() + 1);
}

std::string Md5Hex(const std::string& text) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int md_len = 0;
  EVP_Digest(text.data(), text.size(), md, &md_len, EVP_md5(), nullptr);
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned int i = 0; i < md_len; ++i) {
    hex += kHex[md[i] >> 4];
    hex += kHex[md[i] & 15];
  }
  return hex;
}

int ExtractTarnRTMPHTTPHeaderValue(const char* response, const char* name, char* out) {
  const char* p = strstr(response, "Proxy-Authenticate");
  if (!p) return 0;
  p += strlen("Proxy-Authenticate");
  while (*p && *p != ':' && *p != '\r' && *p != '\n') ++p;
  if (*p != ':') return 0;
  ++p;
  while (*p == ' ' || *p == '\t') ++p;
  const char* value = p;
  const char* line_end = value;
  while (*line_end && *line_end != '\r' && *line_end != '\n') ++line_end;
  if (line_end == value) return 0;
  if (!name) {
    if (line_end - value >= 40) return 0;
    memcpy(out, value, line_end - value);
    out[line_end - value] = '\0';
    return 1;
  }
  const size_t name_len = strlen(name);
  if (name_len > 26) return 0;
  char key[28];
  memcpy(key, name, name_len);
  key[name_len] = '=';
  key[name_len + 1] = '\0';
  const char* at = strstr(value, key);
  if (!at || at >= line_end) return 0;
  const char* start = at + name_len + 1;
  const char* end;
  if (start < line_end && (*start == '"' || *start == '\'')) {
    const char quote = *start++;
    end = start;
    while (end < line_end && *end != quote) ++end;
  } else {
    end = start;
    while (end < line_end && *end != ' ' && *end != ',') ++end;
  }
  if (end - start > 38) return 0;
  memcpy(out, start, end - start);
  out[end - start] = '\0';
  return 1;
}

int HttpProxyTunnel(RTMP* r) {
  const std::string head = RequestHead(r);
  int fd = r->m_sb.sb_socket;
  if (!SendText(fd, head + "\r\n")) return 0;
  std::string reply = ReadReply(fd);
  if (reply.empty()) return 0;
  if (Contains(reply, "HTTP/1.1 200")) return 1;
  if (!Contains(reply, "HTTP/1.1 407")) {
    dprintf("[RTMP] HTTP proxy refused the tunnel\n");
    return 0;
  }
  const bool have_credentials = r->m_proxyUser && *r->m_proxyUser && r->m_proxyPassword &&
                                *r->m_proxyPassword;
  std::string authorization;
  if (Contains(reply, "Proxy-Authenticate: Digest")) {
    char realm[40];
    char nonce[40];
    if (!ExtractTarnRTMPHTTPHeaderValue(reply.c_str(), "realm", realm) ||
        !ExtractTarnRTMPHTTPHeaderValue(reply.c_str(), "nonce", nonce) || !have_credentials) {
      dprintf("[RTMP] HTTP proxy asks for Digest credentials we cannot give\n");
      return 0;
    }
    authorization = DigestAuthorization(r, realm, nonce);
  } else if (Contains(reply, "Proxy-Authenticate: Basic")) {
    if (!have_credentials) {
      dprintf("[RTMP] HTTP proxy asks for credentials, none set\n");
      return 0;
    }
    const std::string pair = std::string(r->m_proxyUser) + ":" + r->m_proxyPassword;
    authorization = "Proxy-Authorization: Basic " +
                    Base64(reinterpret_cast<const unsigned char*>(pair.data()),
                           static_cast<int>(pair.size())) +
                    "\r\n";
  } else {
    dprintf("[RTMP] HTTP proxy asks for an unknown authentication scheme\n");
    return 0;
  }
  if (!Reconnect(r)) return 0;
  fd = r->m_sb.sb_socket;
  if (!SendText(fd, head + authorization + "\r\n")) return 0;
  reply = ReadReply(fd);
  if (!Contains(reply, "HTTP/1.1 200")) {
    dprintf("[RTMP] HTTP proxy refused the credentials\n");
    return 0;
  }
  return 1;
}

}  // namespace zorvik::rtmp
