#include "vxblur/blur_mgr.h"

#include <dlfcn.h>
#include <libgen.h>

#include <cstring>
#include <new>
#include <vector>

#include "vxrtc_client/base/dprint.h"

namespace vxblur {
namespace {

constexpr char kInitSignature[] = "HRESULT VXBlurMgr::init()";

// Its address tells dladdr which file holds this code.
void OwnAddress() {}

}  // namespace

std::string OwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnAddress), &info) == 0 || !info.dli_fname) return ".";
  std::vector<char> copy(info.dli_fname, info.dli_fname + strlen(info.dli_fname) + 1);
  return std::string(dirname(copy.data()));
}

VXBlurMgr::~VXBlurMgr() { vxrtc_client::dprintf("%s\n", "virtual VXBlurMgr::~VXBlurMgr()"); }

int32_t VXBlurMgr::init() {
  vxrtc_client::dprintf("%s\n", kInitSignature);
  if (!m_engine) m_engine = MLBlur::Create(OwnDirectory());
  return 0;
}

vxrtc::PlatformPixelBuffer* VXBlurMgr::applyBlurBG(vxrtc::PlatformPixelBuffer* frame) {
  return m_engine ? m_engine->blur(frame) : nullptr;
}

vxrtc::PlatformPixelBuffer* VXBlurMgr::applyVirtualBG(vxrtc::PlatformPixelBuffer* frame, const char* path) {
  return m_engine ? m_engine->virtualBK(frame, path) : nullptr;
}

}  // namespace vxblur
