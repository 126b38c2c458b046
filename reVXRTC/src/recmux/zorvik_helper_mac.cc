#include "recmux/zorvik_helper_mac.h"

#include <dlfcn.h>
#include <libgen.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "vx_utility/logging.h"

namespace rtc_media {
namespace {

// dladdr target: an address inside this library.
void LibraryAnchor() {}

std::string LibraryDirectory() {
  Dl_info info = {};
  if (dladdr(reinterpret_cast<void*>(&LibraryAnchor), &info) == 0 || info.dli_fname == nullptr) return ".";
  std::string path = info.dli_fname;
  return dirname(&path[0]);
}

// Serialises the kernel's entries that the exit handler also uses.
std::mutex g_exit_mutex;

}  // namespace

ZorvikHelperMac& ZorvikHelperMac::GetInstance() {
  static ZorvikHelperMac instance;
  return instance;
}

ZorvikHelperMac::ZorvikHelperMac() {
  const std::string path = LibraryDirectory() + "/Zorvik.so";
  library_ = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (library_ == nullptr) {
    VX_LOGF(LS_ERROR, "Error to load Zorvik.so, %s\n", dlerror());
    return;
  }
  struct Entry {
    const char* name;
    void** slot;
  } entries[] = {
      {"CreateShadowMe", reinterpret_cast<void**>(&create_shadow_me_fn_)},
      {"CreateShadowMe2", reinterpret_cast<void**>(&create_shadow_me2_fn_)},
      {"SetLogMode", reinterpret_cast<void**>(&set_log_mode_fn_)},
      {"FlushLogFile", reinterpret_cast<void**>(&flush_log_file_fn_)},
  };
  for (const Entry& entry : entries) {
    *entry.slot = dlsym(library_, entry.name);
    if (*entry.slot == nullptr) {
      VX_LOGF(LS_ERROR, "failed in load lib GetFunction, %s", entry.name);
      return;
    }
  }
  ready_ = true;
}

void ZorvikHelperMac::CloseLogAtExitOnce() {
  std::lock_guard<std::mutex> lock(g_exit_mutex);
  if (exit_handler_registered_ || set_log_mode_fn_ == nullptr) return;
  exit_handler_registered_ = std::atexit(&ZorvikHelperMac::CloseLogAtExit) == 0;
}

void ZorvikHelperMac::CloseLogAtExit() {
  ZorvikHelperMac& self = GetInstance();
  if (!self.set_log_mode_fn_(nullptr, false, false)) {
    VX_LOG(LS_ERROR) << "failed in set_log_mode_fn_";
  }
}

bool ZorvikHelperMac::CreateShadowMe(zorvik::IShadowMe** out, unsigned width, unsigned height, unsigned kbps,
                                     wchar_t* path) {
  if (!ready_) return false;
  if (!vx_utility::check_pointers(1, out)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  *out = create_shadow_me_fn_(width, height, kbps, true, true, nullptr, path);
  CloseLogAtExitOnce();
  if (*out == nullptr) {
    VX_LOG(LS_ERROR) << "failed in create_shadow_me_fn_";
    return false;
  }
  return true;
}

bool ZorvikHelperMac::CreateShadowMe2(zorvik::IShadowMe** out, unsigned width, unsigned height, unsigned kbps,
                                      unsigned channels, wchar_t* path, void* first_manager, void* second_manager,
                                      bool prefer_hw) {
  if (!ready_) return false;
  if (!vx_utility::check_pointers(1, out)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  *out = create_shadow_me2_fn_(width, height, kbps, channels, true, true, first_manager, second_manager, path,
                               prefer_hw);
  CloseLogAtExitOnce();
  if (*out == nullptr) {
    VX_LOG(LS_ERROR) << "failed in create_shadow_me2_fn_";
    return false;
  }
  return true;
}

bool ZorvikHelperMac::SetLogMode(wchar_t* path) {
  if (!ready_) return false;
  if (!vx_utility::check_pointers(1, path)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  const bool ok = set_log_mode_fn_(path, false, false);
  CloseLogAtExitOnce();
  if (!ok) VX_LOG(LS_ERROR) << "failed in set_log_mode_fn_";
  return ok;
}

bool ZorvikHelperMac::FlushLogToFile() {
  if (!ready_) return false;
  const bool ok = flush_log_file_fn_();
  if (!ok) VX_LOG(LS_ERROR) << "failed in flush_log_file_fn_";
  return ok;
}

}  // namespace rtc_media
