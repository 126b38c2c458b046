// The camera's background effect: the blur library, loaded from the device
// layer's own folder while a mode other than none is set, and the mode and
// image path it runs with.
#ifndef VXRTC_CLIENT_VIDEO_BACKGROUND_EFFECT_H_
#define VXRTC_CLIENT_VIDEO_BACKGROUND_EFFECT_H_

#include <mutex>
#include <string>

#include "vxblur/api/blur_mgr.h"
#include "vxrtc/api/pixel_buffer.h"

namespace vxrtc_client {

class BackgroundEffect {
 public:
  enum Mode { kNone = 0, kBlur = 1, kImage = 2 };

  BackgroundEffect() = default;
  ~BackgroundEffect();
  BackgroundEffect(const BackgroundEffect&) = delete;
  BackgroundEffect& operator=(const BackgroundEffect&) = delete;

  // A missing or broken image falls back to blur with no path. Mode 0
  // unloads the library, any other loads it.
  void SetVirtualBK(int mode, const char* path);
  // Runs the effect on a picture when one is on: true, with *result the
  // library's answer (one reference for the caller, or null). False leaves
  // the picture as it is.
  bool Apply(vxrtc::PlatformPixelBuffer* picture, vxrtc::PlatformPixelBuffer** result);
  // Unloads the library.
  void Release();

  int mode() const;
  std::string path() const;

 private:
  bool initBlurEngine();
  void deleteBlurEngine();

  mutable std::recursive_mutex m_lock;
  void* m_library = nullptr;
  IVXBlurMgr* m_manager = nullptr;
  int m_mode = kNone;
  std::string m_path;
};

}  // namespace vxrtc_client

#endif  // VXRTC_CLIENT_VIDEO_BACKGROUND_EFFECT_H_
