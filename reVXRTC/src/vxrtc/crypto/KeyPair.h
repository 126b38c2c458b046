#ifndef VXRTC_CRYPTO_KEYPAIR_H_
#define VXRTC_CRYPTO_KEYPAIR_H_

#include <memory>

typedef struct evp_pkey_st EVP_PKEY;

namespace vxrtc {

enum KeyType : int { KT_RSA = 0, KT_ECDSA = 1 };
enum ECCurve : int { EC_NIST_P256 = 0 };

struct RSAParams {
    unsigned int mod_size;
    unsigned int pub_exp;
};

class KeyParams {
public:
    static constexpr unsigned int kRsaDefaultModSize = 2048;
    static constexpr unsigned int kRsaDefaultExponent = 65537;
    static constexpr unsigned int kRsaMinModSize = 1024;
    static constexpr unsigned int kRsaMaxModSize = 8192;

    explicit KeyParams(KeyType key_type = KT_RSA);
    static KeyParams RSA(unsigned int mod_size = kRsaDefaultModSize, unsigned int pub_exp = kRsaDefaultExponent);
    static KeyParams ECDSA(ECCurve curve = EC_NIST_P256);

    bool IsValid() const;
    RSAParams rsa_params() const;
    ECCurve ec_curve() const;
    KeyType type() const { return type_; }

private:
    KeyType type_;
    RSAParams rsa_{kRsaDefaultModSize, kRsaDefaultExponent};
    ECCurve curve_ = EC_NIST_P256;
};

// Owns one OpenSSL key pair.
class SSLKeyPair {
public:
    static std::unique_ptr<SSLKeyPair> Generate(const KeyParams& params);
    ~SSLKeyPair();
    SSLKeyPair(const SSLKeyPair&) = delete;
    SSLKeyPair& operator=(const SSLKeyPair&) = delete;
    EVP_PKEY* pkey() const { return pkey_; }

private:
    explicit SSLKeyPair(EVP_PKEY* pkey) : pkey_(pkey) {}
    EVP_PKEY* pkey_;
};

}  // namespace vxrtc

#endif  // VXRTC_CRYPTO_KEYPAIR_H_
