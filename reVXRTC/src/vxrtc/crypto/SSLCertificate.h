#ifndef VXRTC_CRYPTO_SSLCERTIFICATE_H_
#define VXRTC_CRYPTO_SSLCERTIFICATE_H_

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>

#include "vxrtc/crypto/KeyPair.h"

typedef struct x509_st X509;
typedef struct asn1_string_st ASN1_TIME;
typedef struct ssl_ctx_st SSL_CTX;

namespace vxrtc {

extern const char kCertificateName[];

// A self-signed certificate, or a reference on an existing one.
class SSLCertificate {
public:
    static constexpr long kNotBeforeSeconds = 86400;
    static constexpr long kLifetimeSeconds = 2592000;

    static std::unique_ptr<SSLCertificate> Generate(SSLKeyPair* key_pair);
    static std::unique_ptr<SSLCertificate> Generate(X509* x509);
    ~SSLCertificate();
    SSLCertificate(const SSLCertificate&) = delete;
    SSLCertificate& operator=(const SSLCertificate&) = delete;

    X509* x509() const { return x509_; }
    bool ComputeDigest(const std::string& algorithm, unsigned char* digest, size_t size, size_t* length) const;
    // Seconds since 1970, -1 when the date is malformed.
    int64_t CertificateExpirationTime() const;
    std::string ToPEMString() const;

    bool operator==(const SSLCertificate& other) const;
    bool operator!=(const SSLCertificate& other) const { return !(*this == other); }

private:
    explicit SSLCertificate(X509* x509) : x509_(x509) {}
    X509* x509_;
};

int64_t TmToSeconds(const std::tm& tm);
int64_t ASN1TimeToSec(const ASN1_TIME* time);

// A key pair with its certificate.
class SSLIdentity {
public:
    static std::unique_ptr<SSLIdentity> Generate(const KeyParams* params);
    bool ConfigureIdentity(SSL_CTX* ctx) const;
    // The certificate's digest as upper-case hex pairs joined by ":".
    bool GetFingerprintf(const std::string& algorithm, std::string& fingerprint) const;
    const SSLCertificate& certificate() const { return *certificate_; }

private:
    SSLIdentity(std::unique_ptr<SSLKeyPair> key_pair, std::unique_ptr<SSLCertificate> certificate)
        : key_pair_(std::move(key_pair)), certificate_(std::move(certificate)) {}
    std::unique_ptr<SSLKeyPair> key_pair_;
    std::unique_ptr<SSLCertificate> certificate_;
};

}  // namespace vxrtc

#endif  // VXRTC_CRYPTO_SSLCERTIFICATE_H_
