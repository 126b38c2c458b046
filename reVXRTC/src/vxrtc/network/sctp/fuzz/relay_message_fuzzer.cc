#include <cstddef>
#include <cstdint>
#include <vector>

#include "vxrtc/network/sctp/relay_server_message_handler.h"

// Decodes one relay message with no observer or channel bound: every field
// reader runs, no call goes out.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    static vxrtc::RelayServerMessageHandler* handler = [] {
        auto* h = new vxrtc::RelayServerMessageHandler();
        h->Initialize(nullptr, nullptr, nullptr);
        return h;
    }();
    std::vector<uint8_t> copy(data, data + size);
    handler->OnSctpMessage(copy.data(), static_cast<unsigned int>(size), 0);
    return 0;
}
