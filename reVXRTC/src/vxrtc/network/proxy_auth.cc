#include "vxrtc/network/proxy_auth.h"

#include <openssl/evp.h>
#include <strings.h>

#include <cstring>

#include "vxrtc/network/md5.h"
#include "vx_utility/stringencode.h"

namespace vxrtc {
namespace {

constexpr size_t kMaxParamNameLength = 26;

std::string Md5Hex(const std::string& text) {
    uint8_t digest[16];
    Hash_MD5(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()), digest);
    return vx_utility::hex_encode(reinterpret_cast<const char*>(digest), sizeof(digest));
}

bool IsLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

}  // namespace

int ATLBase64Encode(const uint8_t* src, int src_len, char* dst, uint32_t dst_size) {
    if (!src || !dst || src_len < 0) return 0;
    const uint64_t needed = 4 * ((static_cast<uint64_t>(src_len) + 2) / 3) + 1;
    if (needed > dst_size) return 0;
    return EVP_EncodeBlock(reinterpret_cast<unsigned char*>(dst), src, src_len);
}

void Hash_MD5(const uint8_t* data, uint32_t len, uint8_t* digest) {
    if (!digest || (!data && len)) return;
    static const uint8_t kEmpty = 0;
    MD5Context context;
    MD5Init(&context);
    MD5Update(&context, data ? data : &kEmpty, len);
    MD5Final(digest, &context);
}

bool ExtractHTTPHeaderValue(const char* text, const char* header, const char* param, char* out, uint32_t out_size) {
    if (!text || !header || !out || out_size < 2) return false;
    // Header names are case-insensitive (RFC 9110).
    const char* p = strcasestr(text, header);
    if (!p) return false;
    p += std::strlen(header);
    while (*p != ':') {
        if (IsLineEnd(*p)) return false;
        ++p;
    }
    ++p;
    while (*p == ' ') ++p;
    if (*p == '\0') return false;
    const char* value = p;
    const char* value_end = value;
    while (!IsLineEnd(*value_end)) ++value_end;

    if (!param) {
        const size_t n = static_cast<size_t>(value_end - value);
        if (n > out_size - 1) return false;
        std::memcpy(out, value, n);
        out[n] = '\0';
        return true;
    }
    const size_t param_len = std::strlen(param);
    if (param_len > kMaxParamNameLength) return false;
    const char* found = nullptr;
    for (const char* q = value; q + param_len < value_end; ++q) {
        // Match a whole parameter name, not the tail of a longer one.
        const bool at_start = q == value || q[-1] == ' ' || q[-1] == ',';
        if (at_start && std::strncmp(q, param, param_len) == 0 && q[param_len] == '=') {
            found = q + param_len + 1;
            break;
        }
    }
    if (!found || found >= value_end) return false;
    const char* start = found;
    const char* end = nullptr;
    if (*start == '"' || *start == '\'') {
        const char quote = *start++;
        end = start;
        while (end < value_end && *end != quote) ++end;
    } else {
        end = start;
        while (end < value_end && *end != ' ' && *end != ',') ++end;
    }
    const size_t n = static_cast<size_t>(end - start);
    if (n >= out_size - 1) return false;
    std::memcpy(out, start, n);
    out[n] = '\0';
    return true;
}

bool IsSafeChallengeValue(const char* value) {
    if (!value) return false;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(value); *p; ++p) {
        if (*p == '"' || *p == '\\' || *p < 0x20 || *p == 0x7F) return false;
    }
    return true;
}

std::string ComputeHttpDigestResponse(const std::string& user, const std::string& realm, const std::string& password,
                                      const std::string& method, const std::string& uri, const std::string& nonce,
                                      const std::string& nc, const std::string& cnonce) {
    const std::string ha1 = Md5Hex(user + ":" + realm + ":" + password);
    const std::string ha2 = Md5Hex(method + ":" + uri);
    return Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2);
}

const char* FindProxyAuthenticateLine(const char* response, const char* scheme) {
    if (!response || !scheme) return nullptr;
    static const char kHeader[] = "Proxy-Authenticate:";
    const size_t header_len = sizeof(kHeader) - 1;
    const size_t scheme_len = std::strlen(scheme);
    for (const char* p = response; (p = strcasestr(p, kHeader)) != nullptr; p += header_len) {
        const char* v = p + header_len;
        while (*v == ' ') ++v;
        if (strncasecmp(v, scheme, scheme_len) == 0 && (v[scheme_len] == ' ' || IsLineEnd(v[scheme_len]))) return p;
    }
    return nullptr;
}

ProxyAuthScheme ChooseProxyAuthScheme(const char* response) {
    if (FindProxyAuthenticateLine(response, "Digest")) return ProxyAuthScheme::kDigest;
    if (FindProxyAuthenticateLine(response, "Basic")) return ProxyAuthScheme::kBasic;
    return ProxyAuthScheme::kNone;
}

}  // namespace vxrtc
