// The built-in camera platform: /dev/video* capture nodes through V4L2
// (mmap streaming on a thread per open device) and hot-plug from a udev
// monitor of the video4linux subsystem.
#ifndef ZORVIK_CAPTURE_PLATFORM_V4L2_WEBCAM_H_
#define ZORVIK_CAPTURE_PLATFORM_V4L2_WEBCAM_H_

#include "zorvik/capture/webcam_platform.h"

namespace zorvik {

// The process's one instance.
IWebcamPlatform* V4L2WebcamPlatform();

}  // namespace zorvik

#endif  // ZORVIK_CAPTURE_PLATFORM_V4L2_WEBCAM_H_
