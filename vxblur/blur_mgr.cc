#include "vxblur/blur_mgr.h"

#include <dlfcn.h>
#include <libgen.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "vxrtc_client/base/dprint.h"

namespace vxblur {
namespace {

constexpr char kInitSignature[] = "HRESULT VXBlurMgr::init()";

// Its address tells dladdr which file holds this code.
void OwnAddress() {}

}  // namespace

// The folder of the library file itself: a link to it elsewhere (an
// application folder laid out with links) keeps the resources beside the
// real file.
std::string OwnDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&OwnAddress), &info) == 0 || !info.dli_fname) return ".";
  std::unique_ptr<char, decltype(&free)> real(realpath(info.dli_fname, nullptr), &free);
  const char* file = real ? real.get() : info.dli_fname;
  std::vector<char> copy(file, file + strlen(file) + 1);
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
