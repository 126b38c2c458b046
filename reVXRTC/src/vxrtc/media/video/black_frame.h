#ifndef VXRTC_MEDIA_VIDEO_BLACK_FRAME_H_
#define VXRTC_MEDIA_VIDEO_BLACK_FRAME_H_

#include <cstdint>

namespace vxrtc {

// One H.264 access unit (Annex-B: AUD, SPS, PPS, SEI, IDR slice), High
// profile, level 4.1, 640x360 cropped from 640x368, decoding to an all-black
// picture. Made by tools/make_black_frame.py.
extern const uint8_t kBlackFrame[148];

}  // namespace vxrtc

#endif  // VXRTC_MEDIA_VIDEO_BLACK_FRAME_H_
