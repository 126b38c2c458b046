// librecmux_mc: the media components the speaker-record transcoder writes
// its MP4 files with.
#include <new>

#include "recmux/media_component_factory_imp_mac.h"
#include "vx_utility/logging.h"

// C linkage keeps the names unmangled, so dlsym finds them as written, and default visibility
// exports them even in a build that hides its symbols.
#define RECMUX_EXPORT extern "C" __attribute__((visibility("default")))

RECMUX_EXPORT bool SetLogSink(void* sink) {
  if (!vx_utility::check_pointers(1, sink)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  vx_utility::LogMessage::AddLogSink(static_cast<vx_utility::LogSink*>(sink));
  return true;
}

// Writes *out only on success. The pointer is stored as the base interface because a void* keeps
// no type, and the release function casts back to exactly that base.
RECMUX_EXPORT bool CreateMediaComponentFactory(void** out) {
  if (!vx_utility::check_pointers(1, out)) {
    VX_LOG(LS_ERROR) << "parameters are nullptr";
    return false;
  }
  // The nothrow form turns a failed allocation into a false result, where a plain new would throw
  // towards a caller that may be C.
  rtc_media::MediaComponentFactoryImpMac* factory = new (std::nothrow) rtc_media::MediaComponentFactoryImpMac();
  if (factory == nullptr) return false;
  if (!factory->Initialize()) {
    VX_LOG(LS_ERROR) << "failed in media_component_factory->Initialize";
    delete factory;
    return false;
  }
  *out = static_cast<vxrtc::MediaComponentFactory*>(factory);
  return true;
}

// A null factory is accepted and gives true, since delete does nothing on null.
RECMUX_EXPORT bool ReleaseMediaComponentFactory(void* factory) {
  delete static_cast<vxrtc::MediaComponentFactory*>(factory);
  return true;
}
