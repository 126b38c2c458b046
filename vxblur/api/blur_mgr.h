// The blur library's one interface. The device layer's video capture loads
// libvxblur.so at run time, makes a manager with CreateVXBlurMgr, calls it
// for every camera picture on its capture thread and frees it with
// DeleteVXBlurMgr.
#ifndef VXBLUR_API_BLUR_MGR_H_
#define VXBLUR_API_BLUR_MGR_H_

#include "vxrtc/api/pixel_buffer.h"

// Called by table position: the order below is binding. There is no
// virtual destructor here; managers go back through DeleteVXBlurMgr.
//
// Each call keeps the caller's reference to the frame and returns a buffer
// carrying one reference for the caller (null when no buffer could be
// made). Pictures in 'y420' or '2vuy' come back in their own format,
// others as 'BGRA'.
class IVXBlurMgr {
 public:
  virtual vxrtc::PlatformPixelBuffer* applyBlurBG(vxrtc::PlatformPixelBuffer* frame) = 0;
  // path: UTF-8 file name of a PNG or JPEG picture. A path that cannot be
  // loaded returns the frame itself with one added reference.
  virtual vxrtc::PlatformPixelBuffer* applyVirtualBG(vxrtc::PlatformPixelBuffer* frame, const char* path) = 0;

 protected:
  ~IVXBlurMgr() = default;
};

extern "C" {
typedef IVXBlurMgr* (*CreateVXBlurMgrFunction)();
typedef void (*DeleteVXBlurMgrFunction)(IVXBlurMgr* manager);
__attribute__((visibility("default"))) IVXBlurMgr* CreateVXBlurMgr();
__attribute__((visibility("default"))) void DeleteVXBlurMgr(IVXBlurMgr* manager);
}

#endif  // VXBLUR_API_BLUR_MGR_H_
