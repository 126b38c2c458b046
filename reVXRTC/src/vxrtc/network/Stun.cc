#include "vxrtc/network/Stun.h"

#include <openssl/crypto.h>

#include <cstring>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/logging.h"
#include "vx_utility/stringencode.h"
#include "vxrtc/crypto/MessageDigest.h"
#include "vxrtc/crypto/crc32.h"

namespace vxrtc {

const char STUN_ERROR_REASON_TRY_ALTERNATE_SERVER[] = "Try Alternate Server";
const char STUN_ERROR_REASON_BAD_REQUEST[] = "Bad Request";
const char STUN_ERROR_REASON_UNAUTHORIZED[] = "Unauthorized";
const char STUN_ERROR_REASON_FORBIDDEN[] = "Forbidden";
const char STUN_ERROR_REASON_STALE_CREDENTIALS[] = "Stale Credentials";
const char STUN_ERROR_REASON_ALLOCATION_MISMATCH[] = "Allocation Mismatch";
const char STUN_ERROR_REASON_STALE_NONCE[] = "Stale Nonce";
const char STUN_ERROR_REASON_WRONG_CREDENTIALS[] = "Wrong Credentials";
const char STUN_ERROR_REASON_UNSUPPORTED_PROTOCOL[] = "Unsupported Protocol";
const char STUN_ERROR_REASON_ROLE_CONFLICT[] = "Role Conflict";
const char STUN_ERROR_REASON_SERVER_ERROR[] = "Server Error";

const char EMPTY_TRANSACTION_ID[] = "0000000000000000";

namespace {

constexpr uint32_t kStunAttributeHeaderSize = 4;
constexpr uint32_t kFingerprintAttrSize = 8;
constexpr uint32_t kMinFingerprintMessageSize = kStunHeaderSize + kFingerprintAttrSize;
constexpr uint16_t kXorPortMask = static_cast<uint16_t>(kStunMagicCookie >> 16);
// The cookie as it stands on the wire.
constexpr uint8_t kMagicCookieBytes[4] = {
    static_cast<uint8_t>(kStunMagicCookie >> 24), static_cast<uint8_t>(kStunMagicCookie >> 16),
    static_cast<uint8_t>(kStunMagicCookie >> 8), static_cast<uint8_t>(kStunMagicCookie)};

uint32_t Padding(size_t length) { return static_cast<uint32_t>((4 - (length % 4)) % 4); }

// Big-endian fields of raw packet bytes; callers have checked the bounds.
uint16_t GetBE16(const uint8_t* p) {
    vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(p), 2);
    uint16_t value = 0;
    reader.ReadUInt16(&value);
    return value;
}

uint32_t GetBE32(const uint8_t* p) {
    vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(p), 4);
    uint32_t value = 0;
    reader.ReadUInt32(&value);
    return value;
}

// Shared by ValidateFingerprint (logging) and IsStunMessage (silent).
bool CheckFingerprint(const uint8_t* data, uint32_t size, bool log) {
    if (!data) return false;
    if (size % 4 != 0) {
        if (log) VX_LOGF(LS_ERROR, "size = %d is not a multiple for 4.", static_cast<int>(size));
        return false;
    }
    if (size < kMinFingerprintMessageSize) {
        if (log) VX_LOGF(LS_ERROR, "size = %d is too small, min = %d", static_cast<int>(size),
                         static_cast<int>(kMinFingerprintMessageSize));
        return false;
    }
    const uint32_t cookie = GetBE32(data + 4);
    if (cookie != kStunMagicCookie) {
        if (log) VX_LOGF(LS_ERROR, "magic cookie =0x%x is not valid", cookie);
        return false;
    }
    const uint8_t* fingerprint_attr_data = data + size - kFingerprintAttrSize;
    if (GetBE16(fingerprint_attr_data) != STUN_ATTR_FINGERPRINT || GetBE16(fingerprint_attr_data + 2) != 4) {
        if (log) VX_LOGF(LS_ERROR, "GetBE16(fingerprint_attr_data) =0x%x is not valid", GetBE16(fingerprint_attr_data));
        return false;
    }
    const uint32_t fingerprint = GetBE32(fingerprint_attr_data + kStunAttributeHeaderSize);
    if ((fingerprint ^ STUN_FINGERPRINT_XOR_VALUE) != UpdateCrc32(0, data, size - kFingerprintAttrSize)) {
        if (log) VX_LOG(LS_ERROR) << "fingerprint is not valid";
        return false;
    }
    return true;
}

// The value of a (XOR-)address attribute: zero byte, family, port, address.
void WriteAddressValue(vx_utility::ByteBufferWriter* buf, StunAddressFamily family, uint16_t port,
                       const IPAddress& ip) {
    buf->WriteUInt8(0);
    buf->WriteUInt8(static_cast<uint8_t>(family));
    buf->WriteUInt16(port);
    if (ip.family() == AF_INET) {
        const in_addr v4addr = ip.ipv4_address();
        buf->WriteBytes(reinterpret_cast<const char*>(&v4addr), sizeof(v4addr));
    } else {
        const in6_addr v6addr = ip.ipv6_address();
        buf->WriteBytes(reinterpret_cast<const char*>(&v6addr), sizeof(v6addr));
    }
}

bool BitIndexValid(size_t index) {
    if (index >= 32) {
        VX_LOG(LS_WARNING) << "index = " << index << " is not valid";
        return false;
    }
    return true;
}

bool ByteIndexValid(const std::string& bytes, size_t length, size_t index) {
    if (bytes.empty()) {
        VX_LOG(LS_WARNING) << "bytes_ == nullptr";
        return false;
    }
    if (index >= length) {
        VX_LOG(LS_WARNING) << "index = " << index << " is not valid, length = " << length;
        return false;
    }
    return true;
}

}  // namespace

int GetStunSuccessResponseType(int req_type) { return IsStunRequestType(req_type) ? (req_type | 0x100) : -1; }
int GetStunErrorResponseType(int req_type) { return IsStunRequestType(req_type) ? (req_type | 0x110) : -1; }
bool IsStunRequestType(int msg_type) { return (msg_type & 0x0110) == 0x0000; }
bool IsStunIndicationType(int msg_type) { return (msg_type & 0x0110) == 0x0010; }
bool IsStunSuccessResponseType(int msg_type) { return (msg_type & 0x0110) == 0x0100; }
bool IsStunErrorResponseType(int msg_type) { return (msg_type & 0x0110) == 0x0110; }

bool ComputeStunCredentialHash(const std::string& username, const std::string& realm, const std::string& password,
                               std::string* hash) {
    if (!hash) return false;
    const std::string input = username + ":" + realm + ":" + password;
    char digest[16];
    if (ComputeDigest(DIGEST_MD5, input.data(), static_cast<unsigned int>(input.size()), digest, sizeof(digest)) !=
        sizeof(digest)) {
        return false;
    }
    hash->assign(digest, sizeof(digest));
    return true;
}

StunMessage::StunMessage() : type_(0), length_(0), transaction_id_(EMPTY_TRANSACTION_ID) {
    // Room for a binding request's attributes without regrowing.
    attributes_.reserve(8);
}

StunMessage::~StunMessage() = default;

bool StunMessage::IsLegacy() const { return transaction_id_.size() == kStunLegacyTransactionIdLength; }

bool StunMessage::SetTransactionID(const std::string& str) {
    if (!IsValidTransactionId(str)) {
        VX_LOGF(LS_ERROR, "invalid TransactionId = %s", vx_utility::hex_encode(str).c_str());
        return false;
    }
    transaction_id_ = str;
    wire_.clear();
    return true;
}

bool StunMessage::IsValidTransactionId(const std::string& transaction_id) {
    return transaction_id.size() == kStunTransactionIdLength ||
           transaction_id.size() == kStunLegacyTransactionIdLength;
}

void StunMessage::AddAttribute(std::unique_ptr<StunAttribute> attr) {
    wire_.clear();
    AppendAttribute(std::move(attr));
}

void StunMessage::AppendAttribute(std::unique_ptr<StunAttribute> attr) {
    if (!attr) return;
    const StunAttributeValueType expected = GetAttributeValueType(attr->type());
    if (attr->value_type() != expected) {
        VX_LOG(LS_WARNING) << "attr->value_type() = " << attr->value_type()
                           << " is not same as GetAttributeValueType(attr->type()) = " << expected;
    }
    attr->SetOwner(this);
    const size_t attr_length = attr->length();
    length_ = static_cast<uint16_t>(length_ + kStunAttributeHeaderSize + attr_length + Padding(attr_length));
    attributes_.push_back(std::move(attr));
}

const StunAttribute* StunMessage::GetAttribute(int type) const {
    for (const auto& attr : attributes_) {
        if (attr->type() == type) return attr.get();
    }
    return nullptr;
}

const StunAddressAttribute* StunMessage::GetAddress(int type) const {
    if (type == STUN_ATTR_MAPPED_ADDRESS) {
        const StunAttribute* mapped = GetAttribute(STUN_ATTR_MAPPED_ADDRESS);
        if (!mapped) mapped = GetAttribute(STUN_ATTR_XOR_MAPPED_ADDRESS);
        return dynamic_cast<const StunAddressAttribute*>(mapped);
    }
    return dynamic_cast<const StunAddressAttribute*>(GetAttribute(type));
}

// A dynamic_cast keeps an attribute whose class does not match the type from
// being read as the wrong class.
const StunUInt32Attribute* StunMessage::GetUInt32(int type) const {
    return dynamic_cast<const StunUInt32Attribute*>(GetAttribute(type));
}

const StunUInt64Attribute* StunMessage::GetUInt64(int type) const {
    return dynamic_cast<const StunUInt64Attribute*>(GetAttribute(type));
}

const StunByteStringAttribute* StunMessage::GetByteString(int type) const {
    return dynamic_cast<const StunByteStringAttribute*>(GetAttribute(type));
}

const StunErrorCodeAttribute* StunMessage::GetErrorCode() const {
    return dynamic_cast<const StunErrorCodeAttribute*>(GetAttribute(STUN_ATTR_ERROR_CODE));
}

int StunMessage::GetErrorCodeValue() const {
    const StunErrorCodeAttribute* error = GetErrorCode();
    return error ? error->code() : STUN_ERROR_GLOBAL_FAILURE;
}

const StunUInt16ListAttribute* StunMessage::GetUnknownAttributes() const {
    return dynamic_cast<const StunUInt16ListAttribute*>(GetAttribute(STUN_ATTR_UNKNOWN_ATTRIBUTES));
}

bool StunMessage::AddMessageIntegrity(const std::string& password) {
    return AddMessageIntegrity(password.data(), static_cast<uint32_t>(password.size()));
}

bool StunMessage::AddMessageIntegrity(const char* key, uint32_t keylen) {
    Hmac hmac(DIGEST_SHA_1);
    hmac.SetKey(key, keylen);
    return AddMessageIntegrity(&hmac);
}

namespace {

void PutBE16(std::string* wire, size_t at, uint16_t value) {
    (*wire)[at] = static_cast<char>(value >> 8);
    (*wire)[at + 1] = static_cast<char>(value & 0xFF);
}

void PutBE32(std::string* wire, size_t at, uint32_t value) {
    PutBE16(wire, at, static_cast<uint16_t>(value >> 16));
    PutBE16(wire, at + 2, static_cast<uint16_t>(value & 0xFFFF));
}

}  // namespace

bool StunMessage::SerializeTo(std::string* out) const {
    if (!wire_.empty()) {
        *out = wire_;
        return true;
    }
    // A writer of exactly the message's size (empty, that capacity).
    vx_utility::ByteBufferWriter buf(nullptr, static_cast<uint32_t>(kStunHeaderSize + length_));
    if (!Write(&buf)) return false;
    // Room for a FINGERPRINT to follow without moving the bytes again.
    out->reserve(buf.Length() + kFingerprintAttrSize);
    out->assign(buf.Data(), buf.Length());
    return true;
}

bool StunMessage::AddMessageIntegrity(Hmac* hmac) {
    static const char kPlaceholder[] = "00000000000000000000";
    static_assert(sizeof(kPlaceholder) == kStunMessageIntegritySize + 1, "twenty characters");
    auto placeholder = std::make_unique<StunByteStringAttribute>(STUN_ATTR_MESSAGE_INTEGRITY, kPlaceholder,
                                                                 kStunMessageIntegritySize);
    StunByteStringAttribute* msg_integrity_attr = placeholder.get();
    AddAttribute(std::move(placeholder));

    std::string wire;
    if (!SerializeTo(&wire)) return false;
    const uint32_t msg_len_for_hmac =
        static_cast<uint32_t>(wire.size()) - kStunAttributeHeaderSize - kStunMessageIntegritySize;
    char hmac_value[kStunMessageIntegritySize];
    const unsigned int ret =
        hmac ? hmac->Compute(wire.data(), msg_len_for_hmac, hmac_value, sizeof(hmac_value)) : 0;
    if (ret != sizeof(hmac_value)) {
        VX_LOG(LS_ERROR) << "ret is not same as hmac";
        VX_LOG(LS_ERROR) << "HMAC computation failed. Message-Integrity "
                         << "has dummy value.";
        return false;
    }
    msg_integrity_attr->CopyBytes(hmac_value, sizeof(hmac_value));
    wire.replace(msg_len_for_hmac + kStunAttributeHeaderSize, sizeof(hmac_value), hmac_value, sizeof(hmac_value));
    wire_.swap(wire);
    return true;
}

bool StunMessage::ValidateMessageIntegrity(const char* data, uint32_t size, const std::string& password) {
    Hmac hmac(DIGEST_SHA_1);
    hmac.SetKey(password.data(), static_cast<unsigned int>(password.size()));
    return ValidateMessageIntegrity(data, size, &hmac);
}

bool StunMessage::ValidateMessageIntegrity(const char* data, uint32_t size, Hmac* hmac) {
    if (!data || !hmac) return false;
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    if (size < kStunHeaderSize + 4 || size % 4 != 0) return false;
    if (GetBE16(bytes + 2) + kStunHeaderSize != size) return false;

    uint32_t current_pos = kStunHeaderSize;
    bool has_message_integrity_attr = false;
    while (current_pos + kStunAttributeHeaderSize <= size) {
        const uint16_t attr_type = GetBE16(bytes + current_pos);
        const uint16_t attr_length = GetBE16(bytes + current_pos + 2);
        if (attr_type == STUN_ATTR_MESSAGE_INTEGRITY) {
            if (attr_length != kStunMessageIntegritySize ||
                current_pos + kStunAttributeHeaderSize + kStunMessageIntegritySize > size) {
                return false;
            }
            has_message_integrity_attr = true;
            break;
        }
        current_pos += kStunAttributeHeaderSize + attr_length + Padding(attr_length);
    }
    if (!has_message_integrity_attr) return false;

    // Hashed in place, with the length field rewound to where the message
    // ended when the HMAC was made (anything after it, typically FINGERPRINT,
    // came later).
    const uint16_t hashed_len =
        static_cast<uint16_t>(current_pos - kStunHeaderSize + kStunAttributeHeaderSize + kStunMessageIntegritySize);
    const uint8_t length_field[2] = {static_cast<uint8_t>(hashed_len >> 8), static_cast<uint8_t>(hashed_len & 0xFF)};
    char hmac_value[kStunMessageIntegritySize];
    hmac->Begin();
    hmac->Update(bytes, 2);
    hmac->Update(length_field, sizeof(length_field));
    hmac->Update(bytes + 4, current_pos - 4);
    const unsigned int ret = hmac->Finish(hmac_value, sizeof(hmac_value));
    if (ret != sizeof(hmac_value)) {
        VX_LOG(LS_ERROR) << "ret is not same as hmac";
        return false;
    }
    // Constant time: how far a forged value matches must not show in the timing.
    return CRYPTO_memcmp(data + current_pos + kStunAttributeHeaderSize, hmac_value, sizeof(hmac_value)) == 0;
}

bool StunMessage::AddFingerprint() {
    auto fingerprint = std::make_unique<StunUInt32Attribute>(STUN_ATTR_FINGERPRINT, 0);
    StunUInt32Attribute* fingerprint_attr = fingerprint.get();
    std::string wire;
    wire.swap(wire_);
    AddAttribute(std::move(fingerprint));
    if (wire.empty()) {
        if (!SerializeTo(&wire)) return false;
    } else {
        // The signed bytes stand: only the new attribute and the length change.
        wire.append(kStunAttributeHeaderSize + StunUInt32Attribute::SIZE, '\0');
        PutBE16(&wire, 2, length_);
        PutBE16(&wire, wire.size() - 8, STUN_ATTR_FINGERPRINT);
        PutBE16(&wire, wire.size() - 6, StunUInt32Attribute::SIZE);
    }
    const uint32_t msg_len_for_crc32 = static_cast<uint32_t>(wire.size()) - kStunAttributeHeaderSize -
                                       StunUInt32Attribute::SIZE;
    const uint32_t value = UpdateCrc32(0, wire.data(), msg_len_for_crc32) ^ STUN_FINGERPRINT_XOR_VALUE;
    fingerprint_attr->SetValue(value);
    PutBE32(&wire, msg_len_for_crc32 + kStunAttributeHeaderSize, value);
    wire_.swap(wire);
    return true;
}

bool StunMessage::ValidateFingerprint(const char* data, uint32_t size) {
    return CheckFingerprint(reinterpret_cast<const uint8_t*>(data), size, true);
}

bool StunMessage::IsStunMessage(const uint8_t* data, uint32_t size) { return CheckFingerprint(data, size, false); }

bool StunMessage::Read(vx_utility::ByteBufferReader* buf) {
    if (!buf) return false;
    wire_.clear();
    if (!buf->ReadUInt16(&type_)) return false;
    if (type_ & 0x8000) return false;  // RTP and RTCP packets land here.
    if (!buf->ReadUInt16(&length_)) return false;

    std::string magic_cookie;
    if (!buf->ReadString(&magic_cookie, 4)) return false;
    std::string transaction_id;
    if (!buf->ReadString(&transaction_id, kStunTransactionIdLength)) return false;
    if (magic_cookie.compare(0, 4, reinterpret_cast<const char*>(kMagicCookieBytes), 4) != 0) {
        transaction_id.insert(0, magic_cookie);
    }
    transaction_id_ = transaction_id;

    if (length_ != buf->Length()) return false;

    attributes_.clear();
    bool after_integrity = false;
    while (buf->Length() > 0) {
        uint16_t attr_type = 0;
        uint16_t attr_length = 0;
        if (!buf->ReadUInt16(&attr_type) || !buf->ReadUInt16(&attr_length)) return false;
        // RFC 5389 15.4: everything after MESSAGE-INTEGRITY but FINGERPRINT
        // is outside the integrity check and is ignored.
        std::unique_ptr<StunAttribute> attr(after_integrity && attr_type != STUN_ATTR_FINGERPRINT
                                                ? nullptr
                                                : CreateAttribute(attr_type, attr_length));
        const uint32_t padded = attr_length + Padding(attr_length);
        if (attr_type == STUN_ATTR_MESSAGE_INTEGRITY) after_integrity = true;
        if (!attr) {
            if (buf->Length() < padded || !buf->Consume(padded)) return false;
            continue;
        }
        // A declared length that does not fit the value type makes the whole
        // message invalid: the parse must never fall out of step.
        if (attr->length() != attr_length) return false;
        const uint32_t before = buf->Length();
        if (!attr->Read(buf)) return false;
        if (before - buf->Length() != padded) return false;
        attributes_.push_back(std::move(attr));
    }
    return true;
}

bool StunMessage::Write(vx_utility::ByteBufferWriter* buf) const {
    if (!buf) return false;
    if (!wire_.empty()) {
        buf->WriteBytes(wire_.data(), static_cast<uint32_t>(wire_.size()));
        return true;
    }
    buf->WriteUInt16(type_);
    buf->WriteUInt16(length_);
    if (!IsLegacy()) buf->WriteUInt32(kStunMagicCookie);
    buf->WriteString(transaction_id_);
    for (const auto& attr : attributes_) {
        buf->WriteUInt16(static_cast<uint16_t>(attr->type()));
        buf->WriteUInt16(static_cast<uint16_t>(attr->length()));
        if (!attr->Write(buf)) return false;
    }
    return true;
}

StunAttributeValueType StunMessage::GetAttributeValueType(int type) const {
    switch (type) {
        case STUN_ATTR_MAPPED_ADDRESS:
        case STUN_ATTR_ALTERNATE_SERVER:
            return STUN_VALUE_TYPE_ADDRESS;
        case STUN_ATTR_USERNAME:
        case STUN_ATTR_MESSAGE_INTEGRITY:
        case STUN_ATTR_REALM:
        case STUN_ATTR_NONCE:
        case STUN_ATTR_SOFTWARE:
        case 0x802F:  // typed, but never built or read here; no fixed meaning
            return STUN_VALUE_TYPE_BYTE_STRING;
        case STUN_ATTR_ERROR_CODE:
            return STUN_VALUE_TYPE_ERROR_CODE;
        case STUN_ATTR_UNKNOWN_ATTRIBUTES:
            return STUN_VALUE_TYPE_UINT16_LIST;
        case STUN_ATTR_XOR_MAPPED_ADDRESS:
            return STUN_VALUE_TYPE_XOR_ADDRESS;
        case STUN_ATTR_FINGERPRINT:
        case STUN_ATTR_RETRANSMIT_COUNT:
            return STUN_VALUE_TYPE_UINT32;
        default:
            return STUN_VALUE_TYPE_UNKNOWN;
    }
}

StunAttribute* StunMessage::CreateAttribute(int type, size_t length) {
    return StunAttribute::Create(GetAttributeValueType(type), static_cast<uint16_t>(type),
                                 static_cast<uint16_t>(length), this);
}

StunAttributeValueType IceMessage::GetAttributeValueType(int type) const {
    switch (type) {
        case STUN_ATTR_PRIORITY:
        case 0xC001:  // these two are typed, but never built or read here
        case 0xC057:
            return STUN_VALUE_TYPE_UINT32;
        case STUN_ATTR_USE_CANDIDATE:
            return STUN_VALUE_TYPE_BYTE_STRING;
        case STUN_ATTR_ICE_CONTROLLED:
        case STUN_ATTR_ICE_CONTROLLING:
            return STUN_VALUE_TYPE_UINT64;
        default:
            return StunMessage::GetAttributeValueType(type);
    }
}

StunAttribute* StunAttribute::Create(StunAttributeValueType value_type, uint16_t type, uint16_t length,
                                     StunMessage* owner) {
    switch (value_type) {
        case STUN_VALUE_TYPE_ADDRESS:
            return new StunAddressAttribute(type, length);
        case STUN_VALUE_TYPE_XOR_ADDRESS:
            return new StunXorAddressAttribute(type, length, owner);
        case STUN_VALUE_TYPE_UINT32:
            return new StunUInt32Attribute(type);
        case STUN_VALUE_TYPE_UINT64:
            return new StunUInt64Attribute(type);
        case STUN_VALUE_TYPE_BYTE_STRING:
            return new StunByteStringAttribute(type, length);
        case STUN_VALUE_TYPE_ERROR_CODE:
            return new StunErrorCodeAttribute(type, length);
        case STUN_VALUE_TYPE_UINT16_LIST:
            return new StunUInt16ListAttribute(type, length);
        default:
            return nullptr;
    }
}

std::unique_ptr<StunAddressAttribute> StunAttribute::CreateAddress(uint16_t type) {
    return std::make_unique<StunAddressAttribute>(type, 0);
}

std::unique_ptr<StunXorAddressAttribute> StunAttribute::CreateXorAddress(uint16_t type) {
    return std::make_unique<StunXorAddressAttribute>(type, 0, nullptr);
}

std::unique_ptr<StunUInt32Attribute> StunAttribute::CreateUInt32(uint16_t type) {
    return std::make_unique<StunUInt32Attribute>(type);
}

std::unique_ptr<StunUInt64Attribute> StunAttribute::CreateUInt64(uint16_t type) {
    return std::make_unique<StunUInt64Attribute>(type);
}

std::unique_ptr<StunByteStringAttribute> StunAttribute::CreateByteString(uint16_t type) {
    return std::make_unique<StunByteStringAttribute>(type, static_cast<uint16_t>(0));
}

std::unique_ptr<StunErrorCodeAttribute> StunAttribute::CreateErrorCode() {
    return std::make_unique<StunErrorCodeAttribute>(STUN_ATTR_ERROR_CODE, StunErrorCodeAttribute::MIN_SIZE);
}

std::unique_ptr<StunUInt16ListAttribute> StunAttribute::CreateUnknownAttributes() {
    return std::make_unique<StunUInt16ListAttribute>(STUN_ATTR_UNKNOWN_ATTRIBUTES, 0);
}

void StunAttribute::WritePadding(vx_utility::ByteBufferWriter* buf) const {
    const uint32_t pad = Padding(length());
    if (pad) {
        const char zeroes[4] = {0};
        buf->WriteBytes(zeroes, pad);
    }
}

bool StunAttribute::ConsumePadding(vx_utility::ByteBufferReader* buf) const {
    const uint32_t pad = Padding(length());
    return pad == 0 || buf->Consume(pad);
}

StunAddressAttribute::StunAddressAttribute(uint16_t type, const SocketAddress& addr) : StunAttribute(type, 0) {
    SetAddress(addr);
}

StunAddressAttribute::StunAddressAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}

StunAddressFamily StunAddressAttribute::family() const {
    switch (address_.ipaddr().family()) {
        case AF_INET:
            return STUN_ADDRESS_IPV4;
        case AF_INET6:
            return STUN_ADDRESS_IPV6;
        default:
            return STUN_ADDRESS_UNDEF;
    }
}

void StunAddressAttribute::SetAddress(const SocketAddress& addr) {
    address_ = addr;
    EnsureAddressLength();
}

void StunAddressAttribute::SetIP(const IPAddress& ip) {
    address_.SetIP(ip);
    EnsureAddressLength();
}

void StunAddressAttribute::EnsureAddressLength() {
    switch (family()) {
        case STUN_ADDRESS_IPV4:
            SetLength(SIZE_IP4);
            break;
        case STUN_ADDRESS_IPV6:
            SetLength(SIZE_IP6);
            break;
        default:
            SetLength(SIZE_UNDEF);
            break;
    }
}

bool StunAddressAttribute::Read(vx_utility::ByteBufferReader* buf) {
    uint8_t dummy = 0;
    uint8_t stun_family = 0;
    uint16_t port = 0;
    if (!buf->ReadUInt8(&dummy) || !buf->ReadUInt8(&stun_family) || !buf->ReadUInt16(&port)) return false;
    if (stun_family == STUN_ADDRESS_IPV4) {
        in_addr v4addr;
        if (length() != SIZE_IP4 || !buf->ReadBytes(reinterpret_cast<char*>(&v4addr), sizeof(v4addr))) return false;
        address_ = SocketAddress(IPAddress(v4addr), port);
    } else if (stun_family == STUN_ADDRESS_IPV6) {
        in6_addr v6addr;
        if (length() != SIZE_IP6 || !buf->ReadBytes(reinterpret_cast<char*>(&v6addr), sizeof(v6addr))) return false;
        address_ = SocketAddress(IPAddress(v6addr), port);
    } else {
        return false;
    }
    EnsureAddressLength();
    return true;
}

bool StunAddressAttribute::Write(vx_utility::ByteBufferWriter* buf) const {
    const StunAddressFamily address_family = family();
    if (address_family == STUN_ADDRESS_UNDEF) {
        VX_LOG(LS_ERROR) << "Error writing address attribute: unknown family.";
        return false;
    }
    WriteAddressValue(buf, address_family, address_.port(), address_.ipaddr());
    return true;
}

StunXorAddressAttribute::StunXorAddressAttribute(uint16_t type, const SocketAddress& addr)
    : StunAddressAttribute(type, addr) {}

StunXorAddressAttribute::StunXorAddressAttribute(uint16_t type, uint16_t length, StunMessage* owner)
    : StunAddressAttribute(type, length), owner_(owner) {}

IPAddress StunXorAddressAttribute::GetXoredIP() const {
    if (!owner_) return IPAddress();
    const IPAddress ip = address_.ipaddr();
    if (ip.family() == AF_INET) {
        in_addr v4addr = ip.ipv4_address();
        uint8_t* b = reinterpret_cast<uint8_t*>(&v4addr.s_addr);
        for (int i = 0; i < 4; ++i) b[i] ^= kMagicCookieBytes[i];
        return IPAddress(v4addr);
    }
    if (ip.family() == AF_INET6) {
        const std::string& transaction_id = owner_->transaction_id();
        if (transaction_id.size() != kStunTransactionIdLength) return IPAddress();
        in6_addr v6addr = ip.ipv6_address();
        for (int i = 0; i < 4; ++i) v6addr.s6_addr[i] ^= kMagicCookieBytes[i];
        for (size_t i = 0; i < kStunTransactionIdLength; ++i) {
            v6addr.s6_addr[4 + i] ^= static_cast<uint8_t>(transaction_id[i]);
        }
        return IPAddress(v6addr);
    }
    return IPAddress();
}

bool StunXorAddressAttribute::Read(vx_utility::ByteBufferReader* buf) {
    if (!StunAddressAttribute::Read(buf)) return false;
    const uint16_t xoredport = port() ^ kXorPortMask;
    const IPAddress xored_ip = GetXoredIP();
    address_ = SocketAddress(xored_ip, xoredport);
    return true;
}

bool StunXorAddressAttribute::Write(vx_utility::ByteBufferWriter* buf) const {
    const StunAddressFamily address_family = family();
    if (address_family == STUN_ADDRESS_UNDEF) {
        VX_LOG(LS_ERROR) << "Error writing xor-address attribute: unknown family.";
        return false;
    }
    const IPAddress xored_ip = GetXoredIP();
    if (xored_ip.family() == AF_UNSPEC) return false;
    WriteAddressValue(buf, address_family, port() ^ kXorPortMask, xored_ip);
    return true;
}

StunUInt32Attribute::StunUInt32Attribute(uint16_t type, uint32_t value) : StunAttribute(type, SIZE), bits_(value) {}

StunUInt32Attribute::StunUInt32Attribute(uint16_t type) : StunAttribute(type, SIZE), bits_(0) {}

bool StunUInt32Attribute::GetBit(size_t index) const {
    if (!BitIndexValid(index)) return false;
    return static_cast<bool>((bits_ >> index) & 0x1);
}

void StunUInt32Attribute::SetBit(size_t index, bool value) {
    if (!BitIndexValid(index)) return;
    bits_ &= ~(1u << index);
    bits_ |= value ? (1u << index) : 0;
}

bool StunUInt32Attribute::Read(vx_utility::ByteBufferReader* buf) {
    return length() == SIZE && buf->ReadUInt32(&bits_);
}

bool StunUInt32Attribute::Write(vx_utility::ByteBufferWriter* buf) const {
    buf->WriteUInt32(bits_);
    return true;
}

StunUInt64Attribute::StunUInt64Attribute(uint16_t type, uint64_t value) : StunAttribute(type, SIZE), bits_(value) {}

StunUInt64Attribute::StunUInt64Attribute(uint16_t type) : StunAttribute(type, SIZE), bits_(0) {}

bool StunUInt64Attribute::Read(vx_utility::ByteBufferReader* buf) {
    return length() == SIZE && buf->ReadUInt64(&bits_);
}

bool StunUInt64Attribute::Write(vx_utility::ByteBufferWriter* buf) const {
    buf->WriteUInt64(bits_);
    return true;
}

StunByteStringAttribute::StunByteStringAttribute(uint16_t type) : StunAttribute(type, 0) {}

StunByteStringAttribute::StunByteStringAttribute(uint16_t type, const std::string& str) : StunAttribute(type, 0) {
    CopyBytes(str.data(), str.size());
}

StunByteStringAttribute::StunByteStringAttribute(uint16_t type, const void* bytes, size_t length)
    : StunAttribute(type, 0) {
    CopyBytes(bytes, length);
}

StunByteStringAttribute::StunByteStringAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}

void StunByteStringAttribute::CopyBytes(const char* bytes) { CopyBytes(bytes, bytes ? std::strlen(bytes) : 0); }

void StunByteStringAttribute::CopyBytes(const void* bytes, size_t length) {
    if (!bytes || length > 0xFFFF) length = 0;
    bytes_.assign(static_cast<const char*>(bytes ? bytes : ""), length);
    SetLength(static_cast<uint16_t>(length));
}

uint8_t StunByteStringAttribute::GetByte(size_t index) const {
    if (!ByteIndexValid(bytes_, length(), index)) return 0;
    return static_cast<uint8_t>(bytes_[index]);
}

void StunByteStringAttribute::SetByte(size_t index, uint8_t value) {
    if (!ByteIndexValid(bytes_, length(), index)) return;
    bytes_[index] = static_cast<char>(value);
}

bool StunByteStringAttribute::Read(vx_utility::ByteBufferReader* buf) {
    std::string bytes;
    if (!buf->ReadString(&bytes, static_cast<uint32_t>(length()))) return false;
    bytes_.swap(bytes);
    return ConsumePadding(buf);
}

bool StunByteStringAttribute::Write(vx_utility::ByteBufferWriter* buf) const {
    buf->WriteString(bytes_);
    WritePadding(buf);
    return true;
}

StunErrorCodeAttribute::StunErrorCodeAttribute(uint16_t type, int code, const std::string& reason)
    : StunAttribute(type, 0) {
    SetCode(code);
    SetReason(reason);
}

StunErrorCodeAttribute::StunErrorCodeAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}

void StunErrorCodeAttribute::SetCode(int code) {
    class_ = static_cast<uint8_t>(code / 100);
    number_ = static_cast<uint8_t>(code % 100);
}

void StunErrorCodeAttribute::SetReason(const std::string& reason) {
    reason_ = reason.substr(0, 0xFFFF - MIN_SIZE);
    SetLength(static_cast<uint16_t>(MIN_SIZE + reason_.size()));
}

bool StunErrorCodeAttribute::Read(vx_utility::ByteBufferReader* buf) {
    if (length() < MIN_SIZE) return false;
    uint32_t val = 0;
    if (!buf->ReadUInt32(&val)) return false;
    if ((val >> 11) != 0) VX_LOG(LS_ERROR) << "error-code bits not zero";
    class_ = static_cast<uint8_t>((val >> 8) & 0x7);
    number_ = static_cast<uint8_t>(val & 0xff);
    std::string reason;
    if (!buf->ReadString(&reason, static_cast<uint32_t>(length() - MIN_SIZE))) return false;
    reason_.swap(reason);
    return ConsumePadding(buf);
}

bool StunErrorCodeAttribute::Write(vx_utility::ByteBufferWriter* buf) const {
    buf->WriteUInt32(static_cast<uint32_t>(class_) << 8 | number_);
    buf->WriteString(reason_);
    WritePadding(buf);
    return true;
}

StunUInt16ListAttribute::StunUInt16ListAttribute(uint16_t type, uint16_t length) : StunAttribute(type, length) {}

uint16_t StunUInt16ListAttribute::GetType(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= attr_types_.size()) return 0;
    return attr_types_[static_cast<size_t>(index)];
}

void StunUInt16ListAttribute::SetType(int index, uint16_t value) {
    if (index < 0 || static_cast<size_t>(index) >= attr_types_.size()) return;
    attr_types_[static_cast<size_t>(index)] = value;
}

void StunUInt16ListAttribute::AddType(uint16_t value) {
    attr_types_.push_back(value);
    SetLength(static_cast<uint16_t>(attr_types_.size() * 2));
}

bool StunUInt16ListAttribute::Read(vx_utility::ByteBufferReader* buf) {
    if (length() % 2) return false;
    attr_types_.clear();
    for (size_t i = 0; i < length() / 2; i++) {
        uint16_t attr = 0;
        if (!buf->ReadUInt16(&attr)) return false;
        attr_types_.push_back(attr);
    }
    return ConsumePadding(buf);
}

bool StunUInt16ListAttribute::Write(vx_utility::ByteBufferWriter* buf) const {
    for (uint16_t t : attr_types_) buf->WriteUInt16(t);
    WritePadding(buf);
    return true;
}

}  // namespace vxrtc
