#include <cstddef>
#include <cstdint>
#include <vector>

#include "vxrtc/network/sctp/sctp_packet.h"
#include "vxrtc/network/sctp/sctp_receiver.h"

namespace {

class Sink : public vxrtc::SctpReceiver {
public:
    bool OnSctpData(const uint8_t* data, uint32_t size, int) override {
        // Touch every byte, so a read past the packet shows up.
        for (uint32_t i = 0; i < size; ++i) sum += data[i];
        return true;
    }
    uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 70000) return 0;
    std::vector<uint8_t> copy(data, data + size);
    uint32_t n = static_cast<uint32_t>(size);
    if (!vxrtc::IsDTLSPacket(copy.data(), n)) return 0;
    vxrtc::Decrypt(copy.data(), n, n);
    Sink sink;
    vxrtc::DecodeSCTP(copy.data(), n, 0, &sink);
    return 0;
}
