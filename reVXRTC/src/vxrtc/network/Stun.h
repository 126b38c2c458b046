#ifndef VXRTC_NETWORK_STUN_H_
#define VXRTC_NETWORK_STUN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vxrtc/network/socketaddress.h"

namespace vx_utility {
class ByteBufferReader;
class ByteBufferWriter;
}  // namespace vx_utility

namespace vxrtc {

class Hmac;

enum StunMessageType {
    STUN_BINDING_REQUEST = 0x0001,
    STUN_BINDING_INDICATION = 0x0011,
    STUN_BINDING_RESPONSE = 0x0101,
    STUN_BINDING_ERROR_RESPONSE = 0x0111,
};

enum StunAttributeType {
    STUN_ATTR_MAPPED_ADDRESS = 0x0001,
    STUN_ATTR_USERNAME = 0x0006,
    STUN_ATTR_MESSAGE_INTEGRITY = 0x0008,
    STUN_ATTR_ERROR_CODE = 0x0009,
    STUN_ATTR_UNKNOWN_ATTRIBUTES = 0x000a,
    STUN_ATTR_REALM = 0x0014,
    STUN_ATTR_NONCE = 0x0015,
    STUN_ATTR_XOR_MAPPED_ADDRESS = 0x0020,
    STUN_ATTR_SOFTWARE = 0x8022,
    STUN_ATTR_ALTERNATE_SERVER = 0x8023,
    STUN_ATTR_FINGERPRINT = 0x8028,
    STUN_ATTR_RETRANSMIT_COUNT = 0xFF00,
};

enum IceAttributeType {
    STUN_ATTR_PRIORITY = 0x0024,
    STUN_ATTR_USE_CANDIDATE = 0x0025,
    STUN_ATTR_ICE_CONTROLLED = 0x8029,
    STUN_ATTR_ICE_CONTROLLING = 0x802A,
};

enum StunAttributeValueType {
    STUN_VALUE_TYPE_UNKNOWN = 0,
    STUN_VALUE_TYPE_ADDRESS = 1,
    STUN_VALUE_TYPE_XOR_ADDRESS = 2,
    STUN_VALUE_TYPE_UINT32 = 3,
    STUN_VALUE_TYPE_UINT64 = 4,
    STUN_VALUE_TYPE_BYTE_STRING = 5,
    STUN_VALUE_TYPE_ERROR_CODE = 6,
    STUN_VALUE_TYPE_UINT16_LIST = 7,
};

enum StunAddressFamily {
    STUN_ADDRESS_UNDEF = 0,
    STUN_ADDRESS_IPV4 = 1,
    STUN_ADDRESS_IPV6 = 2,
};

enum StunErrorCode {
    STUN_ERROR_TRY_ALTERNATE = 300,
    STUN_ERROR_BAD_REQUEST = 400,
    STUN_ERROR_UNAUTHORIZED = 401,
    STUN_ERROR_FORBIDDEN = 403,
    STUN_ERROR_STALE_CREDENTIALS = 430,
    STUN_ERROR_ALLOCATION_MISMATCH = 437,
    STUN_ERROR_STALE_NONCE = 438,
    STUN_ERROR_WRONG_CREDENTIALS = 441,
    STUN_ERROR_UNSUPPORTED_PROTOCOL = 442,
    STUN_ERROR_ROLE_CONFLICT = 487,
    STUN_ERROR_SERVER_ERROR = 500,
    STUN_ERROR_GLOBAL_FAILURE = 600,
};

extern const char STUN_ERROR_REASON_TRY_ALTERNATE_SERVER[];
extern const char STUN_ERROR_REASON_BAD_REQUEST[];
extern const char STUN_ERROR_REASON_UNAUTHORIZED[];
extern const char STUN_ERROR_REASON_FORBIDDEN[];
extern const char STUN_ERROR_REASON_STALE_CREDENTIALS[];
extern const char STUN_ERROR_REASON_ALLOCATION_MISMATCH[];
extern const char STUN_ERROR_REASON_STALE_NONCE[];
extern const char STUN_ERROR_REASON_WRONG_CREDENTIALS[];
extern const char STUN_ERROR_REASON_UNSUPPORTED_PROTOCOL[];
extern const char STUN_ERROR_REASON_ROLE_CONFLICT[];
extern const char STUN_ERROR_REASON_SERVER_ERROR[];

extern const char EMPTY_TRANSACTION_ID[];
const uint32_t kStunMagicCookie = 0x2112A442;
const size_t kStunHeaderSize = 20;
const size_t kStunTransactionIdLength = 12;
const size_t kStunLegacyTransactionIdLength = 16;
const size_t kStunMessageIntegritySize = 20;
const uint32_t STUN_FINGERPRINT_XOR_VALUE = 0x5354554E;

class StunAttribute;
class StunAddressAttribute;
class StunXorAddressAttribute;
class StunUInt32Attribute;
class StunUInt64Attribute;
class StunByteStringAttribute;
class StunErrorCodeAttribute;
class StunUInt16ListAttribute;

// A STUN message: header and an ordered list of owned attributes.
class StunMessage {
public:
    StunMessage();
    virtual ~StunMessage();
    StunMessage(const StunMessage&) = delete;
    StunMessage& operator=(const StunMessage&) = delete;

    virtual StunMessage* CreateNew() const { return new StunMessage(); }

    int type() const { return type_; }
    size_t length() const { return length_; }
    const std::string& transaction_id() const { return transaction_id_; }
    bool IsLegacy() const;

    void SetType(int type) {
        type_ = static_cast<uint16_t>(type);
        wire_.clear();
    }
    bool SetTransactionID(const std::string& str);

    const StunAddressAttribute* GetAddress(int type) const;
    const StunUInt32Attribute* GetUInt32(int type) const;
    const StunUInt64Attribute* GetUInt64(int type) const;
    const StunByteStringAttribute* GetByteString(int type) const;
    const StunErrorCodeAttribute* GetErrorCode() const;
    int GetErrorCodeValue() const;
    const StunUInt16ListAttribute* GetUnknownAttributes() const;
    const StunAttribute* GetAttribute(int type) const;

    void AddAttribute(std::unique_ptr<StunAttribute> attr);

    bool AddMessageIntegrity(const std::string& password);
    bool AddMessageIntegrity(const char* key, uint32_t keylen);
    // With an HMAC-SHA1 already keyed with the password, kept by its owner.
    bool AddMessageIntegrity(Hmac* hmac);
    static bool ValidateMessageIntegrity(const char* data, uint32_t size, const std::string& password);
    static bool ValidateMessageIntegrity(const char* data, uint32_t size, Hmac* hmac);

    bool AddFingerprint();
    static bool ValidateFingerprint(const char* data, uint32_t size);
    // Silent form of ValidateFingerprint: the quick test of received packets.
    static bool IsStunMessage(const uint8_t* data, uint32_t size);

    bool Read(vx_utility::ByteBufferReader* buf);
    bool Write(vx_utility::ByteBufferWriter* buf) const;
    // The bytes Write would write, as one string.
    bool SerializeTo(std::string* out) const;

    static bool IsValidTransactionId(const std::string& transaction_id);

protected:
    virtual StunAttributeValueType GetAttributeValueType(int type) const;

private:
    StunAttribute* CreateAttribute(int type, size_t length);
    // Appends without touching the signed bytes (the signing steps do that).
    void AppendAttribute(std::unique_ptr<StunAttribute> attr);

    uint16_t type_;
    uint16_t length_;
    std::string transaction_id_;
    std::vector<std::unique_ptr<StunAttribute>> attributes_;
    // The message as written when MESSAGE-INTEGRITY and FINGERPRINT were
    // added, with their values patched in; Write sends it as it stands, so
    // a signed message is serialised once. Any other change empties it.
    std::string wire_;
};

// The ICE flavour: knows PRIORITY, USE-CANDIDATE and the role attributes.
class IceMessage : public StunMessage {
public:
    StunMessage* CreateNew() const override { return new IceMessage(); }

protected:
    StunAttributeValueType GetAttributeValueType(int type) const override;
};

class StunAttribute {
public:
    virtual ~StunAttribute() = default;
    int type() const { return type_; }
    size_t length() const { return length_; }

    virtual StunAttributeValueType value_type() const = 0;
    virtual void SetOwner(StunMessage* /*owner*/) {}
    virtual bool Read(vx_utility::ByteBufferReader* buf) = 0;
    virtual bool Write(vx_utility::ByteBufferWriter* buf) const = 0;

    static StunAttribute* Create(StunAttributeValueType value_type, uint16_t type, uint16_t length,
                                 StunMessage* owner);
    static std::unique_ptr<StunAddressAttribute> CreateAddress(uint16_t type);
    static std::unique_ptr<StunXorAddressAttribute> CreateXorAddress(uint16_t type);
    static std::unique_ptr<StunUInt32Attribute> CreateUInt32(uint16_t type);
    static std::unique_ptr<StunUInt64Attribute> CreateUInt64(uint16_t type);
    static std::unique_ptr<StunByteStringAttribute> CreateByteString(uint16_t type);
    static std::unique_ptr<StunErrorCodeAttribute> CreateErrorCode();
    static std::unique_ptr<StunUInt16ListAttribute> CreateUnknownAttributes();

protected:
    StunAttribute(uint16_t type, uint16_t length) : type_(type), length_(length) {}
    void SetLength(uint16_t length) { length_ = length; }
    void WritePadding(vx_utility::ByteBufferWriter* buf) const;
    bool ConsumePadding(vx_utility::ByteBufferReader* buf) const;

private:
    uint16_t type_;
    uint16_t length_;
};

class StunAddressAttribute : public StunAttribute {
public:
    static constexpr uint16_t SIZE_UNDEF = 0;
    static constexpr uint16_t SIZE_IP4 = 8;
    static constexpr uint16_t SIZE_IP6 = 20;

    StunAddressAttribute(uint16_t type, const SocketAddress& addr);
    StunAddressAttribute(uint16_t type, uint16_t length);

    StunAttributeValueType value_type() const override { return STUN_VALUE_TYPE_ADDRESS; }
    StunAddressFamily family() const;
    const SocketAddress& GetAddress() const { return address_; }
    const IPAddress& ipaddr() const { return address_.ipaddr(); }
    uint16_t port() const { return address_.port(); }
    void SetAddress(const SocketAddress& addr);
    void SetIP(const IPAddress& ip);
    void SetPort(uint16_t port) { address_.SetPort(port); }

    bool Read(vx_utility::ByteBufferReader* buf) override;
    bool Write(vx_utility::ByteBufferWriter* buf) const override;

private:
    void EnsureAddressLength();

protected:
    SocketAddress address_;
};

class StunXorAddressAttribute : public StunAddressAttribute {
public:
    StunXorAddressAttribute(uint16_t type, const SocketAddress& addr);
    StunXorAddressAttribute(uint16_t type, uint16_t length, StunMessage* owner);

    StunAttributeValueType value_type() const override { return STUN_VALUE_TYPE_XOR_ADDRESS; }
    void SetOwner(StunMessage* owner) override { owner_ = owner; }
    IPAddress GetXoredIP() const;

    bool Read(vx_utility::ByteBufferReader* buf) override;
    bool Write(vx_utility::ByteBufferWriter* buf) const override;

private:
    StunMessage* owner_ = nullptr;
};

class StunUInt32Attribute : public StunAttribute {
public:
    static constexpr uint16_t SIZE = 4;
    StunUInt32Attribute(uint16_t type, uint32_t value);
    explicit StunUInt32Attribute(uint16_t type);

    StunAttributeValueType value_type() const override { return STUN_VALUE_TYPE_UINT32; }
    uint32_t value() const { return bits_; }
    void SetValue(uint32_t bits) { bits_ = bits; }
    bool GetBit(size_t index) const;
    void SetBit(size_t index, bool value);

    bool Read(vx_utility::ByteBufferReader* buf) override;
    bool Write(vx_utility::ByteBufferWriter* buf) const override;

private:
    uint32_t bits_;
};

class StunUInt64Attribute : public StunAttribute {
public:
    static constexpr uint16_t SIZE = 8;
    StunUInt64Attribute(uint16_t type, uint64_t value);
    explicit StunUInt64Attribute(uint16_t type);

    StunAttributeValueType value_type() const override { return STUN_VALUE_TYPE_UINT64; }
    uint64_t value() const { return bits_; }
    void SetValue(uint64_t bits) { bits_ = bits; }

    bool Read(vx_utility::ByteBufferReader* buf) override;
    bool Write(vx_utility::ByteBufferWriter* buf) const override;

private:
    uint64_t bits_;
};

class StunByteStringAttribute : public StunAttribute {
public:
    explicit StunByteStringAttribute(uint16_t type);
    StunByteStringAttribute(uint16_t type, const std::string& str);
    StunByteStringAttribute(uint16_t type, const void* bytes, size_t length);
    StunByteStringAttribute(uint16_t type, uint16_t length);

    StunAttributeValueType value_type() const override { return STUN_VALUE_TYPE_BYTE_STRING; }
    const char* bytes() const { return bytes_.data(); }
    std::string GetString() const { return bytes_; }

    void CopyBytes(const char* bytes);
    void CopyBytes(const void* bytes, size_t length);
    uint8_t GetByte(size_t index) const;
    void SetByte(size_t index, uint8_t value);

    bool Read(vx_utility::ByteBufferReader* buf) override;
    bool Write(vx_utility::ByteBufferWriter* buf) const override;

private:
    std::string bytes_;
};

class StunErrorCodeAttribute : public StunAttribute {
public:
    static constexpr uint16_t MIN_SIZE = 4;
    StunErrorCodeAttribute(uint16_t type, int code, const std::string& reason);
    StunErrorCodeAttribute(uint16_t type, uint16_t length);

    StunAttributeValueType value_type() const override { return STUN_VALUE_TYPE_ERROR_CODE; }
    int code() const { return class_ * 100 + number_; }
    int eclass() const { return class_; }
    int number() const { return number_; }
    const std::string& reason() const { return reason_; }
    void SetCode(int code);
    void SetReason(const std::string& reason);

    bool Read(vx_utility::ByteBufferReader* buf) override;
    bool Write(vx_utility::ByteBufferWriter* buf) const override;

private:
    uint8_t class_ = 0;
    uint8_t number_ = 0;
    std::string reason_;
};

class StunUInt16ListAttribute : public StunAttribute {
public:
    StunUInt16ListAttribute(uint16_t type, uint16_t length);

    StunAttributeValueType value_type() const override { return STUN_VALUE_TYPE_UINT16_LIST; }
    size_t Size() const { return attr_types_.size(); }
    uint16_t GetType(int index) const;
    void SetType(int index, uint16_t value);
    void AddType(uint16_t value);

    bool Read(vx_utility::ByteBufferReader* buf) override;
    bool Write(vx_utility::ByteBufferWriter* buf) const override;

private:
    std::vector<uint16_t> attr_types_;
};

int GetStunSuccessResponseType(int request_type);
int GetStunErrorResponseType(int request_type);
bool IsStunRequestType(int msg_type);
bool IsStunIndicationType(int msg_type);
bool IsStunSuccessResponseType(int msg_type);
bool IsStunErrorResponseType(int msg_type);

// RFC 5389 long-term credential key: MD5(username ":" realm ":" password).
bool ComputeStunCredentialHash(const std::string& username, const std::string& realm, const std::string& password,
                               std::string* hash);

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_STUN_H_
