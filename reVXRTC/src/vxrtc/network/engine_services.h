#ifndef VXRTC_NETWORK_ENGINE_SERVICES_H_
#define VXRTC_NETWORK_ENGINE_SERVICES_H_

#include <cstdint>

namespace vxrtc {

struct CustomRtpAttribute;

// What the transport and the relay message codec call of the conductor's
// end-to-end message hook. `*out_size` is the capacity of `out` on entry and
// the length produced on return.
class E2EEMessageHandler {
public:
    virtual ~E2EEMessageHandler() {}
    virtual unsigned int OutboundBufferSize(unsigned int size) = 0;
    virtual bool ProcessOutboundMessage(const uint8_t* in, unsigned int size, uint8_t* out,
                                        unsigned int* out_size) = 0;
    virtual bool ProcessInboundMessage(const uint8_t* in, unsigned int size, uint8_t* out,
                                       unsigned int* out_size) = 0;
};

// What the transport feeds the recording's packet recorder; never blocks.
class NetworkPacketRecorder {
public:
    virtual ~NetworkPacketRecorder() {}
    virtual bool IsRtpRtcpRecording() = 0;
    virtual bool OnRtpPacket(const uint8_t* data, unsigned int size) = 0;
    virtual bool OnSctpPacket(const uint8_t* data, unsigned int size) = 0;
};

// Kind of a stream in the relay's video user map.
enum StreamMediaType : uint32_t {
    kMediaTypeNone = 0,
    kMediaTypeCameraVideo = 2,
    kMediaTypeDesktopVideo = 3,
    kMediaTypeNoVideo = 4,
};

// What the transport calls of the RTP receiver.
class RtpRtcpReceiver {
public:
    virtual ~RtpRtcpReceiver() {}
    virtual bool WantsPacket(bool is_rtcp, const uint8_t* packet, unsigned int size) = 0;
    virtual bool OnRtpPacket(const uint8_t* packet, unsigned int size, const CustomRtpAttribute& attribute) = 0;
    virtual bool OnVideoUserMapChanged(const unsigned int* ssrcs, const StreamMediaType* media_types,
                                       unsigned int count) = 0;
};

}  // namespace vxrtc

#endif  // VXRTC_NETWORK_ENGINE_SERVICES_H_
