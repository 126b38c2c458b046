// A camera for machines without one, behind the same interface. The
// environment setting VXRTC_CLIENT_SYNTHETIC_CAMERA lists them, separated
// by ';', each as comma-separated key=value pairs:
//   id=      unique id (default "synthetic:N")
//   name=    friendly name (default "Synthetic Camera N")
//   format=  y420 or 2vuy (default 2vuy), the format it plays
//   rate=    frames per second, 1 to 240 (default 30)
//   file=    raw 640 x 480 frames of that format, played in a loop; without
//            it a grey picture (luma level=, default 80) with a moving
//            square, the frame number in the luma of pixel (1, 0)
//   error_after= the number of frames after which the device fails
//   code_band= TOP:ROWS:BASE, rows TOP to TOP+ROWS-1 of every picture carry
//            BASE plus the frame count (modulo 4096) as 32 equal blocks of
//            luma 16 or 235 across the width, the number's 16 bits and then
//            the same bits inverted: a file's loop then gives numbers that
//            repeat only every 4096 frames
//   times=   a file the camera appends "<frame> <monotonic µs>" to for each
//            frame as it hands it over, so a test knows when each was taken
#ifndef VXRTC_CLIENT_PLATFORM_CAPTURE_SYNTHETIC_CAMERA_H_
#define VXRTC_CLIENT_PLATFORM_CAPTURE_SYNTHETIC_CAMERA_H_

#include <memory>
#include <string>
#include <vector>

#include "vxrtc_client/platform/capture/capture_source.h"

namespace vxrtc_client {

constexpr char kSyntheticCameraSetting[] = "VXRTC_CLIENT_SYNTHETIC_CAMERA";

struct SyntheticCameraSpec {
  std::string id;
  std::string name;
  uint32_t format = vxrtc::kPixelFormat2vuy;
  double rate = 30;
  std::string file;
  int level = 80;
  long errorAfter = -1;
  int bandTop = -1;  // no code band
  int bandRows = 0;
  uint32_t bandBase = 0;
  std::string times;
};

// The cameras the setting lists; entries it cannot read are left out with a
// log line.
std::vector<SyntheticCameraSpec> ParseSyntheticCameras(const char* setting);

std::unique_ptr<CaptureSource> CreateSyntheticCamera(const SyntheticCameraSpec& spec);

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_PLATFORM_CAPTURE_SYNTHETIC_CAMERA_H_
