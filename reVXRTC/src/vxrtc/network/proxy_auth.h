#ifndef VXRTC_NETWORK_PROXY_AUTH_H_
#define VXRTC_NETWORK_PROXY_AUTH_H_

#include <cstdint>
#include <string>

namespace vxrtc {

// Standard Base64 (RFC 4648, '=' padding, no line breaks) plus a NUL.
// Returns the characters written without the NUL; 0 and nothing written
// when an argument is null or `dst_size` is too small.
int ATLBase64Encode(const uint8_t* src, int src_len, char* dst, uint32_t dst_size);

// MD5 of `len` bytes into 16 bytes at `digest` (nothing written when null).
void Hash_MD5(const uint8_t* data, uint32_t len, uint8_t* digest);

// Copies parameter `param` of header `header` (name matched without regard
// to case) (or, with a null `param`, the
// whole header value) from the HTTP text into `out`. False when absent or
// too long: a parameter may have `out_size` - 2 characters, a whole value
// `out_size` - 1.
bool ExtractHTTPHeaderValue(const char* text, const char* header, const char* param, char* out, uint32_t out_size);

// Whether a realm or nonce from a proxy's challenge can go back inside a
// quoted string of our header unchanged: no quote, backslash or control
// character.
bool IsSafeChallengeValue(const char* value);

// RFC 2617 response for qop "auth", as 32 lower-case hex digits.
std::string ComputeHttpDigestResponse(const std::string& user, const std::string& realm, const std::string& password,
                                      const std::string& method, const std::string& uri, const std::string& nonce,
                                      const std::string& nc, const std::string& cnonce);

enum class ProxyAuthScheme { kNone, kBasic, kDigest };

// The scheme to answer a 407 with: Digest whenever the proxy offers it.
ProxyAuthScheme ChooseProxyAuthScheme(const char* response);

// Start of the "Proxy-Authenticate" header line that offers `scheme`, or null.
const char* FindProxyAuthenticateLine(const char* response, const char* scheme);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_PROXY_AUTH_H_
