#ifndef VXRTC_NETWORK_STUNHANDLER_H_
#define VXRTC_NETWORK_STUNHANDLER_H_

#include <cstdint>
#include <string>

#include "vx_utility/raw_buffer.h"
#include "vxrtc/crypto/MessageDigest.h"
#include "vxrtc/network/Stun.h"
#include "vxrtc/network/socketaddress.h"

namespace vxrtc {

class PhysicalSocket;

// The STUN binding of one relay line with ICE short-term credentials. Does no
// I/O: each message it builds waits in its output buffer for the owner.
class StunHandler {
public:
    static constexpr uint32_t kPriority = 0x50FFFFFF;
    static constexpr char kSoftware[] = "VXM_44";
    static constexpr size_t kMinUsernameLength = 4;
    static constexpr size_t kMaxUsernameLength = 255;
    static constexpr size_t kMinPasswordLength = 22;
    static constexpr size_t kMaxPasswordLength = 256;
    static constexpr uint32_t kGeneratedUsernameLength = 4;
    static constexpr uint32_t kGeneratedPasswordLength = 24;
    static constexpr uint32_t kHighRetransmitCount = 5;

    StunHandler();
    ~StunHandler();
    StunHandler(const StunHandler&) = delete;
    StunHandler& operator=(const StunHandler&) = delete;

    static bool IsStunMessage(const uint8_t* data, uint32_t size);
    static bool GenerateStunUsernameAndPasswword(std::string& username, std::string& password);

    bool Initialize(const std::string& local_username, const std::string& local_password,
                    const std::string& remote_username, const std::string& remote_password, PhysicalSocket* socket);
    bool Finalize();

    bool SendBindingRequest(uint32_t retransmit_count);
    bool ProcessPacket(const uint8_t* data, uint32_t size, const SocketAddress& remote_address);

    uint32_t OutputBufferSize() const { return output_buffer_.size; }
    bool GetOutputBuffer(vx_utility::RawBuffer& buffer);

    bool binding_complete() const { return binding_complete_; }
    bool is_ice_controlling() const { return is_ice_controlling_; }
    uint64_t tie_breaker() const { return tie_breaker_; }
    const std::string& transaction_id() const { return transaction_id_; }

private:
    bool ProcessBindingRequestMessage(const IceMessage& msg, const uint8_t* data, uint32_t size,
                                      const SocketAddress& remote_address);
    bool ProcessBindingResponseMessage(const IceMessage& msg, const uint8_t* data, uint32_t size);
    bool ProcessBindingErrorResponseMessage(const IceMessage& msg);
    bool ProcessBindingIndicationMessage(const IceMessage& msg);
    bool SendBindingResponse(const IceMessage& request, const SocketAddress& remote_address);
    bool SendBindingErrorResponse(const IceMessage& request, int code, const std::string& reason);
    bool ParseStunUsername(const IceMessage& msg, std::string* first, std::string* second);
    bool MaybeIceRoleConflict(const IceMessage& msg, bool* conflict);
    // Writes msg into the output buffer; logs "failed in <what>" when it cannot.
    bool WriteToOutput(const StunMessage& msg, const char* what, bool check_fingerprint);
    void ResetRandomState();
    void WipePasswords();
    // Keys both HMACs with the passwords held now.
    void KeyIntegrity();

    bool binding_complete_ = false;
    bool is_ice_controlling_ = true;
    uint64_t tie_breaker_ = 0;
    std::string transaction_id_;
    std::string remote_username_;
    std::string remote_password_;
    std::string local_username_;
    std::string local_password_;
    vx_utility::RawBuffer output_buffer_;
    // Reused for every message written, so building one allocates less.
    std::string output_scratch_;
    // MESSAGE-INTEGRITY of what we answer and check with local_password_,
    // and of our requests and their answers with remote_password_.
    Hmac local_hmac_{DIGEST_SHA_1};
    Hmac remote_hmac_{DIGEST_SHA_1};
    // A request of ours is on the wire and unanswered: only then may an error
    // response with our transaction id change anything.
    bool request_outstanding_ = false;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_STUNHANDLER_H_
