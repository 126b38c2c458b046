#ifndef VXRTC_NETWORK_SCTP_SCTP_RECEIVER_H_
#define VXRTC_NETWORK_SCTP_SCTP_RECEIVER_H_

#include <cstdint>

namespace vxrtc {

// Takes one whole data-channel message (a DATA chunk's user data) and the
// line it came on. Implemented by the relay message handler.
class SctpReceiver {
public:
    virtual ~SctpReceiver() {}
    virtual bool OnSctpData(const uint8_t* data, uint32_t size, int line) = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_SCTP_SCTP_RECEIVER_H_
