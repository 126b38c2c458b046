#ifndef VXRTC_RECORDING_SPEAKER_RECORD_ICON_FRAMES_H_
#define VXRTC_RECORDING_SPEAKER_RECORD_ICON_FRAMES_H_

#include <cstddef>
#include <cstdint>

namespace vxrtc {

// The icon-only clip that fills stretches of a speaker record without video:
// one IDR and seven predicted 640x360 H.264 access units (Annex B, High
// profile, level 3.0), made by tools/speaker_icon_clip.py.
constexpr size_t kIconFrameCount = 8;

struct IconFrame {
  const uint8_t* data;
  uint32_t size;
};

extern const IconFrame kIconFrames[kIconFrameCount];

}  // namespace vxrtc

#endif  // VXRTC_RECORDING_SPEAKER_RECORD_ICON_FRAMES_H_
