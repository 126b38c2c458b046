#ifndef RECMUX_ZORVIK_HELPER_MAC_H_
#define RECMUX_ZORVIK_HELPER_MAC_H_

#include "zorvik/playback/minime.h"

namespace rtc_media {

// The process-wide binding to the kernel, Zorvik.so beside this library,
// loaded at first use and never unloaded.
class ZorvikHelperMac {
 public:
  static ZorvikHelperMac& GetInstance();

  ZorvikHelperMac(const ZorvikHelperMac&) = delete;
  ZorvikHelperMac& operator=(const ZorvikHelperMac&) = delete;

  bool IsReady() const { return ready_; }
  bool CreateShadowMe(zorvik::IShadowMe** out, unsigned width, unsigned height, unsigned kbps, wchar_t* path);
  bool CreateShadowMe2(zorvik::IShadowMe** out, unsigned width, unsigned height, unsigned kbps, unsigned channels,
                       wchar_t* path, void* first_manager, void* second_manager, bool prefer_hw);
  bool SetLogMode(wchar_t* path);
  bool FlushLogToFile();

 private:
  typedef zorvik::IShadowMe* (*CreateShadowMeFn)(unsigned, unsigned, unsigned, bool, bool, void*, wchar_t*);
  typedef zorvik::IShadowMe* (*CreateShadowMe2Fn)(unsigned, unsigned, unsigned, unsigned, bool, bool, void*, void*,
                                                  wchar_t*, bool);
  typedef bool (*SetLogModeFn)(wchar_t*, bool, bool);
  typedef bool (*FlushLogFileFn)();

  ZorvikHelperMac();
  ~ZorvikHelperMac() = default;
  // The kernel's log file is closed at exit; the handler is registered after
  // the kernel has been used, so it runs before the kernel's own statics go.
  void CloseLogAtExitOnce();
  static void CloseLogAtExit();

  void* library_ = nullptr;
  bool ready_ = false;
  bool exit_handler_registered_ = false;
  CreateShadowMeFn create_shadow_me_fn_ = nullptr;
  CreateShadowMe2Fn create_shadow_me2_fn_ = nullptr;
  SetLogModeFn set_log_mode_fn_ = nullptr;
  FlushLogFileFn flush_log_file_fn_ = nullptr;
};

}  // namespace rtc_media

#endif  // RECMUX_ZORVIK_HELPER_MAC_H_
