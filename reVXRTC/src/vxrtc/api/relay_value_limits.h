#ifndef VXRTC_API_RELAY_VALUE_LIMITS_H_
#define VXRTC_API_RELAY_VALUE_LIMITS_H_

#include <cstdint>

namespace vxrtc {

// Ranges of the values the relay server may set on the pacer, the channel
// and the webcam; a value outside them is refused with a log line.
constexpr uint32_t kMaxRelayAssistantLines = 32;  // one consumer thread each
constexpr uint32_t kMinVideoPacketSize = 256;     // bytes of RTP payload room
constexpr uint32_t kMaxVideoPacketSize = 1400;    // the pacer's packet capacity
constexpr uint32_t kMinWebcamSide = 16;
constexpr uint32_t kMaxWebcamWidth = 3840;
constexpr uint32_t kMaxWebcamHeight = 2160;
constexpr uint32_t kMaxDesktopWidth = 7680;
constexpr uint32_t kMaxDesktopHeight = 4320;

inline bool IsSaneVideoPacketSize(uint32_t size) {
    return size >= kMinVideoPacketSize && size <= kMaxVideoPacketSize;
}

inline bool IsSaneWebcamSize(uint32_t width, uint32_t height) {
    return width >= kMinWebcamSide && width <= kMaxWebcamWidth && height >= kMinWebcamSide &&
           height <= kMaxWebcamHeight;
}

inline bool IsSaneDesktopSize(uint32_t width, uint32_t height) {
    return width >= kMinWebcamSide && width <= kMaxDesktopWidth && height >= kMinWebcamSide &&
           height <= kMaxDesktopHeight;
}

}  // namespace vxrtc

#endif  // VXRTC_API_RELAY_VALUE_LIMITS_H_
