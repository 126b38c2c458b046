#include "vxrtc/network/StunHandler.h"

#include <cstring>

#include "vx_utility/byte_buffer.h"
#include "vx_utility/logging.h"
#include "vx_utility/stringencode.h"
#include "vxrtc/crypto/random.h"
#include "vxrtc/network/log_text.h"
#include "vxrtc/network/secret_mask.h"

namespace vxrtc {

StunHandler::StunHandler() {
    ResetRandomState();
    KeyIntegrity();
}

void StunHandler::KeyIntegrity() {
    local_hmac_.SetKey(local_password_.data(), static_cast<unsigned int>(local_password_.size()));
    remote_hmac_.SetKey(remote_password_.data(), static_cast<unsigned int>(remote_password_.size()));
}

StunHandler::~StunHandler() { WipePasswords(); }

void StunHandler::WipePasswords() {
    // Credentials of the connection: do not leave them in freed memory.
    std::fill(local_password_.begin(), local_password_.end(), '\0');
    std::fill(remote_password_.begin(), remote_password_.end(), '\0');
}

void StunHandler::ResetRandomState() {
    uint64_t tie_breaker = 0;
    GenerateRandomNumber(&tie_breaker, sizeof(tie_breaker));
    tie_breaker_ = tie_breaker;
    GenerateRandomBase64String(transaction_id_, kStunTransactionIdLength);
}

bool StunHandler::IsStunMessage(const uint8_t* data, uint32_t size) { return StunMessage::IsStunMessage(data, size); }

bool StunHandler::GenerateStunUsernameAndPasswword(std::string& username, std::string& password) {
    GenerateRandomBase64String(username, kGeneratedUsernameLength);
    GenerateRandomBase64String(password, kGeneratedPasswordLength);
    return true;
}

namespace {

// Lengths of one side's ICE credentials; the user name is logged masked and
// the password never.
bool CredentialsValid(const char* side, const std::string& username, const std::string& password) {
    if (username.size() < StunHandler::kMinUsernameLength || username.size() > StunHandler::kMaxUsernameLength) {
        VX_LOGF(LS_ERROR, "%s_username(%s) size = %d is not valid", side, MaskSecret(username).c_str(),
                static_cast<int>(username.size()));
        return false;
    }
    if (password.size() < StunHandler::kMinPasswordLength || password.size() > StunHandler::kMaxPasswordLength) {
        VX_LOGF(LS_ERROR, "%s_password size = %d is not valid", side, static_cast<int>(password.size()));
        return false;
    }
    return true;
}

}  // namespace

bool StunHandler::Initialize(const std::string& local_username, const std::string& local_password,
                             const std::string& remote_username, const std::string& remote_password,
                             PhysicalSocket* /*socket*/) {
    if (!CredentialsValid("local", local_username, local_password)) return false;
    local_username_ = local_username;
    local_password_ = local_password;
    local_hmac_.SetKey(local_password_.data(), static_cast<unsigned int>(local_password_.size()));
    if (!CredentialsValid("remote", remote_username, remote_password)) return false;
    remote_username_ = remote_username;
    remote_password_ = remote_password;
    remote_hmac_.SetKey(remote_password_.data(), static_cast<unsigned int>(remote_password_.size()));
    return true;
}

bool StunHandler::Finalize() {
    ResetRandomState();
    binding_complete_ = false;
    request_outstanding_ = false;
    is_ice_controlling_ = true;
    WipePasswords();
    local_username_.clear();
    local_password_.clear();
    remote_username_.clear();
    remote_password_.clear();
    KeyIntegrity();
    output_buffer_ = vx_utility::RawBuffer();
    return true;
}

bool StunHandler::WriteToOutput(const StunMessage& msg, const char* what, bool check_fingerprint) {
    std::string& bytes = output_scratch_;
    if (!msg.SerializeTo(&bytes)) {
        VX_LOG(LS_ERROR) << "failed in " << what;
        return false;
    }
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (check_fingerprint && !StunMessage::ValidateFingerprint(bytes.data(), size)) {
        VX_LOG(LS_ERROR) << "failed in ValidateFingerprint";
    }
    output_buffer_.SetData(reinterpret_cast<const uint8_t*>(bytes.data()), size);
    return true;
}

bool StunHandler::SendBindingRequest(uint32_t retransmit_count) {
    IceMessage bind_request;
    bind_request.SetType(STUN_BINDING_REQUEST);
    if (!bind_request.SetTransactionID(transaction_id_)) {
        VX_LOG(LS_ERROR) << "failed in bind_request.SetTransactionID";
        return false;
    }
    bind_request.AddAttribute(
        std::make_unique<StunByteStringAttribute>(STUN_ATTR_USERNAME, remote_username_ + ":" + local_username_));
    bind_request.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_RETRANSMIT_COUNT, retransmit_count));
    if (is_ice_controlling_) {
        bind_request.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLING, tie_breaker_));
        bind_request.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_USE_CANDIDATE));
    } else {
        bind_request.AddAttribute(std::make_unique<StunUInt64Attribute>(STUN_ATTR_ICE_CONTROLLED, tie_breaker_));
    }
    bind_request.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_PRIORITY, kPriority));
    bind_request.AddAttribute(std::make_unique<StunByteStringAttribute>(STUN_ATTR_SOFTWARE, kSoftware));
    bind_request.AddMessageIntegrity(&remote_hmac_);
    bind_request.AddFingerprint();
    if (!WriteToOutput(bind_request, "bind_request.Write", false)) return false;
    request_outstanding_ = true;
    return true;
}

bool StunHandler::ProcessPacket(const uint8_t* data, uint32_t size, const SocketAddress& remote_address) {
    if (!data || !StunMessage::ValidateFingerprint(reinterpret_cast<const char*>(data), size)) {
        VX_LOG(LS_WARNING) << "Unknown packet";
        return false;
    }
    IceMessage msg;
    vx_utility::ByteBufferReader reader(reinterpret_cast<const char*>(data), size);
    if (!msg.Read(&reader) || reader.Length() != 0) {
        VX_LOG(LS_WARNING) << "invalid packet";
        return false;
    }
    switch (msg.type()) {
        case STUN_BINDING_REQUEST:
            if (!ProcessBindingRequestMessage(msg, data, size, remote_address)) {
                VX_LOG(LS_ERROR) << "failed in ProcessBindingRequestMessage";
                return false;
            }
            return true;
        case STUN_BINDING_RESPONSE:
            if (!ProcessBindingResponseMessage(msg, data, size)) {
                VX_LOG(LS_ERROR) << "failed in ProcessBindingResponseMessage";
                return false;
            }
            return true;
        case STUN_BINDING_ERROR_RESPONSE:
            ProcessBindingErrorResponseMessage(msg);
            return true;
        case STUN_BINDING_INDICATION:
            ProcessBindingIndicationMessage(msg);
            return true;
        default:
            VX_LOG(LS_WARNING) << "Received STUN packet with invalid type (" << msg.type() << ")";
            return false;
    }
}

bool StunHandler::ProcessBindingRequestMessage(const IceMessage& msg, const uint8_t* data, uint32_t size,
                                               const SocketAddress& remote_address) {
    if (!msg.GetByteString(STUN_ATTR_USERNAME) || !msg.GetByteString(STUN_ATTR_MESSAGE_INTEGRITY)) {
        VX_LOG(LS_ERROR) << "Received STUN request without username/M-I";
        SendBindingErrorResponse(msg, STUN_ERROR_BAD_REQUEST, STUN_ERROR_REASON_BAD_REQUEST);
        return true;
    }
    if (!StunMessage::ValidateMessageIntegrity(reinterpret_cast<const char*>(data), size, &local_hmac_)) {
        VX_LOG(LS_ERROR) << "Received STUN request with bad M-I";
        SendBindingErrorResponse(msg, STUN_ERROR_UNAUTHORIZED, STUN_ERROR_REASON_UNAUTHORIZED);
        return true;
    }
    std::string first;
    std::string second;
    ParseStunUsername(msg, &first, &second);
    if (first != local_username_ || second != remote_username_) {
        VX_LOG(LS_ERROR) << "Received STUN request with bad local username " << EscapeLogText(MaskSecret(first))
                         << " local_username_ = " << MaskSecret(local_username_);
        SendBindingErrorResponse(msg, STUN_ERROR_UNAUTHORIZED, STUN_ERROR_REASON_UNAUTHORIZED);
        return true;
    }
    bool conflict = false;
    MaybeIceRoleConflict(msg, &conflict);
    if (conflict) {
        VX_LOG(LS_INFO) << "ice role conflict, change role, is_ice_controlling_ = " << (is_ice_controlling_ ? 1 : 0);
        return true;
    }
    if (!SendBindingResponse(msg, remote_address)) {
        VX_LOG(LS_ERROR) << "failed in SendBindingResponse";
        return false;
    }
    return true;
}

bool StunHandler::SendBindingResponse(const IceMessage& request, const SocketAddress& remote_address) {
    if (!request.GetByteString(STUN_ATTR_USERNAME)) {
        VX_LOG(LS_ERROR) << "No valid username, skip the response.";
        return false;
    }
    IceMessage response;
    response.SetType(STUN_BINDING_RESPONSE);
    response.SetTransactionID(request.transaction_id());
    if (const StunUInt32Attribute* retransmit = request.GetUInt32(STUN_ATTR_RETRANSMIT_COUNT)) {
        if (retransmit->value() > kHighRetransmitCount) {
            VX_LOG(LS_INFO) << "Received a remote ping with high retransmit count: " << retransmit->value();
        }
        response.AddAttribute(std::make_unique<StunUInt32Attribute>(STUN_ATTR_RETRANSMIT_COUNT, retransmit->value()));
    }
    // The mapped address lets a standard ICE agent on the other side finish
    // its check; IPv6 needs the 12-byte id, which every request here has.
    const int family = remote_address.ipaddr().family();
    if ((family == AF_INET || (family == AF_INET6 && !request.IsLegacy())) && remote_address.port() != 0) {
        response.AddAttribute(std::make_unique<StunXorAddressAttribute>(STUN_ATTR_XOR_MAPPED_ADDRESS, remote_address));
    }
    if (!response.AddMessageIntegrity(&local_hmac_)) {
        VX_LOG(LS_ERROR) << "failed in response.AddMessageIntegrity";
        return false;
    }
    response.AddFingerprint();
    return WriteToOutput(response, "response.Write(&buf)", true);
}

bool StunHandler::SendBindingErrorResponse(const IceMessage& request, int code, const std::string& reason) {
    VX_LOG(LS_INFO) << "Sending STUN binding error: reason=" << reason;
    IceMessage response;
    response.SetType(STUN_BINDING_ERROR_RESPONSE);
    response.SetTransactionID(request.transaction_id());
    response.AddAttribute(std::make_unique<StunErrorCodeAttribute>(STUN_ATTR_ERROR_CODE, code, reason));
    if (code != STUN_ERROR_BAD_REQUEST && code != STUN_ERROR_UNAUTHORIZED) {
        response.AddMessageIntegrity(&local_hmac_);
    }
    response.AddFingerprint();
    return WriteToOutput(response, "response.Write(&buf)", true);
}

bool StunHandler::MaybeIceRoleConflict(const IceMessage& msg, bool* conflict) {
    *conflict = false;
    bool remote_controlling = false;
    uint64_t remote_tie_breaker = 0;
    const StunUInt64Attribute* controlling = msg.GetUInt64(STUN_ATTR_ICE_CONTROLLING);
    const StunUInt64Attribute* controlled = msg.GetUInt64(STUN_ATTR_ICE_CONTROLLED);
    if (controlling) {
        remote_controlling = true;
        remote_tie_breaker = controlling->value();
    }
    if (controlled) {
        if (controlling) VX_LOG(LS_WARNING) << "remote is a controlling agent, but this request has controlled attr";
        remote_controlling = false;
        remote_tie_breaker = controlled->value();
    }
    if (is_ice_controlling_ && remote_controlling) {
        if (remote_tie_breaker >= tie_breaker_) {
            is_ice_controlling_ = false;
        } else {
            SendBindingErrorResponse(msg, STUN_ERROR_ROLE_CONFLICT, STUN_ERROR_REASON_ROLE_CONFLICT);
            *conflict = true;
        }
    } else if (!is_ice_controlling_ && !remote_controlling) {
        if (remote_tie_breaker >= tie_breaker_) {
            SendBindingErrorResponse(msg, STUN_ERROR_ROLE_CONFLICT, STUN_ERROR_REASON_ROLE_CONFLICT);
        } else {
            is_ice_controlling_ = true;
        }
        *conflict = true;
    }
    return true;
}

bool StunHandler::ProcessBindingResponseMessage(const IceMessage& msg, const uint8_t* data, uint32_t size) {
    if (!StunMessage::ValidateMessageIntegrity(reinterpret_cast<const char*>(data), size, &remote_hmac_)) {
        VX_LOG(LS_ERROR) << "failed in msg->ValidateMessageIntegrity";
        return false;
    }
    if (msg.transaction_id() != transaction_id_) {
        VX_LOGF(LS_ERROR, "unexpected msg.tid = %s, transaction_id_ = %s",
                vx_utility::hex_encode(msg.transaction_id()).c_str(), vx_utility::hex_encode(transaction_id_).c_str());
        return false;
    }
    binding_complete_ = true;
    request_outstanding_ = false;
    return true;
}

bool StunHandler::ProcessBindingErrorResponseMessage(const IceMessage& msg) {
    // Anyone on the path can forge an error response; only one that answers
    // the request we are still waiting for may change our state.
    if (!request_outstanding_ || msg.transaction_id() != transaction_id_) {
        VX_LOGF(LS_WARNING, "ignoring STUN binding error for transaction %s",
                vx_utility::hex_encode(msg.transaction_id()).c_str());
        return true;
    }
    const StunErrorCodeAttribute* error = msg.GetErrorCode();
    if (!error) {
        VX_LOG(LS_WARNING) << "Received STUN binding error without a error code";
        return true;
    }
    VX_LOG(LS_WARNING) << "Received STUN binding error:" << " class=" << error->eclass()
                       << " number=" << error->number() << " reason='" << EscapeLogText(error->reason());
    if (error->code() == STUN_ERROR_ROLE_CONFLICT) is_ice_controlling_ = !is_ice_controlling_;
    return true;
}

bool StunHandler::ProcessBindingIndicationMessage(const IceMessage& /*msg*/) { return true; }

bool StunHandler::ParseStunUsername(const IceMessage& msg, std::string* first, std::string* second) {
    first->clear();
    second->clear();
    const StunByteStringAttribute* username = msg.GetByteString(STUN_ATTR_USERNAME);
    if (!username) {
        VX_LOG(LS_ERROR) << "no username attr";
        return false;
    }
    const std::string text = username->GetString();
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        *first = text;
        *second = text;
    } else {
        *first = text.substr(0, colon);
        *second = text.substr(colon + 1);
    }
    return true;
}

bool StunHandler::GetOutputBuffer(vx_utility::RawBuffer& buffer) {
    if (output_buffer_.size == 0) {
        VX_LOG(LS_ERROR) << "no output data";
        return false;
    }
    buffer = std::move(output_buffer_);
    output_buffer_ = vx_utility::RawBuffer();
    return true;
}

}  // namespace vxrtc
