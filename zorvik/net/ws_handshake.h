// The WebSocket opening handshake (RFC 6455 section 4): the client's
// request and key, the server's answer, and the readers of both headers.
#ifndef ZORVIK_NET_WS_HANDSHAKE_H_
#define ZORVIK_NET_WS_HANDSHAKE_H_

#include <string>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

constexpr unsigned kWsHeaderBufferSize = 2048;
// Base64 of 16 bytes and of a SHA-1 digest, with their NULs.
constexpr unsigned kWsKeySize = 25;
constexpr unsigned kWsAcceptSize = 29;

// A fresh Sec-WebSocket-Key; false when no random bytes could be had.
bool MakeWsClientKey(char key[kWsKeySize]);

// The request text; its length, or 0 when it does not fit `size`.
unsigned BuildWsClientRequest(char* out, unsigned size, const char* path, const char* host, unsigned port,
                              const char* key);

// Base64(SHA-1(key + the RFC 6455 GUID)).
void WsAcceptValue(const char* key, char accept[kWsAcceptSize]);

// The 101 answer; its length, or 0 when it does not fit `size`.
unsigned BuildWsServerAnswer(char* out, unsigned size, const char* accept);

// Collects an HTTP header up to its blank line in a fixed buffer.
class WsHeaderCollector {
 public:
  enum Result { kIncomplete, kComplete, kTooBig };

  // On kComplete, *used is the number of bytes of `data` that belonged to
  // the header; the rest follows it on the stream. On kTooBig, *first_chunk
  // tells whether the header began with this chunk.
  Result Add(const unsigned char* data, unsigned size, unsigned* used, bool* first_chunk);
  // The complete header, NUL-terminated (valid until Reset).
  const char* text() const { return buffer_.c_str(); }
  unsigned length() const { return static_cast<unsigned>(buffer_.size()); }
  void Reset();

 private:
  std::string buffer_;
};

enum class WsUpgradeRequest { kAccepted, kNotWebSocket, kNoKey };

// Reads a client's upgrade request: it must hold "HTTP/1.1" and
// "Connection: Upgrade"; the key ends at CR, LF or the end of the text.
WsUpgradeRequest ReadWsUpgradeRequest(const char* header, std::string* key);

// Whether a server's answer switches protocols; *accept receives its
// Sec-WebSocket-Accept value ("" when there is none).
bool ReadWsUpgradeAnswer(const char* header, std::string* accept);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_WS_HANDSHAKE_H_
