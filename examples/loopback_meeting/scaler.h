// Picture scaling shared by the camera's encoder and the reference maker,
// so a reference picture is scaled exactly as the sent one was.
#ifndef EXAMPLES_LOOPBACK_MEETING_SCALER_H_
#define EXAMPLES_LOOPBACK_MEETING_SCALER_H_

#include <cstdint>

#include "examples/loopback_meeting/test_pattern.h"

namespace loopback_meeting {

// Bilinear; false when libswscale refuses the sizes.
bool ScaleI420(const uint8_t* y, int stride_y, const uint8_t* u, int stride_u, const uint8_t* v, int stride_v,
               int width, int height, I420Picture* out);

}  // namespace loopback_meeting

#endif  // EXAMPLES_LOOPBACK_MEETING_SCALER_H_
