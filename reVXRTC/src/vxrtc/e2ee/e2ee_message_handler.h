#ifndef VXRTC_E2EE_E2EE_MESSAGE_HANDLER_H_
#define VXRTC_E2EE_E2EE_MESSAGE_HANDLER_H_

#include <atomic>
#include <cstdint>

#include "vxrtc/network/engine_services.h"

namespace sentor {
class CMessageConverter;
}

namespace vxrtc {

// Holds the host's message converter and the encryption switch; the
// transport and the relay message codec run every payload through it.
// Called from several threads without a lock: the switch changes only while
// no payload flows, and the flags are atomics so readers never tear.
class E2EEMessageHandlerImp : public E2EEMessageHandler {
public:
    E2EEMessageHandlerImp() = default;
    ~E2EEMessageHandlerImp() override;
    E2EEMessageHandlerImp(const E2EEMessageHandlerImp&) = delete;
    E2EEMessageHandlerImp& operator=(const E2EEMessageHandlerImp&) = delete;

    bool Initialize(sentor::CMessageConverter* converter);
    bool Finalize();
    bool EnableE2EE(bool is_enabled);
    bool IsEnabled() const { return enabled_.load(std::memory_order_acquire); }

    unsigned int OutboundBufferSize(unsigned int size) override;
    bool ProcessOutboundMessage(const uint8_t* in, unsigned int size, uint8_t* out,
                                unsigned int* out_size) override;
    bool ProcessInboundMessage(const uint8_t* in, unsigned int size, uint8_t* out,
                               unsigned int* out_size) override;

private:
    bool Process(bool outbound, const uint8_t* in, unsigned int size, uint8_t* out, unsigned int* out_size);

    std::atomic<bool> inited_{false};
    std::atomic<bool> enabled_{false};
    std::atomic<sentor::CMessageConverter*> message_converter_{nullptr};
};

}  // namespace vxrtc

#endif  // VXRTC_E2EE_E2EE_MESSAGE_HANDLER_H_
