#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>

#include "vx_utility/logging.h"
#include "vx_utility/stringencode.h"
#include "vxrtc/crypto/random.h"
#include "vxrtc/network/PhysicalSocket.h"
#include "vxrtc/network/log_text.h"
#include "vxrtc/network/proxy_auth.h"
#include "vxrtc/network/secret_mask.h"

namespace vxrtc {
namespace {

constexpr uint32_t kProxyRecvLimit = 4090;
constexpr uint32_t kDigestParamSize = 40;
constexpr uint32_t kBasicOutputSize = 200;
constexpr uint32_t kFailTextLimit = 200;
constexpr uint32_t kUnknownTextLimit = 400;
constexpr char kUserAgent[] =
    "User-Agent: Mozilla/5.0 (Windows NT 6.1; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/79.0.3945.88 Safari/537.36";

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Any HTTP/1.x status line with code 200.
bool IsHttp200(const char* text) {
    return std::strncmp(text, "HTTP/1.", 7) == 0 && text[7] >= '0' && text[7] <= '9' &&
           std::strncmp(text + 8, " 200", 4) == 0 && (text[12] == ' ' || text[12] == '\r' || text[12] == '\n');
}

bool IsHttp407(const char* text) {
    return std::strncmp(text, "HTTP/1.", 7) == 0 && text[7] >= '0' && text[7] <= '9' &&
           std::strncmp(text + 8, " 407", 4) == 0;
}

// The start of a proxy's answer for a log line, with control characters escaped.
std::string Head(const char* text, size_t limit) { return EscapeLogText(text, strnlen(text, limit)); }

// Characters that would break out of a header line or a quoted string.
bool IsSafeHeaderText(const char* text) {
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\r' || *p == '\n' || *p == '\\') return false;
    }
    return true;
}

// Whether the credentials fit their buffers (with the terminator) and can go
// into a header unchanged; says why not when they cannot.
bool ProxyCredentialsFit(const char* user, const char* password, size_t user_size, size_t password_size) {
    const size_t user_len = std::strlen(user);
    const size_t password_len = std::strlen(password);
    if (user_len >= user_size || password_len >= password_size) {
        VX_LOGF(LS_ERROR,
                "proxy credentials refused: user is %u characters (at most %u), password is %u characters "
                "(at most %u)",
                static_cast<unsigned>(user_len), static_cast<unsigned>(user_size - 1),
                static_cast<unsigned>(password_len), static_cast<unsigned>(password_size - 1));
        return false;
    }
    if (!IsSafeHeaderText(user) || !IsSafeHeaderText(password)) {
        VX_LOG(LS_ERROR) << "proxy credentials refused: quote, backslash or line break in user or password";
        return false;
    }
    return true;
}

}  // namespace

void PhysicalSocket::SetProxyInfo(const char* host, uint32_t port, const char* user, const char* password) {
    std::memset(proxy_user_, 0, sizeof(proxy_user_));
    std::memset(proxy_password_, 0, sizeof(proxy_password_));
    proxy_ip_[0] = '\0';
    proxy_port_ = 0;
    if (!host || !*host) return;

    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &result) != 0 || !result) {
        VX_LOGF(LS_INFO, "Warning - cannot resolve proxy %s", host);
        if (result) freeaddrinfo(result);
        return;
    }
    sockaddr_in addr;
    std::memcpy(&addr, result->ai_addr, sizeof(addr));
    freeaddrinfo(result);
    FormatIP(addr.sin_addr.s_addr, proxy_ip_);
    proxy_port_ = port;

    if (user && password && *user && *password &&
        ProxyCredentialsFit(user, password, sizeof(proxy_user_), sizeof(proxy_password_))) {
        std::memcpy(proxy_user_, user, std::strlen(user) + 1);
        std::memcpy(proxy_password_, password, std::strlen(password) + 1);
        VX_LOGF(LS_INFO, "Proxy %s:%d enabled (%s/****)", proxy_ip_, static_cast<int>(proxy_port_),
                MaskSecret(proxy_user_).c_str());
        return;
    }
    VX_LOGF(LS_INFO, "Proxy %s:%d enabled", proxy_ip_, static_cast<int>(proxy_port_));
}

bool PhysicalSocket::OpenProxyLine(const char* connect_failure, const char* step) {
    if (!tconnect(proxy_ip_, proxy_port_)) {
        VX_LOG(LS_INFO) << connect_failure;
        return false;
    }
    if (!WaitWritableAfterConnect(step)) {
        Close();
        return false;
    }
    return true;
}

bool PhysicalSocket::WaitWritableAfterConnect(const char* step) {
    const int64_t start = NowMs();
    bool writable = false;
    const bool ok = SelectWrite(kProxyConnectTimeoutMs, writable);
    VX_LOG(LS_INFO) << step << " select time " << (NowMs() - start) << "ms";
    if (!ok) {
        VX_LOGF(LS_ERROR, "failed in SelectWrite, error_ = %d", error_.load());
        return false;
    }
    if (!writable) {
        VX_LOG(LS_INFO) << "timeout";
        return false;
    }
    const int err = GetSocketError();
    if (err != 0) {
        VX_LOGF(LS_INFO, "proxy connection failed, error = %d", err);
        return false;
    }
    if (!SetBlockingMode(true)) {
        VX_LOG(LS_ERROR) << "failed in SetBlockingMode(true)";
        return false;
    }
    return true;
}

bool PhysicalSocket::SendProxyRequest(char* buffer, const std::string& extra_header, bool retry,
                                      int* request_length) {
    std::string request = "CONNECT " + std::string(server_ip_) + ":" + std::to_string(server_port_) + " HTTP/1.1\r\n";
    request += "Host: " + std::string(server_ip_) + ":" + std::to_string(server_port_) + "\r\n";
    request += "Proxy-Connection: keep-alive\r\n";
    request += std::string(kUserAgent) + "\r\n";
    if (!extra_header.empty()) request += extra_header + "\r\n";
    request += "\r\n";
    bool ok = request.size() < kProxyBufferSize;
    int sent = -1;
    if (request_length) *request_length = static_cast<int>(request.size());
    if (ok) {
        std::memcpy(buffer, request.data(), request.size());
        const ssize_t n = ::send(s_, buffer, request.size(), platform::SendFlags());
        if (n < 0) UpdateLastError();
        sent = static_cast<int>(n);
        ok = n == static_cast<ssize_t>(request.size());
    }
    // The request may carry credentials: wipe both copies.
    std::memset(buffer, 0, kProxyBufferSize);
    std::fill(request.begin(), request.end(), '\0');
    if (!ok) {
        if (retry) {
            VX_LOG(LS_INFO) << "Proxy#2 fail to send req";
        } else {
            VX_LOG(LS_INFO) << "Proxy: fail to send req";
            VX_LOGF(LS_INFO, "s(%d)!=msglen(%d)", sent, static_cast<int>(request.size()));
        }
        Close();
    }
    return ok;
}

// Reads the proxy's answer up to the end of its header block, never past it:
// bytes behind it already belong to the tunnel. Bounded by a time-out.
// `complete` tells whether the blank line that ends the block was seen.
int PhysicalSocket::ReceiveProxyAnswer(char* buffer, uint32_t size, bool* complete) {
    const uint32_t limit = std::min(size - 1, kProxyRecvLimit);
    uint32_t got = 0;
    const int64_t deadline = NowMs() + proxy_answer_timeout_ms_;
    buffer[0] = '\0';
    *complete = false;
    while (got < limit) {
        const int64_t left = deadline - NowMs();
        if (left <= 0) {
            VX_LOG(LS_INFO) << "Proxy: answer timed out";
            break;
        }
        bool readable = false;
        if (!SelectRead(static_cast<uint32_t>(left), readable)) break;
        if (!readable) continue;
        const ssize_t n = ::recv(s_, buffer + got, limit - got, MSG_PEEK);
        if (n < 0) UpdateLastError();
        if (n <= 0) break;
        buffer[got + static_cast<uint32_t>(n)] = '\0';
        // Search from a little before the new bytes: the blank line may straddle reads.
        const uint32_t from = got >= 3 ? got - 3 : 0;
        const char* end = std::strstr(buffer + from, "\r\n\r\n");
        const uint32_t take = end ? static_cast<uint32_t>(end + 4 - (buffer + got)) : static_cast<uint32_t>(n);
        const ssize_t m = ::recv(s_, buffer + got, take, 0);
        if (m < 0) UpdateLastError();
        if (m <= 0) break;
        got += static_cast<uint32_t>(m);
        buffer[got] = '\0';
        if (end) {
            *complete = true;
            break;
        }
    }
    return static_cast<int>(got);
}

bool PhysicalSocket::ConnectToProxy() {
    if (!OpenProxyLine("Proxy enabled but fail to connect", "ConnectToProxy")) return false;
    const int64_t start = NowMs();
    char buffer[kProxyBufferSize];
    bool result = false;
    int request_length = 0;
    if (SendProxyRequest(buffer, std::string(), false, &request_length)) {
        bool complete = false;
        const int got = ReceiveProxyAnswer(buffer, sizeof(buffer), &complete);
        if (got <= 0) {
            VX_LOG(LS_INFO) << "Proxy: no response";
            Close();
        } else if (IsHttp200(buffer) && complete) {
            VX_LOG(LS_INFO) << "Proxy: connected to proxy";
            result = true;
        } else if (!IsHttp407(buffer)) {
            // Also a 200 whose header block never ended: the rest of it would
            // land in the tunnel's byte stream.
            VX_LOGF(LS_INFO, "Proxy: Got fail message(%d):>%s<", request_length, Head(buffer, kFailTextLimit).c_str());
            Close();
        } else {
            switch (ChooseProxyAuthScheme(buffer)) {
                case ProxyAuthScheme::kDigest: {
                    char realm[kDigestParamSize] = {0};
                    char nonce[kDigestParamSize] = {0};
                    const char* line = FindProxyAuthenticateLine(buffer, "Digest");
                    if (ExtractHTTPHeaderValue(line, "Proxy-Authenticate", "realm", realm, sizeof(realm)) &&
                        ExtractHTTPHeaderValue(line, "Proxy-Authenticate", "nonce", nonce, sizeof(nonce))) {
                        VX_LOG(LS_INFO) << "Proxy: need Digest auth";
                        // Both go back inside quoted strings of our header.
                        if (!IsSafeChallengeValue(realm) || !IsSafeChallengeValue(nonce)) {
                            VX_LOG(LS_INFO) << "Proxy: refused Digest challenge: quote, backslash or control "
                                               "character in realm or nonce";
                            Close();
                            break;
                        }
                        Close();
                        result = proxy_user_[0] != '\0' && ConnProxyDigest(buffer, realm, nonce);
                    } else {
                        VX_LOG(LS_INFO) << "Proxy: warning - cannot get realm and nonce from response";
                        Close();
                    }
                    break;
                }
                case ProxyAuthScheme::kBasic:
                    VX_LOG(LS_INFO) << "Proxy: need Basic auth";
                    Close();
                    result = proxy_user_[0] != '\0' && ConnProxyBasic(buffer);
                    break;
                case ProxyAuthScheme::kNone:
                    VX_LOGF(LS_INFO, "Proxy: Unknown response >%s<", Head(buffer, kUnknownTextLimit).c_str());
                    Close();
                    break;
            }
        }
    }
    VX_LOGF(LS_INFO, "Proxy connect time: %dms", static_cast<int>(NowMs() - start));
    return result;
}

bool PhysicalSocket::ReceiveRetryAnswer(char* buffer) {
    bool complete = false;
    const int got = ReceiveProxyAnswer(buffer, kProxyBufferSize, &complete);
    if (got <= 0) {
        VX_LOG(LS_INFO) << "Proxy#2 no response";
        Close();
        return false;
    }
    if (IsHttp200(buffer) && complete) {
        VX_LOG(LS_INFO) << "Proxy#2 auth passed";
        return true;
    }
    VX_LOGF(LS_INFO, "Proxy#2 Unknown response >%s<", Head(buffer, kUnknownTextLimit).c_str());
    Close();
    return false;
}

bool PhysicalSocket::ConnProxyBasic(char* buffer) {
    if (!buffer) return false;
    if (!OpenProxyLine("Proxy#2 Basic fail to connect", "ConnProxyBasic")) return false;
    std::string credentials = std::string(proxy_user_) + ":" + proxy_password_;
    char encoded[kBasicOutputSize] = {0};
    const int n = ATLBase64Encode(reinterpret_cast<const uint8_t*>(credentials.data()),
                                  static_cast<int>(credentials.size()), encoded, sizeof(encoded));
    std::fill(credentials.begin(), credentials.end(), '\0');
    std::string header = "Proxy-Authorization: Basic " + std::string(encoded, static_cast<size_t>(n));
    std::memset(encoded, 0, sizeof(encoded));
    const bool sent = SendProxyRequest(buffer, header, true, nullptr);
    std::fill(header.begin(), header.end(), '\0');
    return sent && ReceiveRetryAnswer(buffer);
}

bool PhysicalSocket::ConnProxyDigest(char* buffer, const char* realm, const char* nonce) {
    if (!buffer || !realm || !nonce) return false;
    if (!OpenProxyLine("Proxy#2 Digest fail to connect", "ConnProxyDigest")) return false;
    uint8_t random[8];
    if (!GenerateRandomNumber(random, sizeof(random))) {
        Close();
        return false;
    }
    const std::string cnonce = vx_utility::hex_encode(reinterpret_cast<const char*>(random), sizeof(random));
    const std::string uri = std::string(server_ip_) + ":" + std::to_string(server_port_);
    const std::string response =
        ComputeHttpDigestResponse(proxy_user_, realm, proxy_password_, "CONNECT", uri, nonce, "00000001", cnonce);
    const std::string header = std::string("Proxy-Authorization: Digest username=\"") + proxy_user_ +
                               "\", realm=\"" + realm + "\", nonce=\"" + nonce + "\", uri=\"" + uri +
                               "\", response=\"" + response + "\", qop=auth, nc=00000001, cnonce=\"" + cnonce + "\"";
    return SendProxyRequest(buffer, header, true, nullptr) && ReceiveRetryAnswer(buffer);
}

}  // namespace vxrtc
