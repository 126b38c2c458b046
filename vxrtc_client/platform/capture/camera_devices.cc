#include <cstdlib>

#include "vxrtc_client/platform/capture/capture_source.h"
#include "vxrtc_client/platform/capture/synthetic_camera.h"
#include "vxrtc_client/platform/capture/v4l2_camera.h"

namespace vxrtc_client {

std::vector<CameraDescription> ListCameras() {
  std::vector<CameraDescription> cameras;
  for (const V4L2CameraNode& node : ListV4L2Cameras()) cameras.push_back(node.description);
  for (const SyntheticCameraSpec& spec : ParseSyntheticCameras(std::getenv(kSyntheticCameraSetting))) {
    cameras.push_back({spec.name, spec.id});
  }
  return cameras;
}

std::unique_ptr<CaptureSource> OpenCamera(const std::string& uniqueId, bool* matched) {
  *matched = false;
  const std::vector<V4L2CameraNode> nodes = ListV4L2Cameras();
  const std::vector<SyntheticCameraSpec> synthetic = ParseSyntheticCameras(std::getenv(kSyntheticCameraSetting));
  // The last camera with that id, as the list gives them.
  const V4L2CameraNode* node = nullptr;
  const SyntheticCameraSpec* spec = nullptr;
  if (!uniqueId.empty()) {
    for (const V4L2CameraNode& n : nodes) {
      if (n.description.uniqueId == uniqueId) node = &n;
    }
    for (const SyntheticCameraSpec& s : synthetic) {
      if (s.id == uniqueId) {
        spec = &s;
        node = nullptr;
      }
    }
    *matched = node || spec;
  }
  if (!node && !spec) {
    if (!nodes.empty()) {
      node = &nodes.front();
    } else if (!synthetic.empty()) {
      spec = &synthetic.front();
    }
  }
  if (node) return CreateV4L2Camera(*node);
  if (spec) return CreateSyntheticCamera(*spec);
  return nullptr;
}

}  // namespace vxrtc_client
