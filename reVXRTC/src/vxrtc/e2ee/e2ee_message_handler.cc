#include "vxrtc/e2ee/e2ee_message_handler.h"

#include <cstring>

#include "vx_utility/logging.h"
#include "vxrtc/api/message_converter.h"

namespace vxrtc {

E2EEMessageHandlerImp::~E2EEMessageHandlerImp() { Finalize(); }

bool E2EEMessageHandlerImp::Initialize(sentor::CMessageConverter* converter) {
    enabled_ = false;
    message_converter_ = converter;
    inited_ = true;
    return true;
}

bool E2EEMessageHandlerImp::Finalize() {
    inited_ = false;
    enabled_ = false;
    message_converter_ = nullptr;
    return true;
}

bool E2EEMessageHandlerImp::EnableE2EE(bool is_enabled) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    enabled_ = is_enabled;
    return true;
}

unsigned int E2EEMessageHandlerImp::OutboundBufferSize(unsigned int size) {
    sentor::CMessageConverter* converter = message_converter_;
    if (inited_ && !enabled_) {
        return size;
    }
    if (inited_ && enabled_ && converter != nullptr) {
        return converter->GetEncryptBufferSize(size);
    }
    VX_LOG(LS_WARNING) << "non-inited";
    return 0;
}

bool E2EEMessageHandlerImp::Process(bool outbound, const uint8_t* in, unsigned int size, uint8_t* out,
                                    unsigned int* out_size) {
    if (!inited_) {
        VX_LOG(LS_ERROR) << "non-inited";
        return false;
    }
    if (enabled_) {
        sentor::CMessageConverter* converter = message_converter_;
        if (converter == nullptr) {
            return false;
        }
        const uint32_t in_len = size;
        if (outbound && !converter->EncryptMessage(in, &in_len, out, out_size)) {
            VX_LOG(LS_ERROR) << "failed in message_converter_->EncryptMessage";
            return false;
        }
        // Undecryptable input is expected from peers with another key.
        if (!outbound && !converter->DecryptMessage(in, &in_len, out, out_size)) {
            VX_LOG(LS_VERBOSE) << "failed in message_converter_->DecryptMessage";
            return false;
        }
        return true;
    }
    if (*out_size < size) {
        VX_LOG(LS_ERROR) << (outbound ? "out_msg is too small" : "input buffer is too small");
        return false;
    }
    if (size > 0) {
        std::memcpy(out, in, size);
    }
    *out_size = size;
    return true;
}

bool E2EEMessageHandlerImp::ProcessOutboundMessage(const uint8_t* in, unsigned int size, uint8_t* out,
                                                   unsigned int* out_size) {
    return Process(true, in, size, out, out_size);
}

bool E2EEMessageHandlerImp::ProcessInboundMessage(const uint8_t* in, unsigned int size, uint8_t* out,
                                                  unsigned int* out_size) {
    return Process(false, in, size, out, out_size);
}

}  // namespace vxrtc
