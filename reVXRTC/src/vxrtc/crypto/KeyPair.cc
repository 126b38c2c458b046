#include "vxrtc/crypto/KeyPair.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "vx_utility/logging.h"

namespace vxrtc {
namespace {

EVP_PKEY* MakeRsaKey(const RSAParams& rsa) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    BIGNUM* exponent = BN_new();
    EVP_PKEY* pkey = nullptr;
    const bool ok = ctx && exponent && BN_set_word(exponent, rsa.pub_exp) == 1 && EVP_PKEY_keygen_init(ctx) == 1 &&
                    EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, static_cast<int>(rsa.mod_size)) == 1 &&
                    EVP_PKEY_CTX_set1_rsa_keygen_pubexp(ctx, exponent) == 1 && EVP_PKEY_keygen(ctx, &pkey) == 1;
    BN_free(exponent);
    EVP_PKEY_CTX_free(ctx);
    if (!ok) {
        VX_LOG(LS_ERROR) << "Failed to make RSA key pair";
        EVP_PKEY_free(pkey);
        return nullptr;
    }
    return pkey;
}

EVP_PKEY* MakeEcKey(ECCurve curve) {
    if (curve != EC_NIST_P256) {
        VX_LOG(LS_ERROR) << "ECDSA key requested for unknown curve";
        return nullptr;
    }
    // EVP_EC_gen uses the named-curve encoding.
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    if (!pkey) VX_LOG(LS_ERROR) << "Failed to make EC key pair";
    return pkey;
}

}  // namespace

KeyParams::KeyParams(KeyType key_type) : type_(key_type) {
    if (key_type != KT_RSA && key_type != KT_ECDSA) VX_LOG(LS_WARNING) << "unknown key_type = " << key_type;
}

KeyParams KeyParams::RSA(unsigned int mod_size, unsigned int pub_exp) {
    KeyParams kt(KT_RSA);
    kt.rsa_ = RSAParams{mod_size, pub_exp};
    return kt;
}

KeyParams KeyParams::ECDSA(ECCurve curve) {
    KeyParams kt(KT_ECDSA);
    kt.curve_ = curve;
    return kt;
}

bool KeyParams::IsValid() const {
    if (type_ == KT_RSA) {
        return rsa_.mod_size >= kRsaMinModSize && rsa_.mod_size <= kRsaMaxModSize && rsa_.pub_exp > rsa_.mod_size;
    }
    if (type_ == KT_ECDSA) return curve_ == EC_NIST_P256;
    return false;
}

RSAParams KeyParams::rsa_params() const {
    if (type_ != KT_RSA) VX_LOG(LS_ERROR) << "doesn't support this api";
    return rsa_;
}

ECCurve KeyParams::ec_curve() const {
    if (type_ != KT_ECDSA) VX_LOG(LS_ERROR) << "doesn't support this api";
    return curve_;
}

std::unique_ptr<SSLKeyPair> SSLKeyPair::Generate(const KeyParams& params) {
    EVP_PKEY* pkey = nullptr;
    if (params.type() == KT_RSA) {
        pkey = MakeRsaKey(params.rsa_params());
    } else if (params.type() == KT_ECDSA) {
        pkey = MakeEcKey(params.ec_curve());
    } else {
        VX_LOG(LS_ERROR) << "Key type requested not understood";
    }
    if (!pkey) {
        VX_LOG(LS_ERROR) << "failed in MakeKey";
        return nullptr;
    }
    return std::unique_ptr<SSLKeyPair>(new SSLKeyPair(pkey));
}

SSLKeyPair::~SSLKeyPair() { EVP_PKEY_free(pkey_); }

}  // namespace vxrtc
