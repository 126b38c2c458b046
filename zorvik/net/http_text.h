// URL and HTTP text helpers of the socket library (proxy and WebSocket).
#ifndef ZORVIK_NET_HTTP_TEXT_H_
#define ZORVIK_NET_HTTP_TEXT_H_

#include <string>

#include "zorvik/net/net_namespace.h"

namespace ZORVIK_NET_NAMESPACE {

// Case-insensitive for ASCII letters; null for null arguments, an empty
// text or no occurrence.
const char* stristr(const char* text, const char* pattern);

// scheme "://" host [":" port] [path]; outputs are caller buffers that hold
// the whole URL.
bool ExtractURI(const char* url, char* scheme, char* host, unsigned* port, char* path);
bool EncodeURL(const char* text, char* out, unsigned size);
// The value of header (or of its param) on its own line.
bool ExtractHTTPHeaderValue(char* text, const char* header, const char* param, char* out, unsigned size);
bool ExtractHTTPGetValue(const char* text, const char* name, char* out, unsigned size);
// out must hold the rest of text.
void ExtractValue(const char* text, char* out);
bool ExtractValueFromKey(const char* key, char* json, char* out);
bool GetHttpHeaderPath(unsigned char* text, unsigned length, unsigned* start, unsigned* end);

// HTTP Digest (RFC 2617, qop "auth", MD5): the response as 32 lowercase
// hexadecimal digits.
std::string DigestResponse(const char* user, const char* realm, const char* password, const char* method,
                           const char* uri, const char* nonce, const char* nc, const char* cnonce);

}  // namespace ZORVIK_NET_NAMESPACE

#endif  // ZORVIK_NET_HTTP_TEXT_H_
