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

}  // namespace vxrtc

#endif  // VXRTC_CRYPTO_MESSAGEDIGEST_H_
