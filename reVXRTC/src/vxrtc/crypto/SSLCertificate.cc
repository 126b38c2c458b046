#include "vxrtc/crypto/SSLCertificate.h"

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cctype>

#include "vx_utility/logging.h"
#include "vx_utility/stringencode.h"
#include "vxrtc/crypto/MessageDigest.h"
#include "vxrtc/crypto/random.h"

namespace vxrtc {

const char kCertificateName[] = "VXRTC";

namespace {

X509* MakeCertificate(EVP_PKEY* pkey) {
    X509* x509 = X509_new();
    if (!x509) return nullptr;
    uint8_t serial_bytes[8];
    BIGNUM* serial = nullptr;
    X509_NAME* name = nullptr;
    bool ok = X509_set_version(x509, 2) == 1 && GenerateRandomNumber(serial_bytes, sizeof(serial_bytes));
    if (ok) {
        serial_bytes[0] &= 0x7F;  // a positive serial number
        serial = BN_bin2bn(serial_bytes, sizeof(serial_bytes), nullptr);
        ok = serial && BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(x509));
    }
    if (ok) {
        name = X509_NAME_new();
        ok = name &&
             X509_NAME_add_entry_by_NID(name, NID_commonName, MBSTRING_UTF8,
                                        reinterpret_cast<const unsigned char*>(kCertificateName), -1, -1, 0) == 1 &&
             X509_set_subject_name(x509, name) == 1 && X509_set_issuer_name(x509, name) == 1;
    }
    ok = ok && X509_gmtime_adj(X509_getm_notBefore(x509), -SSLCertificate::kNotBeforeSeconds) &&
         X509_gmtime_adj(X509_getm_notAfter(x509), SSLCertificate::kLifetimeSeconds) &&
         X509_set_pubkey(x509, pkey) == 1 && X509_sign(x509, pkey, EVP_sha256()) > 0;
    BN_free(serial);
    X509_NAME_free(name);
    if (!ok) {
        X509_free(x509);
        return nullptr;
    }
    return x509;
}

}  // namespace

std::unique_ptr<SSLCertificate> SSLCertificate::Generate(SSLKeyPair* key_pair) {
    X509* x509 = key_pair ? MakeCertificate(key_pair->pkey()) : nullptr;
    if (!x509) {
        VX_LOG(LS_ERROR) << "failed in MakeCertificate";
        return nullptr;
    }
    return std::unique_ptr<SSLCertificate>(new SSLCertificate(x509));
}

std::unique_ptr<SSLCertificate> SSLCertificate::Generate(X509* x509) {
    if (!x509) {
        VX_LOG(LS_ERROR) << "x509 is nullptr";
        return nullptr;
    }
    X509_up_ref(x509);
    return std::unique_ptr<SSLCertificate>(new SSLCertificate(x509));
}

SSLCertificate::~SSLCertificate() { X509_free(x509_); }

bool SSLCertificate::ComputeDigest(const std::string& algorithm, unsigned char* digest, size_t size,
                                   size_t* length) const {
    const EVP_MD* md = nullptr;
    if (!digest || !length || !MessageDigest::GetDigestEVP(algorithm, &md)) {
        VX_LOGF(LS_ERROR, "unsupport alg = %s", algorithm.c_str());
        return false;
    }
    if (size < static_cast<size_t>(EVP_MD_get_size(md))) {
        VX_LOGF(LS_ERROR, "size %d is small than hash size = %d", static_cast<int>(size), EVP_MD_get_size(md));
        return false;
    }
    unsigned int n = 0;
    if (X509_digest(x509_, md, digest, &n) != 1) return false;
    *length = n;
    return true;
}

int64_t TmToSeconds(const std::tm& tm) {
    std::tm copy = tm;
    return static_cast<int64_t>(timegm(&copy));
}

int64_t ASN1TimeToSec(const ASN1_TIME* time) {
    std::tm tm{};
    // Handles UTCTime (years below 50 are 20xx) and GeneralizedTime.
    if (!time || ASN1_TIME_check(time) != 1 || ASN1_TIME_to_tm(time, &tm) != 1) return -1;
    return TmToSeconds(tm);
}

int64_t SSLCertificate::CertificateExpirationTime() const { return ASN1TimeToSec(X509_get0_notAfter(x509_)); }

std::string SSLCertificate::ToPEMString() const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return "";
    std::string pem;
    if (PEM_write_bio_X509(bio, x509_) == 1) {
        char* data = nullptr;
        const long len = BIO_get_mem_data(bio, &data);
        pem.assign(data, static_cast<size_t>(len));
    }
    BIO_free(bio);
    return pem;
}

bool SSLCertificate::operator==(const SSLCertificate& other) const { return X509_cmp(x509_, other.x509_) == 0; }

std::unique_ptr<SSLIdentity> SSLIdentity::Generate(const KeyParams* params) {
    if (!params) return nullptr;
    auto key_pair = SSLKeyPair::Generate(*params);
    if (!key_pair) return nullptr;
    auto certificate = SSLCertificate::Generate(key_pair.get());
    if (!certificate) return nullptr;
    return std::unique_ptr<SSLIdentity>(new SSLIdentity(std::move(key_pair), std::move(certificate)));
}

bool SSLIdentity::ConfigureIdentity(SSL_CTX* ctx) const {
    return ctx && SSL_CTX_use_certificate(ctx, certificate_->x509()) == 1 &&
           SSL_CTX_use_PrivateKey(ctx, key_pair_->pkey()) == 1 && SSL_CTX_check_private_key(ctx) == 1;
}

bool SSLIdentity::GetFingerprintf(const std::string& algorithm, std::string& fingerprint) const {
    unsigned char digest[EVP_MAX_MD_SIZE];
    size_t length = 0;
    if (!certificate_->ComputeDigest(algorithm, digest, sizeof(digest), &length)) return false;
    fingerprint = vx_utility::hex_encode_with_delimiter(reinterpret_cast<const char*>(digest),
                                                        static_cast<uint32_t>(length), ':');
    // Fingerprints are written in upper case.
    for (char& c : fingerprint) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return true;
}

}  // namespace vxrtc
