#ifndef VXBLUR_BLUR_MGR_H_
#define VXBLUR_BLUR_MGR_H_

#include <cstdint>
#include <memory>

#include "vxblur/api/blur_mgr.h"
#include "vxblur/ml_blur.h"

namespace vxblur {

// A thin holder of one engine.
class VXBlurMgr : public IVXBlurMgr {
 public:
  VXBlurMgr() = default;
  // With a given engine (tests give one with a fixed mask).
  explicit VXBlurMgr(std::unique_ptr<MLBlur> engine) : m_engine(std::move(engine)) {}
  vxrtc::PlatformPixelBuffer* applyBlurBG(vxrtc::PlatformPixelBuffer* frame) override;
  vxrtc::PlatformPixelBuffer* applyVirtualBG(vxrtc::PlatformPixelBuffer* frame, const char* path) override;
  virtual ~VXBlurMgr();

  // Makes the engine when there is none; 0.
  int32_t init();

 private:
  std::unique_ptr<MLBlur> m_engine;
};

// The directory of the file holding the blur library's code.
std::string OwnDirectory();

}  // namespace vxblur

#endif  // VXBLUR_BLUR_MGR_H_
