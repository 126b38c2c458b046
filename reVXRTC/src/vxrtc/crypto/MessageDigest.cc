#include "vxrtc/crypto/MessageDigest.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "vx_utility/logging.h"
#include "vx_utility/stringencode.h"

namespace vxrtc {

const char DIGEST_MD5[] = "md5";
const char DIGEST_SHA_1[] = "sha-1";
const char DIGEST_SHA_224[] = "sha-224";
const char DIGEST_SHA_256[] = "sha-256";
const char DIGEST_SHA_384[] = "sha-384";
const char DIGEST_SHA_512[] = "sha-512";

namespace {

constexpr unsigned int kMaxDigestSize = EVP_MAX_MD_SIZE;
constexpr unsigned int kHmacBlockSize = 64;
constexpr unsigned int kHmacMaxDigestSize = 32;

struct NamedDigest {
    const char* name;
    const EVP_MD* (*md)();
};

const NamedDigest kNamedDigests[] = {
    {DIGEST_MD5, EVP_md5},       {DIGEST_SHA_1, EVP_sha1},     {DIGEST_SHA_224, EVP_sha224},
    {DIGEST_SHA_256, EVP_sha256}, {DIGEST_SHA_384, EVP_sha384}, {DIGEST_SHA_512, EVP_sha512},
};

}  // namespace

MessageDigest::MessageDigest(const std::string& name) : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_) {
        VX_LOG(LS_ERROR) << "failed in EVP_MD_CTX_new";
        return;
    }
    EVP_MD_CTX_reset(ctx_);
    const EVP_MD* md = nullptr;
    if (GetDigestEVP(name, &md) && EVP_DigestInit_ex(ctx_, md, nullptr) == 1) md_ = md;
}

MessageDigest::~MessageDigest() {
    if (ctx_) EVP_MD_CTX_free(ctx_);
}

unsigned int MessageDigest::Size() const {
    return md_ ? static_cast<unsigned int>(EVP_MD_get_size(md_)) : 0;
}

void MessageDigest::Update(const void* data, unsigned int len) {
    if (!md_ || (!data && len)) return;
    EVP_DigestUpdate(ctx_, data, len);
}

unsigned int MessageDigest::Finish(void* out, unsigned int out_len) {
    if (!md_ || !out || out_len < Size()) return 0;
    unsigned int md_len = 0;
    EVP_DigestFinal_ex(ctx_, static_cast<unsigned char*>(out), &md_len);
    EVP_DigestInit_ex(ctx_, md_, nullptr);
    if (md_len != Size()) VX_LOGF(LS_WARNING, "md_len = %u is not same as Size = %u", md_len, Size());
    return md_len;
}

bool MessageDigest::GetDigestEVP(const std::string& name, const EVP_MD** out) {
    const EVP_MD* md = nullptr;
    for (const NamedDigest& digest : kNamedDigests) {
        if (name == digest.name) {
            md = digest.md();
            break;
        }
    }
    if (!md) return false;
    if (EVP_MD_get_size(md) < 16) VX_LOGF(LS_WARNING, "EVP_MD_size(md) = %d is not valid", EVP_MD_get_size(md));
    if (out) *out = md;
    return true;
}

bool MessageDigest::GetDigestSize(const std::string& name, unsigned int* size) {
    const EVP_MD* md = nullptr;
    if (!size || !GetDigestEVP(name, &md)) return false;
    *size = static_cast<unsigned int>(EVP_MD_get_size(md));
    return true;
}

bool MessageDigest::GetDigestName(const EVP_MD* md, std::string* name) {
    if (!md) {
        VX_LOG(LS_WARNING) << "md is nullptr";
        return false;
    }
    if (!name) {
        VX_LOG(LS_WARNING) << "algorithm is nullptr";
        return false;
    }
    const int type = EVP_MD_get_type(md);
    for (const NamedDigest& digest : kNamedDigests) {
        if (type == EVP_MD_get_type(digest.md())) {
            *name = digest.name;
            return true;
        }
    }
    name->clear();
    return false;
}

bool IsFips180DigestAlgorithm(const std::string& name) {
    return name == DIGEST_SHA_1 || name == DIGEST_SHA_224 || name == DIGEST_SHA_256 ||
           name == DIGEST_SHA_384 || name == DIGEST_SHA_512;
}

unsigned int DigestSize(const std::string& name) {
    if (name == DIGEST_SHA_1) return 20;
    if (name == DIGEST_SHA_224) return 28;
    if (name == DIGEST_SHA_256) return 32;
    if (name == DIGEST_SHA_384) return 48;
    if (name == DIGEST_SHA_512) return 64;
    return 0;
}

unsigned int ComputeDigest(MessageDigest* digest, const void* in, unsigned int in_len, void* out,
                           unsigned int out_len) {
    if (!digest) return 0;
    digest->Update(in, in_len);
    return digest->Finish(out, out_len);
}

unsigned int ComputeDigest(const std::string& name, const void* in, unsigned int in_len, void* out,
                           unsigned int out_len) {
    MessageDigest digest(name);
    return ComputeDigest(&digest, in, in_len, out, out_len);
}

std::string ComputeDigest(const std::string& name, const std::string& in) {
    unsigned char out[kMaxDigestSize];
    const unsigned int len = ComputeDigest(name, in.data(), static_cast<unsigned int>(in.size()), out, sizeof(out));
    return vx_utility::hex_encode(reinterpret_cast<const char*>(out), len);
}

namespace {

// The RFC 2104 key block: a key of up to a block is zero-filled, a longer
// one is replaced by its digest first.
bool HmacKeyBlock(MessageDigest* digest, const void* key, unsigned int key_len,
                  unsigned char (&key_block)[kHmacBlockSize]) {
    std::memset(key_block, 0, sizeof(key_block));
    if (key_len <= kHmacBlockSize) {
        if (key_len) std::memcpy(key_block, key, key_len);
        return true;
    }
    return ComputeDigest(digest, key, key_len, key_block, sizeof(key_block)) != 0;
}

}  // namespace

unsigned int ComputeHmac(MessageDigest* digest, const void* key, unsigned int key_len, const void* in,
                         unsigned int in_len, void* out, unsigned int out_len) {
    if (!digest) return 0;
    const unsigned int size = digest->Size();
    if (size == 0 || size > kHmacMaxDigestSize) return 0;

    unsigned char key_block[kHmacBlockSize];
    if (!HmacKeyBlock(digest, key, key_len, key_block)) return 0;
    unsigned char pad[kHmacBlockSize];
    for (unsigned int i = 0; i < kHmacBlockSize; ++i) pad[i] = key_block[i] ^ 0x36;
    unsigned char inner[kHmacMaxDigestSize];
    digest->Update(pad, kHmacBlockSize);
    digest->Update(in, in_len);
    if (digest->Finish(inner, sizeof(inner)) != size) return 0;

    for (unsigned int i = 0; i < kHmacBlockSize; ++i) pad[i] = key_block[i] ^ 0x5c;
    digest->Update(pad, kHmacBlockSize);
    digest->Update(inner, size);
    return digest->Finish(out, out_len);
}

unsigned int ComputeHmac(const std::string& name, const void* key, unsigned int key_len, const void* in,
                         unsigned int in_len, void* out, unsigned int out_len) {
    MessageDigest digest(name);
    return ComputeHmac(&digest, key, key_len, in, in_len, out, out_len);
}

Hmac::Hmac(const std::string& digest_name)
    : digest_(digest_name), inner_(EVP_MD_CTX_new()), outer_(EVP_MD_CTX_new()), work_(EVP_MD_CTX_new()) {}

Hmac::~Hmac() {
    EVP_MD_CTX_free(inner_);
    EVP_MD_CTX_free(outer_);
    EVP_MD_CTX_free(work_);
}

bool Hmac::SetKey(const void* key, unsigned int key_len) {
    keyed_ = false;
    const unsigned int size = digest_.Size();
    if (!inner_ || !outer_ || !work_ || size == 0 || size > kHmacMaxDigestSize) return false;
    unsigned char key_block[kHmacBlockSize];
    if (!HmacKeyBlock(&digest_, key, key_len, key_block)) return false;
    const EVP_MD* md = EVP_MD_CTX_get0_md(digest_.context());
    unsigned char pad[kHmacBlockSize];
    for (unsigned int i = 0; i < kHmacBlockSize; ++i) pad[i] = key_block[i] ^ 0x36;
    bool ok = EVP_DigestInit_ex(inner_, md, nullptr) == 1 && EVP_DigestUpdate(inner_, pad, kHmacBlockSize) == 1;
    for (unsigned int i = 0; i < kHmacBlockSize; ++i) pad[i] = key_block[i] ^ 0x5c;
    ok = ok && EVP_DigestInit_ex(outer_, md, nullptr) == 1 && EVP_DigestUpdate(outer_, pad, kHmacBlockSize) == 1;
    // The key is a password: leave no copy of it behind.
    OPENSSL_cleanse(key_block, sizeof(key_block));
    OPENSSL_cleanse(pad, sizeof(pad));
    keyed_ = ok;
    return ok;
}

void Hmac::Begin() {
    if (keyed_) EVP_MD_CTX_copy_ex(work_, inner_);
}

void Hmac::Update(const void* data, unsigned int len) {
    if (keyed_ && (data || !len)) EVP_DigestUpdate(work_, data, len);
}

unsigned int Hmac::Finish(void* out, unsigned int out_len) {
    const unsigned int size = digest_.Size();
    if (!keyed_ || !out || out_len < size) return 0;
    unsigned char inner[kHmacMaxDigestSize];
    unsigned int inner_len = 0;
    if (EVP_DigestFinal_ex(work_, inner, &inner_len) != 1 || inner_len != size) return 0;
    unsigned int out_size = 0;
    if (EVP_MD_CTX_copy_ex(work_, outer_) != 1 || EVP_DigestUpdate(work_, inner, inner_len) != 1 ||
        EVP_DigestFinal_ex(work_, static_cast<unsigned char*>(out), &out_size) != 1) {
        return 0;
    }
    return out_size;
}

unsigned int Hmac::Compute(const void* in, unsigned int in_len, void* out, unsigned int out_len) {
    Begin();
    Update(in, in_len);
    return Finish(out, out_len);
}

std::string ComputeHmac(const std::string& name, const std::string& key, const std::string& in) {
    unsigned char out[kMaxDigestSize];
    const unsigned int len = ComputeHmac(name, key.data(), static_cast<unsigned int>(key.size()), in.data(),
                                         static_cast<unsigned int>(in.size()), out, sizeof(out));
    return vx_utility::hex_encode(reinterpret_cast<const char*>(out), len);
}

}  // namespace vxrtc
