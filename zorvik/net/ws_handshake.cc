#include "zorvik/net/ws_handshake.h"

#include <openssl/rand.h>

#include <cstdio>
#include <cstring>

#include "zorvik/net/base64.h"
#include "zorvik/net/http_text.h"
#include "zorvik/net/net_log.h"
#include "zorvik/net/sha1.h"

namespace ZORVIK_NET_NAMESPACE {
namespace {

constexpr char kWsGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr char kHeaderEnd[] = "\r\n\r\n";

#ifdef ZORVIK_NET_MEETING
// The meeting build draws its key from a minimal-standard generator seeded
// by the system's random device, as that build always has.
bool DrawKeyBytes(unsigned char bytes[16]) {
  uint32_t seed = 0;
  if (FILE* device = fopen("/dev/urandom", "rb")) {
    if (fread(&seed, sizeof(seed), 1, device) != 1) seed = 0;
    fclose(device);
  }
  uint64_t state = seed % 2147483647u;
  if (state == 0) state = 1;
  for (int i = 0; i < 16; ++i) {
    state = state * 48271u % 2147483647u;
    bytes[i] = static_cast<unsigned char>(state & 0xFF);
    NetLog("uRandVal[%d] : %02x\n", i, bytes[i]);
  }
  return true;
}
#else
bool DrawKeyBytes(unsigned char bytes[16]) { return RAND_bytes(bytes, 16) == 1; }
#endif

// The value after `name` on its line, up to CR, LF or the end.
bool HeaderValue(const char* header, const char* name, std::string* value, bool any_case) {
  const char* at = any_case ? stristr(header, name) : strstr(header, name);
  if (!at) return false;
  at += strlen(name);
  while (*at == ' ') ++at;
  const size_t length = strcspn(at, "\r\n");
  value->assign(at, length);
  return true;
}

}  // namespace

bool MakeWsClientKey(char key[kWsKeySize]) {
  unsigned char bytes[16];
  if (!DrawKeyBytes(bytes)) return false;
  return Base64Encode(bytes, sizeof(bytes), key, kWsKeySize) > 0;
}

unsigned BuildWsClientRequest(char* out, unsigned size, const char* path, const char* host, unsigned port,
                              const char* key) {
  const int n = snprintf(out, size,
                         "GET %s HTTP/1.1\r\n"
                         "Upgrade: websocket\r\n"
                         "Connection: Upgrade\r\n"
                         "Host: %s:%d\r\n"
                         "Origin: null\r\n"
                         "Pragma: no-cache\r\n"
                         "Cache-Control: no-cache\r\n"
                         "Sec-WebSocket-Key: %s\r\n"
                         "Sec-WebSocket-Version: 13\r\n"
                         "User-Agent: Mozilla/5.0 (Windows NT 6.1; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
                         "Chrome/36.0.1985.125 Safari/537.36\r\n"
                         "\r\n",
                         path, host, static_cast<int>(port), key);
  return n > 0 && static_cast<unsigned>(n) < size ? static_cast<unsigned>(n) : 0;
}

void WsAcceptValue(const char* key, char accept[kWsAcceptSize]) {
  std::string text = std::string(key) + kWsGuid;
  char digest[kSha1DigestSize];
  SHA1(digest, text.data(), static_cast<int>(text.size()));
  Base64Encode(reinterpret_cast<unsigned char*>(digest), kSha1DigestSize, accept, kWsAcceptSize);
}

unsigned BuildWsServerAnswer(char* out, unsigned size, const char* accept) {
  const int n = snprintf(out, size,
                         "HTTP/1.1 101 Switching Protocols\r\n"
                         "Upgrade: websocket\r\n"
                         "Connection: Upgrade\r\n"
                         "Sec-WebSocket-Accept: %s\r\n"
                         "Origin: null\r\n"
                         "\r\n",
                         accept);
  return n > 0 && static_cast<unsigned>(n) < size ? static_cast<unsigned>(n) : 0;
}

WsHeaderCollector::Result WsHeaderCollector::Add(const unsigned char* data, unsigned size, unsigned* used,
                                                 bool* first_chunk) {
  *first_chunk = buffer_.empty();
  const size_t before = buffer_.size();
  // Only the tail of what came before can hold the start of the blank line.
  const size_t search_from = before >= 3 ? before - 3 : 0;
  const size_t room = kWsHeaderBufferSize - 1 - before;
  const size_t take = size < room ? size : room;
  buffer_.append(reinterpret_cast<const char*>(data), take);
  const size_t end = buffer_.find(kHeaderEnd, search_from);
  if (end != std::string::npos) {
    buffer_.resize(end + 4);
    *used = static_cast<unsigned>(end + 4 - before);
    return kComplete;
  }
  if (take < size || buffer_.size() >= kWsHeaderBufferSize - 1) return kTooBig;
  return kIncomplete;
}

void WsHeaderCollector::Reset() { std::string().swap(buffer_); }

WsUpgradeRequest ReadWsUpgradeRequest(const char* header, std::string* key) {
  if (!strstr(header, "HTTP/1.1") || !strstr(header, "Connection: Upgrade")) return WsUpgradeRequest::kNotWebSocket;
  if (!HeaderValue(header, "Sec-WebSocket-Key:", key, false) || key->empty()) return WsUpgradeRequest::kNoKey;
  return WsUpgradeRequest::kAccepted;
}

bool ReadWsUpgradeAnswer(const char* header, std::string* accept) {
  accept->clear();
  if (!strstr(header, "HTTP/1.1 101")) return false;
  HeaderValue(header, "Sec-WebSocket-Accept:", accept, true);
  return true;
}

}  // namespace ZORVIK_NET_NAMESPACE
