// Cameras through V4L2, with libv4l2 converting what a device cannot give
// itself: name = the card, unique id = the bus info.
#ifndef VXRTC_CLIENT_PLATFORM_CAPTURE_V4L2_CAMERA_H_
#define VXRTC_CLIENT_PLATFORM_CAPTURE_V4L2_CAMERA_H_

#include <memory>
#include <string>
#include <vector>

#include "vxrtc_client/platform/capture/capture_source.h"

namespace vxrtc_client {

struct V4L2CameraNode {
  std::string path;  // /dev/videoN
  CameraDescription description;
};

// Video capture nodes under /dev, in number order.
std::vector<V4L2CameraNode> ListV4L2Cameras();

std::unique_ptr<CaptureSource> CreateV4L2Camera(const V4L2CameraNode& node);

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_CAPTURE_V4L2_CAMERA_H_
