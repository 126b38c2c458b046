// The blur library's two exported entries.
#include <new>

#include "vxblur/api/blur_mgr.h"
#include "vxblur/blur_mgr.h"
#include "vxrtc_client/base/dprint.h"

IVXBlurMgr* CreateVXBlurMgr() {
  vxrtc_client::dprintf("%s\n", "IVXBlurMgr *CreateVXBlurMgr()");
  auto* manager = new (std::nothrow) vxblur::VXBlurMgr();
  if (manager) manager->init();
  return manager;
}

void DeleteVXBlurMgr(IVXBlurMgr* manager) {
  vxrtc_client::dprintf("%s\n", "void DeleteVXBlurMgr(IVXBlurMgr *)");
  delete static_cast<vxblur::VXBlurMgr*>(manager);
}
