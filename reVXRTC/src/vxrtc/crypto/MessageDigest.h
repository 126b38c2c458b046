#ifndef VXRTC_CRYPTO_MESSAGEDIGEST_H_
#define VXRTC_CRYPTO_MESSAGEDIGEST_H_

#include <string>

typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace vxrtc {

extern const char DIGEST_MD5[];
extern const char DIGEST_SHA_1[];
extern const char DIGEST_SHA_224[];
extern const char DIGEST_SHA_256[];
extern const char DIGEST_SHA_384[];
extern const char DIGEST_SHA_512[];

// A reusable digest: re-initialised after every Finish.
class MessageDigest {
public:
    explicit MessageDigest(const std::string& name);
    ~MessageDigest();
    MessageDigest(const MessageDigest&) = delete;
    MessageDigest& operator=(const MessageDigest&) = delete;

    unsigned int Size() const;
    void Update(const void* data, unsigned int len);
    unsigned int Finish(void* out, unsigned int out_len);

    static bool GetDigestEVP(const std::string& name, const EVP_MD** out);
    static bool GetDigestSize(const std::string& name, unsigned int* size);
    static bool GetDigestName(const EVP_MD* md, std::string* name);
    // The OpenSSL context, initialised for the algorithm (null when unknown).
    EVP_MD_CTX* context() const { return md_ ? ctx_ : nullptr; }

private:
    EVP_MD_CTX* ctx_ = nullptr;
    const EVP_MD* md_ = nullptr;
};

bool IsFips180DigestAlgorithm(const std::string& name);
unsigned int DigestSize(const std::string& name);

unsigned int ComputeDigest(MessageDigest* digest, const void* in, unsigned int in_len, void* out,
                           unsigned int out_len);
unsigned int ComputeDigest(const std::string& name, const void* in, unsigned int in_len, void* out,
                           unsigned int out_len);
// Hexadecimal digest; empty for an unknown name.
std::string ComputeDigest(const std::string& name, const std::string& in);

// RFC 2104 HMAC with a 64-byte block; digests longer than 32 bytes are refused.
unsigned int ComputeHmac(MessageDigest* digest, const void* key, unsigned int key_len, const void* in,
                         unsigned int in_len, void* out, unsigned int out_len);
unsigned int ComputeHmac(const std::string& name, const void* key, unsigned int key_len, const void* in,
                         unsigned int in_len, void* out, unsigned int out_len);
std::string ComputeHmac(const std::string& name, const std::string& key, const std::string& in);

// HMAC as ComputeHmac computes it, keyed once: the digest states after the
// inner and outer padded key are kept, so each message costs the digests of
// its own bytes only. A message may be fed in pieces. One thread at a time.
class Hmac {
public:
    explicit Hmac(const std::string& digest_name);
    ~Hmac();
    Hmac(const Hmac&) = delete;
    Hmac& operator=(const Hmac&) = delete;

    // False for an unknown digest, one longer than 32 bytes, or a failed digest.
    bool SetKey(const void* key, unsigned int key_len);
    bool keyed() const { return keyed_; }
    unsigned int Size() const { return digest_.Size(); }

    // Begin, any number of Updates, Finish: the HMAC of everything fed.
    void Begin();
    void Update(const void* data, unsigned int len);
    unsigned int Finish(void* out, unsigned int out_len);
    // The three in one for contiguous input.
    unsigned int Compute(const void* in, unsigned int in_len, void* out, unsigned int out_len);

private:
    MessageDigest digest_;
    EVP_MD_CTX* inner_ = nullptr;
    EVP_MD_CTX* outer_ = nullptr;
    EVP_MD_CTX* work_ = nullptr;
    bool keyed_ = false;
};

}  // namespace vxrtc

#endif  // VXRTC_CRYPTO_MESSAGEDIGEST_H_
