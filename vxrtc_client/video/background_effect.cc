/*
 * Loads the blur library on demand and runs camera pictures through it. SetVirtualBK settles the
 * mode and image path, then loads or unloads the library to match; Apply picks the library call by
 * that mode. The library handle, the manager created from it, the mode and the path share one
 * lock, so a picture being processed cannot have the library unloaded under it.
 */
#include "vxrtc_client/video/background_effect.h"

#include <dlfcn.h>

#include "modules/gfxsupport/mac_util.h"
#include "vxrtc_client/base/dprint.h"
#include "vxrtc_client/base/processor.h"

namespace vxrtc_client {
namespace {

constexpr char kLibraryName[] = "/libvxblur.so";
constexpr char kInitSignature[] = "bool AVFoundationVideoCapture::initBlurEngine()";
constexpr char kDeleteSignature[] = "void AVFoundationVideoCapture::deleteBlurEngine()";

}  // namespace

BackgroundEffect::~BackgroundEffect() { Release(); }

void BackgroundEffect::Release() {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  deleteBlurEngine();
}

// Gives the mode in effect, which is blur when an image was asked for but could not be loaded.
int BackgroundEffect::mode() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_mode;
}

std::string BackgroundEffect::path() const {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  return m_path;
}

void BackgroundEffect::SetVirtualBK(int mode, const char* path) {
  dprintWatch("[SetVirtualBK] state = %d, path = %s\n", mode, path ? path : "(null)");
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  std::string newPath = path ? path : "";
  if (mode == kImage) {
    if (newPath.empty()) {
      dprintError("[SetVirtualBK] path = %s isn't exist.\n", newPath.c_str());
      mode = kBlur;
    }
    // The image is loaded only to prove that it can be read, then released; the library is later
    // given the path, not this image.
    CGImage* image = nullptr;
    if (!newPath.empty()) MacUtil::LoadImage(newPath.c_str(), image);
    if (!image) {
      dprintError("[SetVirtualBK] path = %s is broken.\n", newPath.c_str());
      newPath.clear();
      mode = kBlur;
    } else {
      image->Release();
    }
  }
  m_mode = mode;
  m_path = newPath;
  // Calling this again with another mode or path keeps the loaded library, because initBlurEngine
  // returns early when a handle exists.
  if (mode != kNone) {
    initBlurEngine();
  } else {
    deleteBlurEngine();
  }
}

bool BackgroundEffect::Apply(vxrtc::PlatformPixelBuffer* picture, vxrtc::PlatformPixelBuffer** result) {
  std::lock_guard<std::recursive_mutex> lock(m_lock);
  // Without a manager, for instance after a failed load, the caller keeps its own picture even
  // though a mode is set.
  if (m_mode == kNone || !picture || !m_manager) return false;
  if (m_mode == kImage) {
    *result = m_manager->applyVirtualBG(picture, m_path.c_str());
  } else if (m_mode == kBlur) {
    *result = m_manager->applyBlurBG(picture);
  } else {
    // SetVirtualBK stores unknown mode numbers as they are; they end here and leave the picture
    // unchanged.
    return false;
  }
  return true;
}

bool BackgroundEffect::initBlurEngine() {
  dprintf("%s --->\n", kInitSignature);
  if (m_library) return true;
  const std::string file = OwnLibraryDirectory() + kLibraryName;
  // RTLD_LOCAL keeps the library's symbols out of the lookup for other libraries, so its functions
  // are reached through dlsym.
  m_library = dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!m_library) {
    const char* error = dlerror();
    dprintError("fail to load libvxblur.so.%s\n", error ? error : "");
    return false;
  }
  auto create = reinterpret_cast<CreateVXBlurMgrFunction>(dlsym(m_library, "CreateVXBlurMgr"));
  if (!create) {
    const char* error = dlerror();
    dprintError("[ERROR][%s]dlsym(CreateVXBlurMgr)] %s\n", kInitSignature, error ? error : "");
    return false;
  }
  m_manager = create();
  dprintf("%s <---\n", kInitSignature);
  return true;
}

// Does nothing but log when nothing is loaded, so repeated calls and the destructor's call after
// Release are fine.
void BackgroundEffect::deleteBlurEngine() {
  dprintf("%s --->\n", kDeleteSignature);
  if (m_manager) {
    // The manager has to be destroyed before dlclose, since the code that destroys it lives in the
    // library.
    auto destroy = reinterpret_cast<DeleteVXBlurMgrFunction>(dlsym(m_library, "DeleteVXBlurMgr"));
    if (destroy) {
      destroy(m_manager);
    } else {
      const char* error = dlerror();
      dprintError("[ERROR][%s]dlsym(DeleteVXBlurMgr)] %s\n", kDeleteSignature, error ? error : "");
    }
    m_manager = nullptr;
  }
  if (m_library) {
    if (dlclose(m_library) != 0) {
      const char* error = dlerror();
      dprintError("[ERROR]%s, dlclose(%s)\n", kDeleteSignature, error ? error : "");
    }
    m_library = nullptr;
  }
  dprintf("%s <---\n", kDeleteSignature);
}

}  // namespace vxrtc_client
